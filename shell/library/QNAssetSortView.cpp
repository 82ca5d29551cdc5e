/*
 * Builds a bar with a sort key label and a direction button, plus a key list that slides up from
 * the bar. The list is a child of the bar's superview, so it can extend beyond the bar but has to
 * be positioned and hidden on its own. Choices go out through the blocks, and the direction icon
 * and row highlight are read back from the stored settings, while the label follows
 * currPHAssetSortKey.
 */
#include "shell/library/QNAssetSortView.h"

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"

#include <cmath>

namespace {
constexpr double kRowHeight = 44;
UIColorPtr orange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }
}  // namespace

std::string QNAssetSortView::getSortTitleByKey(long key) {
    static const char* kTitles[] = {"CreationDate", "ModificationDate", "Duration", "Width", "Height"};
    if (key < 0 || key > 4) return {};
    return QNAppCommon::getLocalizedString(kTitles[key]);
}

void QNAssetSortView::updateView() {
    currPHAssetSortKey = QNAppCommon::getPHAssetSortKey();
    itemNum = 5;
    sortTitleListHeight = itemNum * kRowHeight;
    const double width = bounds().size.width, height = bounds().size.height;

    // On a 400 x 50 bar the button is 40 square at x 280, y 5, which centres it in the right half.
    const double side = 0.8 * height;
    ascendingBtn_ = std::make_shared<UIButton>(CGRectMake(3 * width / 4 - side / 2, 0.1 * height, side, side));
    ascendingBtn_->setAccessibilityIdentifier("sortDirection");
    ascendingBtn_->setShowsTouchWhenHighlighted(true);
    std::weak_ptr<UIView> weak = weak_from_this();
    ascendingBtn_->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = std::static_pointer_cast<QNAssetSortView>(weak.lock())) self->changeAscending();
        },
        UIControlEventTouchUpInside);
    addSubview(ascendingBtn_);
    updateAscendingBtn();

    sortKeyLbl_ = std::make_shared<UILabel>(CGRectMake(0, 0.2 * height, width / 2, 0.8 * height));
    sortKeyLbl_->setText(getSortTitleByKey(currPHAssetSortKey));
    sortKeyLbl_->setTextColor(UIColor::whiteColor());
    sortKeyLbl_->setTextAlignment(NSTextAlignmentCenter);
    sortKeyLbl_->setAdjustsFontSizeToFitWidth(true);
    sortKeyLbl_->setUserInteractionEnabled(true);
    sortKeyLbl_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<QNAssetSortView>(weak.lock())) self->openSortKeyList();
    }));
    addSubview(sortKeyLbl_);

    dirImageView_ = std::make_shared<UIImageView>(CGRectMake(sortKeyLbl_->center().x - 20, 0, 40, 30));
    dirImageView_->setImage(PPImageUtils::rotateImageByDegrees(UIImage::imageNamed("backIcon"), 90));
    addSubview(dirImageView_);

    // The list starts closed, with zero height at the bar's top edge. Clipping is what keeps its
    // rows out of sight until the frame grows.
    sortTitleList_ = std::make_shared<UIView>(CGRectMake(sortKeyLbl_->left(), top(), sortKeyLbl_->width(), 0));
    sortTitleList_->setBackgroundColor(backgroundColor());
    sortTitleList_->setAlpha(0.9);
    sortTitleList_->setClipsToBounds(true);
    // Without a superview the list is built but attached to nothing, so opening it would show
    // nothing.
    if (auto parent = superview()) parent->addSubview(sortTitleList_);
    initSortTitleList();
}

void QNAssetSortView::initSortTitleList() {
    // Rows get 220 / 5 = 44 each, so key 3 starts at 132. The tag carries the key to the highlight
    // and to selectSortKey, so tags must stay equal to the keys getSortTitleByKey knows.
    const double rowHeight = sortTitleListHeight / itemNum;
    std::weak_ptr<UIView> weak = weak_from_this();
    for (int key = 0; key < itemNum; ++key) {
        auto row = std::make_shared<UILabel>(CGRectMake(0, key * rowHeight, sortTitleList_->width(), rowHeight));
        row->setTag(key);
        row->setText(getSortTitleByKey(key));
        row->setTextColor(UIColor::whiteColor());
        row->setTextAlignment(NSTextAlignmentCenter);
        row->setAdjustsFontSizeToFitWidth(true);
        row->setUserInteractionEnabled(true);
        row->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer& tap) {
            auto self = std::static_pointer_cast<QNAssetSortView>(weak.lock());
            if (auto* label = dynamic_cast<UILabel*>(tap.view()); self && label) self->selectSortKey(*label);
        }));
        sortTitleList_->addSubview(row);
    }
}

