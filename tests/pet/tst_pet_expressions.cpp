/*
 * Checks which expression, animation file, bubble text, markers and geometry a pet window ends up
 * with after account, presence, status, message, picture and typing events. Each test gets a fresh
 * PetWindow built by a FakeMatchers, which answers lookups for animations from files made for the
 * test and logs what it was asked. Events go in through the window's own methods or through the
 * parts reached by PetProbe, and results are read back from those parts. Timed behaviour is
 * checked by reading a named timer's interval and then making it fire at once, so no test sits
 * through the real 2 to 12 seconds. The order matters: intervals are read before firing, and what
 * depends on the event loop is awaited with QTRY macros.
 */
#include "pet_test_support.h"

#include "common/client_config.h"
#include "pet/image_preview.h"
#include "pet/pet_picture_card.h"
#include "pet/quick_message_input.h"
#include "pet/unread_badge.h"
#include "widgets/hi_dpi_movie_label.h"

#include <QFile>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMovie>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

using namespace lintor;
using namespace lintor::test;

namespace {

// Finds the timer by its object name anywhere below the window, so a rename in the pet breaks
// these tests at run time, not at compile time. The result is null when no timer has that name,
// and fire() does not check for it.
QTimer *timer_of(PetWindow &pet, const char *name) {
    return pet.findChild<QTimer *>(QLatin1String(name));
}

// Lets a single-shot timer fire now instead of waiting its real duration.
void fire(QTimer *timer) {
    // start(0) also overwrites the interval with 0, so a test that checks the duration must do so
    // first. The timeout comes only when the event loop next runs, which is why callers follow
    // with a QTRY check and not a plain one.
    timer->start(0);
}

// Serves both as a status code and, with "status_" in front, as an override key and an expression
// name.
const QString CUSTOM = QStringLiteral("custom_0123456789abcdef");

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so no row sees
// state left by another. A slot ending in _data fills the table for the slot of the same name
// without that ending.
class TestPetExpressions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void expression_names_data();
    void expression_names();
    void resolution_order_data();
    void resolution_order();
    void offline_partner_sleeps_still_and_grey();
    void missing_file_keeps_the_animation();
    void typing_uses_own_skin_and_overrides();
    void message_bubble_text_data();
    void message_bubble_text();
    void notices_replace_and_expire();
    void offline_hides_messages_but_not_notices();
    void presence_notices_once();
    void lost_connection_makes_presence_unknown_data();
    void lost_connection_makes_presence_unknown();
    void partner_status_announcements();
    void status_change_keeps_a_received_reaction();
    void unread_badge_caps_at_99();
    void interaction_plays_then_returns();
    void unknown_interaction_is_ignored();
    void skin_change_moves_the_lasting_reaction();
    void received_image_expands_and_times_out();
    void message_replaces_a_shown_picture();
    void message_overtakes_a_picture_still_decoding();
    void leaving_pairing_clears_partner_state();
    void reset_session_forgets_everything();
    void typing_follows_the_composer_data();
    void typing_follows_the_composer();
    void own_skin_change_replays_typing();
    void typing_ends_an_interaction();
    void typing_returns_to_a_lasting_reaction();

private:
    // Returns the label's text even while the bubble is hidden, so a test about visibility has to
    // ask bubble_shown() as well.
    QString bubble_text() const { return probe().bubble().label()->text(); }
    // Uses isHidden() because it reports only whether the label itself was hidden. isVisible()
    // would also be false whenever the pet window is not on screen.
    bool bubble_shown() const { return !probe().bubble().label()->isHidden(); }

    // Declared before the pet so that, should cleanup() not run, members are destroyed in reverse
    // order and the pet still goes before the fake it was made from.
    std::unique_ptr<FakeMatchers> m_fake;
    std::unique_ptr<PetWindow> m_pet;
    // Built anew on each call around the current pet, so it must not be called before init() or
    // after cleanup(), when m_pet is null.
    test::PetProbe probe() const { return test::PetProbe(*m_pet); }
};

// Registers states and GIFs before the pet is made, because the pet already has its idle animation
// when init() returns. The resulting pet is paired, with the partner's skin white and its own skin
// brown; the expected paths in the tests rest on that.
void TestPetExpressions::init() {
    m_fake = std::make_unique<FakeMatchers>();
    // Only these states get files. Tests that need a state without a file, such as status_bored,
    // rely on its absence here.
    for (const char *state : {"idle", "sleep", "typing", "happy", "status_working", "status_busy"})
        m_fake->add_state(QString::fromLatin1(state));
    m_fake->add_gif(QStringLiteral("g1"));
    m_fake->add_gif(QStringLiteral("g2"));
    // This id makes the lookup fail with an exception, unlike an id that was simply not added,
    // such as "nope" in the resolution table. Both ways of failing must end in the same fallback.
    m_fake->throwing_gifs << QStringLiteral("broken");
    m_pet = m_fake->make_pet();
    // Replaces the real screens, so that the exact window rectangles expected further down do not
    // depend on the monitors of the machine running the tests.
    probe().placement().set_screen_provider(single_screen);
}

