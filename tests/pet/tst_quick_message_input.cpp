/*
 * Checks the composer that opens on the pet: typing, sending, pasting and closing, the guest tools
 * shown in its place, the reaction picker, and pictures or links dropped on the pet. Each test
 * gets a shown pet built by FakeMatchers with just an idle and a typing animation. The account
 * state steers most results: a paired user sends, an unpaired one keeps the text and is invited to
 * pair, a guest gets the tools. Input goes in as key, mouse, clipboard and drag events or as
 * pointer calls on the placement. Results are read from the window's signals, the bubble's notice
 * and the current expression.
 */
#include "pet_test_support.h"

#include "pet/guest_tools.h"
#include "pet/interaction_menu.h"
#include "pet/pet_interaction_surface.h"
#include "pet/quick_message_input.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

using namespace lintor;
using namespace lintor::test;

// Tests that set no account state rely on a pet from make_pet() sending like a paired one, as the
// paste and drop tests do.
class TestQuickMessageInput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void enter_sends_only_while_paired_data();
    void enter_sends_only_while_paired();
    void send_button_invites_before_pairing();
    void escape_closes_and_keeps_text_only_when_it_must_data();
    void escape_closes_and_keeps_text_only_when_it_must();
    void draft_survives_pairing();
    void keyboard_leaving_closes_only_an_empty_composer_data();
    void keyboard_leaving_closes_only_an_empty_composer();
    void paste_image_or_text();
    void guest_gets_tools_that_close_on_outside_press();
    void reaction_button_toggles_the_picker_data();
    void reaction_button_toggles_the_picker();
    void pairing_hint_at_most_every_two_seconds();
    void drag_over_the_pet_is_caught_and_dropped_data();
    void drag_over_the_pet_is_caught_and_dropped();
    void drag_refused_before_pairing();
    void send_outcome_is_shown();
    void outcome_ends_only_the_picture_pose();
    void picture_pose_gives_up_by_itself_data();
    void picture_pose_gives_up_by_itself();

private:
    QuickMessageInput *input() const { return probe().composer().quick_input(); }
    // Declared before the pet, so that it is destroyed after it; cleanup() keeps the same order.
    std::unique_ptr<FakeMatchers> m_fake;
    std::unique_ptr<PetWindow> m_pet;
    test::PetProbe probe() const { return test::PetProbe(*m_pet); }
};

void TestQuickMessageInput::init() {
    m_fake = std::make_unique<FakeMatchers>();
    // The tests also expect the expression "picture_receive", for which no animation is added
    // here, so an expression can be current without an animation of its own.
    m_fake->add_state(QStringLiteral("idle"));
    m_fake->add_state(QStringLiteral("typing"));
    m_pet = m_fake->make_pet();
    probe().placement().set_screen_provider(single_screen);
    // Well away from the screen edges, so a release does not set off the pull to the edge, during
    // which presses are ignored.
    m_pet->move(600, 400);
    m_pet->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pet.get()));
}

void TestQuickMessageInput::cleanup() {
    m_pet.reset();
    m_fake.reset();
}

// Paired, the text is sent without its outer spaces and the field is emptied. Text made of spaces
// alone is not sent and stays as typed. Unpaired, Enter sends nothing and loses nothing.
void TestQuickMessageInput::enter_sends_only_while_paired_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent"); // empty: nothing sent
    QTest::addColumn<QString>("left");
    QTest::newRow("paired") << "bound"
                            << "  想你了  "
                            << "想你了"
                            << "";
    QTest::newRow("paired, blank") << "bound"
                                   << "   "
                                   << ""
                                   << "   ";
    QTest::newRow("not paired keeps the text") << "unbound"
                                               << "早点睡"
                                               << ""
                                               << "早点睡";
}

