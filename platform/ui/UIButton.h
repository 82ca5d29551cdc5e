#pragma once
// A button: a control with a title and an image for each state (highlighted,
// selected and disabled fall back to normal), drawn by an image view and a
// label laid out in the middle (image left of the title when both show). An
// image larger than the button is scaled down to fit. With
// showsTouchWhenHighlighted a soft white glow lights up under the finger.
// A disabled button without an image of its own for that state shows its
// image faded (adjustsImageWhenDisabled, on unless turned off), so it reads
// as not tappable.
#include "platform/graphics/UIEdgeInsets.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <map>
#include <string>

enum UIButtonType { UIButtonTypeCustom = 0, UIButtonTypeSystem = 1 };
enum UIControlContentHorizontalAlignment {
    UIControlContentHorizontalAlignmentCenter = 0,
    UIControlContentHorizontalAlignmentLeft = 1,
    UIControlContentHorizontalAlignmentRight = 2,
};

class UIButton : public UIControl {
public:
    explicit UIButton(CGRect frame = CGRectZero);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

    void setTitle(const std::string& title, UIControlState state);
    std::string titleForState(UIControlState state) const;
    // A styled title for the normal state, shown in place of the plain one.
    void setAttributedTitle(NSAttributedStringPtr title, UIControlState state);
    const NSAttributedStringPtr& attributedTitle() const { return attributedTitle_; }
    void setTitleColor(UIColorPtr color, UIControlState state);
    UIColorPtr titleColorForState(UIControlState state) const;
    void setImage(UIImagePtr image, UIControlState state);
    UIImagePtr imageForState(UIControlState state) const;
    void setBackgroundImage(UIImagePtr image, UIControlState state);
    std::string currentTitle() const { return titleForState(state()); }
    UIImagePtr currentImage() const { return imageForState(state()); }

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool adjusts);
    bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) {
        horizontalAlignment_ = a;
        setNeedsLayout();
    }

    // Space kept clear inside the button's edges, and around the title.
    UIEdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
    void setContentEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets insets);

    void layoutSubviews() override;
    // The image and title side by side with the insets around them.
    CGSize sizeThatFits(CGSize size) const override;
    std::string visibleText() const override { return currentTitle(); }

protected:
    void stateChanged() override;

private:
    template <typename T>
    T lookUp(const std::map<UIControlState, T>& table, UIControlState state) const;
    void refresh();
    std::map<UIControlState, std::string> titles_;
    NSAttributedStringPtr attributedTitle_;
    std::map<UIControlState, UIColorPtr> titleColors_;
    std::map<UIControlState, UIImagePtr> images_;
    std::map<UIControlState, UIImagePtr> backgroundImages_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIImageView> backgroundView_;
    std::shared_ptr<UIView> glow_;
    bool showsTouchWhenHighlighted_ = false;
    bool adjustsImageWhenDisabled_ = true;
    UIEdgeInsets contentEdgeInsets_ = UIEdgeInsetsZero;
    UIEdgeInsets titleEdgeInsets_ = UIEdgeInsetsZero;
    UIControlContentHorizontalAlignment horizontalAlignment_ = UIControlContentHorizontalAlignmentCenter;
};
