// Message text from the partner may hold addresses: which parts become links decides what a click
// can open, so anything but a whole http(s) address must stay text, and the rich text made of it
// must carry no markup of the sender's.
#include "common/web_links.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace lintor;

// The first test settles which parts of a text are addresses. The second takes the finder's answer
// as given and checks that the rich text made from it agrees, so a wrongly found link shows up in
// links(), not in html_shows_the_text().
class TestWebLinks : public QObject {
    Q_OBJECT

private slots:
    void links_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links"); // the linked parts, in order

        QTest::newRow("plain") << "今天吃什么" << QStringList{};
        QTest::newRow("bare https") << "https://example.com" << QStringList{"https://example.com"};
        QTest::newRow("inside chinese")
            << "看这个https://example.com/a?b=1很好玩" << QStringList{"https://example.com/a?b=1"};
        QTest::newRow("capital scheme") << "HTTP://Example.com/x" << QStringList{"HTTP://Example.com/x"};
        QTest::newRow("two links") << "http://a.example 和 https://b.example/p#f"
                                   << QStringList{"http://a.example", "https://b.example/p#f"};
        QTest::newRow("sentence end") << "see https://example.com/x." << QStringList{"https://example.com/x"};
        QTest::newRow("chinese full stop") << "点https://example.com。" << QStringList{"https://example.com"};
        QTest::newRow("in parentheses")
            << "(https://example.com/wiki)" << QStringList{"https://example.com/wiki"};
        // The closing parenthesis stays because its partner is inside the address. In the row
        // before, the partner stands in front of the address, so the same character is dropped.
        QTest::newRow("balanced parenthesis kept")
            << "https://example.com/a_(b)" << QStringList{"https://example.com/a_(b)"};
        QTest::newRow("quote ends it")
            << "\"https://example.com\"onclick=x" << QStringList{"https://example.com"};
        QTest::newRow("angle bracket ends it")
            << "https://example.com/<script>" << QStringList{"https://example.com/"};
        QTest::newRow("javascript") << "javascript:alert(1)" << QStringList{};
        // An address inside another scheme's text is not picked out. The quote before it is not
        // enough to explain that: the row "quote ends it" links an address that follows a quote.
        QTest::newRow("javascript with http inside") << "javascript:alert('http://x')" << QStringList{};
        QTest::newRow("file") << "file:///etc/passwd" << QStringList{};
        QTest::newRow("data") << "data:text/html,<b>hi</b>" << QStringList{};
        QTest::newRow("ftp") << "ftp://example.com" << QStringList{};
        QTest::newRow("no host") << "https:// and http:///path" << QStringList{};
        QTest::newRow("scheme only") << "http" << QStringList{};
        // A Latin letter right before the scheme prevents a link, while the Chinese character in
        // "inside chinese" does not.
        QTest::newRow("glued to a word") << "xhttps://example.com" << QStringList{};
        // U+2068 and U+2069 are invisible direction marks; they neither hide the start of the
        // address nor become part of its end.
        QTest::newRow("after a control")
            << QString("\u2068https://example.com\u2069") << QStringList{"https://example.com"};
        QTest::newRow("huge") << QString("https://example.com/") + QString(20000, 'a')
                              << QStringList{QString("https://example.com/") + QString(20000, 'a')};
    }
    void links() {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        for (const WebLink &link : find_web_links(text)) {
            // Positions count QString characters, not bytes: for "inside chinese" start is 3 and
            // length 25.
            QCOMPARE(text.mid(link.start, link.length), link.url);
            found << link.url;
        }
        QCOMPARE(found, links);
    }

    // What the label shows reads exactly as the plain text did, whatever markup the sender wrote,
    // and the only anchors are the links found.
    void html_shows_the_text_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << "<b>粗</b> <a href=\"javascript:x\">点</a> https://example.com/?a=1&b=<2>";
        // The five typed characters of "&amp;" must be seen as typed, not as a single "&".
        QTest::newRow("entities") << "&amp; &lt; ' \" https://example.com/'x'";
        // Unprotected HTML would fold these blanks and line breaks into single blanks.
        QTest::newRow("spaces and lines") << "a  b   c\n  https://example.com\n\nend ";
        QTest::newRow("no links") << "<img src=file:///etc/passwd>";
    }
    void html_shows_the_text() {
        QFETCH(QString, text);
        const QList<WebLink> links = find_web_links(text);
        QTextDocument document;
        document.setHtml(linked_html(text, links, QStringLiteral("#D9363E")));
        QString shown = document.toPlainText();
        shown.replace(QChar::Nbsp, QChar(' '));
        QCOMPARE(shown, text);

        QStringList anchors;
        // Formatting may split one address into several fragments with the same target, hence the
        // removal of duplicates below. A row must not name an address twice, as the expected list
        // keeps repeats.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    anchors << it.fragment().charFormat().anchorHref();
        anchors.removeDuplicates();
        QStringList expected;
        for (const WebLink &link : links)
            expected << link.url;
        QCOMPARE(anchors, expected);
    }
};

// QTextDocument needs a GUI application, which the guiless main would not create.
QTEST_MAIN(TestWebLinks)
#include "tst_web_links.moc"
