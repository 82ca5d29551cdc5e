/*
 * Shows a captured image in a zoomable scroll view and offers to save it, share it or leave.
 * Loading the view builds the bars, then the scroll view, which is shaped to the image so that
 * zoom 1 shows all of it. resetImageViewFrame sizes the image view, resetZoomScaleWithAnimated
 * derives the zoom limits from that size, and scrollViewDidZoom keeps the picture centred during a
 * pinch. Saving and leaving follow the pattern of the GIF result screen and borrow its fitSize.
 */
#include "shell/share/QNImageShareVC.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIImageView.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/app/QNHomeVC.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/QNGifShareVC.h"

#include <algorithm>

void QNImageShareVC::viewDidLoad() {
    QNResultScreen::viewDidLoad();
    initView();
}


void QNImageShareVC::initView() {
    initResultTopToolbar();
    initBottomBarView();
    initImageScrollView();
}

void QNImageShareVC::initImageScrollView() {
    // A repeated call keeps the existing scroll view instead of stacking a second one on it.
    if (scrollView_) return;
    const double width = view()->bounds().size.width;
    const double top = contentTop();
    const CGSize box = CGSizeMake(width - 2 * margin_, (contentBottom() - top) - 2 * margin_);
    // Without an image the size is zero, and the scroll view is still made, but empty.
    const CGSize size = QNGifShareVC::fitSize(image_ ? image_->size() : CGSizeZero, box);
    scrollView_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, size.width, size.height));
    view()->addSubview(scrollView_);
    scrollView_->setCenter(CGPointMake(width / 2, top + margin_ + box.height / 2));
    scrollView_->setBackgroundColor(UIColor::grayColor());
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    // shared_from_this needs the screen to be owned by a shared_ptr already, which rules out
    // calling this from a constructor.
    scrollView_->delegate = std::dynamic_pointer_cast<UIScrollViewDelegate>(shared_from_this());
    scrollView_->setClipsToBounds(true);
    imageView_ = std::make_shared<UIImageView>(image_);
    scrollView_->addSubview(imageView_);
    // Comes before the zoom reset, which reads the image view's frame for the content size and the
    // limits.
    resetImageViewFrame();
    resetZoomScaleWithAnimated(true);
}

// Fits the image to the scroll view, multiplies by the current zoom and centres what is left over.
// A 1200 by 800 image in a 300 by 200 scroll view has scale 0.25, so at zoom 2 it is 600 by 400
// with its origin at 0, 0.
void QNImageShareVC::resetImageViewFrame() {
    const CGSize imageSize = image_ ? image_->size() : imageView_->frame().size;
    // Stops an image with no area from causing a division by zero below.
    if (!(imageSize.width > 0 && imageSize.height > 0)) return;
    const CGSize scrollSize = scrollView_->bounds().size;
    const double scale = std::min(scrollSize.width / imageSize.width, scrollSize.height / imageSize.height);
    const double zoom = scrollView_->zoomScale();
    const CGSize size = CGSizeMake(imageSize.width * scale * zoom, imageSize.height * scale * zoom);
    imageView_->setFrame(CGRectMake(std::max(0.0, (scrollSize.width - size.width) / 2),
                                    std::max(0.0, (scrollSize.height - size.height) / 2), size.width, size.height));
}

void QNImageShareVC::resetZoomScaleWithAnimated(bool animated) {
    const CGSize viewSize = imageView_->frame().size;
    const CGSize scrollSize = scrollView_->bounds().size;
    const CGSize imageSize = image_ ? image_->size() : viewSize;
    scrollView_->setContentSize(viewSize);
    scrollView_->setMinimumZoomScale(1);
    // The limit is the largest of four ratios and at least 1. A 1200 by 800 image fitted at 300 by
    // 200 gives 1, 4, 1 and 4, so it zooms to 4, its full size. A 150 by 100 image enlarged to the
    // same area stays at 1 and cannot be zoomed. Each check guards a division by an empty side.
    double maximum = 1;
    if (viewSize.width > 0) maximum = std::max(maximum, scrollSize.width / viewSize.width);
    if (scrollSize.width > 0) maximum = std::max(maximum, imageSize.width / scrollSize.width);
    if (viewSize.height > 0) maximum = std::max(maximum, scrollSize.height / viewSize.height);
    if (scrollSize.height > 0) maximum = std::max(maximum, imageSize.height / scrollSize.height);
    scrollView_->setMaximumZoomScale(maximum);
    // Returns to zoom 1, where the whole image is visible.
    scrollView_->setZoomScale(scrollView_->minimumZoomScale(), animated);
}

// Names the image view as what a pinch scales; scrollViewDidZoom then corrects its position.
std::shared_ptr<UIView> QNImageShareVC::viewForZoomingInScrollView(UIScrollView&) { return imageView_; }

void QNImageShareVC::scrollViewDidZoom(UIScrollView& scrollView) {
    const UIEdgeInsets insets = scrollView.contentInset();
    const CGRect frame = imageView_->frame();
    // Half the free space on each side. In a width of 300 without insets, a 200 wide picture gets
    // x 50, while a 600 wide one gives -150, which is raised to 0 below so that its left edge
    // stays within reach of scrolling.
    const double x = (scrollView.bounds().size.width - insets.left - insets.right - frame.size.width) / 2;
    const double y = (scrollView.bounds().size.height - insets.top - insets.bottom - frame.size.height) / 2;
    imageView_->setFrame(CGRectMake(std::max(0.0, x), std::max(0.0, y), frame.size.width, frame.size.height));
}

void QNImageShareVC::saveToPhotosAlbum() {
    // The blocks take the image rather than the screen, so the library can still read it after the
    // user leaves.
    auto image = image_;
    saveOnce([image](std::function<void(bool)> done) {
        PHPhotoLibrary::sharedPhotoLibrary().performChanges(
            [image] { PHAssetChangeRequest::creationRequestForAssetFromImage(image); },
            [done](bool success, NSErrorPtr) {
                // HUD calls and done are moved from the library's queue to the main queue.
                dispatch_async(dispatch_get_main_queue(), [done, success] {
                    if (success) {
                        ProgressHUD::setMaximumDismissTimeInterval(1);
                        ProgressHUD::showSuccessWithStatus(localized("Saved into Photo"));
                    } else {
                        // The library's error is not passed on; the user sees one fixed message
                        // whatever the cause.
                        ProgressHUD::showErrorWithStatus(localized("Fail to Save into Photo"));
                    }
                    done(success);
                });
            });
    });
}

void QNImageShareVC::share() {
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{UIActivityItem::withImage(image_)});
    sheet->excludedActivityTypes = {UIActivityTypeAirDrop};
    presentViewController(sheet, true);
}

void QNImageShareVC::continueActon() {
    remindReview();
    // Unlike the GIF screen's version, this hands nothing to the tool, which is returned to as it
    // was left. Subclasses of the named class match too.
    popToEach([](const UIViewControllerPtr& screen) { return isKindOfToolScreen(*screen, "QNCaptureVC"); });
}

void QNImageShareVC::goWorkspace() {
    remindReview();
    popToEach([](const UIViewControllerPtr& screen) { return std::dynamic_pointer_cast<QNActionTypeVC>(screen) != nullptr; });
}

void QNImageShareVC::goHome() {
    remindReview();
    popToEach([](const UIViewControllerPtr& screen) { return std::dynamic_pointer_cast<QNHomeVC>(screen) != nullptr; });
}

// Steps back one screen without animation or the rating reminder, and does nothing outside a
// navigation controller.
void QNImageShareVC::back() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(false);
}
