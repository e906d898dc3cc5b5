#pragma once

// libKezuSparkle: the Sparkle 2 updater of the packaged macOS application behind four plain C
// functions, so that the client can load it at run time and never links Sparkle itself.
//
// Every function but kezu_sparkle_error acts on the main thread only and refuses elsewhere
// (false, or nothing). None raises or aborts: a failure is a false result, its text available from
// kezu_sparkle_error. Nothing is handed over for the other side to free.

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KEZU_SPARKLE_EXPORT __attribute__((visibility("default")))
#else
#define KEZU_SPARKLE_EXPORT
#endif

// Event codes passed to the host's callback.
enum {
    KEZU_SPARKLE_UPDATE_FOUND = 1,    // a valid update was found; text ""
    KEZU_SPARKLE_NO_UPDATE = 2,       // the check found nothing newer; text ""
    KEZU_SPARKLE_INSTALL_WAITING = 3, // an update waits for kezu_sparkle_resume; text ""
    KEZU_SPARKLE_ABORTED = 4,         // the update attempt failed; text: its description
};

// Called on whatever thread Sparkle reports on, with a UTF-8 text (possibly null) that is valid
// only during the call: copy it and return at once, never block. It must stay callable for the
// life of the process.
typedef void (*kezu_sparkle_callback)(int event, const char *text);

// Stores the callback and, unless an earlier start succeeded (then it only replaces the
// callback), starts the updater of the main bundle. It needs an https "SUFeedURL" and an
// "SUPublicEDKey" decoding to 32 bytes in the bundle's Info.plist.
KEZU_SPARKLE_EXPORT bool kezu_sparkle_start(kezu_sparkle_callback callback);

// Starts a user-visible check. False when there is no started updater or it cannot check now
// (a check or an update is already under way).
KEZU_SPARKLE_EXPORT bool kezu_sparkle_check(void);

// Lets a waiting update install and relaunch the application; nothing when none waits. The host
// calls it once it has shut its own work down.
KEZU_SPARKLE_EXPORT void kezu_sparkle_resume(void);

// The last recorded failure, or "Sparkle could not start" when there was none. Any thread; the
// text stays owned by the library.
KEZU_SPARKLE_EXPORT const char *kezu_sparkle_error(void);

#ifdef __cplusplus
}
#endif
