// The program exactly as a user starts it, with one addition for tests in another process: each
// line "send TEXT" on standard input is typed into the pet's composer and sent as Enter sends it.
#include "app/program.h"
#include "pet/pet_window.h"

#include <QApplication>
#include <QSocketNotifier>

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