void TestQuickMessageInput::enter_sends_only_while_paired() {
    QFETCH(QString, account);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(QString, left);
    // value() throws if a row names an account state that does not exist, so a misspelt row cannot
    // pass unnoticed.
    probe().profile().set_account_state(account_state_from_text(account).value());
    probe().composer().open();
    QVERIFY(!input()->isHidden());
    QVERIFY(!probe().expressions().typing()); // nothing typed yet
    QSignalSpy send(m_pet.get(), &PetWindow::quick_send_requested);
    QSignalSpy pairing(m_pet.get(), &PetWindow::pairing_requested);
    input()->setText(typed);
    // Typing follows the trimmed text: three spaces leave the pet as it was.
    QCOMPARE(probe().expressions().typing(), !typed.trimmed().isEmpty());
    QTest::keyClick(input(), Qt::Key_Return);
    // After Enter the pose depends on what is left in the field, so it ends for the paired row and
    // goes on for the unpaired one.
    QCOMPARE(probe().expressions().typing(), !left.trimmed().isEmpty());
    QCOMPARE(send.count(), sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty())
        QCOMPARE(send.first().first().toString(), sent);
    // Enter does not ask for pairing; that is left to the send button.
    QCOMPARE(pairing.count(), 0);
    QCOMPARE(input()->text(), left);
    QVERIFY(!input()->isHidden()); // the composer stays open for the next message
}

void TestQuickMessageInput::send_button_invites_before_pairing() {
    probe().profile().set_account_state(AccountState::unbound);
    probe().composer().open();
    QToolButton *send = input()->send_button();
    // Unpaired, the button works with an empty field, because it invites the partner and does not
    // send.
    QVERIFY(send->isEnabled());
    QCOMPARE(send->toolTip(), QStringLiteral("邀请 TA，一起住进Kezu"));
    QSignalSpy pairing(m_pet.get(), &PetWindow::pairing_requested);
    send->click();
    QCOMPARE(pairing.count(), 1);

    // The composer stays open through the change, so the button has to switch its tooltip and its
    // rule at once: from now on it needs text.
    probe().profile().set_account_state(AccountState::bound);
    QCOMPARE(send->toolTip(), QStringLiteral("发送"));
    input()->clear();
    QVERIFY(!send->isEnabled());
    input()->setText(QStringLiteral("在吗"));
    QVERIFY(send->isEnabled());
    QSignalSpy sent(m_pet.get(), &PetWindow::quick_send_requested);
    send->click();
    QCOMPARE(sent.count(), 1);
}

void TestQuickMessageInput::escape_closes_and_keeps_text_only_when_it_must_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("kept");
    QTest::newRow("paired clears") << "bound" << false;
    QTest::newRow("not paired keeps") << "unbound" << true;
}

// Paired, Escape throws the text away. Unpaired, the text could not have been sent, so it is kept
// for later.
void TestQuickMessageInput::escape_closes_and_keeps_text_only_when_it_must() {
    QFETCH(QString, account);
    QFETCH(bool, kept);
    probe().profile().set_account_state(account_state_from_text(account).value());
    probe().composer().open();
    input()->setText(QStringLiteral("草稿"));
    QTest::keyClick(input(), Qt::Key_Escape);
    QVERIFY(input()->isHidden());
    // The pose ends with the composer even when the text stays in the hidden field: typing needs
    // both an open composer and text.
    QVERIFY(!probe().expressions().typing());
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    QCOMPARE(input()->text(), kept ? QStringLiteral("草稿") : QString());
}

// Only the empty composer closes. The picker is the exception, since it belongs to the pet: going
// there leaves even an empty composer open.
void TestQuickMessageInput::keyboard_leaving_closes_only_an_empty_composer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("going_to");
    QTest::addColumn<bool>("stays_open");
    QTest::newRow("empty, another window") << ""
                                           << "window" << false;
    QTest::newRow("holding text, another window") << "晚上吃"
                                                  << "window" << true;
    QTest::newRow("empty, the pet hidden") << ""
                                           << "hidden" << false;
    QTest::newRow("holding text, the pet hidden") << "晚上吃"
                                                  << "hidden" << true;
    QTest::newRow("empty, the reaction picker") << ""
                                                << "picker" << true;
}

