// The status animation editor as the user meets it, against the real local server in-process:
// loading, choosing and saving animations, saving a status and making it current, creating,
// renaming and deleting custom statuses with the limits the dialog tells, a guest's local mode,
// a result that arrives after the dialog was invalidated, and renders of its main states into
// LINTOR_RENDER_DIR (or the working folder) for a look.
#include "net/api_client.h"
#include "reactions/reaction_matcher.h"
#include "server/server.h"
#include "status/state_animation_dialog.h"
#include "status/state_animation_recommendations.h"
#include "widgets/hi_dpi_movie_label.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace lintor;

namespace {

// The upper limit for one wait. Waiting ends as soon as the condition holds, so the full time is
// spent only when it never does.
constexpr int WAIT_MS = 15000;

// Looks a child up by object name and type; a widget of the right name but another type is not
// found either. The warning gives the name, which a later failure on the null pointer would not.
template <typename Widget> Widget *part(QWidget *dialog, const char *name) {
    auto *found = dialog->findChild<Widget *>(QLatin1String(name));
    if (!found)
        qWarning("no part %s", name);
    return found;
}

// Typing as a keyboard (or an input method) delivers it: one key event carrying the text.
void type_text(QWidget *widget, const QString &text) {
    // The key code says nothing, so the field has to take the text from the event, which is how
    // Chinese names get in. sendEvent delivers at once: the text has been handled when this
    // function returns.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

} // namespace

// One server, one client and one matcher serve the whole run, while the tests get accounts and
// dialogs of their own. Members are destroyed in reverse order, so the matcher and the client go
// before the server, and the server before the directory it keeps its data in.
class TestStateAnimationDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    QTemporaryDir m_cache_dir;
    server::Server m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<ReactionMatcher> m_matcher;

    // A fresh account of its own for every test, so that custom statuses do not add up.
    QString new_session(const QString &role = QStringLiteral("brown")) {
        static int serial = 0;
        // The running number keeps two logins apart even when they are made within the same
        // millisecond, as in "state1700000000000x1" and "state1700000000000x2".
        const QString login =
            QStringLiteral("state%1x%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++serial);
        QString error;
        // An account id of 0 means failure, with the reason in error.
        const qint64 account = m_server.create_account(login, QStringLiteral("password-1"), role, &error);
        if (!account)
            qWarning("%s", qPrintable(error));
        return m_server.create_session(account);
    }

    // Returns a shown dialog whose first load is over, so tests can read its parts right away. If
    // the load fails, it warns after WAIT_MS and still returns the dialog, which the test of the
    // failed request relies on.
    std::unique_ptr<StateAnimationDialog> open_dialog(const QString &token,
                                                      std::optional<GuestStateAnimations> guest = {}) {
        auto dialog = std::make_unique<StateAnimationDialog>(*m_api, token, *m_matcher, guest);
        dialog->show();
        if (!QTest::qWaitFor(
                [&] { return dialog->configuration().has_value() && !dialog->running_request(); }, WAIT_MS))
            qWarning("the configuration did not load");
        return dialog;
    }

    // Waiting runs the event loop, so replies can reach the dialog meanwhile. It is also true at
    // once when no request was started, so tests that care check running_request() first.
    static bool settled(StateAnimationDialog &dialog) {
        return QTest::qWaitFor([&] { return !dialog.running_request(); }, WAIT_MS);
    }

    // The labels in the order shown, including the row of a new status that is not saved yet.
    static QStringList rows(StateAnimationDialog &dialog) {
        QStringList labels;
        auto *list = part<QListWidget>(&dialog, "stateList");
        for (int row = 0; row < list->count(); ++row)
            labels << list->item(row)->text();
        return labels;
    }

    // Finds the row by the key in its user data, since labels can change. A key that is not in the
    // list leaves the selection as it was.
    static void select(StateAnimationDialog &dialog, const QString &key) {
        auto *list = part<QListWidget>(&dialog, "stateList");
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == key)
                list->setCurrentRow(row);
        }
    }

    static QString feedback(StateAnimationDialog &dialog) {
        return part<QLabel>(&dialog, "feedback")->text();
    }

    static void click(StateAnimationDialog &dialog, const char *button) {
        QTest::mouseClick(part<QPushButton>(&dialog, button), Qt::LeftButton);
    }

    // Adds a custom status through the dialog as the user does and waits for the server.
    static void create_custom(StateAnimationDialog &dialog, const QString &name, bool activate = false) {
        // The order matters: adding creates the new row and shows its name field, and the name and
        // the animation then belong to that row when it is saved.
        click(dialog, "addButton");
        type_text(part<QLineEdit>(&dialog, "customStatusName"), name);
        dialog.choose(QStringLiteral("brown_status_busy"));
        click(dialog, activate ? "saveAndActivateButton" : "saveButton");
        // QVERIFY in a helper leaves just the helper. The test is marked as failed, but the caller
        // goes on with its next line.
        QVERIFY(settled(dialog));
    }

    void render(QWidget &widget, const QString &name) {
        // Gives pending layout and paint events, and the first frames of a movie, time to be
        // handled before the picture is taken.
        QTest::qWait(80);
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        const QImage picture = widget.grab().toImage();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(QDir(dir).filePath(name)));
        qInfo("rendered %s", qPrintable(QDir(dir).filePath(name)));
    }