// The pet goes first: it may still be playing a file from the fake's folder and was built on the
// fake's matchers.
void TestPetExpressions::cleanup() {
    m_pet.reset();
    m_fake.reset();
}

// The names are the state keys the matchers are asked for: each expression has one, and a name
// reads back only when it is exactly that.
void TestPetExpressions::expression_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    for (const char *name : {"idle", "sleep", "typing", "meme", "interaction", "picture_receive",
                             "status_working", "status_missing"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // A custom status is a valid name whatever the user called it, since only the id is part of
    // the name.
    QTest::newRow("custom status") << "status_custom_0123456789abcdef" << true;
    QTest::newRow("unknown status") << "status_dancing" << false;
    // The inner space must not be trimmed away: "status_ busy" is rejected, not read as
    // status_busy.
    QTest::newRow("padded status") << "status_ busy" << false;
    QTest::newRow("bare prefix") << "status_" << false;
    QTest::newRow("unknown") << "eat" << false;
    QTest::newRow("capitals") << "Idle" << false;
}

void TestPetExpressions::expression_names() {
    QFETCH(QString, name);
    QFETCH(bool, known);
    const std::optional<PetExpression> read = PetExpression::from_text(name);
    // For unknown names the test ends with this check; for known ones the text must also come back
    // unchanged, which guards against a parser that accepts a name but maps it to another
    // expression.
    QCOMPARE(read.has_value(), known);
    if (read)
        QCOMPARE(read->text(), name);
}

// Rows marked bound expect the partner's status, overrides and the white skin; unbound and guest
// rows expect the pet's own ones and brown. The last column separates "the override was tried and
// failed" from "the override was not tried", which can lead to the same file.
void TestPetExpressions::resolution_order_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("status");       // own status unless paired, else the partner's
    QTest::addColumn<QString>("own_override"); // id for the state key in play, or empty
    QTest::addColumn<QString>("partner_override");
    QTest::addColumn<QString>("expected");       // "state:skin" or "gif:id:skin"
    QTest::addColumn<QString>("first_question"); // what the matchers were asked first

    QTest::newRow("paired idle: partner's skin") << "bound"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "idle:white"
                                                 << "idle:white";
    QTest::newRow("paired: partner override wins") << "bound"
                                                   << ""
                                                   << ""
                                                   << "g1"
                                                   << "gif:g1:white"
                                                   << "gif:g1:white";
    QTest::newRow("paired: own override ignored") << "bound"
                                                  << ""
                                                  << "g1"
                                                  << ""
                                                  << "idle:white"
                                                  << "idle:white";
    // Expected file and first question differ here: the matchers are asked for gif:broken:white,
    // that throws, and the plain idle state in the same white skin is used instead.
    QTest::newRow("paired: failing override falls back") << "bound"
                                                         << ""
                                                         << ""
                                                         << "broken"
                                                         << "idle:white"
                                                         << "gif:broken:white";
    QTest::newRow("paired: unknown override falls back") << "bound"
                                                         << ""
                                                         << ""
                                                         << "nope"
                                                         << "idle:white"
                                                         << "gif:nope:white";
    QTest::newRow("paired status") << "bound"
                                   << "working"
                                   << ""
                                   << ""
                                   << "status_working:white"
                                   << "status_working:white";
    // Both sides have an override, g2 for the pet itself and g1 for the partner. Without a pairing
    // g2 must win, in brown.
    QTest::newRow("solo: own skin and override") << "unbound"
                                                 << ""
                                                 << "g2"
                                                 << "g1"
                                                 << "gif:g2:brown"
                                                 << "gif:g2:brown";
    QTest::newRow("solo: own status") << "unbound"
                                      << "busy"
                                      << ""
                                      << ""
                                      << "status_busy:brown"
                                      << "status_busy:brown";
    // No animation file exists for a user's own status, so the state lookup goes straight to idle.
    // The first question is idle:brown, which shows that the matchers are not asked for
    // status_custom_0123456789abcdef before.
    QTest::newRow("custom status without override asks idle") << "guest" << CUSTOM << ""
                                                              << ""
                                                              << "idle:brown"
                                                              << "idle:brown";
    QTest::newRow("custom status with override") << "guest" << CUSTOM << "g1"
                                                 << ""
                                                 << "gif:g1:brown"
                                                 << "gif:g1:brown";
}

