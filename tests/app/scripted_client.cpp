// The program exactly as a user starts it, with additions for tests in another process: each
// line "send TEXT" on standard input is typed into the pet's composer and sent as Enter sends it;
// each line "note TEXT" opens the notebook from the pet's menu and types TEXT and a line feed at
// the end of its editor.
#include "app/program.h"
#include "notebook/notebook_edit.h"
#include "notebook/notebook_panel.h"
#include "pet/pet_window.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray g_pending;

void send_from_pet(const QString &text) {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *pet = qobject_cast<lintor::PetWindow *>(widget)) {
            emit pet->quick_send_requested(text);
            return;
        }
    }
}

QStringList g_notes;

template <typename Window> Window *top_level() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget))
            return window;
    }
    return nullptr;
}

// The notebook opens once its text is read; notes typed before wait for it, in order.
void type_notes() {
    auto *panel = top_level<lintor::NotebookPanel>();
    if (!panel || !panel->isVisible()) {
        QTimer::singleShot(20, qApp, type_notes);
        return;
    }
    auto *editor = panel->findChild<lintor::NotebookEdit *>();
    for (const QString &note : std::as_const(g_notes)) {
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor->setTextCursor(cursor);
        editor->insertPlainText(note + QChar('\n'));
    }
    g_notes.clear();
}

void note_in_notebook(const QString &text) {
    const bool waiting = !g_notes.isEmpty();
    g_notes.append(text);
    if (waiting)
        return;
    auto *panel = top_level<lintor::NotebookPanel>();
    if (!panel || !panel->isVisible()) {
        if (auto *pet = top_level<lintor::PetWindow>())
            emit pet->notebook_requested();
    }
    type_notes();
}

// False once standard input has ended.
bool read_commands() {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
        g_pending.append(buffer, got);
    for (qsizetype end = g_pending.indexOf('\n'); end >= 0; end = g_pending.indexOf('\n')) {
        const QByteArray line = g_pending.left(end);
        g_pending.remove(0, end + 1);
        if (line.startsWith("send "))
            send_from_pet(QString::fromUtf8(line.mid(5)));
        else if (line.startsWith("note "))
            note_in_notebook(QString::fromUtf8(line.mid(5)));
    }
    return got != 0;
}

void watch_standard_input() {
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        if (!read_commands())
            notifier->setEnabled(false);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_standard_input)

int main(int argc, char **argv) {
    return lintor::run(argc, argv);
}
