/*
 * Joins a time strip at the bottom of the screen to a seekable preview above it. A time change
 * reported by the strip goes through timeChanging and pickedTime to the preview's seek; the
 * toolbar action takes the same pickedTime to a still image, which is pushed on the navigation
 * stack. Sharing pickedTime makes the preview and the capture ask for the same time. The build
 * order is fixed, since the preview is laid out between the toolbar and the strip.
 */
#include "tools/timeline/capture/QNCaptureVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "shell/share/QNImageShareVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/capture/PPVideoSeekView.h"
#include "widgets/panels/PPTopToolbar.h"

namespace {
constexpr double kCapturerHeight = 140;
}  // namespace

void QNCaptureVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    initView();
}

void QNCaptureVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

void QNCaptureVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNCaptureVC::capture), titleStr());
    initCapturerView();
    initPlayerView();
}

std::shared_ptr<UIButton> QNCaptureVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNCaptureVC::initCapturerView() {
    const double V = view()->bounds().size.width;
    const double S = UIScreen::mainScreen()->bounds().size.height;
    capturerView_ = std::make_shared<PPCapturerView>(
        CGRectMake(0, S - QNBaseVC::bottomSafeAreaInset() - kCapturerHeight, V, kCapturerHeight), srcAsset());
    view()->addSubview(capturerView_);
    capturerView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    // The delegate interface is reached by a cast from shared_from_this(), so a shared_ptr must
    // own the controller before its view loads.
    capturerView_->setCapturerDelegate(std::dynamic_pointer_cast<PPVideoCapturerDelegate>(shared_from_this()));
    capturerView_->show();
}

void QNCaptureVC::initPlayerView() {
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    videoSeekView_ = std::make_shared<PPVideoSeekView>(
        CGRectMake(0, top, view()->bounds().size.width, capturerView_->top() - top), srcAsset(),
        PPVideoUtils::getSizeOfAsset(srcAsset()));
    view()->addSubview(videoSeekView_);
}

// The product is cut to a whole tick: 2.345 s at a time scale of 30 gives 70.35, hence 70/30 or
// about 2.333 s. Without a positive scale, 600 ticks a second are used. capturerView_ is not
// checked here, so callers check it first.
CMTime QNCaptureVC::pickedTime() const {
    const double scale = timeScale() > 0 ? timeScale() : 600;
    return CMTimeMake(static_cast<int64_t>(capturerView_->currTimeOfSecond() * scale), static_cast<int32_t>(scale));
}

void QNCaptureVC::timeChanging(PPCapturerView&) {
    // A change reported before initPlayerView has run finds no preview and is dropped.
    if (videoSeekView_ && capturerView_) videoSeekView_->seekVideoToTime(pickedTime());
}

void QNCaptureVC::capture() {
    if (!capturerView_) return;
    UIImagePtr image = capturerView_->captureImageAtTime(pickedTime());
    if (!image) {
        const std::string text = QNAppCommon::getLocalizedString("The frame at this time could not be captured.");
        reportError(NSError::make("QuillonErrorDomain", -1, text, text));
        return;
    }
    gotoImageShare(std::move(image));
}

void QNCaptureVC::gotoImageShare(UIImagePtr image) {
    auto share = std::make_shared<QNImageShareVC>();
    share->setImage(std::move(image));
    if (auto navigation = navigationController()) navigation->pushViewController(share, false);
}
