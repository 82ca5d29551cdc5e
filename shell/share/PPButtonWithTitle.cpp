/*
 * Lays out an icon button over a caption once, in the constructor, from the frame's size; nothing
 * here lays them out again if the frame changes.
 */
#include "shell/share/PPButtonWithTitle.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"

PPButtonWithTitle::PPButtonWithTitle(CGRect frame) : UIView(frame) {
    const float width = static_cast<float>(frame.size.width);
    const float height = static_cast<float>(frame.size.height);
    // For an 80 by 60 frame the margin is 6 and the icon 36 square at x 22; the caption starts at
    // 42, is 12 high and uses a 9.6 point font.
    const float margin = height * 0.1f;
    const float side = height * 0.6f;

    imageBtn_ = std::make_shared<UIButton>(CGRectMake((width - side) / 2, margin, side, side));
    imageBtn_->layer()->setCornerRadius(6);
    imageBtn_->setBackgroundColor(UIColor::clearColor());
    imageBtn_->setContentMode(UIViewContentModeScaleAspectFill);
    imageBtn_->setClipsToBounds(true);
    imageBtn_->setShowsTouchWhenHighlighted(true);
    addSubview(imageBtn_);

    const double labelHeight = height - side - 2 * margin;
    titleLbl_ = std::make_shared<UILabel>(CGRectMake(0, margin + side, width, labelHeight));
    titleLbl_->setBackgroundColor(UIColor::clearColor());
    titleLbl_->setTextAlignment(NSTextAlignmentCenter);
    titleLbl_->setFont(UIFont::systemFontOfSize(0.8 * labelHeight));
    // Long captions, such as translated ones, shrink instead of being cut off.
    titleLbl_->setAdjustsFontSizeToFitWidth(true);
    titleLbl_->setTextColor(UIColor::whiteColor());
    addSubview(titleLbl_);
}
