/*
 * Fills a grid cell with one tool tile and gives the tile the cell's bounds again on each layout
 * pass, so it follows the cell's size.
 */
#include "shell/app/PPActionTypeCell.h"

#include "shell/app/PPActionItemView.h"

PPActionTypeCell::PPActionTypeCell(CGRect frame) : UICollectionViewCell(frame) {
    actionItemView_ = std::make_shared<PPActionItemView>(bounds());
    actionItemView_->setBackgroundColor(UIColor::colorWithHexString("212121"));
    actionItemView_->layer()->setCornerRadius(5);
    contentView()->addSubview(actionItemView_);
}

void PPActionTypeCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    actionItemView_->setFrame(bounds());
}
