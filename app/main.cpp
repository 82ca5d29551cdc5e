// quillon [FILE] [--screenshots DIR]: starts the app. With a display it opens
// the phone-sized window at home (and, given FILE, the workspace on it);
// without one (or with QUILLON_HEADLESS) it walks along one edit under the UI
// driver and prints what each screen shows.
#include "shell/app/QNHeadlessWalk.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/library/Thumbnails.h"
#include "platform/ui/UIApplication.h"
#include "shell/app/AppDelegate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// With no session bus running (a bare X display, a remote login), SDL's video
// start-up asks D-Bus for one, which runs dbus-launch and reads its answer
// with no time limit: a launch that stalls keeps the window from ever
// showing. The app needs no bus (SDL only uses it to keep the screensaver off
// and for input methods), so none is started; before any thread exists, as
// setenv must be.
void refuseBusAutolaunch() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        if (std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error)) return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace

int main(int argc, char** argv) {
    refuseBusAutolaunch();
    // Partial files of exports and saves killed in an earlier run.
    removeLeftoverTemporaryFiles(NSDocumentsDirectory(), true);
    removeLeftoverTemporaryFiles(NSConfigurationDirectory(), false);
    removeLeftoverTemporaryFiles(NSTemporaryDirectory(), false);
    removeLeftoverTemporaryFiles(library_thumbnails::thumbnailsRoot(), true);
    HeadlessWalkOptions options;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) {
            options.screenshotFolder = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: quillon [FILE] [--screenshots DIR]\n");
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "quillon: unknown option %s\n", argv[i]);
            return 2;
        } else {
            file = argv[i];
        }
    }
    AppDelegate::registerClassesMadeByName();
    if (!UIApplicationHasDisplay()) return runHeadlessWalk(options);
    return UIApplicationMain(argc, argv, [file] {
        auto delegate = std::make_shared<AppDelegate>();
        delegate->fileToOpen = file;
        return delegate;
    });
}
