// The notebook with the largest text it imports (1 MiB in 4999 lines): the time from a keystroke
// to the repainted editor, and what an autosave costs the GUI thread (taking the text and handing
// it over) beside the write itself, which runs on a worker.
#include "bench_support.h"

#include "notebook/notebook_controller.h"
#include "notebook/notebook_edit.h"
#include "notebook/notebook_panel.h"
#include "store/local_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lintor;

namespace {

QString large_text() {
    // 4999 line feeds in 1 MiB: lines of 208 characters and the rest on the last line.
    const QString line = QString(208, QChar('k')) + QChar('\n');
    // 4999 lines of 209 characters, line feed included, make 1,044,791; the fill below adds the
    // remaining 3,785 to reach 1,048,576, so the text ends in an unterminated 5000th line.
    QString text = line.repeated(4999);
    text += QString(1048576 - text.size(), QChar('e'));
    return text;
}

struct Figures {
    std::vector<double> ms;
    void add(qint64 ns) { ms.push_back(double(ns) / 1e6); }
    // Needs at least one sample, since it indexes into the list. Sorting in place loses the order
    // of measurement. With 300 samples the median is the element at index 150 and the p95 the one
    // at index 285; nothing is interpolated.
    void print(const char *what) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-44s n=%zu  median %.2f ms  p95 %.2f ms  worst %.2f ms\n", what, ms.size(),
                    ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back());
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // Declared before the store, so it is destroyed after it and the directory outlasts the
    // database in it.
    QTemporaryDir dir;
    LocalStore store(dir.filePath(QStringLiteral("client.db")));
    NotebookController notebook(&app, store);
    notebook.open_panel();
    bench::run_until([&] { return notebook.panel()->isVisible(); }, 10000);
    NotebookPanel *panel = notebook.panel();
    auto *editor = panel->findChild<NotebookEdit *>();

    int written = 0;
    QObject::connect(&notebook, &NotebookController::draft_written, [&written](bool) { ++written; });
    editor->setPlainText(large_text());
    // The first save of the large text has to finish here, or it would run into the keystroke
    // timings. The count is checked too, so a saved state left from before the text was set can't
    // end the wait.
    bench::run_until([&] { return panel->save_state() == NotebookPanel::SaveState::saved && written > 0; },
                     20000);
    std::printf("document: %lld characters, %d blocks\n", qlonglong(editor->document()->characterCount()),
                editor->document()->blockCount());

    Figures keystrokes;
    const int positions[] = {0, 500000, 1048000};
    for (const int position : positions) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
        editor->ensureCursorVisible();
        // Paints the jump to the new position now, so scrolling there isn't charged to the first
        // keystroke.
        editor->viewport()->repaint();
        for (int n = 0; n < 100; ++n) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(editor, &release);
            // repaint() paints before it returns, whereas update() would leave the painting to the
            // event loop, outside the timed span.
            editor->viewport()->repaint();
            keystrokes.add(timer.nsecsElapsed());
            // Queued events run after the sample is taken, so their cost stays out of it.
            QCoreApplication::processEvents();
        }
    }
    keystrokes.print("keystroke to paint (top, middle, end)");

    Figures handover;
    Figures write;
    QElapsedTimer since_flush;
    QObject::connect(&notebook, &NotebookController::draft_written,
                     [&](bool) { write.add(since_flush.nsecsElapsed()); });
    for (int n = 0; n < 30; ++n) {
        editor->insertPlainText(QStringLiteral("b"));
        // Read before the flush, so the wait below sees any write reported from then on.
        const int before = written;
        since_flush.start();
        QElapsedTimer timer;
        timer.start();
        panel->flush();
        handover.add(timer.nsecsElapsed());
        // Waiting for the write keeps rounds apart: the next one restarts since_flush, which the
        // handler above reads to time this write.
        bench::run_until([&] { return written > before; }, 20000);
    }
    handover.print("autosave on the GUI thread: hand-over");
    write.print("autosave: hand-over to written (worker)");
    return 0;
}
