// The notebook as the user meets it, through the real controller on a store file of its own:
// loading (with what older versions left), autosave and the quit's flush, find, import and
// export. What the store keeps is read by another process.
#include "notebook_fixture.h"

#include "notebook/markdown_file.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextDocument>

#include <sys/stat.h>

using namespace lintor;
using notebook_fixture::kept_elsewhere;
using notebook_fixture::Notebook;
using notebook_fixture::run_elsewhere;

namespace {

// Looks through all descendants by object name. A box already answered may still hang hidden under
// its parent, so visibility decides; the result is null when none is shown.
QMessageBox *shown_box(QWidget *parent, const QString &name) {
    for (QMessageBox *box : parent->findChildren<QMessageBox *>(name)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// The file is closed when the function returns, so the bytes are there for the import that
// follows. A failed check leaves this helper only: the test counts as failed, but its body runs
// on.
void write_bytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An answer of the controller's shutdown, kept for the test to look at.
struct ShutdownAnswer {
    // Empty until the controller answers, which keeps "not answered yet" apart from "must not
    // quit".
    std::optional<bool> may_quit;
    // The callback holds a pointer to this object, so the object must stay in place until the
    // answer has come. The tests wait for it in the same scope.
    std::function<void(bool)> callback() {
        return [this](bool value) {
            may_quit = value;
        };
    }
};

// Links opened through the desktop; none is expected.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot, because QDesktopServices calls its handler by the method's name.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// Each test makes a Notebook in a temporary folder of its own, so no text passes from one test to
// the next. The usual course is start(), open(), a change, and then a QTRY_ wait, since saves,
// imports and exports finish later from the event loop. A plain QCOMPARE after such a wait claims
// that the result is already there.
class TestNotebookController : public QObject {
    Q_OBJECT

private slots:
    void opening_shows_the_stored_text_merged_with_older_notebooks() {
        Notebook notebook;
        // An earlier version's file: a draft of one account and separate lines of another.
        { LocalStore schema(notebook.database()); }
        // The block above creates the tables and closes the store before another process writes to
        // the file. The two lines of account 8 go in with position 2 before position 1, so that
        // insertion order and position order differ.
        QVERIFY(run_elsewhere(
            notebook.database(),
            "INSERT INTO notebook_drafts (account_key, content, updated_at) VALUES "
            "('7', '旧草稿', '2023-01-01T00:00:00Z');"
            "CREATE TABLE notebook_rows (id TEXT, account_key TEXT, content TEXT, position INT);"
            "INSERT INTO notebook_rows VALUES ('a', '8', '第二行', 2), ('b', '8', '第一行', 1);"));
        notebook.start();
        QVERIFY(!notebook.panel()->isVisible());
        QVERIFY(notebook.open());
        // The draft comes first, then a rule between blank lines, then the separate lines joined
        // in order of position.
        const QString merged = QStringLiteral("旧草稿\n\n---\n\n第一行\n第二行");
        QCOMPARE(notebook.editor()->toPlainText(), merged);
        // Where the platform gives no window the focus, the editor can't have it either, so the
        // check counts only when some window is focused.
        QVERIFY(notebook.editor()->hasFocus() || !QApplication::focusWindow());
        QVERIFY(!notebook.panel()->preview_shown());
        // Nothing has been typed yet: the merged text is already stored under the notebook's own
        // key by the time the panel shows.
        QCOMPARE(kept_elsewhere(notebook.database()), merged);
        QCOMPARE(notebook.save_label(), QStringLiteral("已保存"));
    }

    void a_notebook_that_cannot_be_read_stays_closed_until_it_can() {
        Notebook notebook;
        notebook.start();
        // Renaming the table behind the running controller makes its read fail without touching
        // the rows.
        QVERIFY(run_elsewhere(notebook.database(), "ALTER TABLE notebook_drafts RENAME TO kept_aside;"));
        notebook.controller->open_panel();
        // The test waits on no signal for a refused opening, so it gives a wrong one time to
        // appear.
        QTest::qWait(300);
        QVERIFY(!notebook.panel()->isVisible());
        QVERIFY(!notebook.controller->loaded());
        QVERIFY(run_elsewhere(notebook.database(), "ALTER TABLE kept_aside RENAME TO notebook_drafts;"));
        // The same controller opens now, so a failed load is not final and needs no restart.
        QVERIFY(notebook.open());
    }

    void a_pause_saves_once_and_steady_typing_saves_along_the_way() {
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        QSignalSpy writes(notebook.controller.get(), &NotebookController::draft_written);
        notebook.type(QStringLiteral("a"));
        // The label changes with the keystroke, before anything has been written.
        QCOMPARE(notebook.save_label(), QStringLiteral("保存中…"));
        QTRY_COMPARE(writes.count(), 1);
        // A second write for the same keystroke would fall into this wait.
        QTest::qWait(600);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(kept_elsewhere(notebook.database()), QStringLiteral("a"));
        QCOMPARE(notebook.save_label(), QStringLiteral("已保存"));

        writes.clear();
        QString typed = QStringLiteral("a");
        // Thirty keys about 100 ms apart make three seconds or more of typing without a real
        // pause. A save that only waited for a pause would be put off by each key.
        for (int n = 0; n < 30; ++n) {
            notebook.type(QStringLiteral("b"));
            typed += QChar('b');
            QTest::qWait(100);
        }
        // Read before the waits below, during which the write after the last key would be counted
        // too.
        const qsizetype while_typing = writes.count();
        QVERIFY2(while_typing >= 1, "steady typing waits for no pause");
        QTRY_COMPARE(kept_elsewhere(notebook.database()), typed);
        QTRY_COMPARE(notebook.save_label(), QStringLiteral("已保存"));
    }

    void the_quit_saves_what_was_typed_before_the_pause() {
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        notebook.type(QStringLiteral("临走前写的"));
        ShutdownAnswer answer;
        // Called straight after the last character, so the shutdown itself has to write what
        // autosave has not written yet.
        notebook.controller->shutdown(answer.callback());
        QTRY_VERIFY(answer.may_quit.has_value());
        QVERIFY(*answer.may_quit);
        // Compared without waiting: permission to quit may come only once the text is in the file.
        QCOMPARE(kept_elsewhere(notebook.database()), QStringLiteral("临走前写的"));
        QVERIFY(!notebook.panel()->isVisible());
    }

    void a_store_that_refuses_the_text_keeps_the_program_and_the_window_open() {
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        QVERIFY(run_elsewhere(notebook.database(), notebook_fixture::REFUSE_WRITES));
        notebook.type(QStringLiteral("留着"));
        QTRY_COMPARE(notebook.save_label(), QStringLiteral("保存失败，请勿关闭"));
        // close() returns false when the panel refuses the close event, so the window can't be
        // shut over unsaved text.
        QVERIFY(!notebook.panel()->close());
        QVERIFY(notebook.panel()->isVisible());

        // hide() sends no close event and so gets past that refusal. The shutdown below then has
        // to bring the panel back, so that the user sees why the program stays.
        notebook.panel()->hide();
        ShutdownAnswer refused;
        notebook.controller->shutdown(refused.callback());
        QTRY_VERIFY(refused.may_quit.has_value());
        QVERIFY(!*refused.may_quit);
        QVERIFY(notebook.panel()->isVisible());

        // The timers keep trying; once the file takes writes again the text is kept and the
        // program may go.
        QVERIFY(run_elsewhere(notebook.database(), notebook_fixture::ALLOW_WRITES));
        // No key is pressed here, so the save must come from a retry. The wait is a second longer
        // than the five of QTRY_COMPARE.
        QTRY_COMPARE_WITH_TIMEOUT(notebook.save_label(), QStringLiteral("已保存"), 6000);
        QCOMPARE(kept_elsewhere(notebook.database()), QStringLiteral("留着"));
        // A refused shutdown is not final: the same controller is asked again and now agrees.
        ShutdownAnswer allowed;
        notebook.controller->shutdown(allowed.callback());
        QTRY_VERIFY(allowed.may_quit.has_value());
        QVERIFY(*allowed.may_quit);
    }

    void find_wraps_around_on_the_page_shown() {
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        // The matches start at 0 and 12: "Apple 香蕉" and its line feed take positions 0 to 8, and
        // "橙子 " takes 9 to 11.
        notebook.editor()->setPlainText(QStringLiteral("Apple 香蕉\n橙子 apple 西瓜"));
        notebook.panel()->open_find();
        QVERIFY(notebook.find_field()->isVisible());
        // Typing alone starts the search, and capitals find both spellings.
        QTest::keyClicks(notebook.find_field(), QStringLiteral("APPLE"));
        const auto selected_at = [&notebook] {
            return notebook.editor()->textCursor().selectionStart();
        };
        QCOMPARE(selected_at(), 0);
        notebook.panel()->find_next();
        QCOMPARE(selected_at(), 12);
        // Return in the field does the same as find_next; from the last match it wraps round to 0,
        // and find_previous then wraps back to 12.
        QTest::keyClick(notebook.find_field(), Qt::Key_Return);
        QCOMPARE(selected_at(), 0);
        notebook.panel()->find_previous();
        QCOMPARE(selected_at(), 12);
        QCOMPARE(notebook.find_result(), QString());

        // The search moves to the page now shown, so the selection is read from the preview.
        // Either spelling may be the one selected, hence the lower case.
        notebook.panel()->set_preview(true);
        QCOMPARE(notebook.preview()->textCursor().selectedText().toLower(), QStringLiteral("apple"));
        notebook.find_field()->clear();
        notebook.find_field()->setText(QStringLiteral("葡萄"));
        // setText() does not emit textEdited, which comes only from a user's edit, so the test
        // emits it to start the search.
        emit notebook.find_field()->textEdited(notebook.find_field()->text());
        QCOMPARE(notebook.find_result(), QStringLiteral("未找到"));

        // Escape closes the find field but must not reach as far as the panel.
        QTest::keyClick(notebook.find_field(), Qt::Key_Escape);
        QVERIFY(!notebook.find_field()->isVisible());
        QVERIFY(notebook.panel()->isVisible());
    }

    void a_refused_import_changes_nothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("1 MiB and one byte")
            << "file" << QByteArray(MAX_MARKDOWN_BYTES + 1, 'a') << QStringLiteral("文件不能超过 1 MB");
        // 5000 line feeds make 5001 lines, the last one empty. The accepted row with 4999 makes
        // exactly 5000, so the limit counts lines and not line feeds.
        QTest::newRow("5000 line feeds")
            << "file" << QByteArray(5000, '\n') << QStringLiteral("请选择不超过 5000 行的文本文件");
        QTest::newRow("5000 CR LF line ends") << "file" << QByteArray("x\r\n").repeated(5000)
                                              << QStringLiteral("请选择不超过 5000 行的文本文件");
        // A byte-order mark and then each character with its low byte first, so "#" becomes 23 00.
        // The file must be refused for its encoding, before the zero bytes are reported as NUL
        // characters.
        QByteArray utf16("\xFF\xFE", 2);
        for (const QChar c : QStringLiteral("# 小纸条"))
            utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
        QTest::newRow("UTF-16") << "file" << utf16 << QStringLiteral("请使用 UTF-8 编码的 Markdown 文件");
        // In UTF-8 the byte E9 opens a sequence of three bytes, and here the file ends after it.
        QTest::newRow("Latin-1") << "file" << QByteArray("caf\xE9")
                                 << QStringLiteral("请使用 UTF-8 编码的 Markdown 文件");
        // The length is needed: without it the array would end at the NUL and hold just "ab".
        QTest::newRow("a NUL") << "file" << QByteArray("ab\0cd", 5)
                               << QStringLiteral("文件里有空字符，请选择纯文本的 Markdown 文件");
        QTest::newRow("a folder") << "folder" << QByteArray() << QStringLiteral("请选择一个文本文件");
        // Opening a pipe for reading normally blocks until someone opens it for writing. The row
        // passes only if the import finds out what the path is without waiting for that.
        QTest::newRow("a pipe nobody writes")
            << "fifo" << QByteArray() << QStringLiteral("请选择一个文本文件");
    }

    void a_refused_import_changes_nothing() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        notebook.type(QStringLiteral("原来的"));
        // The text is saved before the import, so that the saved state checked at the end shows
        // that the refusal did not mark it as changed.
        QTRY_COMPARE(kept_elsewhere(notebook.database()), QStringLiteral("原来的"));

        const QString path = notebook.dir.filePath(QStringLiteral("import.md"));
        if (kind == "file")
            write_bytes(path, bytes);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QSignalSpy refused(notebook.panel(), &NotebookPanel::import_refused);
        notebook.panel()->import_file(path);
        QTRY_COMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(), failure);
        // The warning is already up when the signal has arrived. A file that can't be used is
        // refused outright, without the question whether to replace the text.
        QMessageBox *box = shown_box(notebook.panel(), QStringLiteral("paperWarning"));
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("暂时无法导入"));
        QCOMPARE(box->text(), failure);
        box->accept();
        QCOMPARE(notebook.editor()->toPlainText(), QStringLiteral("原来的"));
        QCOMPARE(notebook.panel()->save_state(), NotebookPanel::SaveState::saved);
    }

    void an_import_replaces_the_text_and_is_kept_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // 256 bytes a line, so 4096 of them make 1,048,576 bytes, exactly 1 MiB. Their 4097 lines
        // stay under the line limit, so the row tests the size alone.
        const QByteArray line = QByteArray(255, 'm') + '\n';
        QTest::newRow("exactly 1 MiB") << line.repeated(4096) << QString::fromLatin1(line.repeated(4096));
        QTest::newRow("4999 line feeds") << QByteArray(4999, '\n') << QString(4999, QChar('\n'));
        // The mark is dropped and does not reach the editor as an invisible first character.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF# 标题\n") << QStringLiteral("# 标题\n");
        // A CR LF pair becomes one line feed and not two, and a CR on its own becomes one as well.
        QTest::newRow("CR LF and lone CR") << QByteArray("一\r\n二\r三\n") << QStringLiteral("一\n二\n三\n");
    }

    void an_import_replaces_the_text_and_is_kept() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        // Starting from the preview shows that an import switches back to the editor. The notebook
        // is still empty, so no question comes up that would have to be answered.
        notebook.panel()->set_preview(true);
        const QString path = notebook.dir.filePath(QStringLiteral("import.md"));
        write_bytes(path, bytes);
        QSignalSpy imported(notebook.panel(), &NotebookPanel::imported);
        notebook.panel()->import_file(path);
        QTRY_COMPARE(imported.count(), 1);
        QVERIFY(!notebook.panel()->preview_shown());
        QCOMPARE(notebook.editor()->toPlainText(), expected);
        QCOMPARE(notebook.editor()->textCursor().position(), 0);
        QTRY_COMPARE(kept_elsewhere(notebook.database()), expected);
    }

    void an_import_over_text_asks_first_and_can_be_undone() {
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        notebook.type(QStringLiteral("旧的"));
        const QString path = notebook.dir.filePath(QStringLiteral("new.md"));
        write_bytes(path, QByteArray("新的"));
        QSignalSpy imported(notebook.panel(), &NotebookPanel::imported);

        notebook.panel()->import_file(path);
        QMessageBox *question = nullptr;
        // The question comes up some time after import_file() returns, so the lookup is repeated
        // until it finds a box. The inner parentheses mark the assignment as meant.
        QTRY_VERIFY((question = shown_box(notebook.panel(), QStringLiteral("paperReplaceQuestion"))));
        QCOMPARE(question->windowTitle(), QStringLiteral("替换小纸条"));
        QCOMPARE(question->text(), QStringLiteral("导入会替换当前草稿，可通过撤销恢复。继续吗？"));
        // With No as the default, a hasty Return keeps the user's text.
        QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
        question->button(QMessageBox::No)->click();
        // Gives an import that went ahead in spite of the No time to show itself.
        QTest::qWait(50);
        QCOMPARE(imported.count(), 0);
        QCOMPARE(notebook.editor()->toPlainText(), QStringLiteral("旧的"));

        notebook.panel()->import_file(path);
        // Looked up afresh, since the first question has been answered and its pointer must not be
        // used again.
        QTRY_VERIFY((question = shown_box(notebook.panel(), QStringLiteral("paperReplaceQuestion"))));
        question->button(QMessageBox::Yes)->click();
        QTRY_COMPARE(imported.count(), 1);
        QCOMPARE(notebook.editor()->toPlainText(), QStringLiteral("新的"));
        QTRY_COMPARE(kept_elsewhere(notebook.database()), QStringLiteral("新的"));
        // One undo step brings the whole former text back, and the undo is autosaved like any
        // other edit.
        notebook.editor()->undo();
        QCOMPARE(notebook.editor()->toPlainText(), QStringLiteral("旧的"));
        QTRY_COMPARE(kept_elsewhere(notebook.database()), QStringLiteral("旧的"));
    }

    void an_export_writes_the_text_as_utf8() {
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        notebook.type(QStringLiteral("# 标题\n- 一条"));
        QSignalSpy exported(notebook.panel(), &NotebookPanel::exported);
        notebook.panel()->export_to(notebook.dir.filePath(QStringLiteral("导出")));
        QTRY_COMPARE(exported.count(), 1);
        // The signal carries the path really written, here with the ".md" that the given name
        // lacked.
        const QString path = exported.at(0).at(0).toString();
        QCOMPARE(path, notebook.dir.filePath(QStringLiteral("导出.md")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QStringLiteral("# 标题\n- 一条").toUtf8());

        QSignalSpy failed(notebook.panel(), &NotebookPanel::export_failed);
        // The folder "nowhere" does not exist, so the file can't be created there.
        notebook.panel()->export_to(notebook.dir.filePath(QStringLiteral("nowhere/notes.md")));
        QTRY_COMPARE(failed.count(), 1);
        QMessageBox *box = shown_box(notebook.panel(), QStringLiteral("paperWarning"));
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("暂时无法导出"));
        QVERIFY(!box->text().isEmpty());
    }

    // Nothing the text names is fetched, no markup runs, and a click on a link opens nothing.
    void the_preview_keeps_everything_the_text_names_outside() {
        // The listener never accepts, so a fetch of the remote picture would stay behind as a
        // pending connection, which the end of the test looks for.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        const QString red = notebook.dir.filePath(QStringLiteral("red.png"));
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(red));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
        // Both arguments go in at once, so a percent sign in the temporary path is not taken for
        // another place marker. The red picture is named in three ways: as a plain path, as a file
        // address and in an HTML tag.
        notebook.editor()->setPlainText(
            QStringLiteral("# 标题\n\n![远程](%1/a.png)\n\n![本地](%2)\n\n"
                           "![本地链接](file://%2)\n\n<script>alert(1)</script>\n\n"
                           "<img src=\"%2\">\n\n[点我](%1/page)\n")
                .arg(base, red));
        // Takes the place of the desktop for both schemes, so a link that did get opened is
        // recorded here and starts no browser.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        notebook.panel()->set_preview(true);
        NotebookPreview *preview = notebook.preview();
        QVERIFY(preview->isVisible());
        // The tags have to be readable as plain text, which shows that they were not taken as
        // markup.
        QVERIFY(preview->toPlainText().contains(QStringLiteral("<script>alert(1)</script>")));
        QVERIFY(preview->toPlainText().contains(QStringLiteral("<img src=")));

        // Every second pixel each way is enough: a 64 by 64 red square would cover 32 by 32 of the
        // points looked at.
        const QImage shown = preview->grab().toImage();
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                QVERIFY2(shown.pixelColor(x, y) != QColor(Qt::red), "a local picture was shown");

        QTextCursor link(preview->document());
        // Finds the paragraph that holds just the link and sets the cursor after its first
        // character, inside the link. If none matched, the position would stay 0 and the next
        // check would fail.
        for (QTextBlock block = preview->document()->begin(); block.isValid(); block = block.next())
            if (block.text() == QStringLiteral("点我"))
                link.setPosition(block.position() + 1);
        QVERIFY(link.position() > 0);
        const QPoint at = preview->cursorRect(link).center();
        // cursorRect() gives viewport coordinates, so the clicks go to the viewport and not to the
        // preview itself.
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(preview->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(300);
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY(!listener.hasPendingConnections());
        // The handlers are set for the whole process and point to the local catcher, so they are
        // removed before it goes out of scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
};

// The panel is made of widgets and Notebook::start() hands over qApp, so this test needs a full
// QApplication.
QTEST_MAIN(TestNotebookController)
#include "tst_notebook_controller.moc"
