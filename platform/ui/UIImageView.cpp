#include "platform/ui/UIImageView.h"

#include "platform/animation/CAAnimation.h"
#include "platform/animation/CAMediaTiming.h"
#include "platform/graphics/CGImage.h"

namespace {
const char* kAnimationKey = "UIImageViewAnimation";
}

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    UIImageView::setContentMode(UIViewContentModeScaleToFill);
}

UIImageView::UIImageView(UIImagePtr image) : UIImageView(CGRectZero) {
    if (image) setFrame({{0, 0}, image->size()});
    setImage(std::move(image));
}

void UIImageView::setImage(UIImagePtr image) {
    image_ = std::move(image);
    showImage();
}

void UIImageView::setHighlightedImage(UIImagePtr image) {
    highlightedImage_ = std::move(image);
    showImage();
}

void UIImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    showImage();
}

void UIImageView::setContentMode(UIViewContentMode mode) {
    UIView::setContentMode(mode);
    switch (mode) {
        case UIViewContentModeScaleAspectFit: layer()->setContentsGravity(kCAGravityResizeAspect); break;
        case UIViewContentModeScaleAspectFill: layer()->setContentsGravity(kCAGravityResizeAspectFill); break;
        case UIViewContentModeCenter: layer()->setContentsGravity(kCAGravityCenter); break;
        default: layer()->setContentsGravity(kCAGravityResize); break;
    }
}

void UIImageView::showImage() {
    const UIImagePtr& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    layer()->removeAnimationForKey(kAnimationKey);
    if (!shown) {
        layer()->setContents(nullptr);
        return;
    }
    layer()->setContentsScale(shown->scale());
    layer()->setContents(shown->uprightCGImage());
    if (!shown->images().empty()) animate(shown->images(), shown->duration());
}

void UIImageView::animate(const std::vector<UIImagePtr>& frames, double durationSeconds) {
    std::vector<CAValue> values;
    for (const auto& frame : frames)
        if (frame) values.emplace_back(frame->uprightCGImage());
    if (values.empty()) return;
    auto animation = CAKeyframeAnimation::animationWithKeyPath("contents");
    animation->setValues(std::move(values));
    animation->setCalculationMode(kCAAnimationDiscrete);
    animation->setDuration(durationSeconds > 0 ? durationSeconds : frames.size() / 30.0);
    animation->setRepeatCount(1e7f);
    animation->setBeginTime(layer()->localTimeFromRoot(CACurrentMediaTime()));
    layer()->addAnimation(animation, kAnimationKey);
}

void UIImageView::startAnimating() {
    if (!animationImages_.empty()) animate(animationImages_, animationDuration_);
}

void UIImageView::stopAnimating() { layer()->removeAnimationForKey(kAnimationKey); }

bool UIImageView::isAnimating() const { return layer()->animationForKey(kAnimationKey) != nullptr; }

CGSize UIImageView::sizeThatFits(CGSize size) const { return image_ ? image_->size() : size; }
