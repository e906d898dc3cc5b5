#include "updates/macos_updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#import <Foundation/Foundation.h>

#include <dlfcn.h>

#include <atomic>

namespace lintor {

namespace {

// The updater the library's callback reports to. The library takes a plain C function and no
// context, and keeps it for the rest of the process, so the object is found here: set by a
// successful start, cleared by that object's destructor. Sparkle reports on the main thread, the
// same thread that destroys the updater, so a report never meets a half-destroyed object there;
// a report from another thread could only race the destructor at the very end of the process.
std::atomic<MacOSUpdater *> reporting_updater{nullptr};

QString decoded(const char *text) {
    // Invalid bytes come out as U+FFFD: the text is only ever shown, never parsed.
    return text ? QString::fromUtf8(text) : QString();
}

QString loader_message(const QString &fallback) {
    const char *message = dlerror();
    return message ? QString::fromUtf8(message) : fallback;
}

// The bundle's Contents folder when this process is the packaged application: the resolved
// executable sits in <name>.app/Contents/MacOS and Foundation sees that bundle as the main one.
// Empty for a plain executable, which is how a development build runs.
QString packaged_contents_folder() {
    if (!QCoreApplication::instance())
        return {};
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (executable.isEmpty())
        return {};
    QDir contents = QFileInfo(executable).dir();
    if (contents.dirName() != QLatin1String("MacOS") || !contents.cdUp() ||
        contents.dirName() != QLatin1String("Contents"))
        return {};
    QDir bundle = contents;
    if (!bundle.cdUp() || !bundle.dirName().endsWith(QLatin1String(".app")))
        return {};
    @autoreleasepool {
        NSBundle *main_bundle = NSBundle.mainBundle;
        if (main_bundle.bundleIdentifier.length == 0)
            return {};
        const QString main_path =
            QFileInfo(QString::fromNSString(main_bundle.bundlePath)).canonicalFilePath();
        if (main_path != QFileInfo(bundle.absolutePath()).canonicalFilePath())
            return {};
    }
    return contents.absolutePath();
}

} // namespace

MacOSUpdater::MacOSUpdater(QObject *parent) : NativeUpdater(parent) {
    // Queued even when the library reports on this thread, so a report never runs inside one of
    // our own calls into the library.
    connect(this, qOverload<int, const QString &>(&MacOSUpdater::event), this, &MacOSUpdater::handle_event,
            Qt::QueuedConnection);
}

MacOSUpdater::~MacOSUpdater() {
    // The library is never unloaded and keeps calling back; from now on nobody listens.
    MacOSUpdater *self = this;
    reporting_updater.compare_exchange_strong(self, nullptr);
}

bool MacOSUpdater::start() {
    const QString contents = packaged_contents_folder();
    if (contents.isEmpty())
        return false;
    if (QThread::currentThread() != thread()) {
        error_ = QStringLiteral("更新器必须在主线程启动");
        return false;
    }
    if (started_)
        return true;
    // A build packaged without the bridge is not a failure worth a text.
    const QString path = QDir(contents).filePath(QStringLiteral("Frameworks/libKezuSparkle.dylib"));
    if (!QFileInfo::exists(path))
        return false;
    if (!library_ && !load_library(path))
        return false;

    MacOSUpdater *nobody = nullptr;
    if (!reporting_updater.compare_exchange_strong(nobody, this) && nobody != this) {
        error_ = QStringLiteral("Another updater already receives the Sparkle reports");
        return false;
    }
    if (!start_function_(&MacOSUpdater::on_library_event)) {
        const char *text = error_function_();
        error_ = text ? decoded(text) : QStringLiteral("Sparkle initialization failed");
        MacOSUpdater *self = this;
        reporting_updater.compare_exchange_strong(self, nullptr);
        // The library stays loaded: it has been handed our callback, and a later start may try
        // again with it.
        return false;
    }
    started_ = true;
    return true;
}

bool MacOSUpdater::available() const {
    return started_;
}

bool MacOSUpdater::check() {
    Q_ASSERT(thread() == QThread::currentThread());
    return started_ && check_function_();
}

void MacOSUpdater::resume_installation() {
    Q_ASSERT(thread() == QThread::currentThread());
    if (started_)
        resume_function_();
}

QString MacOSUpdater::error() const {
    return error_;
}

void MacOSUpdater::on_library_event(int code, const char *text) {
    // Runs on the library's thread, inside Sparkle: copy the text at once, touch nothing but the
    // queued signal, and let no exception unwind into the library.
    try {
        if (MacOSUpdater *updater = reporting_updater.load())
            emit updater->event(code, decoded(text));
    } catch (...) {
    }
}

void MacOSUpdater::handle_event(int code, const QString &detail) {
    switch (code) {
    case KEZU_SPARKLE_UPDATE_FOUND:
        emit update_available(true);
        break;
    case KEZU_SPARKLE_NO_UPDATE:
        emit update_available(false);
        break;
    case KEZU_SPARKLE_INSTALL_WAITING:
        emit installation_requested();
        break;
    case KEZU_SPARKLE_ABORTED:
        error_ = detail;
        emit failed(detail);
        break;
    default:
        // A newer bridge may report more; this client has nothing to do with those.
        break;
    }
}

bool MacOSUpdater::load_library(const QString &path) {
    dlerror();
    void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error_ = loader_message(QStringLiteral("Unable to load ") + path);
        return false;
    }
    const auto bind = [library](const char *name) -> void * {
        dlerror();
        return dlsym(library, name);
    };
    void *start_symbol = bind("kezu_sparkle_start");
    void *check_symbol = start_symbol ? bind("kezu_sparkle_check") : nullptr;
    void *resume_symbol = check_symbol ? bind("kezu_sparkle_resume") : nullptr;
    void *error_symbol = resume_symbol ? bind("kezu_sparkle_error") : nullptr;
    if (!error_symbol) {
        error_ = loader_message(QStringLiteral("libKezuSparkle.dylib lacks one of its functions"));
        // Nothing of ours was handed to it yet, so it may go again.
        dlclose(library);
        return false;
    }
    library_ = library;
    start_function_ = reinterpret_cast<decltype(start_function_)>(start_symbol);
    check_function_ = reinterpret_cast<decltype(check_function_)>(check_symbol);
    resume_function_ = reinterpret_cast<decltype(resume_function_)>(resume_symbol);
    error_function_ = reinterpret_cast<decltype(error_function_)>(error_symbol);
    return true;
}

std::unique_ptr<NativeUpdater> make_native_updater(QObject *parent) {
    return std::make_unique<MacOSUpdater>(parent);
}

} // namespace lintor
