// The avatar picker as the user meets it: the own role's presets in their order, a reaction found
// through the search, the reset, the signed-out state; and pictures of its states in
// LINTOR_RENDER_DIR (or the working folder) to look at.
#include "chat_fixtures.h"

#include "pet/reaction_picker_menu.h"
#include "pet/reaction_search_input.h"
#include "windows/avatar_picker_dialog.h"

#include <QDir>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace lintor;

namespace {

// Upper limit in milliseconds for the polled waits. A wait ends as soon as its condition holds, so
// only a failing test takes this long.
constexpr int WAIT_MS = 10000;

// A search over drawn pictures that remembers what it was asked.
struct FakeSearch {
    // Answered in order: files[1] becomes the item "rx_found_1". The provider reads this list
    // without the lock, so fill it before the dialog starts searching.
    QStringList files;
    // Taken both where the provider appends a query and where a test reads the list, so the two
    // may happen on different threads.
    QMutex lock;
    QStringList queries;

    // The returned function holds a pointer to this object. The FakeSearch must outlive each copy
    // of it, which is why the tests declare the search before the dialog.
    AvatarSearchProvider provider() {
        return [this](const QString &query, int page, const ReactionPageLoader::Progress &, std::stop_token) {
            {
                // The lock covers only the append. The answer is built outside it, so a test
                // polling the queries is not held up.
                QMutexLocker locker(&lock);
                queries << query;
            }
            ReactionPage answer;
            answer.page = page;
            for (qsizetype i = 0; i < files.size(); ++i)
                answer.items.push_back(
                    {QStringLiteral("rx_found_%1").arg(i), files[i], QStringLiteral("brown")});
            return answer;
        };
    }
};

// Cuts the object name prefix, so "systemAvatar_brown_bow" becomes "brown_bow". The order of the
// buttons is kept because the tests compare it too.
QStringList ids_of(const QList<QToolButton *> &buttons) {
    QStringList ids;
    for (const QToolButton *button : buttons)
        ids << button->objectName().mid(QStringLiteral("systemAvatar_").size());
    return ids;
}

// A missing badge gives an empty string, so the caller's comparison fails with a readable message
// instead of crashing.
QString badge_of(const AvatarPickerDialog &dialog) {
    const auto *badge = dialog.findChild<QLabel *>(QStringLiteral("avatarRole"));
    return badge ? badge->text() : QString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase. A slot whose
// name ends in _data fills the table for the slot of the same name, which then runs once per row.
class TestAvatarPickerDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_pictures;

    static QString render_dir() {
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        return dir;
    }
    // QVERIFY returns only from the function it stands in. A failure here marks the test as
    // failed, but the calling slot goes on; the same holds for show_and_wait.
    static void save(QWidget &widget, const QString &name) {
        // Lets pending layout and paint events run, so the picture shows the settled state.
        QTest::qWait(50);
        const QImage picture = widget.grab().toImage();
        QVERIFY(!picture.isNull());
        const QString path = QDir(render_dir()).filePath(name);
        QVERIFY(picture.save(path));
        qInfo("rendered %s", qPrintable(path));
    }
    static void show_and_wait(AvatarPickerDialog &dialog) {
        // open() returns at once, unlike exec(), so the test keeps control while the dialog is up.
        // The wait after it matters to callers that look at the preset icons.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.presets_loading(), WAIT_MS);
    }
    // Gives null while there are no tiles or the first one is still disabled, so the result serves
    // directly as a polling condition.
    static QToolButton *first_ready_tile(const AvatarPickerDialog &dialog) {
        const QList<QToolButton *> tiles = dialog.reaction_picker()->tiles();
        return !tiles.isEmpty() && tiles.first()->isEnabled() ? tiles.first() : nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        chat_fixtures::apply_chat_look();
        // Six colours make six pictures, found0.webp to found5.webp. The search tests wait for as
        // many tiles as there are pictures here.
        const QList<QColor> colours = {QColor(0xFFE9A8), QColor(0xBFE3F2), QColor(0xF7C6C0),
                                       QColor(0xD5EBC8), QColor(0xE8D8F4), QColor(0xFFD9B3)};
        for (qsizetype i = 0; i < colours.size(); ++i)
            m_pictures << chat_fixtures::write_picture(QDir(m_dir.path()),
                                                       QStringLiteral("found%1.webp").arg(i), QSize(160, 160),
                                                       colours[i], "webp");
    }

    void presets_follow_the_role_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("badge");
        QTest::newRow("brown") << "brown" << QStringList{"brown",         "brown_cheeks", "brown_bow",
                                                         "brown_flowers", "brown_stars",  "brown_pig"}
                               << "我的角色 · 布布";
        QTest::newRow("white") << "white" << QStringList{"white",       "white_cheeks",  "white_bow",
                                                         "white_tiger", "white_sweater", "white_sunflower"}
                               << "我的角色 · 一二";
        // A role the server should never send is the brown one, not an empty grid.
        QTest::newRow("unknown") << "purple" << QStringList{"brown",         "brown_cheeks", "brown_bow",
                                                            "brown_flowers", "brown_stars",  "brown_pig"}
                                 << "我的角色 · 布布";
    }
    void presets_follow_the_role() {
        QFETCH(QString, role);
        QFETCH(QStringList, ids);
        QFETCH(QString, badge);
        FakeSearch search;
        QWidget parent;
        // Declared after parent, so the dialog is destroyed first. A child widget takes itself off
        // its parent's list when it goes, and nothing is deleted twice.
        std::unique_ptr<QDialog> made(AvatarPickerDialog::factory()(role, search.provider(), &parent, {}));
        // The cast is unchecked and relies on the factory making exactly this dialog class.
        auto &dialog = static_cast<AvatarPickerDialog &>(*made);
        // Compared before the dialog is shown: the presets and the badge must be in place after
        // construction, while the pictures may follow later.
        QCOMPARE(ids_of(dialog.preset_buttons()), ids);
        QCOMPARE(badge_of(dialog), badge);
        show_and_wait(dialog);
        // Two rows of three, every picture decoded.
        const QList<QToolButton *> &buttons = dialog.preset_buttons();
        QCOMPARE(buttons[0]->y(), buttons[2]->y());
        QVERIFY(buttons[3]->y() > buttons[0]->y());
        QCOMPARE(buttons[3]->x(), buttons[0]->x());
        for (const QToolButton *button : buttons)
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        // The file name carries the role, so the unknown row would only add a second picture of
        // the brown presets under the name "purple".
        if (QTest::currentDataTag() != QLatin1String("unknown"))
            save(dialog, QStringLiteral("avatar-picker-presets-%1.png").arg(role));
    }