// Account state comes first, since it decides whether the status belongs to the partner or to the
// pet itself. Overrides come last, after the log is cleared, so that the first log entry belongs
// to the lookup under test and not to the setup.
void TestPetExpressions::resolution_order() {
    QFETCH(QString, account);
    QFETCH(QString, status);
    QFETCH(QString, own_override);
    QFETCH(QString, partner_override);
    QFETCH(QString, expected);
    QFETCH(QString, first_question);

    probe().profile().set_account_state(account_state_from_text(account).value());
    if (account == QLatin1String("bound"))
        probe().profile().set_partner_status(status);
    else
        probe().profile().set_own_status(status);
    // Mirrors the naming of expressions: no status gives the key "idle", and "busy" gives
    // "status_busy". An override stored under another key would not be found for the state in
    // play.
    const QString key = status.isEmpty() ? QStringLiteral("idle") : QStringLiteral("status_") + status;
    StateAnimationOverrides own, partner;
    if (!own_override.isEmpty())
        own.insert(key, own_override);
    if (!partner_override.isEmpty())
        partner.insert(key, partner_override);
    // Setting the account and status has already caused lookups of its own; without clearing them,
    // the first question would be one of those.
    m_fake->log.clear();
    probe().profile().set_state_animation_overrides(own, partner);
    // Rows without an override ask for the refresh themselves, so the check on the log does not
    // depend on the setter doing a lookup when it is given two empty maps.
    if (own.isEmpty() && partner.isEmpty())
        probe().expressions().refresh_state_asset();

    // value(0) gives an empty string when nothing was asked, so that case fails as a readable
    // comparison and not as an out-of-range access.
    QCOMPARE(m_fake->log.value(0), first_question);
    const QStringList parts = expected.split(QLatin1Char(':'));
    // "gif:g1:white" splits into three parts and names a GIF by id and skin; "idle:white" splits
    // into two and names a state and skin.
    const QString file = parts[0] == QLatin1String("gif")
                             ? m_fake->gif_file(parts[1], skin_from_text(parts[2]).value())
                             : m_fake->file(parts[0], skin_from_text(parts[1]).value());
    QCOMPARE(probe().expressions().current_animation_path(), file);
}

// An absent partner is shown by three things together: the sleep animation in the partner's skin,
// the movie held on a frame, and the figure's graphics effect switched on. Coming back has to undo
// each of them, so the second half checks them all again.
void TestPetExpressions::offline_partner_sleeps_still_and_grey() {
    probe().presence().set_partner_online(false);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("sleep"));
    QCOMPARE(probe().expressions().current_animation_path(),
             m_fake->file(QStringLiteral("sleep"), Skin::white));
    QMovie *movie = probe().expressions().figure()->movie();
    QVERIFY(movie);
    // Paused, not stopped: the movie stays attached to the figure with a frame to show, and must
    // be running again once the partner is back.
    QCOMPARE(movie->state(), QMovie::Paused);
    QVERIFY(probe().expressions().figure()->graphicsEffect()->isEnabled());
    QVERIFY(!probe().presence().presence_badge()->isHidden());
    QCOMPARE(probe().presence().presence_badge()->toolTip(),
             QStringLiteral("TA 不在窝里，留言会在上线后送达"));

    probe().presence().set_partner_online(true);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    QVERIFY(!probe().expressions().figure()->graphicsEffect()->isEnabled());
    QCOMPARE(probe().presence().presence_icon()->toolTip(), QStringLiteral("对方在线"));
    QCOMPARE(probe().expressions().figure()->movie()->state(), QMovie::Running);
}

void TestPetExpressions::missing_file_keeps_the_animation() {
    const QString before = probe().expressions().current_animation_path();
    QCOMPARE(before, m_fake->file(QStringLiteral("idle"), Skin::white));
    // The matcher therefore recognises the state and answers with a path at which there is no
    // file. The expression still changes to status_bored while the figure goes on playing idle, so
    // it is not left blank.
    m_fake->known_states << QStringLiteral("status_bored"); // known, but its file was never made
    probe().profile().set_partner_status(QStringLiteral("bored"));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("status_bored"));
    QCOMPARE(probe().expressions().current_animation_path(), before);
}

void TestPetExpressions::typing_uses_own_skin_and_overrides() {
    // The first map holds the pet's own overrides and the second the partner's. Typing is
    // something the user does, so even on a paired pet the own entry g2 applies in brown, while
    // the idle pose goes back to the partner's white.
    probe().profile().set_state_animation_overrides({{QStringLiteral("typing"), QStringLiteral("g2")}},
                                                    {{QStringLiteral("typing"), QStringLiteral("g1")}});
    probe().composer().open();
    probe().composer().quick_input()->setText(QStringLiteral("在"));
    QVERIFY(probe().expressions().typing());
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("typing"));
    QCOMPARE(probe().expressions().current_animation_path(),
             m_fake->gif_file(QStringLiteral("g2"), Skin::brown));
    // Emptying the text ends the pose at once although the composer is still open.
    probe().composer().quick_input()->clear();
    QVERIFY(!probe().expressions().typing());
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    QCOMPARE(probe().expressions().current_animation_path(),
             m_fake->file(QStringLiteral("idle"), Skin::white));
}