// The user clicked elsewhere: a composer with nothing in it goes; one holding a half-written line
// stays for when the user comes back, also across hiding and showing the pet.
void TestQuickMessageInput::keyboard_leaving_closes_only_an_empty_composer() {
    QFETCH(QString, text);
    QFETCH(QString, going_to);
    QFETCH(bool, stays_open);
    m_pet->show_account_state(AccountState::bound);
    probe().click_at(m_pet->pos() + QPoint(130, 200));
    QVERIFY(!input()->isHidden());
    m_pet->activateWindow();
    // Activation takes effect later, so this waits for it. Without the focus first being on the
    // pet there would be no leaving to react to.
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_pet->windowHandle());
    input()->setText(text);

    QWidget other;
    // Far from the pet at (600, 400), so the two windows do not overlap.
    other.setGeometry(20, 20, 300, 200);
    if (going_to == QLatin1String("window")) {
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), other.windowHandle());
    } else if (going_to == QLatin1String("hidden")) {
        m_pet->hide();
    } else {
        probe().toggle_picker();
        probe().picker()->activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), probe().picker()->windowHandle());
    }
    // Gives a close that comes a little after the focus change time to happen; without it the rows
    // that stay open could pass too early.
    QTest::qWait(50);
    // isHidden() tells whether the composer itself was closed. isVisible() would be false in the
    // "hidden" rows whatever the composer did, as its window is hidden, so that check waits until
    // the pet is shown again.
    QCOMPARE(!input()->isHidden(), stays_open);
    QCOMPARE(input()->text(), stays_open ? text : QString());
    if (going_to == QLatin1String("hidden")) {
        m_pet->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pet.get()));
        QCOMPARE(input()->isVisible(), stays_open);
    }
}

// A draft written before pairing outlives the first close after it, although closing while paired
// normally clears the field. The exception lasts until the draft is sent.
void TestQuickMessageInput::draft_survives_pairing() {
    probe().profile().set_account_state(AccountState::unbound);
    probe().composer().open();
    input()->setText(QStringLiteral("配对前写的"));
    probe().profile().set_account_state(AccountState::bound);
    // Changing the account state must neither close the composer nor drop its text.
    QVERIFY(probe().expressions().typing()); // composer still open
    // Paired, closing would clear the text, but not this draft from before the pairing.
    probe().composer().close();
    QCOMPARE(input()->text(), QStringLiteral("配对前写的"));
    probe().composer().open();
    QSignalSpy send(m_pet.get(), &PetWindow::quick_send_requested);
    QTest::keyClick(input(), Qt::Key_Return);
    QCOMPARE(send.count(), 1);
    QCOMPARE(send.first().first().toString(), QStringLiteral("配对前写的"));
    // Sent, the draft is no longer kept: the next text closes like any other.
    input()->setText(QStringLiteral("新写的"));
    probe().composer().close();
    QVERIFY(input()->text().isEmpty());
}

