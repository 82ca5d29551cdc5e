#pragma once
// The on-screen keyboard as far as the app sees it: notifications when a text
// input becomes or stops being first responder. The keyboard's end frame is
// given in the key window's coordinates: 300 points high at the bottom when it
// shows, just below the window when it hides; the curve is 7 and the
// duration 0.25 s, as the platform reports them. Posted on the main thread.
#include <string>

inline const std::string UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline const std::string UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline const std::string UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline const std::string UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// userInfo keys; the frame is an array [x, y, width, height].
inline const std::string UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline const std::string UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
inline const std::string UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

inline constexpr double kUIKeyboardHeight = 300;

// Posts the will/did notifications for showing or hiding.
void UIKeyboardPostVisibility(bool shown);
bool UIKeyboardIsVisible();
