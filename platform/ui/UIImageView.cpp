/*
 * Puts an image's pixels into the view's layer as its contents and plays animated frames as a
 * discrete keyframe animation over them. Changes of image, highlighted image or highlighted flag
 * go through showImage, which ends a running animation, sets scale and contents, and starts the
 * image's own frames if it has some. Stills and frames alike pass through shownPixels, so
 * templates are tinted in one place. Animated images and startAnimating share one animation key,
 * so showing an image also ends what startAnimating began.
 */
#include "platform/ui/UIImageView.h"

#include "platform/animation/CAAnimation.h"
#include "platform/animation/CAMediaTiming.h"
#include "platform/graphics/CGImage.h"

#include <algorithm>

#include <cmath>
#include <vector>

namespace {
const char* kAnimationKey = "UIImageViewAnimation";

// The template's alpha filled with one colour (premultiplied BGRA).
CGImageRef tinted(const CGImageRef& image, CGColor tint) {
    if (!image) return image;
    const size_t count = image->width() * image->height();
    std::vector<uint8_t> pixels(count * 4);
    const uint8_t* source = image->data();
    // Clamping to 0..1 keeps each rounded product within 0..255, so the casts to a byte below
    // cannot wrap.
    auto channel = [](double value) { return std::clamp(value, 0.0, 1.0); };
    const double alpha = channel(tint.alpha);
    // Colours are multiplied by the tint's alpha here because the output is premultiplied. A red
    // tint of alpha 0.5 over a source alpha of 128 gives red 64 and alpha 64.
    const double b = channel(tint.blue) * alpha, g = channel(tint.green) * alpha, r = channel(tint.red) * alpha;
    for (size_t i = 0; i < count; ++i) {
        const double coverage = source[i * 4 + 3];
        pixels[i * 4 + 0] = static_cast<uint8_t>(std::lround(b * coverage));
        pixels[i * 4 + 1] = static_cast<uint8_t>(std::lround(g * coverage));
        pixels[i * 4 + 2] = static_cast<uint8_t>(std::lround(r * coverage));
        pixels[i * 4 + 3] = static_cast<uint8_t>(std::lround(alpha * coverage));
    }
    return CGImage::createWithBGRAPixels(image->width(), image->height(), std::move(pixels));
}
}  // namespace

CGImageRef UIImageView::shownPixels(const UIImage& image) const {
    CGImageRef pixels = image.uprightCGImage();
    if (image.renderingMode() != UIImageRenderingModeAlwaysTemplate) return pixels;
    return tinted(pixels, tintColor()->CGColor());
}

void UIImageView::tintColorDidChange() {
    const UIImagePtr& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    // A template's pixels have the tint baked in, so a new tint means making them again; other
    // images do not depend on it.
    if (shown && shown->renderingMode() == UIImageRenderingModeAlwaysTemplate) showImage();
}

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    UIImageView::setContentMode(UIViewContentModeScaleToFill);
}

UIImageView::UIImageView(UIImagePtr image) : UIImageView(CGRectZero) {
    // The size must be read before the next line moves the image away. A null image leaves the
    // frame at zero.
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
    // Removed before the null check, so that clearing the image also ends its frames.
    layer()->removeAnimationForKey(kAnimationKey);
    if (!shown) {
        layer()->setContents(nullptr);
        return;
    }
    layer()->setContentsScale(shown->scale());
    layer()->setContents(shownPixels(*shown));
    if (!shown->images().empty()) animate(shown->images(), shown->duration());
}

void UIImageView::animate(const std::vector<UIImagePtr>& frames, double durationSeconds) {
    std::vector<CAValue> values;
    for (const auto& frame : frames)
        if (frame) values.emplace_back(shownPixels(*frame));
    if (values.empty()) return;
    auto animation = CAKeyframeAnimation::animationWithKeyPath("contents");
    animation->setValues(std::move(values));
    animation->setCalculationMode(kCAAnimationDiscrete);
    // Without a positive duration the frames run at 30 a second: 15 frames last 0.5 s.
    animation->setDuration(durationSeconds > 0 ? durationSeconds : frames.size() / 30.0);
    animation->setRepeatCount(1e7f);
    // The start is given in the layer's own time, converted from the current media time, so that
    // the first frame begins now.
    animation->setBeginTime(layer()->localTimeFromRoot(CACurrentMediaTime()));
    layer()->addAnimation(animation, kAnimationKey);
}

void UIImageView::startAnimating() {
    if (!animationImages_.empty()) animate(animationImages_, animationDuration_);
}

void UIImageView::stopAnimating() { layer()->removeAnimationForKey(kAnimationKey); }

bool UIImageView::isAnimating() const { return layer()->animationForKey(kAnimationKey) != nullptr; }

// Without an image the offered size is returned unchanged.
CGSize UIImageView::sizeThatFits(CGSize size) const { return image_ ? image_->size() : size; }