// Follows one clipboard picture through being held, cancelled, sent and refused. The two spies
// live through the whole test, so their counts add up over the steps.
void TestQuickMessageInput::paste_image_or_text() {
    probe().composer().open();
    QApplication::clipboard()->setText(QStringLiteral("贴进来"));
    QTest::keySequence(input(), QKeySequence::Paste);
    QCOMPARE(input()->text(), QStringLiteral("贴进来"));

    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QApplication::clipboard()->setImage(picture);
    QSignalSpy pasted(m_pet.get(), &PetWindow::image_paste_requested);
    QSignalSpy said(m_pet.get(), &PetWindow::quick_send_requested);
    // Shown first, not sent: the user may have pasted the wrong thing.
    QTest::keySequence(input(), QKeySequence::Paste);
    QCOMPARE(pasted.count(), 0);
    QVERIFY(!input()->isHidden());
    QVERIFY(input()->pending_thumbnail()->isVisible());
    // The picture is held at its full size; only the thumbnail is a small view of it.
    QCOMPARE(input()->pending_picture().size(), QSize(20, 10));
    // A held picture is enough to send, and here the text from the first paste is in the field as
    // well.
    QVERIFY(input()->send_button()->isEnabled());
    // Cancelled: nothing goes, the text stays.
    QTest::mouseClick(input()->pending_cancel_button(), Qt::LeftButton);
    QVERIFY(input()->pending_picture().isNull());
    QVERIFY(input()->pending_thumbnail()->isHidden());
    // Closes the composer and, as the pet is paired, clears the text pasted at the start. The
    // cancelled picture must not go out on the way.
    QTest::keyClick(input(), Qt::Key_Escape);
    QCOMPARE(pasted.count(), 0);
    // Pasted again and sent with Enter: the words typed beside it go first, then the picture.
    probe().composer().open();
    input()->setText(QStringLiteral("看这个"));
    QTest::keySequence(input(), QKeySequence::Paste);
    QTest::keyClick(input(), Qt::Key_Return);
    QCOMPARE(said.count(), 1);
    QCOMPARE(said.first().first().toString(), QStringLiteral("看这个"));
    QCOMPARE(pasted.count(), 1);
    QCOMPARE(pasted.first().first().value<QPixmap>().size(), QSize(20, 10));
    // Sending a picture closes the composer, whereas Enter with text alone leaves it open for the
    // next message.
    QVERIFY(input()->isHidden());
    QVERIFY(input()->pending_picture().isNull());
    QVERIFY(!probe().expressions().typing());

    probe().profile().set_account_state(AccountState::unbound);
    probe().composer().open();
    // The picture is still on the clipboard, but an unpaired composer does not take it. Enter then
    // has nothing to send: the count stays at 1 and the composer stays open.
    QTest::keySequence(input(), QKeySequence::Paste);
    QVERIFY(input()->pending_picture().isNull());
    QTest::keyClick(input(), Qt::Key_Return);
    QCOMPARE(pasted.count(), 1);
    QVERIFY(!input()->isHidden());
}

// The click that opens the message field for other users opens the tools for a guest, and the
// field stays hidden.
void TestQuickMessageInput::guest_gets_tools_that_close_on_outside_press() {
    probe().profile().set_account_state(AccountState::guest);
    const QPoint press = m_pet->pos() + QPoint(130, 200);
    probe().placement().begin_pointer_interaction(press);
    probe().placement().end_pointer_interaction();
    QVERIFY(!probe().composer().guest_tools()->isHidden());
    QVERIFY(input()->isHidden());

    // A press inside the pet leaves them alone; a press in another window closes them.
    QTest::mousePress(probe().composer().guest_tools(), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!probe().composer().guest_tools()->isHidden());
    // A window of its own, not a child of the pet. The pet does not receive this press itself and
    // must still notice it.
    QWidget other;
    other.resize(100, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QTest::mousePress(&other, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(probe().composer().guest_tools()->isHidden());
}

// A guest's button keeps its tooltip and has no dot, whatever the release flag says. For a
// signed-in user, paired or not, the flag changes both.
void TestQuickMessageInput::reaction_button_toggles_the_picker_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("new_reactions");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("dot");
    QTest::newRow("guest") << "guest" << false << "找喜欢的表情，本地预览" << false;
    QTest::newRow("guest, new reactions") << "guest" << true << "找喜欢的表情，本地预览" << false;
    QTest::newRow("signed in") << "unbound" << false << "找个表情" << false;
    QTest::newRow("signed in, new reactions") << "unbound" << true << "找个表情 · 有新表情" << true;
    QTest::newRow("paired") << "bound" << false << "找个表情" << false;
    QTest::newRow("paired, new reactions") << "bound" << true << "找个表情 · 有新表情" << true;
}

// The button the user finds on the open composer (the guest tools for a guest): its tooltip and
// red dot follow the release flag the picker's tab shows, and a click opens the picker beside the
// pet and the next one closes it.
void TestQuickMessageInput::reaction_button_toggles_the_picker() {
    QFETCH(QString, account);
    QFETCH(bool, new_reactions);
    QFETCH(QString, tooltip);
    QFETCH(bool, dot);
    m_pet->show_account_state(account_state_from_text(account).value());
    // Set once first, so a release that was seen must take the dot away again.
    m_pet->mark_new_reactions(true);
    m_pet->mark_new_reactions(new_reactions);
    probe().click_at(m_pet->pos() + QPoint(130, 200));

    const bool guest = account == QStringLiteral("guest");
    // The same feature has two buttons, one in the guest tools and one in the message field; the
    // checks below hold for whichever is on show.
    QToolButton *button =
        guest ? probe().composer().guest_tools()->reaction_button() : input()->reaction_button();
    QVERIFY(button->isVisible());
    QVERIFY(!button->icon().isNull());
    if (guest)
        QCOMPARE(button->text(), QStringLiteral("找表情"));
    QCOMPARE(button->toolTip(), tooltip);
    const QList<QLabel *> dots = button->findChildren<QLabel *>();
    // The dot is recognised as a visible label inside the button, so any other visible label put
    // there would count as the dot.
    const bool dot_shown =
        std::any_of(dots.begin(), dots.end(), [](QLabel *label) { return label->isVisible(); });
    QCOMPARE(dot_shown, dot);
    // The picker's own dot follows the flag for a guest too, unlike the one on the button.
    QCOMPARE(!probe().picker()->release_dot()->isHidden(), new_reactions);

    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QVERIFY(probe().picker()->isVisible());
    // The picker must not cover the pet, or the second click could not reach the button.
    QVERIFY(!probe().picker()->frameGeometry().intersects(m_pet->frameGeometry()));
    // The picker opening must not close the composer or the tools under the user's hand.
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QVERIFY(!probe().picker()->isVisible());
}

// Both calls come right after each other, so the second falls within the pause and the text on
// show has to be the first call's default.
void TestQuickMessageInput::pairing_hint_at_most_every_two_seconds() {
    probe().profile().set_account_state(AccountState::unbound);
    probe().composer().show_pairing_hint();
    probe().composer().show_pairing_hint(QStringLiteral("另一条")); // within 2 s of the first: dropped
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("邀请 TA 后，就能把这份可爱递过去啦"));
    // The tooltip is shared by the whole application, and another test waits for one to appear, so
    // it is taken down here.
    QToolTip::hideText();
}

