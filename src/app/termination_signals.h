#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lintor {

// Turns the ways a desktop session ends a program (SIGTERM at logout or shutdown, SIGHUP when its
// terminal goes, SIGINT for Ctrl+C) into `requested` on the GUI thread, so they take the same
// orderly quit as the tray's quit entry: kept store writes, the credential save and the closing
// of connections all run. The handler only writes the signal's number to a pipe that a socket
// notifier watches; nothing else is safe inside a signal handler.
//
// A second signal while the first is being handled means whoever sent it will not wait: the
// process then ends at once with the default action. One instance per process; the handlers
// go back to their defaults when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up (the signals then keep their defaults).
    bool active() const { return m_active; }

signals:
    // The signal's number, once: later ones end the process without coming here.
    void requested(int signal);

private:
    void on_readable();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_active = false;
};

} // namespace lintor
