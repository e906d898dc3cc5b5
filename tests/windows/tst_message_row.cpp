/*
 * Checks the chat's message rows and the labels inside them by building them from plain values and
 * reading back widgets, texts, sizes and signals. A row gets a message, an optional quoted message
 * and a context with the page width and the user's own id; no list or server takes part. The
 * sample pictures are written once before the first test and shared, so a test that deletes a
 * picture writes its own. Rules with several outcomes are driven by data tables, and the tests
 * that click inside text or measure an event line first fit, size and show the row.
 */
#include "chat_fixtures.h"

#include "windows/chat_file_label.h"
#include "windows/chat_image_label.h"
#include "windows/chat_reaction_label.h"
#include "windows/chat_text_label.h"
#include "windows/message_row.h"
#include "windows/reaction_preview_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace lintor;

namespace {

// A null menu gives an empty list, so a menu that is missing by mistake shows up as a failed
// comparison instead of a crash.
QStringList entry_texts(QMenu *menu) {
    QStringList texts;
    if (menu)
        for (const QAction *action : menu->actions())
            texts << action->text();
    return texts;
}

// The id 42 is what the reply tests rely on: a quoted message whose sender_id is 42 counts as the
// user's own, and one from 9 as the partner's.
MessageRowContext context(int width = 600) {
    MessageRowContext context;
    context.page_width = width;
    context.own_user_id = 42;
    return context;
}

} // namespace

