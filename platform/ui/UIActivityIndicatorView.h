#pragma once
// A spinner: twelve spokes fading round a centre, turning while animating.
// Its size comes from the style (37 points for the large white style, 20 for
// the others) and it sits in the middle of its bounds, so a larger frame
// keeps the spinner centred. With hidesWhenStopped (the default) it is hidden
// whenever it is not animating. Main thread.
#include "platform/ui/UIView.h"

#include <vector>

enum UIActivityIndicatorViewStyle {
    UIActivityIndicatorViewStyleWhiteLarge = 0,
    UIActivityIndicatorViewStyleWhite = 1,
    UIActivityIndicatorViewStyleGray = 2,
};

class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleWhite);
    explicit UIActivityIndicatorView(CGRect frame);

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    UIColorPtr color() const { return color_; }
    void setColor(UIColorPtr color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    void layoutSubviews() override;

private:
    void build();
    double spinnerSide() const { return style_ == UIActivityIndicatorViewStyleWhiteLarge ? 37 : 20; }

    UIActivityIndicatorViewStyle style_;
    UIColorPtr color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    std::shared_ptr<UIView> wheel_;
    std::vector<std::shared_ptr<UIView>> spokes_;
};