    // Every way out reports exactly one thing and closes the dialog as accepted.
    void each_choice_reports_once_and_closes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("reset");
        // The chosen column is the exact text handed to the hook. A preset reports its bare id, a
        // reaction its id behind "meme:", and the reset reports no choice, so its text stays
        // empty.
        QTest::newRow("a preset") << "preset"
                                  << "brown_flowers" << false;
        QTest::newRow("a reaction") << "reaction"
                                    << "meme:rx_found_1" << false;
        QTest::newRow("the reset") << "reset" << QString() << true;
    }
    void each_choice_reports_once_and_closes() {
        QFETCH(QString, how);
        QFETCH(QString, chosen);
        QFETCH(bool, reset);
        FakeSearch search;
        search.files = m_pictures;
        // The hooks write to these two locals by reference, so both are declared before the dialog
        // and outlive it.
        QString hooked_choice;
        int hooked_resets = 0;
        QWidget parent;
        std::unique_ptr<QDialog> made(
            AvatarPickerDialog::factory()(QStringLiteral("brown"), search.provider(), &parent,
                                          {[&](const QString &choice) { hooked_choice = choice; },
                                           [&] {
                                               ++hooked_resets;
                                           }}));
        auto &dialog = static_cast<AvatarPickerDialog &>(*made);
        // Attached before the dialog is shown, so that an early or repeated close would be counted
        // as well.
        QSignalSpy finished(&dialog, &QDialog::finished);
        show_and_wait(dialog);

        if (how == QLatin1String("preset")) {
            auto *button = dialog.findChild<QToolButton *>(QStringLiteral("systemAvatar_brown_flowers"));
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("花花"));
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (how == QLatin1String("reaction")) {
            dialog.tabs()->setCurrentIndex(1);
            // Two waits are needed, because a tile can exist before it is enabled, and a click on
            // a disabled button does nothing.
            QTRY_VERIFY_WITH_TIMEOUT(dialog.reaction_picker()->tiles().size() == m_pictures.size(), WAIT_MS);
            // The second tile stands for files[1], hence the expected "meme:rx_found_1".
            QToolButton *tile = dialog.reaction_picker()->tiles().at(1);
            QTRY_VERIFY_WITH_TIMEOUT(tile->isEnabled(), WAIT_MS);
            QTest::mouseClick(tile, Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog.reset_button(), Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, WAIT_MS);
        QCOMPARE(finished.first().at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // A hook that was not called leaves its starting value: an empty choice in the reset row,
        // zero resets in the other two.
        QCOMPARE(hooked_choice, chosen);
        QCOMPARE(hooked_resets, reset ? 1 : 0);
    }

    // The second tab searches "可爱"-style text through the search function, Enter does not pick,
    // and the dialog keeps its tab when it is opened again.
    void the_reaction_tab_searches_through_the_function() {
        FakeSearch search;
        search.files = m_pictures;
        AvatarPickerDialog dialog(Skin::brown, search.provider());
        QSignalSpy selected(&dialog, &AvatarPickerDialog::selected);
        show_and_wait(dialog);
        dialog.tabs()->setCurrentIndex(1);
        ReactionSearchInput *field = dialog.reaction_picker()->search_input();
        QCOMPARE(field->placeholderText(), QStringLiteral("搜索可爱、开心、发呆…"));
        // Nothing has been typed yet, so the picker must have asked for a first page on its own.
        QTRY_VERIFY_WITH_TIMEOUT(first_ready_tile(dialog), WAIT_MS);
        QTest::qWait(400); // tiles start playing a moment after they appear
        save(dialog, QStringLiteral("avatar-picker-reactions.png"));

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("cute"));
        // The lambda is called anew at each poll and holds the lock only for that look. It tests
        // for containment because shorter queries such as "c" may have been recorded on the way.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QMutexLocker locker(&search.lock);
                return search.queries.contains(QStringLiteral("cute"));
            }(),
            WAIT_MS);
        // A ready tile must be there before Enter is pressed; otherwise there would be nothing
        // Enter could wrongly pick.
        QTRY_VERIFY_WITH_TIMEOUT(first_ready_tile(dialog), WAIT_MS);
        QTest::keyClick(field, Qt::Key_Return);
        // Gives a selection delivered through the event loop time to arrive before its absence is
        // checked.
        QTest::qWait(100);
        QVERIFY(selected.isEmpty());
        QVERIFY(dialog.isVisible());

        // Rejecting only hides this dialog, which lives on the stack. The same object is opened
        // again, so its tab index can be compared.
        dialog.reject();
        dialog.open();
        QCOMPARE(dialog.tabs()->currentIndex(), 1);
        dialog.reject();
    }

    // Signed out, the search asks for a login instead of showing nothing.
    void signed_out_the_reaction_tab_asks_for_a_login() {
        QWidget parent;
        // Captures nothing and fails at once, so the message must come from the failure code and
        // not from an empty list of items.
        const AvatarSearchProvider signed_out = [](const QString &, int, const ReactionPageLoader::Progress &,
                                                   std::stop_token) {
            ReactionPage page;
            page.failure = ReactionPageFailure::login_required;
            return page;
        };
        AvatarPickerDialog dialog(Skin::white, signed_out, &parent);
        show_and_wait(dialog);
        dialog.tabs()->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.reaction_picker()->message_label()->text(),
                                  QStringLiteral("登录后搜索更多表情"), WAIT_MS);
        QVERIFY(dialog.reaction_picker()->tiles().isEmpty());
        save(dialog, QStringLiteral("avatar-picker-signed-out.png"));
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(TestAvatarPickerDialog)
#include "tst_avatar_picker_dialog.moc"
