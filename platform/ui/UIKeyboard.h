#pragma once
// The on-screen keyboard as far as the app sees it: notifications when a text
// input becomes or stops being first responder. The keyboard's end frame is
// given in the key window's coordinates at the window's bottom edge. On a
// desktop the physical keyboard types and nothing is drawn on screen, so the
// keyboard announced is 0 points high: views that sit on the keyboard rest
// at the bottom edge and no blank area is reserved. The curve is 7 and the
// duration 0.25 s, as the platform reports them. Posted on the main thread.
//
// Typing: the window's SDL text input (started while the keyboard shows) and
// the UI driver both hand text and keys to the first responder through
// UIKeyboardTypeText / UIKeyboardPressKey, when it takes text (UIKeyInput).
// Focus passing straight from one text input to another keeps the keyboard
// up: no will-hide, a new will-show with the same frame, as on the platform.
#include <functional>
#include <string>

inline const std::string UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline const std::string UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline const std::string UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline const std::string UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// userInfo keys; the frame is an array [x, y, width, height].
inline const std::string UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline const std::string UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
inline const std::string UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// The height of the keyboard drawn on screen: none.
inline constexpr double kUIKeyboardHeight = 0;

// What the keyboard types into.
class UIKeyInput {
public:
    virtual ~UIKeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The return key: a line break by default; a one-line field asks its delegate instead.
    virtual void insertReturn() { insertText("\n"); }
};

enum class UIKeyboardKey { Return, Backspace };

// Hand typed text or a key to the first responder; false when it takes no text.
bool UIKeyboardTypeText(const std::string& text);
bool UIKeyboardPressKey(UIKeyboardKey key);

// Posts the will/did notifications for showing (always, so a new field
// hears them) or hiding (only when shown), and starts or stops SDL's text input.
void UIKeyboardPostVisibility(bool shown);
bool UIKeyboardIsVisible();

// For text inputs: become first responder through `become` (the base class's
// call) so that the one giving up focus keeps the keyboard up; the input then
// tells its delegate and posts the show. On resigning, UIKeyboardEndEditing
// hides the keyboard unless focus is passing to another text input.
bool UIKeyboardTakeFocus(const std::function<bool()>& become);
void UIKeyboardEndEditing();