void TestPetExpressions::message_bubble_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "晚上吃什么"
                           << "晚上吃什么";
    QTest::newRow("white space collapsed") << "  a\t\tb\n\nc  "
                                           << "a b c";
    // The limit sits between this row and the next: 80 characters pass unchanged, while 100 become
    // the first 80 followed by an ellipsis, 81 characters in all.
    QTest::newRow("exactly 80") << QString(80, QLatin1Char('x')) << QString(80, QLatin1Char('x'));
    QTest::newRow("100 cut to 80 plus ellipsis")
        << QString(100, QChar(0x597D)) << QString(80, QChar(0x597D)) + QStringLiteral("…");
    // White space alone collapses to nothing, and an empty message hides the bubble instead of
    // showing an empty one.
    QTest::newRow("blank") << " \n "
                           << "";
}

void TestPetExpressions::message_bubble_text() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    m_pet->show_message(text);
    QCOMPARE(bubble_text(), shown);
    // The text alone would not tell an empty bubble on show from a hidden one.
    QCOMPARE(bubble_shown(), !shown.isEmpty());
}

// Notices do not queue: the second takes the first one's place and brings its own duration, so the
// timer reads 1200 and not 3000. The message underneath is kept and appears again when the notice
// ends.
void TestPetExpressions::notices_replace_and_expire() {
    QTimer *timer = timer_of(*m_pet, "noticeTimer");
    m_pet->show_message(QStringLiteral("消息"));
    probe().bubble().show_temporary_notice(QStringLiteral("第一条"), 3000);
    probe().bubble().show_temporary_notice(QStringLiteral("第二条"), 1200);
    QCOMPARE(bubble_text(), QStringLiteral("第二条"));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1200);
    fire(timer);
    QTRY_VERIFY(probe().bubble().notice().isEmpty());
    QCOMPARE(bubble_text(), QStringLiteral("消息"));
}

void TestPetExpressions::offline_hides_messages_but_not_notices() {
    probe().presence().set_partner_online(false);
    m_pet->show_message(QStringLiteral("留言"));
    QCOMPARE(bubble_text(), QStringLiteral("一二暂时离开啦"));
    fire(timer_of(*m_pet, "noticeTimer"));
    QTRY_VERIFY(probe().bubble().notice().isEmpty());
    // Once the notice about leaving is over nothing is left to show, because the message that
    // arrived meanwhile is held back while the partner is away.
    QVERIFY(!bubble_shown());
    probe().presence().set_partner_online(true);
    QCOMPARE(bubble_text(), QStringLiteral("一二回来啦"));
    // The welcome notice covers the held message first. Only when it ends does the message appear,
    // which proves it was stored and not dropped.
    fire(timer_of(*m_pet, "noticeTimer"));
    QTRY_COMPARE(bubble_text(), QStringLiteral("留言"));
}

// A notice marks a change of presence, not each report of it. Leaving shows for 4 seconds and
// returning for 2; the first notice is expired by hand so that a wrongly repeated one would be
// seen.
void TestPetExpressions::presence_notices_once() {
    QTimer *timer = timer_of(*m_pet, "noticeTimer");
    probe().presence().set_partner_online(false);
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二暂时离开啦"));
    QCOMPARE(timer->interval(), 4000);
    fire(timer);
    QTRY_VERIFY(probe().bubble().notice().isEmpty());
    probe().presence().set_partner_online(false);
    QVERIFY(probe().bubble().notice().isEmpty());
    probe().presence().set_partner_online(true);
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二回来啦"));
    QCOMPARE(timer->interval(), 2000);
    probe().presence().set_partner_online(true); // online again: no notice, any notice cleared
    QVERIFY(probe().bubble().notice().isEmpty());
}

void TestPetExpressions::lost_connection_makes_presence_unknown_data() {
    QTest::addColumn<QString>("before"); // "online", "offline" or "unknown"
    QTest::addColumn<bool>("after");     // the presence reported once connected again
    QTest::addColumn<QString>("notice"); // what that report announces
    QTest::newRow("still online") << "online" << true << QString();
    QTest::newRow("still away") << "offline" << false << QString();
    QTest::newRow("came back meanwhile") << "offline" << true << "一二回来啦";
    QTest::newRow("left meanwhile") << "online" << false << "一二暂时离开啦";
    // With nothing known before the loss there is nothing for the report to agree with, so "away"
    // is announced. In "still away" the same report stays silent, because the last known presence
    // is remembered even though partner_online() is empty during the loss.
    QTest::newRow("never told") << "unknown" << false << "一二暂时离开啦";
}

