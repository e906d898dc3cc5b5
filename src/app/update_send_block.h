#pragma once

#include <QObject>

namespace lintor {

class PetWindow;

// Whether an update pauses sending to the partner: while a mandatory release waits or an update is
// being installed, nothing leaves for the partner until the user updates or quits. Every sender
// asks here before it sends; receiving never pauses.
//
// Signals: `paused_changed(paused)` when the pause begins or ends (the chat page's input follows);
// `prompt_again_requested()` on the turn of the event loop after a refused send while no update is
// being installed, so that the user meets the release's prompt again.
class UpdateSendBlock : public QObject {
    Q_OBJECT
public:
    explicit UpdateSendBlock(PetWindow *pet, QObject *parent = nullptr);

    // True while sending is paused, after telling the user on the pet why.
    bool blocks_sending();
    bool paused() const { return m_required || m_in_progress; }

    // The pending release is mandatory for this version.
    void set_required(bool required);
    bool required() const { return m_required; }
    // An installer is being downloaded or installed.
    void set_in_progress(bool in_progress);
    bool in_progress() const { return m_in_progress; }

signals:
    void paused_changed(bool paused);
    void prompt_again_requested();

private:
    void change(bool &flag, bool value);

    PetWindow *m_pet;
    bool m_required = false;
    bool m_in_progress = false;
};

} // namespace lintor