namespace {

// Sends a drag enter and a drop of `data` onto the pet's interaction surface.
bool drag_and_drop(PetWindow &pet, QMimeData *data) {
    // The events go straight to the surface and are handled before sendEvent() returns. They do
    // not take over `data`, which stays with the caller and must live through both.
    QWidget *surface = test::PetProbe(pet).interaction_surface();
    const QPoint at(120, 150);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(surface, &enter);
    // Read between the two events, because the drop ends the catching.
    const bool caught = test::PetProbe(pet).composer().catching_image();
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(surface, &drop);
    // True only if the pet was catching after the enter and accepted both events, so a false says
    // that at least one of the three failed.
    return caught && enter.isAccepted() && drop.isAccepted();
}

} // namespace

// Each row expects one signal, chosen by where the link points and what it ends in: a file or a
// web address, a picture or something else. The last row has no link, only picture data, and goes
// the way of a pasted picture.
void TestQuickMessageInput::drag_over_the_pet_is_caught_and_dropped_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("signal");
    QTest::newRow("local image") << "file:picture.png" << false << "image_drop_requested";
    QTest::newRow("local file") << "file:notes.txt" << false << "file_drop_requested";
    QTest::newRow("web image") << "https://example.com/a.webp" << false << "remote_image_drop_requested";
    QTest::newRow("web link") << "https://example.com/page" << false << "link_drop_requested";
    QTest::newRow("raw image data") << "" << true << "image_paste_requested";
}