// Without its own connection the pet cannot know whether the partner is there: it neither keeps
// the last green dot nor claims the partner left, and the reconnect's report is announced only
// where it differs from what was known before the loss.
void TestPetExpressions::lost_connection_makes_presence_unknown() {
    QFETCH(QString, before);
    QFETCH(bool, after);
    QFETCH(QString, notice);
    // The "unknown" row makes no report at all, leaving the presence as a new pet has it.
    if (before != QLatin1String("unknown"))
        probe().presence().set_partner_online(before == QLatin1String("online"));
    probe().presence().set_connection_lost(true);
    QCOMPARE(probe().presence().partner_online(), std::nullopt);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("sleep"));
    QVERIFY(probe().expressions().figure()->graphicsEffect()->isEnabled());
    QVERIFY(!probe().presence().presence_icon()->isHidden());
    QCOMPARE(probe().presence().presence_icon()->toolTip(), QStringLiteral("连接中断"));
    QCOMPARE(probe().presence().presence_badge()->toolTip(), QStringLiteral("连接中断"));
    QCOMPARE(probe().bubble().notice(), QStringLiteral("连接中断"));
    // Placing the parts for another size must not recompute the marker from the presence alone,
    // which is unknown at this point and would lose the reason.
    probe().placement().set_size_preset(QStringLiteral("large")); // a new layout keeps the marker
    QCOMPARE(probe().presence().presence_icon()->toolTip(), QStringLiteral("连接中断"));
    probe().presence().set_connection_lost(true); // repeated failures while down change nothing
    QCOMPARE(probe().presence().presence_icon()->toolTip(), QStringLiteral("连接中断"));

    // Being connected again does not bring the old presence back: the figure goes to plain idle
    // with no marker until the partner's presence is reported anew.
    probe().presence().set_connection_lost(false);
    QVERIFY(probe().presence().presence_icon()->isHidden());
    QVERIFY(!probe().expressions().figure()->graphicsEffect()->isEnabled());
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    probe().presence().set_partner_online(after);
    QCOMPARE(probe().presence().partner_online(), std::optional<bool>(after));
    // An empty expectation also proves that the notice about the lost connection is gone by now.
    QCOMPARE(probe().bubble().notice(), notice);
    QCOMPARE(probe().presence().presence_icon()->toolTip(),
             after ? QStringLiteral("对方在线") : QStringLiteral("TA 不在窝里，留言会在上线后送达"));
}

void TestPetExpressions::partner_status_announcements() {
    QTimer *timer = timer_of(*m_pet, "noticeTimer");
    // The second argument asks for the change to be announced. Built-in codes have their own
    // label, here shown for 2.5 seconds.
    probe().profile().set_partner_status(QStringLiteral("working"), true);
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二 · 上班中"));
    QCOMPARE(timer->interval(), 2500);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("status_working"));
    // The names have to be there before the status is announced, since the notice takes its text
    // from this table by id.
    probe().profile().set_partner_custom_statuses({{CUSTOM, QStringLiteral("追剧中")}});
    probe().profile().set_partner_status(CUSTOM, true);
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二 · 追剧中"));
    // This id has the right form but no entry in the table, so it is accepted and announced with a
    // general label.
    probe().profile().set_partner_status(QStringLiteral("custom_ffffffffffffffff"), true);
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二 · 自定义状态"));
    probe().profile().set_partner_status(QString(), true);
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二清除了状态"));
    QCOMPARE(timer->interval(), 2000);
    // An invalid code counts as no status. The status is already empty after the step before, so
    // nothing changes and the earlier notice stays as it was.
    probe().profile().set_partner_status(QStringLiteral("BUSY"),
                                         true); // invalid: cleared, unchanged, no notice
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二清除了状态"));

    probe().profile().set_own_status(QStringLiteral("missing"));
    probe().profile().show_own_status_confirmation();
    QCOMPARE(probe().bubble().notice(), QStringLiteral("我的状态 · 想你啦"));
    probe().profile().set_own_status(QString());
    probe().profile().show_own_status_confirmation();
    QCOMPARE(probe().bubble().notice(), QStringLiteral("已清除我的状态"));
}

// A reaction outranks the status: the new status is announced in the bubble, but the figure keeps
// the reaction's file and the expression stays "meme".
void TestPetExpressions::status_change_keeps_a_received_reaction() {
    const QString reaction = m_fake->folder.add(QStringLiteral("reaction"));
    m_pet->play_reaction(reaction, QStringLiteral("抱抱"));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("meme"));
    probe().profile().set_partner_status(QStringLiteral("busy"), true);
    QCOMPARE(probe().bubble().notice(), QStringLiteral("一二 · 忙碌中"));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("meme"));
    QCOMPARE(probe().expressions().current_animation_path(), reaction);
}

void TestPetExpressions::unread_badge_caps_at_99() {
    probe().presence().set_unread(250);
    // The cap shows as plain "99" without a plus sign, so 99 and 250 unread look the same.
    QCOMPARE(probe().presence().unread_badge()->text(), QStringLiteral("99"));
    QVERIFY(!probe().presence().unread_badge()->isHidden());
    probe().presence().set_unread(3);
    QCOMPARE(probe().presence().unread_badge()->text(), QStringLiteral("3"));
    QSignalSpy open(m_pet.get(), &PetWindow::open_chat);
    // Emits the badge's signal directly, so this covers the connection to open_chat and not the
    // badge's own handling of the mouse.
    emit probe().presence().unread_badge()->clicked();
    QCOMPARE(open.count(), 1);
    probe().presence().set_unread(0);
    QVERIFY(probe().presence().unread_badge()->isHidden());
}