private slots:
    // The server has to run before the client is made, because the client is given the address the
    // server reports. The matcher gets an empty cache directory and no remote loader, so reactions
    // have no picture here.
    void initTestCase() {
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
        m_api = std::make_unique<ApiClient>(m_server.api_url());
        ReactionMatcherOptions matcher;
        matcher.start_remote_loader = false;
        matcher.cache_dir = m_cache_dir.path();
        m_matcher = std::make_unique<ReactionMatcher>(matcher);
    }

    // The client is closed and the matcher released while the server and the cache directory still
    // exist.
    void cleanupTestCase() {
        m_api->close();
        m_matcher.reset();
    }

    void loads_the_states_of_the_account() {
        auto dialog = open_dialog(new_session(QStringLiteral("white")));
        QCOMPARE(part<QLabel>(dialog.get(), "identity")->text(), QStringLiteral("一二 · 我的角色"));
        // The eight built-in states, in display order. A new account has no custom status after
        // them, and later tests count from this eight.
        QCOMPARE(rows(*dialog), (QStringList{"在线默认", "打字表情", "摸鱼中", "上班中", "无聊中", "发呆中",
                                             "忙碌中", "想你啦"}));
        QCOMPARE(dialog->current_state(), QStringLiteral("idle"));
        QCOMPARE(part<QLabel>(dialog.get(), "destination")->text(), QStringLiteral("TA 桌面上的一二"));
        // "idle" is no status one can set, so there is nothing to activate; the same button
        // appears below once "status_busy" is selected.
        QVERIFY(part<QPushButton>(dialog.get(), "saveAndActivateButton")->isHidden());
        select(*dialog, QStringLiteral("typing"));
        QCOMPARE(part<QLabel>(dialog.get(), "destination")->text(), QStringLiteral("我的打字表情"));
        QVERIFY(part<HiDpiMovieLabel>(dialog.get(), "preview")->movie());
        select(*dialog, QStringLiteral("status_busy"));
        QVERIFY(!part<QPushButton>(dialog.get(), "saveAndActivateButton")->isHidden());
        // "系统默认" checks the tile of the state's built-in animation.
        QCOMPARE(dialog->current_choice(), QString());
        QCOMPARE(part<StateAnimationRecommendations>(dialog.get(), "recommendations")->checked_id(),
                 QStringLiteral("white_status_busy"));
        render(*dialog, QStringLiteral("state_animation_dialog_account.png"));
    }

    void a_chosen_tile_is_saved_and_reset() {
        auto dialog = open_dialog(new_session());
        // Attached after loading, so the spy counts just what the steps below cause.
        QSignalSpy changed(dialog.get(), &StateAnimationDialog::configuration_changed);
        select(*dialog, QStringLiteral("status_working"));
        auto *recommendations = part<StateAnimationRecommendations>(dialog.get(), "recommendations");
        // The state's own default comes first, followed by the other picks for this skin.
        QCOMPARE(recommendations->shown_ids(),
                 (QStringList{"brown_status_working", "state_pick_brown_2918", "state_pick_brown_4234"}));
        // Index 2 is the third tile, state_pick_brown_4234 in the list above. value() gives null
        // rather than reading past the end when there are fewer tiles.
        QToolButton *tile = recommendations->findChildren<QToolButton *>().value(2);
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(dialog->current_choice(), QStringLiteral("state_pick_brown_4234"));
        click(*dialog, "saveButton");
        // The reply needs the event loop, which has not run since the click, so the dialog can
        // still be seen in its busy state.
        QVERIFY(dialog->running_request());
        QVERIFY(!part<QListWidget>(dialog.get(), "stateList")->isEnabled()); // busy while it saves
        QVERIFY(settled(*dialog));
        QCOMPARE(feedback(*dialog), QStringLiteral("已保存，当前状态未切换"));
        // Saving must not move the selection, although the dialog has taken over a new
        // configuration by now.
        QCOMPARE(dialog->current_state(), QStringLiteral("status_working"));
        QCOMPARE(dialog->configuration()->overrides.value(QStringLiteral("status_working")),
                 QStringLiteral("state_pick_brown_4234"));
        // One save gives one signal; a second would make listeners apply the same configuration
        // twice.
        QCOMPARE(changed.size(), 1);

        // A reset is a request of its own and removes the override instead of storing the
        // default's id, so the tile of the default is checked again.
        click(*dialog, "resetButton");
        QVERIFY(settled(*dialog));
        QVERIFY(!dialog->configuration()->overrides.contains(QStringLiteral("status_working")));
        QCOMPARE(recommendations->checked_id(), QStringLiteral("brown_status_working"));
    }

    void save_and_use_now_makes_the_status_current() {
        auto dialog = open_dialog(new_session());
        select(*dialog, QStringLiteral("status_missing"));
        click(*dialog, "saveAndActivateButton");
        QVERIFY(settled(*dialog));
        QCOMPARE(feedback(*dialog), QStringLiteral("已保存，并设为当前状态"));
        // The active status goes without the "status_" of its row key: row "status_missing"
        // becomes "missing".
        QCOMPARE(dialog->configuration()->active_status, std::optional<QString>("missing"));
        // With no choice the state's own default was saved.
        QCOMPARE(dialog->configuration()->overrides.value(QStringLiteral("status_missing")),
                 QStringLiteral("brown_status_missing"));
    }

    void custom_statuses_are_created_renamed_and_deleted() {
        auto dialog = open_dialog(new_session());
        // Adding puts a row at the end of the list. It has no key from the server until it is
        // saved, which is why the delete button stays hidden below.
        click(*dialog, "addButton");
        QCOMPARE(rows(*dialog).last(), QStringLiteral("新状态"));
        auto *name = part<QLineEdit>(dialog.get(), "customStatusName");
        QVERIFY(!name->isHidden());
        QVERIFY(part<QPushButton>(dialog.get(), "deleteButton")->isHidden());
        // A new status has no recommendations, so the dialog opens the second tab instead of the
        // first.
        QCOMPARE(part<QTabWidget>(dialog.get(), "choiceTabs")->currentIndex(), 1);
        QCOMPARE(part<QLabel>(dialog.get(), "preview")->text(), QStringLiteral("待选择"));
        QVERIFY(!part<QLabel>(dialog.get(), "noRecommendations")->isHidden());
        type_text(name, QStringLiteral("赶稿中"));
        // The caption follows the typing, before anything is saved.
        QCOMPARE(part<QLabel>(dialog.get(), "previewCaption")->text(), QStringLiteral("赶稿中"));
        render(*dialog, QStringLiteral("state_animation_dialog_new_status.png"));
        // A reaction, where the other tests save built-in animations: an account may use one, a
        // guest may not.
        dialog->choose(QStringLiteral("meme:4711"));
        click(*dialog, "saveAndActivateButton");
        QVERIFY(settled(*dialog));
        QCOMPARE(feedback(*dialog), QStringLiteral("已保存，并设为当前状态"));
        // The placeholder key of the new row has given way to a lasting one, which the rename
        // below has to keep.
        const QString key = dialog->current_state();
        QVERIFY2(key.startsWith(QLatin1String("status_custom_")), qPrintable(key)); // the new row is selected
        QCOMPARE(rows(*dialog).last(), QStringLiteral("赶稿中"));
        // mid(7) cuts off "status_", which is seven characters long, so
        // "status_custom_0123456789abcdef" would give "custom_0123456789abcdef".
        QCOMPARE(dialog->configuration()->active_status, std::optional<QString>(key.mid(7)));
        QVERIFY(!part<QPushButton>(dialog.get(), "deleteButton")->isHidden());
        // Not cached on this machine: told, not shown broken.
        QCOMPARE(part<QLabel>(dialog.get(), "preview")->text(), QStringLiteral("此表情暂时无法预览"));

        // type_text inserts at the cursor, so without clearing the new name would be added to the
        // old one.
        name->clear();
        type_text(name, QStringLiteral("写论文"));
        click(*dialog, "saveButton");
        QVERIFY(settled(*dialog));
        // The same key and nine rows, eight built-in and one custom, show that the status was
        // renamed and not created a second time.
        QCOMPARE(dialog->current_state(), key);
        QCOMPARE(rows(*dialog).size(), 9);
        QCOMPARE(rows(*dialog).last(), QStringLiteral("写论文"));

        click(*dialog, "deleteButton");
        // The box can be looked up right after the click because it does not block; a modal exec()
        // would hold the click until someone answered.
        auto *confirm = dialog->findChild<QMessageBox *>(QStringLiteral("deleteConfirmation"));
        QVERIFY(confirm);
        QCOMPARE(confirm->text(), QStringLiteral("删除这个状态？如果正在使用，将恢复默认状态。"));
        // With No as the default, pressing Enter by habit does not delete anything.
        QCOMPARE(confirm->defaultButton(), confirm->button(QMessageBox::No));
        QTest::mouseClick(confirm->button(QMessageBox::Yes), Qt::LeftButton);
        // The deletion is sent on the answer Yes, not on the first click.
        QVERIFY(dialog->running_request());
        QVERIFY(settled(*dialog));
        QCOMPARE(rows(*dialog).size(), 8);
        QVERIFY(dialog->configuration()->custom_statuses.isEmpty());
        // It was in use: the status is cleared with it.
        QCOMPARE(dialog->configuration()->active_status, std::optional<QString>(QString()));
        QCOMPARE(feedback(*dialog), QStringLiteral("已删除这个状态"));
    }

    void bad_names_are_told_and_not_sent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString() << QStringLiteral("先填状态名称，再挑一张喜欢的表情吧");
        QTest::newRow("only blanks") << QStringLiteral("    ")
                                     << QStringLiteral("先填状态名称，再挑一张喜欢的表情吧");
        QTest::newRow("nine characters")
            << QStringLiteral("一二三四五六七八九") << QStringLiteral("状态名称最多 8 个字");
        QTest::newRow("hidden characters")
            << QStringLiteral("赶\u202E稿") << QStringLiteral("状态名称里有看不见的字符，请换个写法");
    }

    void bad_names_are_told_and_not_sent() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        auto dialog = open_dialog(new_session());
        click(*dialog, "addButton");
        // The name is set directly, so the field holds it exactly as the row gives it, including
        // blanks and the invisible character.
        part<QLineEdit>(dialog.get(), "customStatusName")->setText(name);
        // With an animation chosen, the name is all that can be wrong. The text for an empty name
        // also asks for an animation, so a missing one would blur the result.
        dialog->choose(QStringLiteral("brown_status_busy"));
        click(*dialog, "saveButton");
        // The check comes before sending: no request starts, and the new row stays selected so
        // that the name can be corrected.
        QVERIFY(!dialog->running_request());
        QCOMPARE(feedback(*dialog), text);
        QCOMPARE(dialog->current_state(), StateAnimationDialog::NEW_STATUS_KEY);
    }

    // A name the dialog would refuse reaches the server from another client: the server refuses it
    // with its own text, which the dialog shows.
    void the_server_refuses_what_the_dialog_would() {
        const QString token = new_session();
        for (const QString &label :
             {QStringLiteral("一二三四五六七八九"), QStringLiteral("   "), QStringLiteral("赶\u202E稿")}) {
            std::optional<QString> refused;
            // The client reports a refusal by throwing. The call gets a thread of its own so that
            // the event loop of the test keeps turning while it waits.
            std::unique_ptr<QThread> thread(QThread::create([&] {
                try {
                    m_api->save_custom_status(token, label, QStringLiteral("brown_status_busy"));
                } catch (const std::exception &error) {
                    refused = QString::fromUtf8(error.what());
                }
            }));
            thread->start();
            // The thread writes refused through a reference, so it may be read only after the
            // thread has finished.
            QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), WAIT_MS);
            QVERIFY2(refused, qPrintable(label));
        }
        // Opened on the same account, the dialog shows that none of the three names was stored
        // despite the refusals.
        auto dialog = open_dialog(token);
        QVERIFY(dialog->configuration()->custom_statuses.isEmpty());
    }

    void a_ninth_custom_status_is_refused() {
        auto dialog = open_dialog(new_session());
        // Fills the account up to the limit with distinct short names, 状态1 to 状态8. The text
        // expected below has the 8 written out, so it has to change together with
        // MAX_CUSTOM_STATUSES.
        for (int index = 1; index <= MAX_CUSTOM_STATUSES; ++index)
            create_custom(*dialog, QStringLiteral("状态%1").arg(index));
        QCOMPARE(dialog->configuration()->custom_statuses.size(), MAX_CUSTOM_STATUSES);
        const QStringList before = rows(*dialog);
        // The refusal comes on adding, before a name can be typed, and leaves no new row behind.
        click(*dialog, "addButton");
        QCOMPARE(feedback(*dialog), QStringLiteral("已经有 8 个自定义状态啦，可以先编辑或删除一个"));
        QCOMPARE(rows(*dialog), before);
        render(*dialog, QStringLiteral("state_animation_dialog_full.png"));
    }

    void a_result_after_invalidation_changes_nothing() {
        auto dialog = open_dialog(new_session());
        QSignalSpy changed(dialog.get(), &StateAnimationDialog::configuration_changed);
        select(*dialog, QStringLiteral("status_busy"));
        click(*dialog, "saveAndActivateButton");
        QVERIFY(dialog->running_request());
        // Invalidated while the save is under way: the dialog hides at once, but the request is
        // not cut off and still has to finish.
        dialog->invalidate();
        QVERIFY(!dialog->isVisible());
        QVERIFY(settled(*dialog));
        // The result has arrived by now and is dropped. No signal goes out, and the feedback keeps
        // the text from before it came.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(feedback(*dialog), QStringLiteral("正在保存…"));
        // An invalidated dialog stays that way: reloading starts no request.
        dialog->reload();
        QVERIFY(!dialog->running_request());
    }

    void a_failed_request_keeps_what_was_shown() {
        // No configuration ever arrives for this token, so open_dialog waits its full WAIT_MS and
        // warns before the checks begin.
        auto dialog = open_dialog(QStringLiteral("not-a-session"));
        QVERIFY(!dialog->configuration());
        QVERIFY(feedback(*dialog).startsWith(QStringLiteral("暂时无法更新：")));
        QVERIFY(!part<QListWidget>(dialog.get(), "stateList")->isEnabled());
        // The list is locked for want of a configuration, but refreshing has to stay possible as
        // the way to try again.
        QVERIFY(part<QToolButton>(dialog.get(), "refreshButton")->isEnabled());
        render(*dialog, QStringLiteral("state_animation_dialog_failed.png"));
    }

    void a_guest_keeps_choices_locally() {
        // An empty token together with a guest's choices selects the local mode. The stored
        // "meme:9" is a reaction, so it is dropped and the overrides are empty below.
        auto dialog = open_dialog(QString(), GuestStateAnimations{Skin::brown, {{"idle", "meme:9"}}});
        QSignalSpy changed(dialog.get(), &StateAnimationDialog::configuration_changed);
        QSignalSpy login(dialog.get(), &StateAnimationDialog::login_requested);
        QCOMPARE(part<QLabel>(dialog.get(), "identity")->text(),
                 QStringLiteral("布布 · 游客体验，仅保存在本机"));
        QCOMPARE(part<QLabel>(dialog.get(), "destination")->text(), QStringLiteral("我的桌宠预览"));
        QVERIFY(dialog->configuration()->overrides.isEmpty());
        select(*dialog, QStringLiteral("status_busy"));
        // An account is offered this button for the same state, so it is the guest mode that hides
        // it.
        QVERIFY(part<QPushButton>(dialog.get(), "saveAndActivateButton")->isHidden());
        QVERIFY(part<QPushButton>(dialog.get(), "deleteButton")->isHidden());
        dialog->choose(QStringLiteral("meme:12")); // no reactions for a guest
        // The refused choice leaves no trace; the state stays on its default.
        QCOMPARE(dialog->current_choice(), QString());
        select(*dialog, QStringLiteral("typing"));
        dialog->choose(QStringLiteral("state_pick_brown_2918"));
        click(*dialog, "saveButton");
        // Nothing goes to a server, so the result is there without waiting and the signal has been
        // sent already.
        QVERIFY(!dialog->running_request()); // done at once
        QCOMPARE(feedback(*dialog), QStringLiteral("已保存，当前状态未切换"));
        QCOMPARE(changed.size(), 1);
        // The first argument of the first signal. It carries the new configuration, from which the
        // owner of the dialog can keep the guest's choice.
        QCOMPARE(changed.value(0).value(0).value<StateAnimationConfiguration>().overrides.value("typing"),
                 QStringLiteral("state_pick_brown_2918"));
        // A guest gets no ninth row but a request to log in, and the second tab is the one open.
        click(*dialog, "addButton");
        QCOMPARE(feedback(*dialog), QStringLiteral("登录后就能创建自己的状态啦"));
        QCOMPARE(rows(*dialog).size(), 8);
        QCOMPARE(part<QTabWidget>(dialog.get(), "choiceTabs")->currentIndex(), 1);
        render(*dialog, QStringLiteral("state_animation_dialog_guest.png"));
        QTest::mouseClick(part<QPushButton>(dialog.get(), "loginButton"), Qt::LeftButton);
        // Asking for the login also closes the dialog, and the signal goes out once.
        QCOMPARE(login.size(), 1);
        QVERIFY(!dialog->isVisible());
    }
};

// These tests show real widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(TestStateAnimationDialog)
#include "tst_state_animation_dialog.moc"
