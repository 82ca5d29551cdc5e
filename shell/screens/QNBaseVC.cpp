/*
 * Supplies what the app's screens share: safe-area layout of a top toolbar with colour fillers,
 * the photo permission check, saving a video into the app's own album, error alerts and a rating
 * prompt. The layout helpers treat a bottom inset above zero as the sign of a screen with a home
 * indicator, and build the toolbar before the fillers that take its colour. A save runs from
 * saveToAppAlbum through the album lookup to saveVideo, then returns to the main queue for the
 * HUD, the alert and the caller's handler. Blocks that outlive a call hold the screen weakly, so a
 * closed screen is not kept alive.
 */
#include "shell/screens/QNBaseVC.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/graphics/UIColor.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RatingPrompt.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/library/LibrarySettingsRows.h"
#include "widgets/panels/PPTopToolbar.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// With no key window all insets are zero, so callers lay out as on a screen without a home
// indicator.
UIEdgeInsets windowInsets() {
    auto window = UIWindow::keyWindow();
    return window ? window->safeAreaInsets() : UIEdgeInsets{};
}

}  // namespace

double QNBaseVC::bottomSafeAreaInset() { return windowInsets().bottom; }

void QNBaseVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    LibrarySettingsRows::registerOnce();
    view()->setBackgroundColor(UIColor::colorWithHexString("212121"));
    bottomBarHeight_ = kBottomBarHeight;
}

// Not a pure query: with a bottom inset it also turns the application's status bar back on before
// answering false.
bool QNBaseVC::prefersStatusBarHidden() {
    if (windowInsets().bottom > 0) {
        UIApplication::sharedApplication().setStatusBarHidden(false);
        return false;
    }
    return true;
}

// The action is invoked without a check, so it must hold a callable; an empty std::function would
// throw on the first tap.
std::shared_ptr<UIButton> QNBaseVC::toolbarButton(const std::string& imageName, std::function<void()> action) {
    auto button = std::make_shared<UIButton>();
    button->setImage(UIImage::imageNamed(imageName), UIControlStateNormal);
    button->setShowsTouchWhenHighlighted(true);
    button->addTarget([action = std::move(action)](UIControl&, UIControlEvents) { action(); },
                      UIControlEventTouchUpInside);
    return button;
}

// A missing title alone does not stop the toolbar; only when both buttons are absent too is
// nothing built, fillers included.
void QNBaseVC::initTopToolbar(const std::optional<std::string>& title, std::shared_ptr<UIButton> leftBtn,
                              std::shared_ptr<UIButton> rightBtn) {
    if (!title && !leftBtn && !rightBtn) return;
    const UIEdgeInsets insets = windowInsets();
    // The toolbar starts below the status bar only where that bar stays visible. With insets of
    // top 44 and bottom 34, y is 44; with top 20 and bottom 0, y is 0, because
    // prefersStatusBarHidden hides the bar there.
    const double y = insets.bottom > 0 ? insets.top : 0;
    topToolbar_ = std::make_shared<PPTopToolbar>(CGRectMake(0, y, view()->bounds().size.width, kTopToolbarHeight));
    view()->addSubview(topToolbar_);
    topToolbar_->initTopToolbar(title, std::move(leftBtn), std::move(rightBtn));
    addStatusView();
    addBottomView();
}

// Removes the earlier filler first, so repeated calls leave at most one, and none when the insets
// no longer call for it. Without a toolbar the filler keeps its default background.
void QNBaseVC::addStatusView() {
    if (statusView_) statusView_->removeFromSuperview();
    statusView_.reset();
    const UIEdgeInsets insets = windowInsets();
    if (!(insets.bottom > 0 && insets.top > 0)) return;
    auto filler = std::make_shared<UIView>(CGRectMake(0, 0, view()->bounds().size.width, insets.top));
    if (topToolbar_) filler->setBackgroundColor(topToolbar_->backgroundColor());
    view()->addSubview(filler);
    statusView_ = std::move(filler);
}

void QNBaseVC::addBottomView() {
    if (bottomView_) bottomView_->removeFromSuperview();
    bottomView_.reset();
    // Everything below this line belongs to the bottom inset. For a screen 812 high with an inset
    // of 34 the limit is 778: a view 812 high gets a filler of 34 at y 778, while a view 778 high
    // gets none.
    const double limit = UIScreen::mainScreen()->bounds().size.height - windowInsets().bottom;
    const double height = view()->bounds().size.height;
    if (!(height > limit)) return;
    auto filler = std::make_shared<UIView>(CGRectMake(0, limit, view()->bounds().size.width, height - limit));
    if (topToolbar_) filler->setBackgroundColor(topToolbar_->backgroundColor());
    view()->addSubview(filler);
    bottomView_ = std::move(filler);
}

// True only when access is already granted. While the status is undetermined it asks the user and
// returns false at once, ignoring the answer, so the caller has to check again later.
bool QNBaseVC::checkPhotoLibraryAccess() {
    const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
    if (status == PHAuthorizationStatusAuthorized) return true;
    if (status == PHAuthorizationStatusNotDetermined) {
        PHPhotoLibrary::requestAuthorization([](PHAuthorizationStatus) {});
        return false;
    }
    if (status == PHAuthorizationStatusRestricted) {
        auto alert = UIAlertController::alertControllerWithTitle("", localized("Access Restricted"),
                                                                 UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitle(localized("OK"), UIAlertActionStyleCancel));
        presentViewController(alert, true);
        return false;
    }
    presentAccessDeniedAlert(localized("Photos Access Denied"));
    return false;
}