// An interaction takes over the whole pet: it closes the composer although text is in it, ends
// typing and clears the last message, and after 4 seconds hands over to the base expression.
void TestPetExpressions::interaction_plays_then_returns() {
    probe().composer().open();
    probe().composer().quick_input()->setText(QStringLiteral("写到一半"));
    QVERIFY(probe().expressions().typing());
    m_pet->show_message(QStringLiteral("旧消息"));
    m_pet->play_interaction(QStringLiteral("poke"), Skin::white);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("interaction"));
    QVERIFY(!probe().expressions().typing());
    QVERIFY(probe().composer().quick_input()->isHidden());
    QVERIFY(probe().bubble().last_message_text().isEmpty());
    const QString poke = asset_path(QStringLiteral("pets/chuoyichuo/一二捏布布.gif"));
    // The file is checked only where the assets are installed; the expression and the timer are
    // checked in any case.
    if (QFile::exists(poke))
        QCOMPARE(probe().expressions().current_animation_path(), poke);
    QTimer *restore = timer_of(*m_pet, "restoreTimer");
    QVERIFY(restore->isActive());
    QCOMPARE(restore->interval(), 4000);
    fire(restore);
    QTRY_COMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
}

void TestPetExpressions::unknown_interaction_is_ignored() {
    m_pet->play_interaction(QStringLiteral("kiss"), Skin::white);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
}

void TestPetExpressions::skin_change_moves_the_lasting_reaction() {
    // The path need not exist, since only the remembered path is checked. A change of the
    // partner's skin rewrites its skin folder, so white/wave.gif becomes brown/wave.gif and later
    // replays match the new skin.
    const QString lasting = QStringLiteral("/nowhere/pets/white/wave.gif");
    m_pet->play_reaction(lasting, QStringLiteral("嗨"));
    probe().profile().set_partner_skin(Skin::brown);
    QCOMPARE(probe().profile().partner_skin(), Skin::brown);
    QCOMPARE(probe().expressions().last_reaction_path().value_or(QString()),
             QStringLiteral("/nowhere/pets/brown/wave.gif"));
}

void TestPetExpressions::received_image_expands_and_times_out() {
    // The window is 260 by 300 here, so its bottom edge lies at 800. The picture adds 60 pixels at
    // the top: 440 plus 360 is 800 again, so the figure does not appear to jump.
    m_pet->move(100, 500);
    m_pet->play_image_receive(Skin::brown);
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("picture_receive"));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = m_fake->folder.path(QStringLiteral("photo"));
    QVERIFY(picture.save(path, "PNG"));
    m_pet->show_image(path);
    // The picture is decoded in the background, so the layout may be checked only after the
    // preview has appeared.
    QTRY_VERIFY(!probe().picture_card().preview()->isHidden());
    QCOMPARE(m_pet->geometry(), QRect(100, 440, 260, 360));
    // Inside the grown window the preview fills heights 0 to 150 and the figure 150 to 360, so
    // they meet without overlapping. Both are centred in 260: 15 + 230 + 15 and 35 + 190 + 35.
    QCOMPARE(probe().expressions().figure()->geometry(), QRect(35, 150, 190, 210));
    QCOMPARE(probe().picture_card().preview()->geometry(), QRect(15, 0, 230, 150));
    QTimer *timer = timer_of(*m_pet, "imagePreviewTimer");
    QCOMPARE(timer->interval(), 12000);

    QSignalSpy open(m_pet.get(), &PetWindow::image_open_requested);
    emit probe().picture_card().preview()->clicked();
    // value() on the spy gives empty results when the signal did not come, so that shows as a
    // failed comparison and not a crash.
    QCOMPARE(open.value(0).value(0).toString(), path);

    fire(timer);
    QTRY_VERIFY(probe().picture_card().preview()->isHidden());
    QCOMPARE(m_pet->geometry(), QRect(100, 500, 260, 300));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));

    // The spy has to exist before show_image(), as it records only signals sent after it was made.
    // A file that cannot be read is reported through this signal and leaves the preview hidden.
    QSignalSpy unreadable(&probe().picture_card(), &PetPictureCard::unreadable);
    m_pet->show_image(m_fake->folder.path(QStringLiteral("not-there")));
    QVERIFY(unreadable.wait());
    QVERIFY(probe().picture_card().preview()->isHidden());
}

