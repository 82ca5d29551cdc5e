#pragma once
// The base of every screen: the dark background, the top toolbar with the
// fillers for the status-bar and home-indicator strips, the status bar policy,
// the Photos access check that guards the start of an edit, the error alert,
// saving a video into the app's own album, the rating-prompt policy, and
// dropping an invisible screen's view on a memory warning.
//
// Main thread, except where a method says otherwise. Saving runs the library's
// change on its own queue; the HUD, alerts and the caller's completion are
// always brought back to the main queue.
#include "platform/foundation/NSError.h"
#include "platform/library/PHAsset.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class PPTopToolbar;
class UIButton;

enum UIStatusBarStyle { UIStatusBarStyleDefault = 0, UIStatusBarStyleLightContent = 1 };

class QNBaseVC : public UIViewController {
public:
    static constexpr double kTopToolbarHeight = 60;
    static constexpr double kBottomBarHeight = 60;

    void viewDidLoad() override;
    virtual bool prefersStatusBarHidden();
    virtual UIStatusBarStyle preferredStatusBarStyle() { return UIStatusBarStyleLightContent; }

    // Does nothing when all three are empty; otherwise adds a further toolbar
    // across the top (below the top safe area on a phone with a home indicator)
    // and the two fillers.
    void initTopToolbar(const std::optional<std::string>& title, std::shared_ptr<UIButton> leftBtn,
                        std::shared_ptr<UIButton> rightBtn);
    // An image button for the top toolbar, highlighted on touch, that runs
    // the action on touch-up-inside.
    static std::shared_ptr<UIButton> toolbarButton(const std::string& imageName, std::function<void()> action);
    // The key window's bottom safe-area inset (0 without a window).
    static double bottomSafeAreaInset();
    // The fillers over the top and bottom safe areas; each replaces the one
    // added before it, so a screen that builds its toolbar again keeps one.
    void addStatusView();
    void addBottomView();

    // True only when the library may be read; otherwise asks, or explains with an alert.
    bool checkPhotoLibraryAccess();
    // An alert with the error's failure reason, on the main queue; nothing for no error.
    void reportError(const NSErrorPtr& error);
    // The app's album, found by its title or created; nil when it cannot be made.
    PHAssetCollectionPtr getCustomAssetCollectionOfApp();
    // Copies the video into the album; the completion runs on the library's queue.
    void saveVideo(const std::string& videoPath, const PHAssetCollectionPtr& album,
                   std::function<void(bool success, NSErrorPtr error)> completionHandler);
    // The result screens' save, with the HUD; the completion runs on the main
    // queue (at once with false when the album cannot be made).
    void saveToAppAlbum(const std::string& videoPath, std::function<void(bool success)> completionHandler);
    void remindReview();

    void didReceiveMemoryWarning() override;
    void handleMemoryWarning();
    virtual void leftBtnAction(UIButton*) {}
    virtual void rightBtnAction(UIButton*) {}

    bool isBlurry() const { return isBlurry_; }
    void setIsBlurry(bool blurry) { isBlurry_ = blurry; }
    const std::shared_ptr<PPTopToolbar>& topToolbar() const { return topToolbar_; }
    void setTopToolbar(std::shared_ptr<PPTopToolbar> toolbar) { topToolbar_ = std::move(toolbar); }
    const std::string& currLang() const { return currLang_; }
    void setCurrLang(std::string lang) { currLang_ = std::move(lang); }
    double bottomBarHeight() const { return bottomBarHeight_; }
    void setBottomBarHeight(double height) { bottomBarHeight_ = height; }

    // The title of the app's album: CFBundleName of the Info dictionary.
    static std::string appAlbumTitle();

protected:
    // The alert for a permission the user turned off: the message, "Cancel",
    // and "Open Settings", which opens the app's settings.
    void presentAccessDeniedAlert(const std::string& message);

private:
    bool isBlurry_ = false;
    std::shared_ptr<PPTopToolbar> topToolbar_;
    std::shared_ptr<UIView> statusView_;
    std::shared_ptr<UIView> bottomView_;
    std::string currLang_;
    double bottomBarHeight_ = 0;
};
