/*
 * Fills a bar with whichever of a title and two square buttons it is given, placing them from the
 * bounds at the time of the call. The frame has to be set before that, since nothing here lays the
 * parts out again after a resize.
 */
#include "widgets/panels/PPTopToolbar.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

void PPTopToolbar::initTopToolbar(const std::optional<std::string>& title, std::shared_ptr<UIButton> leftBtn,
                                  std::shared_ptr<UIButton> rightBtn) {
    if (!title && !leftBtn && !rightBtn) return;
    setBackgroundColor(UIColor::colorWithHexString("121212")->colorWithAlphaComponent(0.8));
    const double w = bounds().size.width, h = bounds().size.height;
    if (title) {
        titleLbl_ = std::make_shared<UILabel>(bounds());
        titleLbl_->setText(*title);
        titleLbl_->setTextColor(UIColor::colorWithWhite(1, 0.6));
        titleLbl_->setTextAlignment(NSTextAlignmentCenter);
        titleLbl_->setFont(UIFont::systemFontOfSize(h * 0.3));
        titleLbl_->setAdjustsFontSizeToFitWidth(true);
        titleLbl_->setNumberOfLines(0);
        addSubview(titleLbl_);
    }
    // Each button takes 80% of the bar's height and the rest is split evenly above and below: a
    // height of 50 gives a side of 40 and an inset of 5.
    const double side = static_cast<float>(h * 0.8);
    const double inset = (h - side) / 2;
    if (leftBtn) {
        leftBtn->setFrame(CGRectMake(inset, inset, side, side));
        addSubview(leftBtn);
        leftBtn_ = std::move(leftBtn);
    }
    if (rightBtn) {
        rightBtn->setFrame(CGRectMake(w - side - inset, inset, side, side));
        addSubview(rightBtn);
        rightBtn_ = std::move(rightBtn);
    }
}