void TestPetExpressions::message_replaces_a_shown_picture() {
    m_pet->move(100, 500);
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    const QString path = m_fake->folder.path(QStringLiteral("photo"));
    QVERIFY(picture.save(path, "PNG"));
    m_pet->play_image_receive();
    m_pet->show_image(path);
    // Waiting for the grown rectangle makes sure the picture is really on show, so that the
    // message replaces it and does not merely overtake the decode.
    QTRY_COMPARE(m_pet->geometry(), QRect(100, 440, 260, 360));
    m_pet->show_message(QStringLiteral("看到了吗"));
    QVERIFY(probe().picture_card().preview()->isHidden());
    QCOMPARE(m_pet->geometry(), QRect(100, 500, 260, 300));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    QVERIFY(bubble_shown());
    // The pet answers clicks again.
    probe().placement().begin_pointer_interaction(QPoint(230, 700));
    // Pressing and releasing at the same point counts as a click, which opens the composer. With
    // the window at (100, 500) the point lies at (130, 200) inside it.
    probe().placement().end_pointer_interaction();
    QVERIFY(!probe().composer().quick_input()->isHidden());
}

void TestPetExpressions::message_overtakes_a_picture_still_decoding() {
    m_pet->move(100, 500);
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    const QString path = m_fake->folder.path(QStringLiteral("photo"));
    QVERIFY(picture.save(path, "PNG"));
    m_pet->play_image_receive();
    m_pet->show_image(path);
    // The message comes before the GUI thread hears of the decode, whenever that ends.
    m_pet->show_message(QStringLiteral("先看这句"));
    // Ends any decode still running in the pool, and the next line delivers its queued result to
    // this thread. Only then do the checks show that a late picture is discarded and does not grow
    // the window again.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(probe().picture_card().preview()->isHidden());
    QVERIFY(!probe().picture_card().loading());
    QCOMPARE(m_pet->geometry(), QRect(100, 500, 260, 300));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    QVERIFY(bubble_shown());
}

void TestPetExpressions::leaving_pairing_clears_partner_state() {
    probe().presence().set_partner_online(true);
    m_pet->show_message(QStringLiteral("对方上一句"));
    // Expires any notice about the partner being online, which would otherwise cover the message
    // that the next line waits for.
    fire(timer_of(*m_pet, "noticeTimer"));
    QTRY_COMPARE(bubble_text(), QStringLiteral("对方上一句"));
    probe().presence().set_partner_online(false);
    fire(timer_of(*m_pet, "noticeTimer"));
    QTRY_VERIFY(probe().bubble().notice().isEmpty());
    probe().presence().set_unread(4);
    // Leaving the pairing has to clear everything that came from the partner: message, presence,
    // unread count, grey figure and skin. The state was built up above so that each of these had
    // something to lose.
    probe().profile().set_account_state(AccountState::guest);
    QVERIFY(!bubble_shown()); // the partner's last words go with the pairing
    QVERIFY(!probe().presence().partner_online().has_value());
    QVERIFY(probe().presence().unread_badge()->isHidden());
    QVERIFY(probe().presence().presence_badge()->isHidden());
    QVERIFY(!probe().expressions().figure()->graphicsEffect()->isEnabled());
    QCOMPARE(probe().profile().skin(), Skin::brown);
    QCOMPARE(probe().expressions().current_animation_path(),
             m_fake->file(QStringLiteral("idle"), Skin::brown));
    probe().presence().set_partner_online(true); // ignored while not paired
    QVERIFY(!probe().presence().partner_online().has_value());
}

// Sets up presence, status, unread count, an override and unsent text first, so that each check
// below would fail if the reset skipped that item.
void TestPetExpressions::reset_session_forgets_everything() {
    probe().presence().set_partner_online(false);
    probe().profile().set_partner_status(QStringLiteral("busy"));
    probe().presence().set_unread(7);
    probe().profile().set_state_animation_overrides({}, {{QStringLiteral("idle"), QStringLiteral("g1")}});
    probe().composer().open();
    probe().composer().quick_input()->setText(QStringLiteral("半句话"));
    m_pet->reset_session();
    QVERIFY(!probe().presence().partner_online().has_value());
    QVERIFY(!probe().profile().partner_status_code().has_value());
    QVERIFY(probe().presence().unread_badge()->isHidden());
    QVERIFY(probe().composer().quick_input()->isHidden());
    QVERIFY(probe().composer().quick_input()->text().isEmpty());
    QVERIFY(!probe().expressions().typing());
    QVERIFY(!bubble_shown());
    QVERIFY(probe().presence().presence_badge()->isHidden());
    QVERIFY(!probe().expressions().figure()->graphicsEffect()->isEnabled());
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    // The plain idle file, not g1, shows that the partner's override was dropped as well. The
    // white skin shows that the pet still draws the partner's figure.
    QCOMPARE(probe().expressions().current_animation_path(),
             m_fake->file(QStringLiteral("idle"), Skin::white));
}