// A slot ending in _data fills the table for the slot with the same name, which Qt Test then runs
// once per table row. Each QFETCH has to repeat the column's name and type exactly, or the test
// aborts.
class TestMessageRow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set once in initTestCase and only read afterwards. The sizes are chosen for the fitting
    // tests: 480x240 has to shrink, 160x120 has to grow, and the 300x150 reaction is reduced in
    // the bubble but not in the preview.
    QString m_png;
    QString m_thumbnail;
    QString m_reaction;

    // Turns the table's keyword into a path when the test runs. An unknown or empty keyword gives
    // an empty path, meaning no picture is known, which is a different case from "missing", where
    // a path is given but no file was ever written there.
    QString picture_path(const QString &kind) const {
        if (kind == QLatin1String("png"))
            return m_png;
        if (kind == QLatin1String("meme"))
            return m_reaction;
        if (kind == QLatin1String("missing"))
            return m_dir.filePath(QStringLiteral("gone.png"));
        if (kind == QLatin1String("broken")) {
            const QString path = m_dir.filePath(QStringLiteral("broken.png"));
            // The QFile is closed and its bytes are written out when it goes out of scope at the
            // return, so the file is complete before a row is built with the path.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("not a picture");
            return path;
        }
        return {};
    }

    // Names the part a row was built with, relying on the accessors giving null for parts it does
    // not have. The first hit wins, so a row that wrongly held two parts would be reported by the
    // earlier one only.
    static QString part_of(const MessageRow &row) {
        if (row.event_label())
            return QStringLiteral("event");
        if (row.text_label())
            return QStringLiteral("text");
        if (row.link_label())
            return QStringLiteral("link");
        if (row.image_label())
            return QStringLiteral("image");
        if (row.image_placeholder())
            return QStringLiteral("image_placeholder");
        if (row.file_label())
            return QStringLiteral("file");
        if (row.reaction_label())
            return QStringLiteral("meme");
        if (row.reaction_placeholder())
            return QStringLiteral("meme_placeholder");
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The look comes before the first widget, so that everything measured later is measured
        // with the same look.
        chat_fixtures::apply_chat_look();
        m_png =
            chat_fixtures::write_picture(QDir(m_dir.path()), "full.png", QSize(480, 240), QColor(0xBFE3F2));
        // The name and the format mark this one as a thumbnail beside full.png; image_menu expects
        // different entries for the two.
        m_thumbnail = chat_fixtures::write_picture(QDir(m_dir.path()), "abc.thumb.webp", QSize(160, 120),
                                                   QColor(0xF6D5C9), "webp");
        m_reaction = chat_fixtures::write_picture(QDir(m_dir.path()), "meme.webp", QSize(300, 150),
                                                  QColor(0xFFE9A8), "webp");
    }

    // The picture column holds a keyword for picture_path, not a path. An empty bubble column
    // means that the row must have no bubble, and then no avatar either.
    void row_per_content_type_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("bubble");
        QTest::addColumn<QString>("part");
        QTest::newRow("own text") << "text"
                                  << "你好"
                                  << "" << true << "ownMessageBubble"
                                  << "text";
        QTest::newRow("partner text") << "text"
                                      << "你好"
                                      << "" << false << "partnerMessageBubble"
                                      << "text";
        QTest::newRow("unknown type as text") << "sticker"
                                              << "?"
                                              << "" << false << "partnerMessageBubble"
                                              << "text";
        QTest::newRow("image with picture") << "image"
                                            << R"({"image_id": "a"})"
                                            << "png" << false << "mediaMessageBubble"
                                            << "image";
        // With no path at all the row falls back to the placeholder, while the next case, a path
        // to an unreadable file, still gets the image label.
        QTest::newRow("image not cached") << "image"
                                          << R"({"image_id": "a"})"
                                          << "" << false << "mediaMessageBubble"
                                          << "image_placeholder";
        // A file that is there is decoded off the GUI thread; the label itself then shows that
        // it failed (image_label_shows_failure_of_a_hostile_file).
        QTest::newRow("image that does not load") << "image"
                                                  << R"({"image_id": "a"})"
                                                  << "broken" << true << "mediaMessageBubble"
                                                  << "image";
        QTest::newRow("file") << "file"
                              << R"({"file_id": "f", "file_name": "a.pdf", "size": 10})"
                              << "" << true << "ownMessageBubble"
                              << "file";
        // Content that cannot be parsed still gives a file bubble, so a damaged message keeps its
        // place and its side in the conversation.
        QTest::newRow("file not json") << "file"
                                       << "oops"
                                       << "" << false << "partnerMessageBubble"
                                       << "file";
        QTest::newRow("link") << "link"
                              << R"({"url": "https://example.com"})"
                              << "" << false << "partnerMessageBubble"
                              << "link";
        QTest::newRow("meme with asset") << "meme"
                                         << R"({"meme_id": "12"})"
                                         << "meme" << false << "mediaMessageBubble"
                                         << "meme";
        // Here a path is passed but nothing is stored there, and the placeholder is expected: for
        // reactions the row has to look at the file itself and not just at whether a path was
        // given.
        QTest::newRow("meme file missing") << "meme"
                                           << R"({"meme_id": "12"})"
                                           << "missing" << true << "mediaMessageBubble"
                                           << "meme_placeholder";
        QTest::newRow("action") << "action"
                                << "戳了戳你"
                                << "" << false << ""
                                << "event";
        QTest::newRow("status") << "status"
                                << "布布将状态改为「想你啦」"
                                << "" << false << ""
                                << "event";
        QTest::newRow("presence") << "presence"
                                  << "布布上线了"
                                  << "" << false << ""
                                  << "event";
    }
    void row_per_content_type() {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(QString, picture);
        QFETCH(bool, own);
        QFETCH(QString, bubble);
        QFETCH(QString, part);
        // The braces fill the message by position: id, content, own, status, type, picture path.
        // Swapping the id and the content would still compile, as both are texts.
        const MessageRow row({"m1", content, own, MessageStatus::Delivered, type, picture_path(picture)},
                             std::nullopt, context());
        QCOMPARE(row.objectName(), QStringLiteral("messageRow"));
        QCOMPARE(part_of(row), part);
        // A missing bubble is read as an empty name, which lets one column cover both outcomes and
        // avoids using a null pointer.
        QCOMPARE(row.bubble() ? row.bubble()->objectName() : QString(), bubble);
        // Events stand alone; every bubble sits beside an avatar.
        QCOMPARE(row.avatar_button() != nullptr, !bubble.isEmpty());
    }

    // Both messages carry an empty JSON object and no path, so the placeholders must be built
    // without any id in the content. The rows are never fitted or shown, which means that the
    // 120x80 size has to be set during construction.
    void placeholders_read_as_specified() {
        const MessageRow image({"m1", "{}", false, MessageStatus::Delivered, "image", {}}, std::nullopt,
                               context());
        QCOMPARE(image.image_placeholder()->text(), QStringLiteral("[图片]"));
        const MessageRow reaction({"m2", "{}", false, MessageStatus::Delivered, "meme", {}}, std::nullopt,
                                  context());
        QCOMPARE(reaction.reaction_placeholder()->text(), QStringLiteral("[表情]"));
        QCOMPARE(reaction.reaction_placeholder()->toolTip(), QStringLiteral("点击下载表情"));
        QCOMPARE(reaction.reaction_placeholder()->size(), QSize(120, 80));
    }

    // Only the user's own messages have a status line, and only while sending or after a failure.
    // Empty object and text columns mean that no status label may exist.
    void status_line_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status_text");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        QTest::newRow("own sending") << true << "text"
                                     << "sending"
                                     << "messageStatus"
                                     << "发送中";
        QTest::newRow("own failed") << true << "text"
                                    << "failed"
                                    << "failedMessageStatus"
                                    << "发送失败，双击重试";
        QTest::newRow("own delivered") << true << "text"
                                       << "delivered"
                                       << ""
                                       << "";
        QTest::newRow("own sending image") << true << "image"
                                           << "sending"
                                           << "messageStatus"
                                           << "发送中";
        QTest::newRow("own failed file") << true << "file"
                                         << "failed"
                                         << "failedMessageStatus"
                                         << "发送失败，双击重试";
        // The status is failed, yet nothing is expected: whose message it is counts before its
        // status does.
        QTest::newRow("partner never") << false << "text"
                                       << "failed"
                                       << ""
                                       << "";
    }
    void status_line() {
        QFETCH(bool, own);
        QFETCH(QString, type);
        QFETCH(QString, status_text);
        QFETCH(QString, object);
        // The result is dereferenced unchecked, so the table may hold only words that
        // message_status_from_text knows.
        const MessageStatus status = *message_status_from_text(status_text);
        QFETCH(QString, text);
        // Other types than text get an empty JSON object, which is enough because only the status
        // line is compared.
        const MessageRow row({"m1", type == "text" ? "hi" : "{}", own, status, type, m_png}, std::nullopt,
                             context());
        QCOMPARE(row.status_label() ? row.status_label()->objectName() : QString(), object);
        QCOMPARE(row.status_label() ? row.status_label()->text() : QString(), text);
    }

    // A quoted message comes in two forms. The server form names the sender by sender_id, compared
    // with the id in the context: 42 gives "我" and 9 gives "TA". The pending form carries an own
    // flag instead. Files add their name to the strip, images show the type alone.
    void reply_strip_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("strip");
        QTest::newRow("partner's file, server form")
            << chat_fixtures::server_reference("r", 9, "file", R"({"file_name": "a.pdf"})")
            << "TA：[文件] a.pdf";
        QTest::newRow("own image, server form")
            << R"({"message_id": "r", "sender_id": 42, "content_type": "image", "content": "{}"})"
            << "我：[图片]";
        QTest::newRow("own pending form")
            << chat_fixtures::pending_reference("r", "file", R"({"file_name": "b.txt"})", true)
            << "我：[文件] b.txt";
        QTest::newRow("pending form quoting the partner")
            << R"({"message_id": "r", "content_type": "image", "content": "{}", "own": false})"
            << "TA：[图片]";
        // The quote itself is valid, but the strip is there to open pictures and files, so a
        // quoted text leaves the row without one.
        QTest::newRow("a text message is not shown")
            << R"({"message_id": "r", "sender_id": 9, "content_type": "text", "content": "hi"})"
            << "";
    }
    void reply_strip() {
        QFETCH(QString, reply);
        QFETCH(QString, strip);
        const MessageRow row({"m1", "ok", false, MessageStatus::Delivered, "text", {}},
                             ChatReference::from_json_text(reply), context());
        // No strip reads as an empty text, which is what the last table row expects.
        QCOMPARE(row.reference_strip() ? row.reference_strip()->text() : QString(), strip);
        if (row.reference_strip())
            QCOMPARE(row.reference_strip()->toolTip(), QStringLiteral("查看引用的图片或文件"));
    }

    // The signal carries the quoted type first and then its content. The content is JSON kept as a
    // string inside the reference's own JSON, so the exact comparison also shows that it comes out
    // of that nesting unchanged.
    void reply_strip_opens_what_it_quotes() {
        const auto reply = ChatReference::from_json_text(
            chat_fixtures::server_reference("r", 9, "image", R"({"image_id": "q"})"));
        MessageRow row({"m1", "ok", false, MessageStatus::Delivered, "text", {}}, reply, context());
        QSignalSpy opened(&row, &MessageRow::reference_opened);
        row.reference_strip()->click();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("image"));
        QCOMPARE(opened.at(0).at(1).toString(), QStringLiteral(R"({"image_id": "q"})"));
    }

    void long_reply_strip_is_elided() {
        // At 200 wide characters the name cannot fit on the 600 px page at any readable font size,
        // so the test does not depend on the font.
        const QString name = QStringLiteral("长").repeated(200);
        const auto reply = ChatReference::from_json_text(chat_fixtures::server_reference(
            "r", 9, "file", QStringLiteral(R"({"file_name": "%1"})").arg(name)));
        const MessageRow row({"m1", "ok", false, MessageStatus::Delivered, "text", {}}, reply, context());
        // The ellipsis has to be the last character: the strip is cut at its end, not in the
        // middle or at the front.
        QVERIFY(row.reference_strip()->text().endsWith(QChar(0x2026)));
    }

    // An address that is not a web address keeps its link label, but both the target and the
    // visible text are blank, so it can be neither followed nor read there.
    void link_with_other_scheme_shows_empty_link() {
        const MessageRow row(
            {"m1", "{\"url\": \"file:///etc/passwd\"}", false, MessageStatus::Delivered, "link", {}},
            std::nullopt, context());
        QCOMPARE(row.link_label()->text(), QStringLiteral("<a href=\"\"></a>"));
        // Links leave through the row, for the program to open; the label opens nothing itself.
        QVERIFY(!row.link_label()->openExternalLinks());
    }

    // A loaded picture and a placeholder lead to the same signal, and both send the message's
    // content rather than a path. A placeholder has no path to offer, so the receiver has to work
    // from the content in either case.
    void picture_click_and_placeholder_click_request_the_attachment() {
        const QString content = QStringLiteral(R"({"image_id": "a"})");
        MessageRow shown({"m1", content, false, MessageStatus::Delivered, "image", m_png}, std::nullopt,
                         context());
        QSignalSpy shown_spy(&shown, &MessageRow::image_attachment_requested);
        QTest::mouseClick(shown.image_label(), Qt::LeftButton);
        QCOMPARE(shown_spy.count(), 1);
        QCOMPARE(shown_spy.at(0).at(0).toString(), content);

        MessageRow placeholder({"m2", content, false, MessageStatus::Delivered, "image", {}}, std::nullopt,
                               context());
        QSignalSpy placeholder_spy(&placeholder, &MessageRow::image_attachment_requested);
        placeholder.image_placeholder()->click();
        QCOMPARE(placeholder_spy.count(), 1);
        QCOMPARE(placeholder_spy.at(0).at(0).toString(), content);
    }

    void picture_is_fitted_into_240_by_180() {
        // The smaller of the two ratios decides, which keeps the proportions. For 480x240 they are
        // 240/480 = 0.5 and 180/240 = 0.75, so 0.5 gives 240x120. For 160x120 both are 1.5, giving
        // 240x180. Device-independent sizes make this hold on scaled screens too.
        QCOMPARE(ChatImageLabel::fitted_picture(m_png).deviceIndependentSize().toSize(), QSize(240, 120));
        // Smaller pictures grow to fit.
        QCOMPARE(ChatImageLabel::fitted_picture(m_thumbnail).deviceIndependentSize().toSize(),
                 QSize(240, 180));
        // A file that is not there gives a null picture, which callers can test for.
        QVERIFY(ChatImageLabel::fitted_picture(m_dir.filePath("none.png")).isNull());
    }

    void image_label_shows_failure_of_a_hostile_file() {
        // Vector drawing named as a thumbnail, which the image library would render for minutes.
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\">";
        // Circles are added until the text reaches 506 * 1024 = 518144 bytes. With the end tag
        // written below, the drawing is well formed, so the expected failure comes from the kind
        // of file and not from broken markup.
        while (svg.size() < 506 * 1024)
            svg += "<circle cx=\"240\" cy=\"240\" r=\"230\" fill=\"#f05047\"/>";
        const QString path = m_dir.filePath("hostile.thumb.webp");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(svg + "</svg>");
        file.close();
        const MessageRow row({"m9", R"({"image_id": "h"})", false, MessageStatus::Delivered, "image", path},
                             std::nullopt, context());
        ChatImageLabel *label = row.image_label();
        QVERIFY(label);
        // The row was built without decoding: the label waits for the pool.
        QVERIFY(label->loading());
        QCOMPARE(label->text(), ChatImageLabel::LOADING_TEXT);
        QSignalSpy settled(label, &ChatImageLabel::settled);
        // The result can only arrive once events are processed, so nothing was missed between
        // building the row and creating the spy. The default wait of five seconds is also the time
        // limit: a label that really rendered the drawing would run past it.
        QVERIFY(settled.wait());
        QVERIFY(label->failed());
        QCOMPARE(label->text(), ChatImageLabel::FAILED_TEXT);
    }

    // U+202E makes the text after it run from right to left. The amount 0001 would then read as
    // 1000, and "holiday_photos" followed by "gpj.exe" would read as "holiday_photosexe.jpg",
    // hiding a program behind a picture's ending. Message text must look as if the controls were
    // absent, while a file name must spell the control out as <U+202E>.
    void bidi_controls_reorder_nothing_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("spoofed");
        QTest::addColumn<QString>("honest");
        QTest::newRow("amount") << "text" << QString::fromUtf8("付款给 \u202E0001\u202C 元")
                                << QString::fromUtf8("付款给 0001 元");
        QTest::newRow("file name")
            << "file"
            << QStringLiteral(R"({"file_id": "f", "file_name": "holiday_photos\u202Egpj.exe", "size": 2048})")
            << QStringLiteral(
                   R"({"file_id": "f", "file_name": "holiday_photos<U+202E>gpj.exe", "size": 2048})");
    }
    void bidi_controls_reorder_nothing() {
        QFETCH(QString, type);
        QFETCH(QString, spoofed);
        QFETCH(QString, honest);
        // Rendered side by side with what it must read as: the same pixels.
        MessageRow bad({"b", spoofed, false, MessageStatus::Delivered, type, {}}, std::nullopt, context());
        MessageRow good({"g", honest, false, MessageStatus::Delivered, type, {}}, std::nullopt, context());
        // Both rows get the same size, because images of different sizes never compare as equal.
        for (MessageRow *row : {&bad, &good}) {
            row->resize(420, 120);
            row->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&bad));
        const QImage spoofed_look = bad.grab().toImage();
        // Saved before the comparison, so that the picture exists even when the comparison fails.
        spoofed_look.save(m_dir.filePath(type + "-spoofed.png"));
        qInfo("rendered %s", qPrintable(m_dir.filePath(type + "-spoofed.png")));
        QCOMPARE(spoofed_look, good.grab().toImage());
    }

    void image_menu_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("entries");
        // The paths are already set here, as Qt Test runs initTestCase before any data slot. A
        // thumbnail offers to show the clear picture, where the full picture can be copied or
        // saved.
        QTest::newRow("thumbnail") << m_thumbnail << QStringList{"查看清晰图片", "引用"};
        QTest::newRow("full picture") << m_png << QStringList{"复制图片", "另存为…", "引用"};
    }
    void image_menu() {
        QFETCH(QString, path);
        QFETCH(QStringList, entries);
        ChatImageLabel label(path);
        // The menu is asked for straight after construction, so its entries must not depend on the
        // picture having been decoded.
        QCOMPARE(entry_texts(label.context_menu().get()), entries);
    }

    // The file exists when the label is built and is gone when the menu is asked for, so
    // context_menu has to check the disk on each call. The picture is this test's own, because the
    // shared ones are still needed by others.
    void image_menu_is_absent_when_the_picture_went_away() {
        const QString path =
            chat_fixtures::write_picture(QDir(m_dir.path()), "temp.png", QSize(20, 20), Qt::red);
        ChatImageLabel label(path);
        QFile::remove(path);
        QVERIFY(!label.context_menu());
    }

    void file_label_menu_and_open() {
        const QString content =
            QStringLiteral(R"({"file_id": "f", "file_name": "dir/报告.pdf", "size": 2048})");
        // The displayed name is handed over separately from the content, whose file_name still has
        // a folder in front. The label shows the former, and its signals carry the latter
        // unchanged.
        ChatFileLabel label(content, "报告.pdf", "2 KB");
        QVERIFY(label.text().contains(QStringLiteral("> 报告.pdf</a>")));
        QVERIFY(label.text().contains(QStringLiteral("<img src=\"data:image/png;base64,")));
        auto menu = label.context_menu();
        QCOMPARE(entry_texts(menu.get()), (QStringList{"打开所在文件夹", "另存为…", "复制文件名", "引用"}));

        QSignalSpy actions(&label, &ChatFileLabel::action_requested);
        QSignalSpy quotes(&label, &ChatFileLabel::reference_requested);
        // Entries are triggered by position: 0 opens the folder, 1 saves and 3 quotes. Entry 2,
        // which copies the name, is left out. The two file actions share one signal and differ in
        // its second argument, while quoting has a signal of its own.
        menu->actions().at(0)->trigger();
        menu->actions().at(1)->trigger();
        menu->actions().at(3)->trigger();
        QCOMPARE(actions.count(), 2);
        QCOMPARE(actions.at(0).at(1).toString(), QStringLiteral("folder"));
        QCOMPARE(actions.at(1).at(1).toString(), QStringLiteral("save"));
        QCOMPARE(actions.at(1).at(0).toString(), content);
        QCOMPARE(quotes.count(), 1);

        QSignalSpy opened(&label, &ChatFileLabel::open_requested);
        // Emitting the label's own signal stands in for a click on the link in its text, so the
        // test need not find where the link was drawn.
        emit label.linkActivated(QStringLiteral("open"));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), content);
    }

    // The label's text is rich text, so a name with markup in it has to be escaped or it would be
    // rendered. The ampersand is escaped as well, or a name containing "&lt;" would be shown as
    // "<".
    void file_name_is_escaped() {
        const ChatFileLabel label("{}", "<b>x</b>&", "1 KB");
        QVERIFY(label.text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;")));
    }

    void text_label_copies_whole_text_without_selection() {
        ChatTextLabel label(QStringLiteral("第一行\n第二行"));
        QCOMPARE(label.copy_text(), QStringLiteral("第一行\n第二行"));
        QCOMPARE(entry_texts(label.context_menu().get()), QStringList{"复制"});
        // Characters 0 to 2 are the first line, and the line break at index 3 stays out. QLabel
        // ignores setSelection unless its text is selectable, so this also relies on the label
        // allowing selection.
        label.setSelection(0, 3);
        QCOMPARE(label.copy_text(), QStringLiteral("第一行"));
    }

    // The same 300x150 file is reduced to 120x60 in the bubble, keeping its 2:1 shape, and keeps
    // its full size in the preview. The bubble's label has not been shown yet, and in that state
    // it must not be playing.
    void reaction_sizes_in_bubble_and_preview() {
        const ChatReactionLabel bubble(m_reaction, "{}");
        QCOMPARE(bubble.size(), QSize(120, 60));
        QVERIFY(!bubble.is_playing());
        const ReactionPreviewDialog preview(m_reaction, "{}");
        QCOMPARE(preview.reaction_label()->size(), QSize(300, 150));
        QCOMPARE(preview.windowTitle(), QStringLiteral("表情"));
    }

    void reaction_click_opens_preview_with_its_file() {
        MessageRow row({"m1", R"({"meme_id": "12"})", false, MessageStatus::Delivered, "meme", m_reaction},
                       std::nullopt, context());
        QSignalSpy preview(&row, &MessageRow::reaction_preview_requested);
        QTest::mouseClick(row.reaction_label(), Qt::LeftButton);
        QCOMPARE(preview.count(), 1);
        // The file's path comes first and the content second, unlike the image signal, which
        // carries the content as its first argument.
        QCOMPARE(preview.at(0).at(0).toString(), m_reaction);
        QCOMPARE(preview.at(0).at(1).toString(), QStringLiteral(R"({"meme_id": "12"})"));
        // The right button opens nothing and sends nothing.
        QTest::mouseClick(row.reaction_label(), Qt::RightButton);
        // The spy is not cleared in between, so a count that stays at 1 means that the right
        // button added nothing.
        QCOMPARE(preview.count(), 1);
    }

    // The expected width is the smallest of the text's own need, 520, 72 % of the page and the
    // page less 124, but at least 48. At 1000 the 520 wins over 720 and 876; at 400 it is 276
    // against 288; at 500 it is 360 against 376; at 100 the page less 124 is negative, so the
    // floor holds. The last two limits cross at about 443 px.
    void text_bubble_width_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        const QString long_text = QStringLiteral("长").repeated(400);
        QTest::newRow("one character keeps the 48 px floor") << "a" << 800 << 48;
        QTest::newRow("long text on a wide page stops at 520") << long_text << 1000 << 520;
        QTest::newRow("long text on a narrow page: width - 124") << long_text << 400 << 276;
        QTest::newRow("long text at 72 %") << long_text << 500 << 360;
        QTest::newRow("long text on a tiny page: 48 px") << long_text << 100 << 48;
    }
    void text_bubble_width() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, expected);
        MessageRow row({"m1", text, true, MessageStatus::Delivered, "text", {}}, std::nullopt,
                       context(width));
        QVERIFY(row.fit_to_width(width) > 0);
        // Minimum and maximum are both checked, since the bubble must be fixed at this width and
        // not merely limited to it.
        QCOMPARE(row.bubble()->minimumWidth(), expected);
        QCOMPARE(row.bubble()->maximumWidth(), expected);
    }

    // A link bubble is as wide as a text bubble holding the address, so a short address stays on
    // one line instead of breaking after "https://".
    void link_bubble_width_follows_the_text_rule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("width");
        QTest::newRow("short address") << "https://example.com/menu" << 760;
        QTest::newRow("address with a query") << "https://example.com/travel?city=杭州&days=2" << 760;
        QTest::newRow("long address stops at the maximum")
            << "https://example.com/" + QStringLiteral("segment/").repeated(40) << 760;
        // By the text rule a page of 760 allows 520 px and one of 300 allows 176 px, so the same
        // address is tried both with and without much room.
        QTest::newRow("narrow page") << "https://example.com/travel?city=杭州&days=2" << 300;
    }
    void link_bubble_width_follows_the_text_rule() {
        QFETCH(QString, url);
        QFETCH(int, width);
        for (const bool own : {false, true}) {
            MessageRow text({"t", url, own, MessageStatus::Delivered, "text", {}}, std::nullopt,
                            context(width));
            MessageRow link(
                {"l", chat_fixtures::link_content(url), own, MessageStatus::Delivered, "link", {}},
                std::nullopt, context(width));
            text.fit_to_width(width);
            const int height = link.fit_to_width(width);
            QCOMPARE(link.bubble()->maximumWidth(), text.bubble()->maximumWidth());
            // The link's minimum is held against the text's maximum: together with the line above,
            // this shows that the link bubble is fixed at that one width.
            QCOMPARE(link.bubble()->minimumWidth(), text.bubble()->maximumWidth());
            // True only when the text fits on one line with more than 30 px to spare. The long
            // address is far wider than its 520 px bubble and has to wrap, so its height is not
            // compared.
            if (text.text_label()->natural_width() + 30 < text.bubble()->maximumWidth()) {
                // One line of text: the row is no taller than the text row beside it.
                QCOMPARE(height, text.fit_to_width(width));
            }
        }
    }

    void long_text_is_taller_than_short_text() {
        MessageRow short_row({"m1", "hi", true, MessageStatus::Delivered, "text", {}}, std::nullopt,
                             context());
        MessageRow long_row(
            {"m2", QStringLiteral("长").repeated(300), true, MessageStatus::Delivered, "text", {}},
            std::nullopt, context());
        // On a 600 px page a bubble is at most 432 px wide (72 %), so 300 wide characters need
        // many lines. The factor of 3 is kept low so that the font and the space around the text
        // do not matter.
        QVERIFY(long_row.fit_to_width(600) > short_row.fit_to_width(600) * 3);
    }

    // The message is the user's own and has failed, because only then is there a status label to
    // click as well. Each double click must raise the count by exactly one, whichever label it
    // lands on.
    void double_click_on_text_reaches_the_row() {
        MessageRow row({"m1", "retry me", true, MessageStatus::Failed, "text", {}}, std::nullopt, context());
        row.resize(600, row.fit_to_width(600));
        row.show();
        QSignalSpy double_clicks(&row, &MessageRow::double_clicked);
        QTest::mouseDClick(row.text_label(), Qt::LeftButton);
        QCOMPARE(double_clicks.count(), 1);
        QTest::mouseDClick(row.status_label(), Qt::LeftButton);
        QCOMPARE(double_clicks.count(), 2);
    }

    // A click on an address in a text bubble leaves the row as that address, for the program to
    // open; a look-alike of another scheme stays text that a click does not open.
    void clicking_a_link_in_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("opened"); // empty: the click opens nothing
        QTest::newRow("partner https") << "https://example.com/a?b=1" << false << "https://example.com/a?b=1";
        QTest::newRow("own http") << "http://example.com/" << true << "http://example.com/";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "";
        QTest::newRow("file") << "file:///etc/passwd" << true << "";
        // Markup typed into a message has to stay visible as typed, so the label must not treat it
        // as rich text.
        QTest::newRow("markup") << "<b onclick=\"x\">点我</b>" << false << "";
    }
    void clicking_a_link_in_text() {
        QFETCH(QString, text);
        QFETCH(bool, own);
        QFETCH(QString, opened);
        MessageRow row({"m1", text, own, MessageStatus::Delivered, "text", {}}, std::nullopt, context());
        row.resize(600, row.fit_to_width(600));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        ChatTextLabel *label = row.text_label();
        QVERIFY(label);
        // The label turns to rich text only when it has an address to open; anything else stays
        // plain, where no markup can take effect.
        QCOMPARE(label->textFormat(), opened.isEmpty() ? Qt::PlainText : Qt::RichText);
        QSignalSpy links(&row, &MessageRow::link_opened);
        // The bubble is fitted to its text, so the middle of the label lies on the address. This
        // needs a finished layout, hence the fitting, showing and waiting above.
        QTest::mouseClick(label, Qt::LeftButton, {}, label->contentsRect().center());
        QCOMPARE(links.count(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(links.at(0).at(0).toString(), opened);
        // Copying must give back the message as it was written, even when the label holds it as a
        // link.
        QCOMPARE(label->copy_text(), text);
    }

    // An event line is one line at the narrowest page, with its time as short as the day allows.
    void event_line_stays_on_one_line_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // Only hours and minutes are shown for today. The "long ago" case below carries the full
        // date and is the longest time a line has to hold.
        const QString today = QDateTime::currentDateTime().toString("HH:mm");
        QTest::newRow("presence today") << "presence" << QStringLiteral("布布上线了  ") + today;
        QTest::newRow("presence long ago")
            << "presence" << QStringLiteral("一二下线了  2023年12月31日 23:59");
        QTest::newRow("status") << "status" << QStringLiteral("布布将状态改为「想你啦」  ") + today;
        QTest::newRow("action") << "action" << QStringLiteral("你抱了抱TA  05月01日 20:00");
    }
    void event_line_stays_on_one_line() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        chat_fixtures::apply_chat_look();
        // The list builds rows before it has its width, then fits them to it: here the narrowest
        // it gets, about 300 px.
        MessageRow row({"m1", {}, false, MessageStatus::Delivered, type, {}}, std::nullopt, context(100));
        // Replaces the empty content the row was built with, so the label has to be measured again
        // in fit_to_width.
        row.set_event_text(text);
        const int height = row.fit_to_width(300);
        row.resize(300, height);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QLabel *label = row.event_label();
        // A plain label without word wrap gives the height of a single line. It takes the object
        // name of the real event label so that the same style rules apply, and it is polished
        // because it is never shown and its size hint would otherwise miss them.
        QLabel one_line(text);
        one_line.setObjectName(QStringLiteral("conversationEvent"));
        one_line.ensurePolished();
        QCOMPARE(label->height(), one_line.sizeHint().height());
        // The row adds 4 px to the height of its label. A second line of text would break both
        // comparisons.
        QCOMPARE(height, one_line.sizeHint().height() + 4);
    }

    void presence_line_minimum_width() {
        const MessageRow row(
            {"m1", "布布上线了  2024-05-01 20:00:00", false, MessageStatus::Delivered, "presence", {}},
            std::nullopt, context(300));
        // The smallest of 420, max(180, 300 - 60) and the text width + 16.
        QVERIFY(row.event_label()->minimumWidth() <= 240);
        QVERIFY(row.event_label()->minimumWidth() > 100);
    }
};

// QTEST_MAIN supplies the QApplication that widgets need. The class is declared in this source
// file, so its moc output is included after it, where the class is already known.
QTEST_MAIN(TestMessageRow)
#include "tst_message_row.moc"
