#pragma once
// The "Photos" and "Music" rows of the app's settings page: each shows the
// library's authorisation status, and a tap opens its folder in the desktop's
// file manager. Registered once per process, on the main thread.
#include <string>

class LibrarySettingsRows {
public:
    static void registerOnce();
    // "Authorized", "Denied", "Restricted", "Not Determined" or "Limited".
    static std::string photosStatusText();
    static std::string musicStatusText();
};
