/*
 * Builds one collage tile and keeps three frames in step: the tile's in canvas coordinates, the
 * picture's in the tile's, and the mask's in the picture's. Scale steps enter through scaleView or
 * scaleImage, are tested against the smallest side and end in setPictureFrame, which sets picture
 * and mask together. Taps decide nothing here; they call the blocks the owner has set.
 */
#include "tools/overlay/collage/QNAssetGadgetView.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "tools/overlay/collage/QNVideoPreviewView.h"

#include <cmath>

namespace {
constexpr double kSmallestSide = 1;

bool usable(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width >= kSmallestSide && height >= kSmallestSide;
}

// Keeps the midpoint and grows both sides from it: (10, 10, 100, 50) by 2 has its middle at (60,
// 35) and becomes (-40, -15, 200, 100).
CGRect scaledAboutCentre(CGRect frame, double factor) {
    const double width = frame.size.width * factor, height = frame.size.height * factor;
    return CGRectMake(CGRectGetMidX(frame) - width / 2, CGRectGetMidY(frame) - height / 2, width, height);
}
}  // namespace

QNAssetGadgetView::QNAssetGadgetView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    setBackgroundColor(UIColor::blackColor());
    layer()->setBorderColor(UIColor::redColor()->CGColor());
    layer()->setBorderWidth(2);
    setUserInteractionEnabled(true);
    videoPreviewView_ = std::make_shared<QNVideoPreviewView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    videoPreviewView_->setContentMode(UIViewContentModeScaleToFill);
    addSubview(videoPreviewView_);
    maskPreviewView_ = std::make_shared<UIView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    maskPreviewView_->setBackgroundColor(UIColor::colorWithWhite(0.5, 0.5));
    maskPreviewView_->setHidden(true);
    // As a child of the picture the mask moves with it, so a pan that shifts the picture's centre
    // needs no step for the mask.
    videoPreviewView_->addSubview(maskPreviewView_);
    // The recognisers belong to the view, so they never outlive `this`.
    auto doubleTap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) {
        if (didDoubleTapBlock) didDoubleTapBlock(*this);
    });
    doubleTap->numberOfTapsRequired = 2;
    auto singleTap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) {
        if (didSingleTapBlock) didSingleTapBlock(*this);
    });
    singleTap->requireGestureRecognizerToFail(doubleTap);
    addGestureRecognizer(doubleTap);
    addGestureRecognizer(singleTap);
}

void QNAssetGadgetView::showMaskView(bool shown) { maskPreviewView_->setHidden(!shown); }

void QNAssetGadgetView::becomeActive(bool active) {
    if (active) setHidden(false);
    layer()->setBorderWidth(active ? 2 : 0);
    if (!active) showMaskView(false);
}

void QNAssetGadgetView::scaleView(double factor) {
    const CGRect next = scaledAboutCentre(frame(), factor);
    const CGRect picture = videoPreviewView_->frame();
    // Both results are tested before either frame changes; if the tile were set first and
    // scaleImage then refused, the two would no longer match in scale.
    if (!usable(next.size.width, next.size.height) ||
        !usable(picture.size.width * factor, picture.size.height * factor))
        return;
    setFrame(next);
    scaleImage(factor);
}

void QNAssetGadgetView::scaleImage(double factor) {
    const CGRect next = scaledAboutCentre(videoPreviewView_->frame(), factor);
    if (!usable(next.size.width, next.size.height)) return;
    setPictureFrame(next);
}

void QNAssetGadgetView::setPictureFrame(CGRect frame) {
    videoPreviewView_->setFrame(frame);
    // The mask's frame is in the picture's coordinates, so its origin stays zero wherever the
    // picture lies in the tile.
    maskPreviewView_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
}