void QNAssetSortView::updateAscendingBtn() {
    ascendingBtn_->setImage(UIImage::imageNamed(QNAppCommon::getPHAssetSortAscending() ? "btn_sort_ascend"
                                                                                       : "btn_sort_descend"),
                            UIControlStateNormal);
    ascendingBtn_->setAccessibilityLabel(QNAppCommon::getPHAssetSortAscending() ? "ascending" : "descending");
}

// The button flips nothing itself: the block has to store the new direction before it returns,
// because the icon is then chosen from the stored setting.
void QNAssetSortView::changeAscending() {
    if (didChangedAscendingBlock) didChangedAscendingBlock();
    updateAscendingBtn();
}

void QNAssetSortView::openSortKeyList() {
    // Zero height means closed. Otherwise the list is either in view, and a tap closes it, or
    // hidden by hideWholeView with its height kept, and a tap brings it back.
    if (sortTitleList_->height() == 0) showSortKeyList(true);
    else showSortKeyList(sortTitleList_->isHidden());
}

// Opening raises the top edge by as much as the height grows, so the bottom edge stays on the bar:
// with the bar at 600 the frame goes from y 600, height 0 to y 380, height 220. The arrow turns
// once the animation is over. Its transform is absolute, so 2 * M_PI returns it to the unturned
// state however it stood.
void QNAssetSortView::showSortKeyList(bool show) {
    sortTitleList_->setHidden(false);
    setSelectedSortKeyItemByTag(QNAppCommon::getPHAssetSortKey());
    std::weak_ptr<UIView> weak = weak_from_this();
    const CGRect list = sortTitleList_->frame();
    if (show) {
        UIView::animateWithDuration(
            0.2,
            [&] { sortTitleList_->setFrame(CGRectMake(list.origin.x, top() - sortTitleListHeight, list.size.width,
                                                      sortTitleListHeight)); },
            [weak](bool) {
                if (auto self = std::static_pointer_cast<QNAssetSortView>(weak.lock()))
                    self->dirImageView_->setTransform(CGAffineTransformMakeRotation(M_PI));
            });
    } else {
        UIView::animateWithDuration(
            0.2, [&] { sortTitleList_->setFrame(CGRectMake(list.origin.x, top(), list.size.width, 0)); },
            [weak](bool) {
                if (auto self = std::static_pointer_cast<QNAssetSortView>(weak.lock()))
                    self->dirImageView_->setTransform(CGAffineTransformMakeRotation(2 * M_PI));
            });
    }
}

void QNAssetSortView::setSelectedSortKeyItemByTag(long key) {
    for (const auto& row : sortTitleList_->subviews())
        row->setBackgroundColor(row->tag() == key ? orange() : UIColor::clearColor());
}

void QNAssetSortView::selectSortKey(UILabel& row) {
    // Tapping the key already in force leaves the list open and reports nothing, which spares the
    // owner a needless fetch.
    if (row.tag() == currPHAssetSortKey) return;
    setSelectedSortKeyItemByTag(row.tag());
    currPHAssetSortKey = row.tag();
    showSortKeyList(false);
    if (didSelectedSortKeyBlock) didSelectedSortKeyBlock(currPHAssetSortKey);
    sortKeyLbl_->setText(getSortTitleByKey(currPHAssetSortKey));
}

void QNAssetSortView::hideWholeView(bool hide) {
    setHidden(hide);
    if (hide) {
        // The frame is left alone, so an open list keeps its height, which openSortKeyList relies
        // on. Showing the bar again does not bring the list back.
        sortTitleList_->setHidden(true);
        dirImageView_->setTransform(CGAffineTransformMakeRotation(2 * M_PI));
    }
}