void TestQuickMessageInput::drag_over_the_pet_is_caught_and_dropped() {
    QFETCH(QString, url);
    QFETCH(bool, image);
    QFETCH(QString, signal);
    QSignalSpy local(m_pet.get(), &PetWindow::image_drop_requested);
    QSignalSpy file(m_pet.get(), &PetWindow::file_drop_requested);
    QSignalSpy remote(m_pet.get(), &PetWindow::remote_image_drop_requested);
    QSignalSpy link(m_pet.get(), &PetWindow::link_drop_requested);
    QSignalSpy pasted(m_pet.get(), &PetWindow::image_paste_requested);
    // Looked up by name so that a row can say which signal it wants, and the loop below can check
    // that the other four stayed silent.
    const QHash<QString, QSignalSpy *> spies = {{"image_drop_requested", &local},
                                                {"file_drop_requested", &file},
                                                {"remote_image_drop_requested", &remote},
                                                {"link_drop_requested", &link},
                                                {"image_paste_requested", &pasted}};
    QMimeData data;
    QString expected = url;
    if (url.startsWith(QLatin1String("file:"))) {
        // mid(5) cuts off "file:", leaving "picture.png" or "notes.txt" as the name of a real file
        // to make.
        expected = m_fake->folder.add(url.mid(5));
        if (!url.endsWith(QLatin1String(".png"))) {
            // For a file that is no picture the last four characters go from the file on disk and
            // from the expected path alike, so the drop points at a file that exists. The rename
            // comes first, as it still needs the old path.
            QFile::rename(expected, expected.chopped(4));
            expected.chop(4);
        }
        data.setUrls({QUrl::fromLocalFile(expected)});
    } else if (!url.isEmpty()) {
        data.setUrls({QUrl(url)});
    }
    if (image) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        data.setImageData(picture);
    }
    QVERIFY(drag_and_drop(*m_pet, &data));
    for (auto it = spies.cbegin(); it != spies.cend(); ++it)
        QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
    // The picture data row has no path or link to compare, so its signal is only counted.
    if (!image)
        QCOMPARE(spies.value(signal)->first().first().toString(), expected);
    QVERIFY(!probe().composer().catching_image());
    QCOMPARE(probe().bubble().notice(), QStringLiteral("正在递给 TA…"));
    // No timer runs for this notice: it stays until the send reports its outcome, however long
    // that takes, or the picture pose gives up.
    QVERIFY(!m_pet->findChild<QTimer *>(QStringLiteral("noticeTimer"))->isActive());
    // The pose also stays after the drop, while the send is under way.
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("picture_receive"));
}

void TestQuickMessageInput::drag_refused_before_pairing() {
    probe().profile().set_account_state(AccountState::unbound);
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.com/page"))});
    QSignalSpy link(m_pet.get(), &PetWindow::link_drop_requested);
    // Unpaired, the drag must not be taken at all; the checks below make sure that nothing was
    // sent and no catching was left behind.
    QVERIFY(!drag_and_drop(*m_pet, &data));
    QCOMPARE(link.count(), 0);
    QVERIFY(!probe().composer().catching_image());
    QTRY_VERIFY(QToolTip::isVisible());

    // Paired, a drag that leaves again is let go.
    probe().profile().set_account_state(AccountState::bound);
    // Sent by hand and not through drag_and_drop(), because this drag must leave without a drop.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(probe().interaction_surface(), &enter);
    QVERIFY(probe().composer().catching_image());
    QCOMPARE(probe().bubble().notice(), QStringLiteral("松手发给 TA"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(probe().interaction_surface(), &leave);
    QVERIFY(!probe().composer().catching_image());
    // Leaving takes back everything the enter set up: the catching, the notice and the pose.
    QVERIFY(probe().bubble().notice().isEmpty());
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
}

// A failure stays up longer than a success, 4000 ms against 2500 ms. Without an attempt before it,
// the outcome leaves the pet idle.
void TestQuickMessageInput::send_outcome_is_shown() {
    QTimer *timer = m_pet->findChild<QTimer *>(QStringLiteral("noticeTimer"));
    m_pet->finish_image_send(true, QStringLiteral("已递给 TA"));
    QCOMPARE(probe().bubble().notice(), QStringLiteral("已递给 TA"));
    QCOMPARE(timer->interval(), 2500);
    m_pet->finish_image_send(false, QStringLiteral("图片发送失败"));
    QCOMPARE(timer->interval(), 4000);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
}

// Outcomes end the pose an attempt left behind, and only that: a picture pasted into the
// composer never took it, and the reaction on show stays.
void TestQuickMessageInput::outcome_ends_only_the_picture_pose() {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(m_fake->folder.add(QStringLiteral("drop")))});
    // The drop puts the pet into the picture pose and starts its wait timer, the two things the
    // outcome has to clear.
    QVERIFY(drag_and_drop(*m_pet, &data));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("picture_receive"));
    m_pet->finish_image_send(false, QStringLiteral("暂时还不能发送图片和文件，先发句话吧"));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    // A timer left running could later end an expression that has nothing to do with the picture.
    QVERIFY(!m_pet->findChild<QTimer *>(QStringLiteral("pictureWaitTimer"))->isActive());
    QCOMPARE(probe().bubble().notice(), QStringLiteral("暂时还不能发送图片和文件，先发句话吧"));

    const QString lasting = m_fake->folder.add(QStringLiteral("lasting"));
    // A reaction is now on show and no picture is under way, so the same failed outcome must leave
    // both the expression and its animation path as they are.
    m_pet->play_reaction(lasting);
    m_pet->finish_image_send(false, QStringLiteral("暂时还不能发送图片和文件，先发句话吧"));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("meme"));
    QCOMPARE(probe().expressions().current_animation_path(), lasting);
}

