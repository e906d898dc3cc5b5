// Renders the notebook's window in its main states, as users see it, into LINTOR_RENDER_DIR (or
// the working folder): empty, written, the rendered preview, find without a match, and a store
// that refuses the text.
#include "notebook_fixture.h"

#include <QDir>

using namespace lintor;
using notebook_fixture::Notebook;

namespace {

// Holds 海 only in 看海, never 海边, so the later search for 海边 finds no match.
const QString SAMPLE = QStringLiteral(
    "# 周末计划\n\n记得带上**伞**，还有 `充电宝`。\n\n## 清单\n\n- 买花\n- 订餐厅\n  - 靠窗的位置\n\n"
    "> 她说想看海。\n\n| 时间 | 事情 |\n|---|---|\n| 10:00 | 出门 |\n| 12:30 | 午饭 |\n\n"
    "```\nlet 心情 = \"好\";\n```\n\n[地图](https://example.invalid/map) <b>不会变粗</b>\n");

} // namespace

class TestNotebookPanelRender : public QObject {
    Q_OBJECT

    QString render_dir() const {
        // The working folder is the default only while the variable is unset. The result of mkpath
        // is ignored; a folder that can't be written shows up when save() stores the picture.
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        return dir;
    }

    // A failed QVERIFY here returns from save() alone: the test is marked failed, but
    // main_states() goes on to the next state.
    void save(QWidget &widget, const QString &name) {
        // Lets queued layout, paint and short timer work run first, so the grab shows the settled
        // state.
        QCoreApplication::processEvents();
        QTest::qWait(30);
        const QImage picture = widget.grab().toImage();
        QVERIFY(!picture.isNull());
        const QString path = QDir(render_dir()).filePath(name);
        QVERIFY(picture.save(path));
        qInfo("rendered %s", qPrintable(path));
    }

private slots:
    void main_states() {
        Notebook notebook;
        notebook.start();
        QVERIFY(notebook.open());
        save(*notebook.panel(), QStringLiteral("notebook_empty.png"));

        notebook.editor()->setPlainText(SAMPLE);
        QTRY_COMPARE(notebook.save_label(), QStringLiteral("已保存"));
        save(*notebook.panel(), QStringLiteral("notebook_editing.png"));

        notebook.panel()->set_preview(true);
        save(*notebook.panel(), QStringLiteral("notebook_preview.png"));

        notebook.panel()->open_find();
        notebook.find_field()->setText(QStringLiteral("海边"));
        // setText() emits textChanged but not textEdited, which only user edits raise, so the
        // signal is sent by hand.
        emit notebook.find_field()->textEdited(notebook.find_field()->text());
        QCOMPARE(notebook.find_result(), QStringLiteral("未找到"));
        save(*notebook.panel(), QStringLiteral("notebook_find_missing.png"));
        notebook.panel()->close_find();

        notebook.panel()->set_preview(false);
        // Writes must be refused before the typing, or the new line could be stored and the
        // failure label never appear.
        QVERIFY(notebook_fixture::run_elsewhere(notebook.database(), notebook_fixture::REFUSE_WRITES));
        notebook.type(QStringLiteral("再加一行"));
        QTRY_COMPARE(notebook.save_label(), QStringLiteral("保存失败，请勿关闭"));
        save(*notebook.panel(), QStringLiteral("notebook_save_failed.png"));
        QVERIFY(notebook_fixture::run_elsewhere(notebook.database(), notebook_fixture::ALLOW_WRITES));
        // Nothing is typed after writes are allowed again, so the label can return only if the
        // notebook retries by itself; the wait is 6 s instead of the default 5.
        QTRY_COMPARE_WITH_TIMEOUT(notebook.save_label(), QStringLiteral("已保存"), 6000);
    }
};

QTEST_MAIN(TestNotebookPanelRender)
#include "tst_notebook_panel_render.moc"
