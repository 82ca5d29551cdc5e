/*
 * Builds a panel whose two slider rows edit the x and y of one shared position. Each row writes
 * its own coordinate and then reports the whole point, so the owner never has to combine the two.
 * The close button only hides the panel, which keeps its position and rows for the next time it is
 * shown.
 */
#include "tools/effects/QNPositionSlidersView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "widgets/cells/QNSliderCell.h"

QNPositionSlidersView::QNPositionSlidersView(CGRect frame) : UIView(frame) {
    const double width = frame.size.width;
    closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    closeButton_->setFrame(CGRectMake(width - rowHeight_, 0, rowHeight_, rowHeight_));
    closeButton_->setImage(UIImage::imageNamed("btn_p_close"), UIControlStateNormal);
    closeButton_->addTarget([this](UIControl&, UIControlEvents) { setHidden(true); }, UIControlEventTouchUpInside);
    addSubview(closeButton_);

    // The title takes the middle half of the width. At 320 wide it spans 80 to 240, clear of the
    // close button, which starts at 270.
    lblTitle_ = std::make_shared<UILabel>(CGRectMake(width / 4, 0, width / 2, rowHeight_));
    lblTitle_->setText(QNAppCommon::getLocalizedString("Position"));
    lblTitle_->setTextColor(UIColor::colorWithWhite(1, 0.6));
    lblTitle_->setTextAlignment(NSTextAlignmentCenter);
    lblTitle_->setFont(UIFont::systemFontOfSize(0.4 * rowHeight_));
    lblTitle_->setAdjustsFontSizeToFitWidth(true);
    addSubview(lblTitle_);

    bodyView_ = std::make_shared<UIView>(CGRectMake(0, rowHeight_, width, frame.size.height - rowHeight_));
    bodyView_->setBackgroundColor(UIColor::colorWithHexString("515151"));
    addSubview(bodyView_);
    cellX_ = makeRow("centerX", true);
    cellY_ = makeRow("centerY", false);
    // Rows are 49 high at a pitch of 50, leaving a one-point gap: the first spans 10 to 59 and the
    // second 60 to 109 in the body. With the title row, the frame must be at least 159 high to
    // hold both.
    cellX_->setFrame(CGRectMake(0, 10, width, rowHeight_ - 1));
    cellY_->setFrame(CGRectMake(0, 10 + rowHeight_, width, rowHeight_ - 1));
    bodyView_->addSubview(cellX_);
    bodyView_->addSubview(cellY_);
}

QNPositionSlidersView::~QNPositionSlidersView() = default;

// The title serves both as the cell's identifier and as the localisation key of its label.
std::shared_ptr<QNSliderCell> QNPositionSlidersView::makeRow(const std::string& title, bool isX) {
    auto cell = std::make_shared<QNSliderCell>(UITableViewCellStyleDefault, title);
    cell->setBackgroundColor(UIColor::colorWithHexString("212121"));
    cell->lblTitle()->setText(QNAppCommon::getLocalizedString(title));
    cell->setFrame(CGRectMake(0, 0, bounds().size.width, rowHeight_));
    // The start value must equal the initial position_ of 0.5, because position_ is not read back
    // from the sliders.
    cell->configFloatValSlider(bounds().size.width, 0.1f, 1.0f, 0.5f);
    cell->beginChangeBlock = [this](const std::string&, double) {
        // The panel's block is looked up on each event, so the owner may set or replace it after
        // construction.
        if (beginChangeBlock) beginChangeBlock(position_);
    };
    // Only this row's coordinate changes: moving x to 0.7 from the start reports (0.7, 0.5).
    cell->onChangingBlock = [this, isX](const std::string&, double value) {
        (isX ? position_.x : position_.y) = value;
        if (onChangingBlock) onChangingBlock(position_);
    };
    // Reports the last position stored by onChangingBlock; the value passed on release is ignored.
    cell->finishChangedBlock = [this](const std::string&, double) {
        if (finishChangedBlock) finishChangedBlock(position_);
    };
    return cell;
}
