/*
 * Drives a real ChatPage with no controller or network behind it. Messages, states and avatars go
 * in through the page's own methods; results are read from the timeline's rows, the composer and
 * the stored records, and whatever the page asks of the outside is caught as signals. Each test
 * builds its own page, so tests share only the temporary folder, one drawn picture and the
 * application-wide look. That look is set first, because row heights and label colours depend on
 * it. Tests that measure layout or visibility show the page and wait for its window before they
 * look.
 */
#include "chat_fixtures.h"

#include "common/protocol.h"
#include "windows/chat_composer.h"
#include "windows/chat_page.h"
#include "windows/chat_reaction_label.h"
#include "windows/chat_text_label.h"
#include "windows/chat_timeline.h"
#include "windows/inline_transfer_row.h"
#include "windows/message_input.h"
#include "windows/message_row.h"
#include "windows/pending_picture_bar.h"

#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace lintor;

namespace {

// A fixed local time from which the tables count their minutes, so the gaps between messages do
// not depend on when the test runs.
const QDateTime BASE = QDateTime(QDate(2025, 3, 1), QTime(10, 0));

// Minutes are added as seconds: at_minutes(4) is 10:04 on the base day, as ISO text.
QString at_minutes(int minutes) {
    return iso_from_datetime(BASE.addSecs(minutes * 60));
}

// Row kinds in list order: S separator, G group summary, E event, M message.
QString kinds_of(const ChatTimeline &timeline) {
    QString kinds;
    for (int i = 0; i < timeline.count(); ++i) {
        const QListWidgetItem *item = timeline.item(i);
        switch (ChatTimeline::RowKind(item->data(ChatTimeline::ROW_KIND_ROLE).toInt())) {
        case ChatTimeline::RowKind::separator:
            kinds += 'S';
            break;
        case ChatTimeline::RowKind::group_summary:
            kinds += 'G';
            break;
        case ChatTimeline::RowKind::message: {
            // Events and ordinary messages share one row kind and are told apart by the event
            // label of their widget. The const_cast is needed because itemWidget() takes a
            // non-const item even though it changes nothing.
            const auto *row =
                qobject_cast<const MessageRow *>(timeline.itemWidget(const_cast<QListWidgetItem *>(item)));
            kinds += row && row->event_label() ? 'E' : 'M';
            break;
        }
        }
    }
    return kinds;
}

// The name is put into the JSON as it stands, without escaping, so it must not contain quotes or
// backslashes.
QString file_content(const QString &name) {
    return QStringLiteral(R"({"file_id": "f1", "file_name": "%1", "size": 2048})").arg(name);
}

// Stands in for the avatar picker: closes as soon as it is shown.
class RejectingDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    // The zero timer lets the show finish first; reject then runs from the event loop. Rejecting
    // inside the show event would close the dialog while it is still being opened.
    void showEvent(QShowEvent *event) override {
        QDialog::showEvent(event);
        QTimer::singleShot(0, this, &QDialog::reject);
    }
};

} // namespace

class TestChatPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the drawn WebP that stands for a downloaded reaction. It is written once in
    // initTestCase and only read afterwards.
    QString m_reaction;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        chat_fixtures::apply_chat_look();
        m_reaction = chat_fixtures::write_picture(QDir(m_dir.path()), "meme.webp", QSize(300, 150),
                                                  QColor(0xFFE9A8), "webp");
    }

    void starts_empty() {
        ChatPage page;
        QCOMPARE(page.objectName(), QStringLiteral("chatRoot"));
        QCOMPARE(page.connection_text(), QStringLiteral("未连接"));
        QVERIFY(!page.composer()->send_button()->isEnabled());
        // isHidden() asks whether the widget itself was hidden. isVisible() would be false here in
        // any case, because the page is never shown.
        QVERIFY(!page.empty_hint()->isHidden());
        QCOMPARE(page.composer()->input()->placeholderText(), QStringLiteral("给 TA 留句话，Enter 发送"));
        page.add_message("m1", "hi", true);
        QVERIFY(page.empty_hint()->isHidden());
    }

    void separators_and_event_groups_data() {
        QTest::addColumn<QStringList>("messages"); // "type@minutes", minutes "x" = unreadable time
        QTest::addColumn<QString>("kinds");
        // Four minutes after the previous message is too close for a new separator. The next row
        // adds a message at minute 9, five minutes after the one at 4, and there a second
        // separator appears.
        QTest::newRow("4 minutes apart: one separator") << QStringList{"text@0", "text@4"} << "SMM";
        QTest::newRow("5 minutes after the second: another")
            << QStringList{"text@0", "text@4", "text@9"} << "SMMSM";
        // The gap is counted from the previous message, not from the last separator: minute 12 is
        // far from 0 but only 4 after 8.
        QTest::newRow("steady conversation keeps one separator")
            << QStringList{"text@0", "text@4", "text@8", "text@12"} << "SMMMM";
        // The message with the unreadable time is shown but leaves the remembered time alone, so
        // minute 4 is compared with 0.
        QTest::newRow("unreadable time: no separator, window kept")
            << QStringList{"text@0", "text@x", "text@4"} << "SMMM";
        // Here 6 is compared with 0 across the unreadable message, and six minutes are enough for
        // a separator.
        QTest::newRow("unreadable time does not reset the window")
            << QStringList{"text@0", "text@x", "text@6"} << "SMMSM";
        // The second message is three minutes older than the first. A step back in time of this
        // size opens no new separator.
        QTest::newRow("order does not matter") << QStringList{"text@10", "text@7"} << "SMM";
        // The summary row comes before its events, and actions and status changes share one group.
        QTest::newRow("three interactions fold into one group")
            << QStringList{"action@0", "action@1", "status@2"} << "SGEEE";
        // The text at minute 2 closes the group. The action at minute 10 is eight minutes after
        // it, so it gets a separator and then a summary of its own.
        QTest::newRow("a message ends the group; the next event starts another")
            << QStringList{"action@0", "action@1", "text@2", "action@10"} << "SGEEMSGE";
        // The presence line at minute 20 joins the open group without a separator and without
        // moving the remembered time. The text at 22 is therefore compared with 0 and not with 20,
        // which is why a separator stands before it.
        QTest::newRow("events joining a group never run the separator test")
            << QStringList{"action@0", "presence@20", "text@22"} << "SGEESM";
        QTest::newRow("a new group runs the test") << QStringList{"text@0", "action@2"} << "SMGE";
    }
    void separators_and_event_groups() {
        QFETCH(QStringList, messages);
        QFETCH(QString, kinds);
        ChatPage page;
        int n = 0;
        for (const QString &spec : messages) {
            // Splits a spec such as "text@4" into the type "text" and the minutes "4".
            const QString type = spec.section('@', 0, 0);
            const QString minutes = spec.section('@', 1, 1);
            const QString time = minutes == "x" ? QStringLiteral("not a time") : at_minutes(minutes.toInt());
            // Counted up before use, so the ids run from m1 and do not repeat. A repeated id could
            // not stand for a separate message.
            ++n;
            page.add_message(QStringLiteral("m%1").arg(n), QStringLiteral("line %1").arg(n), false,
                             MessageStatus::Delivered, type, {}, time);
        }
        QCOMPARE(kinds_of(*page.timeline()), kinds);
    }

    void separator_text_for_today() {
        ChatPage page;
        const QDateTime now = QDateTime::currentDateTime();
        // The first message with a readable time puts a separator at row 0, ahead of its own row.
        page.add_message("m1", "hi", false, MessageStatus::Delivered, "text", {}, iso_from_datetime(now));
        auto *label = qobject_cast<QLabel *>(page.timeline()->itemWidget(page.timeline()->item(0)));
        QVERIFY(label);
        QCOMPARE(label->objectName(), QStringLiteral("messageTime"));
        QCOMPARE(label->text(), now.toString("HH:mm"));
        // Without item flags the separator can be neither selected nor activated.
        QCOMPARE(page.timeline()->item(0)->flags(), Qt::NoItemFlags);
    }

    void event_group_folds_and_unfolds() {
        ChatPage page;
        // No time is passed, so no separator appears: the summary is row 0 and the events are rows
        // 1 to 3. The loops below start at 1 for that reason.
        for (int i = 1; i <= 3; ++i)
            page.add_message(QStringLiteral("e%1").arg(i), QStringLiteral("戳了戳你 %1").arg(i), false,
                             MessageStatus::Delivered, "action");
        ChatTimeline *timeline = page.timeline();
        QCOMPARE(timeline->event_group_count(), 1);
        QToolButton *toggle = timeline->event_group_toggle(0);
        QCOMPARE(toggle->text(), QStringLiteral("3 条互动动态 · 展开"));
        // The tooltip quotes the newest event of the group, converted from plain text the same way
        // as the expected value.
        QCOMPARE(toggle->toolTip(), Qt::convertFromPlainText(QStringLiteral("戳了戳你 3")));
        for (int i = 1; i < timeline->count(); ++i)
            QVERIFY(timeline->item(i)->isHidden());

        // The same button is used before and after the click, so folding must change its text in
        // place and not replace it.
        toggle->click();
        QVERIFY(timeline->event_group_expanded(0));
        QCOMPARE(toggle->text(), QStringLiteral("3 条互动动态 · 收起"));
        for (int i = 1; i < timeline->count(); ++i)
            QVERIFY(!timeline->item(i)->isHidden());
        toggle->click();
        QVERIFY(timeline->item(1)->isHidden());
    }

    void group_tooltip_shows_markup_as_text() {
        ChatPage page;
        // Qt shows a tooltip that looks like markup as rich text. The message text therefore has
        // to be escaped, or its tags would be rendered and its image looked up.
        page.add_message("s1", QStringLiteral("一二将状态改为「<img src=\"file:///x.png\"><b>忙</b>」"),
                         false, MessageStatus::Delivered, "status");
        const QString tip = page.timeline()->event_group_toggle(0)->toolTip();
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;忙&lt;/b&gt;")));
        QVERIFY(!tip.contains(QStringLiteral("<img")));
    }

    void event_lines_carry_their_local_time() {
        ChatPage page;
        // A time in UTC from a past year. The expected text is converted to local time in the test
        // as well, so the comparison holds in any time zone.
        const QString zulu = QStringLiteral("2024-05-01T12:00:00Z");
        // Not this year: the whole date.
        const QString local = parse_iso_time(zulu)->toLocalTime().toString("yyyy年MM月dd日 HH:mm");
        page.add_message("a", "戳了戳你", false, MessageStatus::Delivered, "action", {}, zulu);
        // With an unreadable time the line keeps its text and gets nothing appended.
        page.add_message("s", "布布清除了状态", false, MessageStatus::Delivered, "status", {}, "garbled");
        page.add_message("p", "布布上线了", false, MessageStatus::Delivered, "presence", {}, zulu);
        ChatTimeline *timeline = page.timeline();
        QCOMPARE(timeline->row_widget("a")->event_label()->text(), QStringLiteral("戳了戳你  ") + local);
        QCOMPARE(timeline->row_widget("s")->event_label()->text(), QStringLiteral("布布清除了状态"));
        // Presence lines come with their time already.
        QCOMPARE(timeline->row_widget("p")->event_label()->text(), QStringLiteral("布布上线了"));
        // A rebuild appends the time once, not twice.
        page.set_avatars("white", std::nullopt, std::nullopt, std::nullopt);
        // The row is looked up again because changing the avatars rebuilds the rows, and a pointer
        // from before would be stale.
        QCOMPARE(timeline->row_widget("a")->event_label()->text(), QStringLiteral("戳了戳你  ") + local);
    }

    void status_changes_touch_only_their_row() {
        ChatPage page;
        // The window has to be really laid out, because this test compares row heights.
        page.resize(600, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.add_message("m1", "one", true, MessageStatus::Delivered);
        page.add_message("m2", "two", true, MessageStatus::Sending);
        page.add_message("m3", "three", false);
        page.add_message("m4", "four", true, MessageStatus::Failed); // built failed, to compare with
        ChatTimeline *timeline = page.timeline();
        const int rows = timeline->count();
        // The row pointers are kept to compare identity later: a state change must alter the row
        // in place, so the same widget has to be found again under its id.
        MessageRow *first = timeline->row_widget("m1");
        MessageRow *second = timeline->row_widget("m2");
        MessageRow *third = timeline->row_widget("m3");
        QCOMPARE(second->status_label()->text(), QStringLiteral("发送中"));
        // Looks the row up by id at each call, so it measures whichever widget the timeline holds
        // at that moment.
        const auto height_of = [&](const char *id) {
            return timeline->row_widget(id)->height();
        };
        // Heights are zero until the first layout pass. Remembering the height earlier would make
        // the later comparisons meaningless.
        QTRY_VERIFY(height_of("m2") > 0);
        const int sending_height = height_of("m2");

        // The state line goes and the row shrinks; the row itself stays.
        page.update_message_status("m2", MessageStatus::Delivered);
        QCOMPARE(timeline->count(), rows);
        QCOMPARE(timeline->row_widget("m2"), second);
        QVERIFY(!second->status_label());
        // Polled because the row shrinks in a later layout pass. A delivered message has no state
        // line, so m2 ends up as high as m1.
        QTRY_COMPARE(height_of("m2"), height_of("m1"));
        QVERIFY(height_of("m2") < sending_height);
        QCOMPARE(timeline->row_widget("m1"), first);
        QCOMPARE(timeline->row_widget("m3"), third);
        // The stored record must follow as well, since it is what the page reports for the message
        // apart from its row.
        QCOMPARE(page.message_record("m2")->status, MessageStatus::Delivered);

        // It comes back, shown and coloured as a failure.
        page.update_message_status("m1", MessageStatus::Failed);
        QCOMPARE(timeline->row_widget("m1"), first);
        // Fetched after the update, because a delivered row has no state label and one has to be
        // created for the failure.
        QLabel *failed = first->status_label();
        QCOMPARE(failed->text(), QStringLiteral("发送失败，双击重试"));
        QCOMPARE(failed->objectName(), QStringLiteral("failedMessageStatus"));
        QTRY_VERIFY(failed->isVisible());
        // The colour is checked besides the object name. Qt does not apply style sheet rules again
        // by itself when an existing widget's name changes, so the name alone would not prove the
        // new look.
        QCOMPARE(failed->palette().color(QPalette::WindowText), QColor("#FFFFFF"));
        // m4 was built as failed from the start. A row that turned failed later must reach the
        // same height, and in the next check the same bubble width.
        QTRY_COMPARE(height_of("m1"), height_of("m4"));
        QCOMPARE(first->bubble()->width(), timeline->row_widget("m4")->bubble()->width());
        page.update_message_status("m1", MessageStatus::Sending);
        QCOMPARE(timeline->row_widget("m1"), first);
        QCOMPARE(first->status_label()->text(), QStringLiteral("发送中"));
        QCOMPARE(first->status_label()->objectName(), QStringLiteral("messageStatus"));
        QCOMPARE(first->status_label()->palette().color(QPalette::WindowText), QColor("#FFE4E1"));
        QTRY_COMPARE(height_of("m1"), sending_height);

        // A state for an id the page does not know is ignored and creates neither a record nor a
        // row.
        page.update_message_status("unknown", MessageStatus::Failed);
        QVERIFY(!page.has_message("unknown"));
        QCOMPARE(page.message_ids(), (QStringList{"m1", "m2", "m3", "m4"}));
    }

    void picture_and_reply_arrive_later() {
        ChatPage page;
        page.add_message("i1", R"({"image_id": "a"})", false, MessageStatus::Delivered, "image");
        // Without a picture path the row shows a placeholder. Setting the path later swaps in the
        // picture and stores the path in the record.
        QVERIFY(page.timeline()->row_widget("i1")->image_placeholder());
        const QString path =
            chat_fixtures::write_picture(QDir(m_dir.path()), "late.png", QSize(64, 48), Qt::cyan);
        page.set_message_image("i1", path);
        QVERIFY(page.timeline()->row_widget("i1")->image_label());
        QCOMPARE(page.message_record("i1")->image_path, path);

        page.add_message("t1", "看这个", true, MessageStatus::Sending);
        page.set_message_reply(
            "t1", *ChatReference::from_json_text(
                      R"({"message_id": "i1", "sender_id": 9, "content_type": "image", "content": "{}"})"));
        // Sender 9 is not the page's own user, so the strip reads "TA". The type alone yields the
        // picture label, as the quoted content is an empty object.
        QCOMPARE(page.timeline()->row_widget("t1")->reference_strip()->text(), QStringLiteral("TA：[图片]"));
    }

    void retry_by_double_click_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("status_text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("on_state_line");
        QTest::addColumn<bool>("retried");
        // A retry needs all three conditions: the message is the user's own, it has failed, and it
        // is text. Each refused row below breaks just one of them.
        QTest::newRow("own failed text") << true << "failed"
                                         << "text" << false << true;
        // The line under the click is replaced by the retry's "sending" line.
        QTest::newRow("own failed text, on its state line") << true << "failed"
                                                            << "text" << true << true;
        QTest::newRow("own sending text") << true << "sending"
                                          << "text" << false << false;
        QTest::newRow("own delivered text") << true << "delivered"
                                            << "text" << false << false;
        QTest::newRow("partner text") << false << "failed"
                                      << "text" << false << false;
        QTest::newRow("own failed file") << true << "failed"
                                         << "file" << false << false;
    }
    void retry_by_double_click() {
        QFETCH(bool, own);
        QFETCH(QString, status_text);
        QFETCH(QString, type);
        QFETCH(bool, retried);
        const MessageStatus status = *message_status_from_text(status_text);
        ChatPage page;
        page.resize(700, 600);
        page.show();
        // File rows get file content, so the row is built the way a real file message would be.
        const QString content = type == "text" ? QStringLiteral("再试一次") : file_content("a.pdf");
        page.add_message("m1", content, own, status, type);
        QSignalSpy retries(&page, &ChatPage::retry_requested);
        MessageRow *row = page.timeline()->row_widget("m1");
        QFETCH(bool, on_state_line);
        // The click goes to the state line when the table asks for it, otherwise to the text, and
        // to the bubble itself for rows without a text label, such as files.
        QWidget *target = on_state_line       ? static_cast<QWidget *>(row->status_label())
                          : row->text_label() ? static_cast<QWidget *>(row->text_label())
                                              : row->bubble();
        QTest::mouseDClick(target, Qt::LeftButton);
        QCOMPARE(retries.count(), retried ? 1 : 0);
        // A refused retry must leave the state alone as well as emit nothing.
        if (!retried) {
            QCOMPARE(page.message_record("m1")->status, status);
            return;
        }
        QCOMPARE(retries.at(0).at(0).toString(), QStringLiteral("m1"));
        QCOMPARE(retries.at(0).at(1).toString(), content);
        // Nothing in this test answers the signal, so the page itself must have set the state to
        // sending. That state is also what blocks a second retry.
        QCOMPARE(page.message_record("m1")->status, MessageStatus::Sending);
        QCOMPARE(page.timeline()->row_widget("m1")->status_label()->text(), QStringLiteral("发送中"));
        // A second double-click while sending does nothing.
        QTest::qWait(0);
        QTest::mouseDClick(page.timeline()->row_widget("m1")->text_label(), Qt::LeftButton);
        QCOMPARE(retries.count(), 1);
    }

    void return_sends_trimmed_text() {
        ChatPage page;
        QSignalSpy sends(&page, &ChatPage::send_requested);
        QSignalSpy typing(&page, &ChatPage::typing_changed);
        MessageInput *input = page.composer()->input();
        // The text carries white space on both sides, and only "你好" may be sent.
        input->setPlainText(QStringLiteral("  你好 \n"));
        QVERIFY(page.composer()->send_button()->isEnabled());
        QCOMPARE(typing.last().at(0).toBool(), true);
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(sends.count(), 1);
        QCOMPARE(sends.at(0).at(0).toString(), QStringLiteral("你好"));
        // Sending empties the input, which in turn reports that typing has stopped and disables
        // the send button.
        QVERIFY(input->toPlainText().isEmpty());
        QCOMPARE(typing.last().at(0).toBool(), false);
        QVERIFY(!page.composer()->send_button()->isEnabled());
    }

    void white_space_never_sends() {
        ChatPage page;
        QSignalSpy sends(&page, &ChatPage::send_requested);
        QSignalSpy typing(&page, &ChatPage::typing_changed);
        page.composer()->input()->setPlainText(QStringLiteral(" \t\n "));
        QVERIFY(!page.composer()->send_button()->isEnabled());
        // last() needs at least one recorded signal, so the page must report "not typing" for
        // white space and not merely stay silent.
        QCOMPARE(typing.last().at(0).toBool(), false);
        // Key_Enter is the keypad key, a different code from the Key_Return used elsewhere. The
        // submit() after it goes past the disabled button, so submitting must check the text
        // itself.
        QTest::keyClick(page.composer()->input(), Qt::Key_Enter);
        page.composer()->submit();
        QCOMPARE(sends.count(), 0);
    }

    void shift_return_breaks_the_line() {
        ChatPage page;
        QSignalSpy sends(&page, &ChatPage::send_requested);
        MessageInput *input = page.composer()->input();
        QTest::keyClicks(input, "a");
        // Shift turns Return into a line break inside the input, which toPlainText() reports as
        // "\n".
        QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(input, "b");
        QCOMPARE(sends.count(), 0);
        QCOMPARE(input->toPlainText(), QStringLiteral("a\nb"));
    }

    void disabled_sending_sends_nothing() {
        ChatPage page;
        QSignalSpy sends(&page, &ChatPage::send_requested);
        page.composer()->input()->setPlainText("hi");
        page.set_sending_enabled(false);
        QVERIFY(!page.composer()->send_button()->isEnabled());
        QCOMPARE(page.composer()->input()->placeholderText(), QStringLiteral("正在更新，暂时不能互动"));
        // Called directly, because a disabled button could not be clicked. The block has to hold
        // inside submit() too.
        page.composer()->submit();
        QCOMPARE(sends.count(), 0);
        page.set_sending_enabled(true);
        QVERIFY(page.composer()->send_button()->isEnabled());
        // The typed text survived the disabled phase, so the click sends it without any new input.
        page.composer()->send_button()->click();
        QCOMPARE(sends.count(), 1);
    }

    // A pasted picture shows above the input first; cancelled it goes, and Enter or its send
    // button sends it (with the text typed beside it after it).
    void pasting_a_picture_shows_it_before_it_is_sent() {
        ChatPage page;
        page.resize(600, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        ChatComposer *composer = page.composer();
        // Pasting pictures is off until it is enabled; without this line the paste would only
        // bring up the hint tested further down.
        composer->set_feature_enabled(ComposerFeature::PicturePaste, true);
        QSignalSpy pastes(&page, &ChatPage::image_paste_requested);
        QSignalSpy texts(&page, &ChatPage::send_requested);
        QImage picture(30, 20, QImage::Format_ARGB32);
        picture.fill(Qt::magenta);
        QGuiApplication::clipboard()->setImage(picture);
        // Reads the picture back, since some platforms keep nothing on the clipboard. The test is
        // then skipped, not failed.
        if (QGuiApplication::clipboard()->image().isNull())
            QSKIP("this platform keeps no clipboard");
        PendingPictureBar *bar = composer->pending_picture_bar();
        QTest::keySequence(composer->input(), QKeySequence::Paste);
        QCOMPARE(pastes.count(), 0);
        QVERIFY(bar->isVisible());
        // A waiting picture is enough to enable sending, even with an empty input.
        QVERIFY(composer->send_button()->isEnabled());
        QVERIFY(composer->input()->toPlainText().isEmpty());
        bar->cancel_button()->click();
        QVERIFY(!bar->isVisible());
        QVERIFY(!composer->send_button()->isEnabled());
        // After the cancel both the picture and the text are gone, so Return has nothing left to
        // send.
        QTest::keyClick(composer->input(), Qt::Key_Return);
        QCOMPARE(pastes.count(), 0);

        // The clipboard still holds the picture, so it can be pasted again without being set anew.
        QTest::keySequence(composer->input(), QKeySequence::Paste);
        bar->send_button()->click();
        QCOMPARE(pastes.count(), 1);
        QCOMPARE(pastes.at(0).at(0).value<QImage>().size(), QSize(30, 20));
        QVERIFY(!bar->isVisible());

        QTest::keySequence(composer->input(), QKeySequence::Paste);
        composer->input()->setPlainText(QStringLiteral("给你看"));
        // One Return sends both parts: the picture through its own signal, which brings that count
        // to two, and the text through the usual one.
        QTest::keyClick(composer->input(), Qt::Key_Return);
        QCOMPARE(pastes.count(), 2);
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("给你看"));
        QVERIFY(!bar->isVisible());
    }

    // Until pictures can be sent and the reaction picker and screenshots exist, their controls
    // are either not there or say so; none of them silently does nothing.
    void unfinished_tools_are_hidden_or_say_so() {
        ChatPage page;
        page.resize(600, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        ChatComposer *composer = page.composer();
        // The page is shown here, so isVisible() is a true answer for the buttons and not false
        // for want of a window.
        QVERIFY(!composer->reaction_button()->isVisible());
        QVERIFY(!composer->screenshot_button()->isVisible());
        QVERIFY(composer->image_button()->isVisible());
        QVERIFY(composer->file_button()->isVisible());

        QSignalSpy pastes(&page, &ChatPage::image_paste_requested);
        QImage picture(30, 20, QImage::Format_ARGB32);
        picture.fill(Qt::magenta);
        QGuiApplication::clipboard()->setImage(picture);
        if (QGuiApplication::clipboard()->image().isNull())
            QSKIP("this platform keeps no clipboard");
        // A tooltip and a key sequence both belong to the focused input, so focus is set before
        // pasting.
        composer->input()->setFocus();
        QTest::keySequence(composer->input(), QKeySequence::Paste);
        QCOMPARE(pastes.count(), 0);
        // The picture must not leave a trace in the text either, such as an embedded object or a
        // file name.
        QVERIFY(composer->input()->toPlainText().isEmpty());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("暂时还不能发送图片和文件，先发句话吧"));
        // Takes the tooltip down, so that it does not stay on screen for whatever runs next.
        QToolTip::hideText();

        QSignalSpy pickers(&page, &ChatPage::reaction_picker_requested);
        QSignalSpy screenshots(&page, &ChatPage::screenshot_requested);
        // Features are switched on one by one at run time, and their buttons must appear in the
        // window that is already open.
        composer->set_feature_enabled(ComposerFeature::ReactionPicker, true);
        composer->set_feature_enabled(ComposerFeature::Screenshot, true);
        QVERIFY(composer->reaction_button()->isVisible());
        QVERIFY(composer->screenshot_button()->isVisible());
        composer->reaction_button()->click();
        composer->screenshot_button()->click();
        QCOMPARE(pickers.count(), 1);
        QCOMPARE(screenshots.count(), 1);
    }

    void quoting_and_replying() {
        ChatPage page;
        page.add_message("f1", file_content("旅行.pdf"), false, MessageStatus::Delivered, "file");
        page.add_message("t1", "just text", false);
        // Plain text messages cannot be quoted, and neither can an id the page does not know. Both
        // requests leave the page without a reference.
        page.select_reference("t1");
        QVERIFY(!page.pending_reference());
        page.select_reference("missing");
        QVERIFY(!page.pending_reference());

        // The file's own "引用" selects it.
        emit page.timeline()->row_widget("f1")->reference_requested();
        QVERIFY(page.pending_reference());
        QCOMPARE(page.pending_reference()->message_id, QStringLiteral("f1"));
        // Compared with an optional that holds false: a reference with no known owner would be an
        // empty optional, which is a different answer.
        QCOMPARE(page.pending_reference()->own, std::optional<bool>(false));
        // The file content is JSON carried as a string inside the outer JSON, so each of its
        // quotes has to appear escaped. The comparison also fixes the order of the keys.
        QCOMPARE(
            dump_json_qstring(page.pending_reference()->to_json()),
            QStringLiteral(R"({"message_id": "f1", "content_type": "file", "content": "%1", "own": false})")
                .arg(QString(file_content("旅行.pdf")).replace("\"", "\\\"")));
        QVERIFY(page.composer()->reference_visible());
        QCOMPARE(page.composer()->reference_text(), QStringLiteral("TA：[文件] 旅行.pdf"));

        QSignalSpy replies(&page, &ChatPage::reply_send_requested);
        QSignalSpy sends(&page, &ChatPage::send_requested);
        page.composer()->input()->setPlainText("收到");
        page.composer()->submit();
        // With a reference pending, the text goes out through the reply signal together with the
        // quoted id, and the ordinary send signal must stay silent so the message is not sent
        // twice.
        QCOMPARE(sends.count(), 0);
        QCOMPARE(replies.count(), 1);
        QCOMPARE(replies.at(0).at(0).toString(), QStringLiteral("收到"));
        QCOMPARE(replies.at(0).at(1).toString(), QStringLiteral("f1"));
        // The controller clears the reference once the reply is sent.
        QVERIFY(page.composer()->reference_visible());
        page.clear_reference();
        QVERIFY(!page.pending_reference());
        QVERIFY(!page.composer()->reference_visible());
    }

    void own_image_quote_reads_me() {
        ChatPage page;
        page.add_message("i1", R"({"image_id": "a"})", true, MessageStatus::Delivered, "image");
        page.select_reference("i1");
        QCOMPARE(page.composer()->reference_text(), QStringLiteral("我：[图片]"));
        // For the user's own message the optional holds true, and the preview reads "我" instead of
        // "TA".
        QCOMPARE(page.pending_reference()->own, std::optional<bool>(true));
    }

    void reply_strip_opens_the_quoted_message() {
        ChatPage page;
        // The content is a bare word and not JSON. It shows that the strip hands the stored
        // content on untouched and that the content type alone decides which signal is emitted.
        page.add_message(
            "t1", "看", false, MessageStatus::Delivered, "text", {}, {},
            ChatReference::from_json_text(
                R"({"message_id": "f", "sender_id": 9, "content_type": "file", "content": "FILE"})"));
        page.add_message(
            "t2", "看", false, MessageStatus::Delivered, "text", {}, {},
            ChatReference::from_json_text(
                R"({"message_id": "i", "sender_id": 9, "content_type": "image", "content": "IMAGE"})"));
        QSignalSpy files(&page, &ChatPage::file_open_requested);
        QSignalSpy images(&page, &ChatPage::image_attachment_requested);
        page.timeline()->row_widget("t1")->reference_strip()->click();
        page.timeline()->row_widget("t2")->reference_strip()->click();
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.at(0).at(0).toString(), QStringLiteral("FILE"));
        QCOMPARE(images.count(), 1);
        QCOMPARE(images.at(0).at(0).toString(), QStringLiteral("IMAGE"));
    }

    void reaction_placeholder_downloads_and_shows_loading() {
        ChatPage page;
        const QString content = QStringLiteral(R"({"meme_id": "12"})");
        page.add_message("r1", content, false, MessageStatus::Delivered, "meme");
        QSignalSpy opens(&page, &ChatPage::reaction_open_requested);
        // With no local path given the row offers a placeholder, and a click on it asks for the
        // reaction by id and content.
        page.timeline()->row_widget("r1")->reaction_placeholder()->click();
        QCOMPARE(opens.count(), 1);
        QCOMPARE(opens.at(0).at(0).toString(), QStringLiteral("r1"));
        QCOMPARE(opens.at(0).at(1).toString(), content);
        page.set_reaction_loading("r1", true);
        // The same button is read again after loading ends, so the loading state must change it in
        // place. While loading it is disabled, so further clicks ask for nothing.
        QToolButton *placeholder = page.timeline()->row_widget("r1")->reaction_placeholder();
        QCOMPARE(placeholder->text(), QStringLiteral("正在下载…"));
        QVERIFY(!placeholder->isEnabled());
        page.set_reaction_loading("r1", false);
        QCOMPARE(placeholder->text(), QStringLiteral("[表情]"));
        QVERIFY(placeholder->isEnabled());
    }

    void reactions_play_only_while_the_page_is_shown() {
        ChatPage page;
        page.resize(700, 600);
        page.add_message("r1", R"({"meme_id": "12"})", false, MessageStatus::Delivered, "meme", m_reaction);
        QTest::qWait(0);
        ChatReactionLabel *reaction = page.timeline()->row_widget("r1")->reaction_label();
        QVERIFY(reaction);
        // The events have been processed and the picture is present, yet nothing plays because the
        // page has not been shown.
        QVERIFY(!reaction->is_playing());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(reaction->is_playing());
        page.open_reaction_preview(m_reaction, "{}");
        QVERIFY(page.reaction_preview());
        page.hide();
        // Checked without polling: playback and the open preview must both end within hide()
        // itself and not at some later event.
        QVERIFY(!reaction->is_playing());
        QVERIFY(!page.reaction_preview());
    }

    void list_follows_the_latest_row_unless_scrolled_back() {
        ChatPage page;
        page.resize(600, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Forty rows are more than a page 500 pixels high can show, so a scroll range exists. Odd
        // numbers are the user's own messages.
        for (int i = 0; i < 40; ++i)
            page.add_message(QStringLiteral("m%1").arg(i), QStringLiteral("第 %1 条").arg(i), i % 2,
                             MessageStatus::Delivered);
        QScrollBar *bar = page.timeline()->verticalScrollBar();
        // The range grows as the rows are laid out, so the test waits until the list has settled
        // at its end before scrolling back.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

        bar->setValue(0);
        page.update_message_status("m38", MessageStatus::Failed);
        page.add_message("partner", "新消息", false);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        // A new message brings the list down; a status change alone would not.
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(0);
        page.update_message_status("m39", MessageStatus::Failed);
        QCoreApplication::processEvents();
        // A reader who has scrolled back keeps the place when only a state changes; the new
        // message above was what moved the list.
        QCOMPARE(bar->value(), 0);
    }

    void showing_the_page_reports_it_viewed() {
        ChatPage page;
        QSignalSpy viewed(&page, &ChatPage::conversation_viewed);
        page.show();
        // Showing a widget delivers its show event directly, so the signal is already counted
        // without a wait.
        QCOMPARE(viewed.count(), 1);
    }

    void drops_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // "signal:argument"
        QTest::addColumn<bool>("accepted");
        // The ending is compared without regard to case, and a local file is reported as a plain
        // path, not as a URL.
        QTest::newRow("upper-case PNG file") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a/photo.PNG")} << ""
                                             << QStringList{"image:/tmp/a/photo.PNG"} << true;
        QTest::newRow("other local file") << QList<QUrl>{QUrl::fromLocalFile("/tmp/notes.txt")} << ""
                                          << QStringList{"file:/tmp/notes.txt"} << true;
        // A web address ending like a picture is treated as a remote image; any other web address,
        // as in the next row, becomes a link.
        QTest::newRow("web gif") << QList<QUrl>{QUrl("https://example.com/x/cat.gif")} << ""
                                 << QStringList{"remote:https://example.com/x/cat.gif"} << true;
        QTest::newRow("web page") << QList<QUrl>{QUrl("http://example.com/page")} << ""
                                  << QStringList{"link:http://example.com/page"} << true;
        // An address with another scheme is passed over without spoiling the drop: the remaining
        // file is still reported and the event accepted.
        QTest::newRow("several, other scheme skipped")
            << QList<QUrl>{QUrl("ftp://example.com/a.png"), QUrl::fromLocalFile("/tmp/b.jpeg")} << ""
            << QStringList{"image:/tmp/b.jpeg"} << true;
        // Dropped text is trimmed and then has to be a web address. The two rows after it show an
        // ftp address and plain words being refused.
        QTest::newRow("url text") << QList<QUrl>{} << "  https://example.com/a  "
                                  << QStringList{"link:https://example.com/a"} << true;
        QTest::newRow("ftp text refused") << QList<QUrl>{} << "ftp://example.com/a" << QStringList{} << false;
        QTest::newRow("plain words refused") << QList<QUrl>{} << "你好" << QStringList{} << false;
    }
    void drops() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(bool, accepted);
        ChatPage page;
        // All four signals write into one list with a prefix, so a wrong, missing or extra signal
        // shows up in a single comparison.
        QStringList seen;
        connect(&page, &ChatPage::image_file_requested, this,
                [&seen](const QString &v) { seen << "image:" + v; });
        connect(&page, &ChatPage::local_file_requested, this,
                [&seen](const QString &v) { seen << "file:" + v; });
        connect(&page, &ChatPage::remote_image_requested, this,
                [&seen](const QString &v) { seen << "remote:" + v; });
        connect(&page, &ChatPage::link_requested, this, [&seen](const QString &v) { seen << "link:" + v; });
        QMimeData data;
        // Each part is set only when the row has one, so the page sees data that truly lacks URLs
        // or text and not empty ones.
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        // The event is handed over through a QObject reference because event() is public there but
        // protected in QWidget. The call is virtual, so it still reaches the page.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts out refused, so an accepted event at the end can only be the page's doing.
        drop.setAccepted(false);
        // Delivered straight to the page: without a drag in progress the application would not
        // route a drop at all.
        static_cast<QObject &>(page).event(&drop);
        QCOMPARE(seen, expected);
        QCOMPARE(drop.isAccepted(), accepted);
    }

    void drag_enter_needs_urls_or_text() {
        ChatPage page;
        QMimeData empty;
        // Data of a foreign type has neither URLs nor text, so the page must refuse it on entry.
        empty.setData("application/x-other", "x");
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&page, &refused);
        QVERIFY(!refused.isAccepted());
        QMimeData text;
        text.setText("https://example.com");
        QDragEnterEvent welcome(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&page, &welcome);
        QVERIFY(welcome.isAccepted());
    }

    void inline_transfer_rows() {
        ChatPage page;
        QWidget *area = page.composer()->transfer_area();
        QVERIFY(area->isHidden());
        InlineTransferRow *first = page.add_inline_transfer();
        // A QPointer turns null when its object is deleted, which lets the end of the test check
        // that the settled row really goes away.
        QPointer<InlineTransferRow> second = page.add_inline_transfer();
        QVERIFY(!area->isHidden());
        QCOMPARE(first->text(), QStringLiteral("正在处理图片…"));
        QVERIFY(!first->retry_visible());

        first->set_failed(QStringLiteral("上传失败"));
        QVERIFY(first->retry_visible());
        // Progress after a failure means the transfer is running again, so the retry button has to
        // disappear.
        first->set_progress(40, QStringLiteral("正在上传…"));
        QCOMPARE(first->value(), 40);
        QCOMPARE(first->text(), QStringLiteral("正在上传…"));
        QVERIFY(!first->retry_visible());

        QSignalSpy retries(first, &InlineTransferRow::retry_requested);
        QSignalSpy cancels(first, &InlineTransferRow::cancel_requested);
        first->set_failed("x");
        // findChildren() lists the buttons in child order, and this test relies on retry coming
        // before cancel.
        first->findChildren<QToolButton *>().at(0)->click();
        first->findChildren<QToolButton *>().at(1)->click();
        QCOMPARE(retries.count(), 1);
        QCOMPARE(cancels.count(), 1);

        first->settle();
        // The area stays open as long as one row is left; the second row has not settled yet.
        QVERIFY(!area->isHidden());
        second->settle();
        // Settling twice must be harmless: the row is still alive here, and it may be counted off
        // only once.
        second->settle();
        QVERIFY(area->isHidden());
        // The area hides at once, but the row is deleted later by the event loop, so this check is
        // polled.
        QTRY_VERIFY(!second);
        QCOMPARE(page.composer()->transfer_row_count(), 0);
    }

    void avatars_follow_the_skins() {
        ChatPage page;
        page.add_message("m1", "hi", true);
        page.add_message("m2", "hi", false);
        QCOMPARE(page.partner_skin(), QStringLiteral("white"));
        MessageRow *before = page.timeline()->row_widget("m1");
        // No partner skin is given, so the partner gets the opposite of the user's: own white
        // makes the partner brown. The third argument is deliberately not decodable.
        page.set_avatars("white", std::nullopt, QStringLiteral("%%% not base64"), std::nullopt);
        QCOMPARE(page.own_skin(), QStringLiteral("white"));
        QCOMPARE(page.partner_skin(), QStringLiteral("brown"));
        // New avatars rebuild the rows. The old pointer is only compared and must not be used any
        // more.
        QVERIFY(page.timeline()->row_widget("m1") != before);
        // Both buttons must still have an icon, although one of the avatar texts could not be
        // decoded.
        QVERIFY(!page.profile_button()->icon().isNull());
        QVERIFY(!page.timeline()->row_widget("m2")->avatar_button()->icon().isNull());
        page.set_avatars("brown", QStringLiteral("brown"), std::nullopt, std::nullopt);
        // A partner skin that is given wins over the opposite one, so both sides can be brown.
        QCOMPARE(page.partner_skin(), QStringLiteral("brown"));
    }

    void avatar_picker_is_made_once_and_reports_back() {
        ChatPage page;
        int made = 0;
        QString role;
        AvatarSearchProvider search;
        AvatarPickerHooks hooks;
        page.set_avatar_picker_factory([&](const QString &r, const AvatarSearchProvider &s, QWidget *parent,
                                           const AvatarPickerHooks &h) {
            // Counts the calls and copies the arguments out, so the test can later call the search
            // and the hooks just as a dialog would.
            ++made;
            role = r;
            search = s;
            hooks = h;
            return new RejectingDialog(parent);
        });
        page.open_avatar_picker();
        // The button and open_avatar_picker() lead to the same dialog. The factory runs on the
        // first opening only, so the count stays at one.
        page.profile_button()->click();
        QCOMPARE(made, 1);
        QCOMPARE(role, QStringLiteral("brown"));
        // Without a provider the search answers an empty page that asks for a login.
        const ReactionPage signed_out = search("cat", 1, {}, {});
        QVERIFY(signed_out.items.empty());
        QCOMPARE(signed_out.failure, ReactionPageFailure::login_required);
        // A provider set later answers the picker made before it, stop token and all.
        page.set_avatar_search_provider(
            [](const QString &query, int p, const ReactionPageLoader::Progress &, std::stop_token stop) {
                // Echoes its arguments in the answer, so the test can see that the query, the page
                // number and the stop token all came through.
                ReactionPage answer;
                answer.page = p;
                answer.release.title = query;
                answer.partial = stop.stop_requested();
                return answer;
            });
        // The stop is requested before the search begins. A default token never reports a stop, so
        // a true value at the end shows that this very token was passed on.
        std::stop_source stopped;
        stopped.request_stop();
        const ReactionPage answered = search("cat", 2, {}, stopped.get_token());
        QCOMPARE(answered.page, 2);
        QCOMPARE(answered.release.title, QStringLiteral("cat"));
        QVERIFY(answered.partial);

        QSignalSpy selected(&page, &ChatPage::avatar_selected);
        QSignalSpy reset(&page, &ChatPage::avatar_reset_requested);
        // The hooks given to the factory must come back out as signals of the page, the choice
        // with its text unchanged.
        hooks.selected(QStringLiteral("brown_bow"));
        hooks.reset_requested();
        QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("brown_bow"));
        QCOMPARE(reset.count(), 1);
    }

    void history_rows_fill_the_page() {
        ChatPage page;
        // Set before the rows are added, because history rows carry only a sender id and the page
        // has to compare it with this one.
        page.set_own_user_id(42);
        QList<QVariantMap> rows;
        // Odd rows are sent by user 42 and even ones by user 9, one minute apart and oldest first,
        // with server_seq running from 1 to 100.
        for (int i = 0; i < 100; ++i)
            rows.append({{"message_id", QStringLiteral("h%1").arg(i)},
                         {"conversation_id", "7"},
                         {"sender_id", qint64(i % 2 ? 42 : 9)},
                         {"server_seq", qint64(i + 1)},
                         {"content", QStringLiteral("第 %1 条").arg(i)},
                         {"status", "delivered"},
                         {"server_received_at", at_minutes(i)},
                         {"created_at", at_minutes(i)},
                         {"content_type", "text"},
                         {"reply_json", QVariant()}});
        page.add_history(rows, {std::nullopt, "brown", {}});
        const QStringList ids = page.message_ids();
        QCOMPARE(ids.size(), 100);
        // The order of the rows is kept, with the oldest at the top, and none of the hundred is
        // dropped.
        QCOMPARE(ids.first(), QStringLiteral("h0"));
        QCOMPARE(ids.last(), QStringLiteral("h99"));
        // h1 comes from sender 42, the user's own id, and h2 from sender 9.
        QVERIFY(page.message_record("h1")->own);
        QVERIFY(!page.message_record("h2")->own);
    }
};

QTEST_MAIN(TestChatPage)
#include "tst_chat_page.moc"
