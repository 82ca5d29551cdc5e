#pragma once
// A view showing an image through its layer's contents, placed by the content
// mode. An animated image, or animationImages after startAnimating, cycles
// its frames with a keyframe animation on "contents" (repeating for ever).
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

private:
    void showImage();
    void animate(const std::vector<UIImagePtr>& frames, double durationSeconds);
    UIImagePtr image_;
    UIImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<UIImagePtr> animationImages_;
    double animationDuration_ = 0;
};
