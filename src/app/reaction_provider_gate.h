#pragma once

#include <QMutex>
#include <QWaitCondition>

namespace lintor {

// The door between the picker's loader threads and the owner of what they read. A loader call
// enters before it touches anything and leaves when done; shut() shuts the door and waits for
// the calls already inside, so once it returns no call is under way and none starts again. The
// loader keeps a copy of the provider it was given, so the gate lives as long as any copy
// (held by shared_ptr), not as long as its owner.
class ReactionProviderGate {
public:
    // False once shut: the call must answer without reading anything.
    bool enter();
    void leave();
    // Blocks until the calls inside have left; from the owner's destructor only. A mutex and a
    // condition: no file or socket is involved.
    void shut();

private:
    QMutex m_lock;
    QWaitCondition m_idle;
    int m_running = 0;
    bool m_shut = false;
};

} // namespace lintor