// Four ways into the pose, each without the event that would normally end it. Once a picture has
// been dropped or announced the longer wait applies; a drag still held over the pet has its own
// limit. A received picture shows no notice.
void TestQuickMessageInput::picture_pose_gives_up_by_itself_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("notice"); // while it lasts
    QTest::newRow("a drop whose send never reports back")
        << "drop" << PetExpressions::PICTURE_WAIT_LIMIT_MS << QStringLiteral("正在递给 TA…");
    QTest::newRow("raw picture data dropped")
        << "data" << PetExpressions::PICTURE_WAIT_LIMIT_MS << QStringLiteral("正在递给 TA…");
    QTest::newRow("a received picture that never arrives")
        << "received" << PetExpressions::PICTURE_WAIT_LIMIT_MS << QString();
    QTest::newRow("a drag whose leave never comes")
        << "held" << PetExpressions::CATCH_LIMIT_MS << QStringLiteral("松手发给 TA");
}

// The picture pose ignores clicks; whatever started it, it ends by itself and the pet answers
// a click again.
void TestQuickMessageInput::picture_pose_gives_up_by_itself() {
    QFETCH(QString, how);
    QFETCH(int, limit);
    QFETCH(QString, notice);
    QMimeData data;
    if (how == QLatin1String("drop") || how == QLatin1String("held")) {
        data.setUrls({QUrl::fromLocalFile(m_fake->folder.add(QStringLiteral("drop")))});
    } else if (how == QLatin1String("data")) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        data.setImageData(picture);
    }
    if (how == QLatin1String("received")) {
        m_pet->play_image_receive(Skin::brown);
    } else if (how == QLatin1String("held")) {
        // Only the enter is sent. With neither a leave nor a drop after it, the timer is the one
        // thing that can end the catching.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(probe().interaction_surface(), &enter);
        QVERIFY(probe().composer().catching_image());
    } else {
        QVERIFY(drag_and_drop(*m_pet, &data));
    }
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("picture_receive"));
    QCOMPARE(probe().bubble().notice(), notice);
    const QPoint click = m_pet->pos() + QPoint(130, 200);
    // Press and release on one point would open the composer at any other time.
    probe().placement().begin_pointer_interaction(click);
    probe().placement().end_pointer_interaction();
    QVERIFY(input()->isHidden()); // deaf while it lasts

    auto *timer = m_pet->findChild<QTimer *>(QStringLiteral("pictureWaitTimer"));
    // Without the timer the lines below would use a null pointer, so the test stops here.
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    // Compared before the restart below, which overwrites the interval with 0.
    QCOMPARE(timer->interval(), limit);
    // Fires the real timer at once, so the test runs its handler without waiting out the limit.
    timer->start(0);
    QTRY_COMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    // For the held drag the timeout has to end the catching as well, not only the pose.
    QVERIFY(!probe().composer().catching_image());
    QVERIFY(probe().bubble().notice().isEmpty());
    // The same click that had no effect during the pose must now open the composer.
    probe().placement().begin_pointer_interaction(click);
    probe().placement().end_pointer_interaction();
    QVERIFY(!input()->isHidden());
}

// One QApplication serves all the tests here, so the clipboard and the tooltip are shared between
// them, while the pet is new each time.
QTEST_MAIN(TestQuickMessageInput)
#include "tst_quick_message_input.moc"
