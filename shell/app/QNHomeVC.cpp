/*
 * Builds the home screen in a single pass, initView, and opens the screens its buttons lead to.
 * The pass places START and the icons outside the view and transparent, then moves them to their
 * final state, in an animation or at once as animated_ says. The icons take their height on the
 * screen from the name label, so the label has to exist before they are made. A size change
 * empties the view and runs the same pass again. Button and queue callbacks hold the screen weakly
 * and do nothing once it is gone.
 */
#include "shell/app/QNHomeVC.h"

#include "engine/filters/QNFilterResHandler.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/app/QNSettingVC.h"
#include "shell/library/QNVidPickerVC.h"

namespace {
// With no key window all insets are zero, so the layout runs to the screen's edges.
UIEdgeInsets windowInsets() {
    auto window = UIWindow::keyWindow();
    return window ? window->safeAreaInsets() : UIEdgeInsets{};
}

// An icon a = 0.12 H high, as wide as its image's aspect asks.
std::shared_ptr<UIImageView> makeIcon(const std::string& imageName, double height) {
    auto image = UIImage::imageNamed(imageName);
    double width = height;
    // A missing image, or one of zero height, leaves the icon square and skips the division. A 300
    // by 200 image at height 90 gives a width of 135.
    if (image && image->size().height > 0) width = height * image->size().width / image->size().height;
    auto icon = std::make_shared<UIImageView>(CGRectMake(0, 0, width, height));
    icon->setImage(image);
    icon->setAlpha(0);
    return icon;
}
}  // namespace

void QNHomeVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    initView();
}

void QNHomeVC::viewWillTransitionToSize(CGSize) {
    // The list is copied because removing a subview changes the view's own list during the loop.
    const auto subviews = view()->subviews();
    for (const auto& subview : subviews) subview->removeFromSuperview();
    // Has to be off before initView, which reads it for START and for both icons; it is turned on
    // again only after the pass has finished.
    animated_ = false;
    initView();
    animated_ = true;
}

void QNHomeVC::initView() {
    const double W = view()->bounds().size.width, H = view()->bounds().size.height;
    // The button unit: at H = 800 START is 80 high and the settings button 64 square.
    const double h = float(H / 10);
    // The buttons belong to the screen and keep their callbacks, so a strong capture would keep
    // the screen alive in a cycle.
    std::weak_ptr<QNHomeVC> weak = std::static_pointer_cast<QNHomeVC>(shared_from_this());

    // The top edge sits at H, just below the view, so that appear can raise it.
    startBtn_ = std::make_shared<UIButton>(CGRectMake(0, H, W, h));
    startBtn_->setTitle(localized("START"), UIControlStateNormal);
    startBtn_->setBackgroundColor(UIColor::colorWithHexString("121212")->colorWithAlphaComponent(0.8));
    startBtn_->setAlpha(0);
    startBtn_->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = weak.lock()) self->start();
        },
        UIControlEventTouchUpInside);
    view()->addSubview(startBtn_);

    const double side = float(0.8 * h);
    const UIEdgeInsets insets = windowInsets();
    // The top inset counts only when there is a bottom inset too; otherwise the button sits at the
    // very top.
    settingBtn_ = std::make_shared<UIButton>(CGRectMake(W - side, insets.bottom > 0 ? insets.top : 0, side, side));
    settingBtn_->setImage(UIImage::imageNamed("settingIcon"), UIControlStateNormal);
    settingBtn_->setShowsTouchWhenHighlighted(true);
    settingBtn_->setAlpha(0);
    settingBtn_->setAccessibilityIdentifier("settings");
    settingBtn_->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = weak.lock()) self->openSettings();
        },
        UIControlEventTouchUpInside);
    view()->addSubview(settingBtn_);

    appNameLbl_ = std::make_shared<UILabel>(CGRectMake(0, 0, W, 40));
    appNameLbl_->setCenter(CGPointMake(W / 2, H / 2));
    appNameLbl_->setText("Quillon");
    appNameLbl_->setTextAlignment(NSTextAlignmentCenter);
    appNameLbl_->setFont(UIFont::systemFontOfSize(32));
    appNameLbl_->setTextColor(UIColor::whiteColor());
    view()->addSubview(appNameLbl_);

    // Measured on the screen, not on the view. With a height of 800, a bottom inset of 34 and h =
    // 80, the line is 766 and START's centre ends at 726.
    const double bottomLine = UIScreen::mainScreen()->bounds().size.height - insets.bottom;
    auto appear = [weak, bottomLine, h] {
        auto self = weak.lock();
        if (!self) return;
        self->startBtn_->setCenter(CGPointMake(self->startBtn_->center().x, bottomLine - h / 2));
        self->startBtn_->setAlpha(1);
        self->settingBtn_->setAlpha(1);
    };
    // Both branches run the same closure, so a rebuilt screen ends exactly where an animated one
    // does.
    if (animated_) {
        UIView::animateWithDuration(0.8, appear);
    } else {
        appear();
    }
    animateIcoLeft();
    animateIcoRight();
}

