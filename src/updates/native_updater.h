#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace lintor {

// The platform's own updater, as the update flow sees it: where one exists (the packaged macOS
// application), it replaces the manifest check, schedules its own checks and shows its own
// windows; the controller only asks it to check now, and lets a prepared installation go on once
// the client has shut its own work down. Every member is called on the GUI thread, and every
// signal arrives there.
//
// Until start() has succeeded the updater is inert: available() is false, check() refuses and
// resume_installation() does nothing, so the controller falls back to the manifest check.
class NativeUpdater : public QObject {
    Q_OBJECT

public:
    explicit NativeUpdater(QObject *parent = nullptr);
    ~NativeUpdater() override;

    // True when the updater could be started; false leaves it inert. A false result with an
    // empty error() means this installation simply has no native updater (not packaged, or no
    // bridge shipped), which is not worth reporting.
    virtual bool start() = 0;
    virtual bool available() const = 0;
    // Asks for a check now, with the updater's own windows. False when none can start now (one
    // is already running) or the updater is not available.
    virtual bool check() = 0;
    // Lets the installation announced by installation_requested() proceed; the updater then
    // replaces and relaunches the application. Nothing happens when none is waiting.
    virtual void resume_installation() = 0;
    // The last failure's text, empty when there was none.
    virtual QString error() const = 0;

signals:
    // A check ended: true when it found a newer release, false when the client is current.
    void update_available(bool available);
    // An update is ready and waits for the client to quit; answer with resume_installation()
    // after the orderly shutdown.
    void installation_requested();
    // An update attempt ended with an error; the text is the updater's own description.
    void failed(const QString &text);
};

// The updater of this platform, or nullptr where there is none (everywhere but macOS). `parent`
// takes part in Qt's ownership tree, so a caller that keeps the result in the unique_ptr must
// destroy it before the parent goes, or release() it to the parent.
std::unique_ptr<NativeUpdater> make_native_updater(QObject *parent);

} // namespace lintor
