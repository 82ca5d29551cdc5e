#pragma once
// The progress HUD: one process-wide box in the middle of the key window that
// shows a spinner, a progress ring with a status text, or an info, success or
// error notice.
//
// - Notices go away by themselves after 0.5 s + 0.06 s per character of their
//   text, kept within [minimum, maximum] dismiss time interval (5 s and no
//   maximum unless set). dismissWithDelay dismisses after the delay; any later
//   show replaces a pending dismissal with its own timing. Timings follow the
//   media clock (CACurrentMediaTime), so the UI driver steers them in tests.
// - The default mask type is one process-wide setting that stays until it is
//   set again: None lets every touch through to the screen (the box too);
//   Clear and Black catch every touch beneath the HUD (Black also dims the
//   screen with black at 40 %), while the box itself stays tappable. The mask
//   holds for the spinner and the progress ring only: a notice neither dims
//   nor catches a touch, so the screen beneath stays usable while it shows.
// - hudView() is the box, made once for the process and reused by every show,
//   so a recogniser added to it stays until removed.
// All calls on the main thread.
#include <memory>
#include <string>

class UIView;

enum ProgressHUDMaskType {
    ProgressHUDMaskTypeNone = 1,
    ProgressHUDMaskTypeClear = 2,
    ProgressHUDMaskTypeBlack = 3,
};

class ProgressHUD {
public:
    static void setDefaultMaskType(ProgressHUDMaskType maskType);
    static ProgressHUDMaskType defaultMaskType();
    static void setMinimumDismissTimeInterval(double seconds);
    static void setMaximumDismissTimeInterval(double seconds);

    // A spinner without text, until dismissed.
    static void show();
    // A ring filled to `progress` (0...1) above the status text, until dismissed.
    static void showProgress(float progress, const std::string& status);
    static void showInfoWithStatus(const std::string& status);
    static void showSuccessWithStatus(const std::string& status);
    static void showErrorWithStatus(const std::string& status);
    static void dismiss();
    static void dismissWithDelay(double delaySeconds);

    static bool isVisible();
    static std::string status();
    static const std::shared_ptr<UIView>& hudView();
    // How long a notice with this text stays.
    static double displayDurationForString(const std::string& status);
};
