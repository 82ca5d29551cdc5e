/*
 * Turns focus changes of text inputs into keyboard notifications and passes typed text and keys to
 * the first responder. One shared flag remembers whether the keyboard counts as shown; the other
 * marks a focus handover, during which UIKeyboardEndEditing does nothing.
 */
#include "platform/ui/UIKeyboard.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

#include <SDL.h>
#include <nlohmann/json.hpp>

namespace {
bool gKeyboardVisible = false;
bool gFocusPassing = false;

// Null both when there is no first responder and when it does not implement UIKeyInput; the typing
// functions then return false.
UIKeyInput* keyInput() { return dynamic_cast<UIKeyInput*>(UIResponder::currentFirstResponder()); }
}  // namespace

bool UIKeyboardIsVisible() { return gKeyboardVisible; }

void UIKeyboardPostVisibility(bool shown) {
    if (!shown && !gKeyboardVisible) return;
    // Set before posting, so an observer that asks UIKeyboardIsVisible gets the new state.
    gKeyboardVisible = shown;
    // Without SDL's video subsystem the text input is left alone, but the notifications still go
    // out.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (shown)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    CGRect screen = UIScreen::mainScreen()->bounds();
    if (auto window = UIWindow::keyWindow()) screen = window->bounds();
    // With a keyboard height of 0 both cases give the bottom edge: 800 in a window 800 high.
    const double top = shown ? screen.size.height - kUIKeyboardHeight : screen.size.height;
    nlohmann::json info;
    info[UIKeyboardFrameEndUserInfoKey] = {0.0, top, screen.size.width, kUIKeyboardHeight};
    info[UIKeyboardAnimationCurveUserInfoKey] = 7;
    info[UIKeyboardAnimationDurationUserInfoKey] = 0.25;
    auto& center = NSNotificationCenter::defaultCenter();
    center.postNotificationName(shown ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification, nullptr, info);
    center.postNotificationName(shown ? UIKeyboardDidShowNotification : UIKeyboardDidHideNotification, nullptr, info);
}

bool UIKeyboardTakeFocus(const std::function<bool()>& become) {
    gFocusPassing = true;
    const bool became = become();
    gFocusPassing = false;
    return became;
}

void UIKeyboardEndEditing() {
    if (!gFocusPassing) UIKeyboardPostVisibility(false);
}

bool UIKeyboardTypeText(const std::string& text) {
    auto* input = keyInput();
    if (!input) return false;
    input->insertText(text);
    return true;
}

bool UIKeyboardPressKey(UIKeyboardKey key) {
    auto* input = keyInput();
    if (!input) return false;
    switch (key) {
        case UIKeyboardKey::Return: input->insertReturn(); break;
        case UIKeyboardKey::Backspace: input->deleteBackward(); break;
    }
    return true;
}
