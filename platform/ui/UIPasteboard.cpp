/*
 * Keeps copied text in the process and mirrors it to the desktop clipboard when SDL runs a real
 * video driver; reading prefers the desktop's text over its own.
 */
#include "platform/ui/UIPasteboard.h"

#include <SDL.h>

#include <cstring>

namespace {

bool desktopClipboard() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

UIPasteboard& UIPasteboard::generalPasteboard() {
    static UIPasteboard pasteboard;
    return pasteboard;
}

void UIPasteboard::setString(const std::string& text) {
    text_ = text;
    if (desktopClipboard()) SDL_SetClipboardText(text.c_str());
}

std::string UIPasteboard::string() const {
    if (desktopClipboard() && SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        // Copied before the release, because SDL's buffer has to be given back with SDL_free.
        std::string copied = text ? text : "";
        SDL_free(text);
        return copied;
    }
    return text_;
}