void QNHomeVC::animateIcoLeft() {
    if (icoLeftView_) icoLeftView_->removeFromSuperview();
    const double W = view()->bounds().size.width, H = view()->bounds().size.height;
    const double a = 0.12 * H;
    icoLeftView_ = makeIcon("ico_l.png", a);
    // Starts wholly past the left edge. At H = 800 a is 96, so the centre is 57.6 above the
    // label's top and the icon's lower edge 9.6 above it.
    icoLeftView_->setCenter(CGPointMake(-icoLeftView_->width() / 2, appNameLbl_->top() - 0.6 * a));
    view()->addSubview(icoLeftView_);
    // The closure keeps this very icon, so a later call that replaces icoLeftView_ cannot redirect
    // it.
    auto icon = icoLeftView_;
    auto slideIn = [icon, W] {
        // The right edge ends 0.18 of the icon's width past the middle: at W = 400 and width 100
        // the centre is 168 and the right edge 218.
        icon->setCenter(CGPointMake(W / 2 + 0.18 * icon->width() - icon->width() / 2, icon->center().y));
        icon->setAlpha(1);
    };
    if (animated_) {
        UIView::animateWithDuration(0.5, slideIn);
    } else {
        slideIn();
    }
}

void QNHomeVC::animateIcoRight() {
    if (icoRightView_) icoRightView_->removeFromSuperview();
    const double W = view()->bounds().size.width, H = view()->bounds().size.height;
    const double a = 0.12 * H;
    icoRightView_ = makeIcon("ico_r.png", a);
    icoRightView_->setCenter(CGPointMake(W + icoRightView_->width() / 2, appNameLbl_->top() - 0.6 * a));
    view()->addSubview(icoRightView_);
    auto icon = icoRightView_;
    auto slideIn = [icon, W] {
        // Mirror of the left icon: at W = 400 and width 100 the left edge ends at 182, so two
        // icons of that width overlap by 36 points.
        icon->setCenter(CGPointMake(W / 2 - 0.18 * icon->width() + icon->width() / 2, icon->center().y));
        icon->setAlpha(1);
    };
    if (animated_) {
        UIView::animateWithDuration(0.5, slideIn);
    } else {
        slideIn();
    }
}

void QNHomeVC::start() {
    // Without access nothing else happens here; the user has to tap START again.
    if (!checkPhotoLibraryAccess()) return;
    QNFilterResHandler::preCreatePreviewImages();
    if (auto* navigation = navigationController())
        navigation->pushViewController(std::make_shared<QNVidPickerVC>(), true);
}

void QNHomeVC::openSettings() {
    auto settings = std::make_shared<QNSettingVC>();
    settings->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(settings, true);
}

void QNHomeVC::share() { presentViewController(QNSettingVC::makeAppShareSheet(), true); }

// The button lasts until the next size change, which removes all subviews, and initView does not
// add it back.
void QNHomeVC::addTestBtn() {
    const double W = view()->bounds().size.width, H = view()->bounds().size.height;
    const double side = H / 10;
    testBtn_ = std::make_shared<UIButton>(CGRectMake(W - side, H - side, side, side));
    testBtn_->setTitle("Test", UIControlStateNormal);
    std::weak_ptr<QNHomeVC> weak = std::static_pointer_cast<QNHomeVC>(shared_from_this());
    testBtn_->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = weak.lock()) self->test();
        },
        UIControlEventTouchUpInside);
    view()->addSubview(testBtn_);
}

void QNHomeVC::test() {
    // The transition picker belongs to the Splice+ tool; nothing shows while it is not built.
    if (auto picker = ClassRegistry<UIViewController>::create("QNTransPickerVC")) presentViewController(picker, true);
}

void QNHomeVC::useSystemImagePicker() {
    std::weak_ptr<QNHomeVC> weak = std::static_pointer_cast<QNHomeVC>(shared_from_this());
    // Presents on a later turn of the main queue, after the current handler has returned; the
    // picker is created only if the screen still exists by then.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->presentViewController(
            UIDocumentPickerViewController::createWithDocumentTypes({"public.movie"}, UIDocumentPickerModeOpen), true);
    });
}