void QNBaseVC::presentAccessDeniedAlert(const std::string& message) {
    auto alert = UIAlertController::alertControllerWithTitle("", message, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(localized("Cancel"), UIAlertActionStyleCancel));
    alert->addAction(UIAlertAction::actionWithTitle(localized("Open Settings"), UIAlertActionStyleDefault,
                                                    [](UIAlertAction&) {
                                                        UIApplication::sharedApplication().openURL(
                                                            UIApplicationOpenSettingsURLString, nlohmann::json::object(),
                                                            [](bool) {});
                                                    }));
    presentViewController(alert, true);
}

// Can be called from any queue, since the alert is built on the main one. A null error, or a
// screen gone by then, shows nothing.
void QNBaseVC::reportError(const NSErrorPtr& error) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak, error] {
        auto self = weak.lock();
        if (!self || !error) return;
        auto alert = UIAlertController::alertControllerWithTitle("", error->localizedFailureReason(),
                                                                 UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitle(localized("OK"), UIAlertActionStyleCancel));
        self->presentViewController(alert, true);
    });
}

std::string QNBaseVC::appAlbumTitle() {
    const auto& info = NSBundle::mainBundle().infoDictionary();
    auto name = info.find("CFBundleName");
    return name != info.end() && name->is_string() ? name->get<std::string>() : std::string();
}

// Finds the album by exact title, the first match winning, and creates it if there is none.
// Creation blocks the calling thread until the library commits. Returns null when the bundle has
// no name or creation fails.
PHAssetCollectionPtr QNBaseVC::getCustomAssetCollectionOfApp() {
    const std::string title = appAlbumTitle();
    if (title.empty()) return nullptr;
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum,
                                                                   PHAssetCollectionSubtypeAlbumRegular);
    for (const auto& album : albums)
        if (album->localizedTitle() == title) return album;
    std::string identifier;
    NSErrorPtr error;
    PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
        [&] {
            // The album does not exist until the change commits, so only its placeholder's
            // identifier is kept here and the real album is fetched by it afterwards. Capturing
            // locals by reference works because the call waits for the block.
            identifier = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(title)
                             ->placeholderForCreatedAssetCollection()
                             ->localIdentifier();
        },
        &error);
    if (error || identifier.empty()) return nullptr;
    return PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({identifier}).firstObject();
}

void QNBaseVC::saveVideo(const std::string& videoPath, const PHAssetCollectionPtr& album,
                         std::function<void(bool, NSErrorPtr)> completionHandler) {
    dispatch_async(dispatch_get_main_queue(), [videoPath, album, completionHandler = std::move(completionHandler)] {
        PHPhotoLibrary::sharedPhotoLibrary().performChanges(
            [videoPath, album] {
                auto request = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(videoPath);
                // If no change request can be made for the album, the video is still added to the
                // library, just not to the album. The placeholder stands for the asset, which does
                // not exist before the commit.
                if (auto albumRequest = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album))
                    albumRequest->addAssets(std::vector<PHObjectPlaceholderPtr>{request->placeholderForCreatedAsset()});
            },
            completionHandler);
    });
}

// The handler may be empty. Without an album it runs with false before this call returns;
// otherwise it runs later on the main queue, even if the screen has gone, as only the error alert
// needs the screen.
void QNBaseVC::saveToAppAlbum(const std::string& videoPath, std::function<void(bool)> completionHandler) {
    ProgressHUD::show();
    auto album = getCustomAssetCollectionOfApp();
    if (!album) {
        ProgressHUD::dismiss();
        ProgressHUD::showErrorWithStatus(localized("Failed to create the album"));
        if (completionHandler) completionHandler(false);
        return;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    saveVideo(videoPath, album, [weak, completionHandler](bool success, NSErrorPtr error) {
        // The photo library calls back on a queue of its own choosing, so the HUD and the handler
        // are moved to the main queue.
        dispatch_async(dispatch_get_main_queue(), [weak, completionHandler, success, error] {
            if (!success) {
                if (auto self = std::dynamic_pointer_cast<QNBaseVC>(weak.lock())) self->reportError(error);
                ProgressHUD::dismissWithDelay(1);
            } else {
                ProgressHUD::dismissWithDelay(1);
                ProgressHUD::showSuccessWithStatus(localized("Saved into Photo"));
            }
            if (completionHandler) completionHandler(success);
        });
    });
}

void QNBaseVC::remindReview() {
    if (QNAppCommon::getVideoCompostionTimes() < 2) return;
    if (RatingPrompt::userHasRatedAnyVersion()) return;
    RatingPrompt::setPromptAgainForEachNewVersion(false);
    RatingPrompt::setOnlyPromptIfLatestVersion(false);
    RatingPrompt::setDaysUntilPrompt(0);
    RatingPrompt::setUsesUntilPrompt(1);
    RatingPrompt::setCancelButtonTitle("");
    RatingPrompt::setRatingsURL(QNAppCommon::getRevURLString());
    const long long seconds = (long long)std::trunc(NSDate::now().timeIntervalSinceReferenceDate());
    // The clock's second serves as a cheap dice roll. Of every 15 seconds, 3 take the criteria
    // check, 4 show the prompt directly and 8 do nothing: 700000000 divides by 5, 700000003 leaves
    // 1 when divided by 3, and 700000001 matches neither.
    if (seconds % 5 == 0) RatingPrompt::tryToShowPromptIfCriteriaMet();
    else if (seconds % 3 == 1) RatingPrompt::showPrompt();
}

void QNBaseVC::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
    handleMemoryWarning();
}

void QNBaseVC::handleMemoryWarning() {
    // isViewLoaded must come first, because asking for view() would load a view just to discard
    // it. A view still in a window is kept; a dropped one is built again on next use, running
    // viewDidLoad once more.
    if (isViewLoaded() && !view()->window()) setView(nullptr);
}
