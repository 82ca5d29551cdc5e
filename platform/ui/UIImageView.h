#pragma once
// A view showing an image through its layer's contents, placed by the content
// mode. An animated image, or animationImages after startAnimating, cycles
// its frames with a keyframe animation on "contents" (repeating for ever).
// An image whose rendering mode is UIImageRenderingModeAlwaysTemplate is
// drawn as a shape in the view's tint colour (its own colours ignored, its
// alpha kept), following the tint as it changes.
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

#include <vector>

class UIImageView : public UIView {
public:
    explicit UIImageView(CGRect frame = CGRectZero);
    explicit UIImageView(UIImagePtr image);

    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image);
    const UIImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(UIImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    void setContentMode(UIViewContentMode mode) override;

    const std::vector<UIImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<UIImagePtr> images) { animationImages_ = std::move(images); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

    CGSize sizeThatFits(CGSize size) const override;
    void tintColorDidChange() override;

private:
    void showImage();
    void animate(const std::vector<UIImagePtr>& frames, double durationSeconds);
    // The image's pixels as this view shows them: tinted when it is a template.
    CGImageRef shownPixels(const UIImage& image) const;
    UIImagePtr image_;
    UIImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<UIImagePtr> animationImages_;
    double animationDuration_ = 0;
};
