#include "kezu_sparkle.h"

#import <Foundation/Foundation.h>
#import <Sparkle/Sparkle.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#if !__has_feature(objc_arc)
#error "libKezuSparkle relies on ARC for the delegate, the controller and the install block"
#endif

namespace {

// Written on the main thread by kezu_sparkle_start, read wherever Sparkle reports.
std::atomic<kezu_sparkle_callback> host_callback{nullptr};

constexpr const char *NO_ERROR_RECORDED = "Sparkle could not start";
constexpr const char *MISSING_CONFIGURATION = "Missing HTTPS feed or Ed25519 public key";

// kezu_sparkle_error may be asked from any thread while the main thread records a new failure,
// so a returned pointer must never be freed under its reader: every distinct text is kept for
// the life of the process (a handful at most, since the same failure repeats the same text) and
// the current one is published by pointer.
std::mutex error_texts_mutex;
std::set<std::string> error_texts;
std::atomic<const char *> last_error{nullptr};

void record_error(NSString *text) {
    const char *utf8 = text.length > 0 ? text.UTF8String : nullptr;
    const std::string value = utf8 ? std::string(utf8) : std::string(NO_ERROR_RECORDED);
    std::lock_guard lock(error_texts_mutex);
    last_error.store(error_texts.insert(value).first->c_str());
}

void notify(int event, const char *text) {
    if (const kezu_sparkle_callback callback = host_callback.load())
        callback(event, text ? text : "");
}

// Info.plist is the packager's file, not ours: a value of another type counts as missing.
NSString *info_text(NSString *key) {
    id value = [NSBundle.mainBundle objectForInfoDictionaryKey:key];
    return [value isKindOfClass:[NSString class]] ? (NSString *)value : @"";
}

} // namespace

// Sparkle holds its delegate weakly; the library-wide `updater_delegate` below keeps this object,
// and the object keeps the controller, so the whole updater lives exactly as long as that
// reference.
@interface KezuUpdaterDelegate : NSObject <SPUUpdaterDelegate>
@property(nonatomic, strong) SPUStandardUpdaterController *controller;
// Sparkle's permission to install and relaunch, held until the host has shut down. Sparkle calls
// its delegate on the main thread, where kezu_sparkle_resume takes it, so no lock guards it.
@property(nonatomic, copy) void (^installHandler)(void);
@end

@implementation KezuUpdaterDelegate

- (void)updater:(SPUUpdater *)updater didFindValidUpdate:(SUAppcastItem *)item {
    (void)updater;
    (void)item;
    notify(KEZU_SPARKLE_UPDATE_FOUND, "");
}

- (void)updaterDidNotFindUpdate:(SPUUpdater *)updater {
    (void)updater;
    notify(KEZU_SPARKLE_NO_UPDATE, "");
}

- (BOOL)updater:(SPUUpdater *)updater
    shouldPostponeRelaunchForUpdate:(SUAppcastItem *)item
                 untilInvokingBlock:(void (^)(void))installHandler {
    (void)updater;
    (void)item;
    // The client has a notebook draft to save and workers to wait for before it may be
    // replaced; it answers through kezu_sparkle_resume once it has.
    self.installHandler = installHandler;
    notify(KEZU_SPARKLE_INSTALL_WAITING, "");
    return YES;
}

- (void)updater:(SPUUpdater *)updater didAbortWithError:(NSError *)error {
    (void)updater;
    // The description's bytes belong to the autorelease pool, which outlives the callback; the
    // host copies them at once.
    notify(KEZU_SPARKLE_ABORTED, error.localizedDescription.UTF8String);
}

@end

namespace {

// Present from a successful start on; a failed start of the updater clears it again.
KezuUpdaterDelegate *updater_delegate = nil;

bool start_updater() {
    NSURL *feed = [NSURL URLWithString:info_text(@"SUFeedURL")];
    NSData *key = [[NSData alloc] initWithBase64EncodedString:info_text(@"SUPublicEDKey") options:0];
    // Checked here rather than left to Sparkle, so that a badly packaged bundle fails at start
    // with one text the host can report.
    if (![feed.scheme isEqualToString:@"https"] || key.length != 32) {
        record_error(@(MISSING_CONFIGURATION));
        return false;
    }

    KezuUpdaterDelegate *created = [[KezuUpdaterDelegate alloc] init];
    updater_delegate = created;
    created.controller = [[SPUStandardUpdaterController alloc] initWithStartingUpdater:NO
                                                                       updaterDelegate:created
                                                                    userDriverDelegate:nil];
    NSError *error = nil;
    if (![created.controller.updater startUpdater:&error]) {
        record_error(error.localizedDescription);
        updater_delegate = nil;
        return false;
    }
    return true;
}

} // namespace

extern "C" {

bool kezu_sparkle_start(kezu_sparkle_callback callback) {
    if (!NSThread.isMainThread)
        return false;
    host_callback.store(callback);
    if (updater_delegate)
        return true;
    // An exception from Sparkle or Foundation must not unwind into the host, which is C++ that
    // knows nothing of it.
    @try {
        @autoreleasepool {
            return start_updater();
        }
    } @catch (NSException *exception) {
        record_error(exception.reason);
        updater_delegate = nil;
        return false;
    }
}

bool kezu_sparkle_check(void) {
    if (!NSThread.isMainThread || !updater_delegate)
        return false;
    @try {
        SPUStandardUpdaterController *controller = updater_delegate.controller;
        if (!controller.updater.canCheckForUpdates)
            return false;
        [controller checkForUpdates:nil];
        return true;
    } @catch (NSException *exception) {
        (void)exception;
        return false;
    }
}

void kezu_sparkle_resume(void) {
    if (!NSThread.isMainThread || !updater_delegate)
        return;
    // Taken before it runs, so a second call finds nothing and the block runs once.
    void (^handler)(void) = updater_delegate.installHandler;
    updater_delegate.installHandler = nil;
    if (!handler)
        return;
    @try {
        handler();
    } @catch (NSException *exception) {
        // Sparkle's relaunch failed inside its own block; the host has already shut down and
        // has nothing left to report it to.
        (void)exception;
    }
}

const char *kezu_sparkle_error(void) {
    const char *text = last_error.load();
    return text ? text : NO_ERROR_RECORDED;
}

} // extern "C"
