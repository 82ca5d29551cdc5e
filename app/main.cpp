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
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv) {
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
