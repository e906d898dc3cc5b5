#pragma once

#include "sparkle_bridge/kezu_sparkle.h"
#include "updates/native_updater.h"

#include <QString>

namespace lintor {

// Sparkle, through libKezuSparkle.dylib in the packaged bundle's Contents/Frameworks, loaded at
// run time so that a client without the bridge still runs (and falls back to the manifest check).
//
// start() succeeds only when all of these hold, in this order, and otherwise only error() may
// change:
//  1. the program runs as the packaged application bundle, not from a development tree;
//  2. it is called on this object's own (GUI) thread, else error() is "更新器必须在主线程启动";
//  3. Contents/Frameworks/libKezuSparkle.dylib exists, two levels above the resolved executable
//     (a missing file is an unbridged build, so error() is left as it was);
//  4. the library loads and exports its four functions, else error() is the loader's message;
//  5. the library starts Sparkle, else error() is the library's text, or
//     "Sparkle initialization failed" when it gives none.
// A started library stays loaded for the rest of the process.
//
// The library reports on whatever thread Sparkle uses. Its callback is a plain C function, so it
// finds this object through one process-wide pointer: there is one updater per process, and a
// second object's start() fails while the first is alive. The callback only emits event(), whose
// queued connection brings every report to the GUI thread before any state is touched.
class MacOSUpdater final : public NativeUpdater {
    Q_OBJECT

public:
    explicit MacOSUpdater(QObject *parent = nullptr);
    ~MacOSUpdater() override;

    bool start() override;
    bool available() const override;
    bool check() override;
    void resume_installation() override;
    QString error() const override;

    // The event() signal below only overloads QObject's event handler, which keeps receiving
    // Qt's events.
    using QObject::event;

signals:
    // One report of the library, emitted on the library's thread: 1 an update was found, 2 none
    // was, 3 an update waits to install, 4 the attempt failed with `detail`. Other codes are
    // dropped.
    void event(int code, const QString &detail);

private:
    static void on_library_event(int code, const char *text);
    void handle_event(int code, const QString &detail);
    bool load_library(const QString &path);

    void *library_ = nullptr;
    // Typed after the bridge's own declarations, so the two sides cannot drift apart.
    decltype(&kezu_sparkle_start) start_function_ = nullptr;
    decltype(&kezu_sparkle_check) check_function_ = nullptr;
    decltype(&kezu_sparkle_resume) resume_function_ = nullptr;
    decltype(&kezu_sparkle_error) error_function_ = nullptr;
    bool started_ = false;
    QString error_;
};

} // namespace lintor