// The "then" column names an action done after the composer is set up: "send", "start", "stop",
// "clear" or "close", and empty for none. "start" and "stop" call the expression part directly, as
// a report from elsewhere would.
void TestPetExpressions::typing_follows_the_composer_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("typing");
    QTest::newRow("sent from the chat window") << false << ""
                                               << "send" << false;
    QTest::newRow("typed in the chat window") << false << ""
                                              << "start" << false;
    QTest::newRow("composer open, empty") << true << ""
                                          << "" << false;
    // Text made only of spaces does not count as typing.
    QTest::newRow("composer open, blank") << true << "   "
                                          << "" << false;
    QTest::newRow("composer open with text") << true << "在吗"
                                             << "" << true;
    QTest::newRow("sent while the composer still holds text") << true << "在吗"
                                                              << "send" << true;
    // A request to stop has no effect while the composer is open with text, because the pose
    // follows the composer and not the last call.
    QTest::newRow("told to stop while composing") << true << "在吗"
                                                  << "stop" << true;
    QTest::newRow("text cleared") << true << "在吗"
                                  << "clear" << false;
    QTest::newRow("composer closed") << true << "在吗"
                                     << "close" << false;
}

// The typing pose shows exactly while the pet's composer is open and holds text, whatever else
// reports typing or a send.
void TestPetExpressions::typing_follows_the_composer() {
    QFETCH(bool, open);
    QFETCH(QString, text);
    QFETCH(QString, then);
    QFETCH(bool, typing);
    if (open) {
        probe().composer().open();
        probe().composer().quick_input()->setText(text);
    }
    if (then == QLatin1String("send")) {
        // A reaction on show meanwhile: the send clears it and the pose comes back if it applies.
        m_pet->play_reaction(m_fake->folder.add(QStringLiteral("r")), QStringLiteral("配图"));
        // Sending clears the reaction and the last message but leaves the composer's text alone,
        // so in the row that still holds text the pose must return by itself.
        m_pet->finish_local_send();
    } else if (then == QLatin1String("start"))
        probe().expressions().start_typing();
    else if (then == QLatin1String("stop"))
        probe().expressions().stop_typing();
    else if (then == QLatin1String("clear"))
        probe().composer().quick_input()->clear();
    else if (then == QLatin1String("close"))
        probe().composer().close();
    QCOMPARE(probe().expressions().typing(), typing);
    if (typing) {
        QCOMPARE(probe().expressions().expression().text(), QStringLiteral("typing"));
        QCOMPARE(probe().expressions().current_animation_path(),
                 m_fake->file(QStringLiteral("typing"), Skin::brown));
    } else {
        // Checks only that the pose is gone. The exact expression is checked below, and only after
        // a send, where a reaction had to be cleared first.
        QVERIFY(probe().expressions().expression().text() != QLatin1String("typing"));
    }
    if (then == QLatin1String("send")) {
        QVERIFY(!probe().expressions().last_reaction_path().has_value());
        QVERIFY(probe().bubble().last_message_text().isEmpty());
        if (!typing)
            QCOMPARE(probe().expressions().expression().text(), QStringLiteral("idle"));
    }
}

void TestPetExpressions::own_skin_change_replays_typing() {
    probe().composer().open();
    probe().composer().quick_input()->setText(QStringLiteral("在吗"));
    // The typing pose is drawn in the pet's own skin, so the change must reload the file at once,
    // without waiting for the next key.
    probe().profile().set_own_skin(Skin::white);
    QCOMPARE(probe().expressions().current_animation_path(),
             m_fake->file(QStringLiteral("typing"), Skin::white));
}

// A hug plays for 4 s; typing started meanwhile keeps its pose when those 4 s are up.
void TestPetExpressions::typing_ends_an_interaction() {
    m_pet->play_interaction(QStringLiteral("hug"), Skin::white);
    QTimer *restore = timer_of(*m_pet, "restoreTimer");
    QVERIFY(restore->isActive());
    probe().composer().open();
    probe().composer().quick_input()->setText(QStringLiteral("抱"));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("typing"));
    // Typing has to stop the timer as well as change the pose; left running, it would end the hug
    // in the middle of a message.
    QVERIFY(!restore->isActive());
    // Should the restore timer fire all the same, it gives way to the pose, not to the base
    // expression.
    fire(restore);
    // A single-shot timer turns inactive when it fires, so this wait proves that the timeout was
    // really delivered before the pose is checked.
    QTRY_VERIFY(!restore->isActive());
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("typing"));
    QVERIFY(probe().expressions().typing());
}

void TestPetExpressions::typing_returns_to_a_lasting_reaction() {
    const QString reaction = m_fake->folder.add(QStringLiteral("lasting"));
    m_pet->play_reaction(reaction, QStringLiteral("晚安"));
    probe().composer().open();
    probe().composer().quick_input()->setText(QStringLiteral("晚"));
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("typing"));
    // The reaction was only covered by the typing pose and its path remembered, so the pet goes
    // back to the same file and not to idle.
    probe().composer().quick_input()->clear();
    QCOMPARE(probe().expressions().expression().text(), QStringLiteral("meme"));
    QCOMPARE(probe().expressions().current_animation_path(), reaction);
}

// Supplies main() with an application object and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestPetExpressions)
#include "tst_pet_expressions.moc"
