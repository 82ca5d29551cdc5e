/*
 * Adds two rows to the app's settings page and supplies their status texts. Each row carries a
 * title, a function for its status and an action that opens a library folder.
 */
#include "shell/library/LibrarySettingsRows.h"

#include "platform/library/LibraryRoots.h"
#include "platform/library/MPMediaLibrary.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/AppSettingsViewController.h"
#include "platform/ui/ExternalLauncher.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"

namespace {

}  // namespace

std::string LibrarySettingsRows::photosStatusText() {
    switch (PHPhotoLibrary::authorizationStatus()) {
    case PHAuthorizationStatusAuthorized: return localized("Authorized");
    case PHAuthorizationStatusDenied: return localized("Denied");
    case PHAuthorizationStatusRestricted: return localized("Restricted");
    case PHAuthorizationStatusLimited: return localized("Limited");
    case PHAuthorizationStatusNotDetermined: break;
    }
    // Reached for the undetermined status and for a value that no case names.
    return localized("Not Determined");
}

std::string LibrarySettingsRows::musicStatusText() {
    switch (MPMediaLibrary::authorizationStatus()) {
    case MPMediaLibraryAuthorizationStatusAuthorized: return localized("Authorized");
    case MPMediaLibraryAuthorizationStatusDenied: return localized("Denied");
    case MPMediaLibraryAuthorizationStatusRestricted: return localized("Restricted");
    // Music has no limited status, unlike photos.
    case MPMediaLibraryAuthorizationStatusNotDetermined: break;
    }
    return localized("Not Determined");
}

void LibrarySettingsRows::registerOnce() {
    static bool registered = false;
    if (registered) return;
    // Set before the rows are added, so a repeated call adds no duplicates; the flag has no lock.
    registered = true;
    AppSettingsViewController::StatusRow photos;
    photos.title = localized("Photos");
    // Handed over as a function, so the status can be read whenever the row is drawn, while the
    // title is fixed at registration.
    photos.statusText = &LibrarySettingsRows::photosStatusText;
    photos.open = [] {
        // Opens the first photo root only, so the list must not be empty; the launch result is
        // ignored.
        ExternalLauncher::openWithDefaultApplication(library_roots::photoRoots().front().string(), [](int) {});
    };
    AppSettingsViewController::registerStatusRow(std::move(photos));

    AppSettingsViewController::StatusRow music;
    music.title = localized("Music");
    music.statusText = &LibrarySettingsRows::musicStatusText;
    music.open = [] { ExternalLauncher::openWithDefaultApplication(library_roots::musicRoot().string(), [](int) {}); };
    AppSettingsViewController::registerStatusRow(std::move(music));
}
