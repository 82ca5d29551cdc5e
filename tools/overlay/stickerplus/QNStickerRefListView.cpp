/*
 * Fills the pop-up with a table over a copy of the fixed site list and hands a tapped row's
 * address to the system. The row count, the cells and the tap all index that one copy, so drawView
 * takes it, and sets the row height, before the table exists. The view is the table's data source
 * and delegate at once and gets the pointers from shared_from_this, so a shared_ptr must own it
 * before drawView runs.
 */
#include "tools/overlay/stickerplus/QNStickerRefListView.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/app/QNAppCommon.h"
#include "widgets/cells/PPTableViewCellCategory.h"

#include <nlohmann/json.hpp>

#include <cstdio>

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// order here is the order of the rows.
const std::vector<QNGifWebsite>& QNStickerRefListView::websites() {
    static const std::vector<QNGifWebsite> sites = {
        {"GIPHY", "https://giphy.com"},
        {"Tenor", "https://tenor.com"},
        {"Imgur", "https://imgur.com"},
        {"GIFER", "https://gifer.com"},
        {"Tumblr", "https://www.tumblr.com"},
        {"Reddit GIFs", "https://reddit.com/r/gifs"},
    };
    return sites;
}

void QNStickerRefListView::drawView() {
    allRefWebsites_ = websites();
    rowHeight_ = 60;
    PPPopView::drawView(QNAppCommon::getLocalizedString("GIF Websites"), 50, nullptr);
    bodyView()->setBounces(false);
    // On a second call the earlier table has to go first, or it would stay in the body beneath the
    // new one.
    if (contentTabView_) contentTabView_->removeFromSuperview();
    contentTabView_ = std::make_shared<UITableView>(bodyView()->bounds());
    contentTabView_->setBackgroundColor(UIColor::clearColor());
    contentTabView_->setSeparatorColor(UIColor::colorWithHexString("686868"));
    contentTabView_->setBounces(false);
    contentTabView_->setRowHeight(rowHeight_);
    // As in UIKit, an empty footer ends the table after its last row, so no separators are drawn
    // over the blank space below.
    contentTabView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
    auto self = std::dynamic_pointer_cast<QNStickerRefListView>(shared_from_this());
    contentTabView_->dataSource = std::static_pointer_cast<UITableViewDataSource>(self);
    contentTabView_->delegate =
        std::static_pointer_cast<UIScrollViewDelegate>(std::static_pointer_cast<UITableViewDelegate>(self));
    bodyView()->addSubview(contentTabView_);
    contentTabView_->reloadData();
    layer()->setShadowColor(CGColor{1 / 3.0, 1 / 3.0, 1 / 3.0, 1});
    layer()->setShadowOffset(CGSizeMake(2, 2));
    layer()->setShadowRadius(2);
    layer()->setShadowOpacity(1);
}

long QNStickerRefListView::tableViewNumberOfRowsInSection(UITableView&, long) {
    return static_cast<long>(allRefWebsites_.size());
}

std::shared_ptr<UITableViewCell> QNStickerRefListView::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                     NSIndexPath indexPath) {
    char identifier[48];
    // Section and row make the identifier, as in "Cell03" for the fourth row, so a reused cell
    // returns to the row it was made for. Two longs of at most 20 characters, "Cell" and the end
    // mark need 45 bytes of the 48.
    std::snprintf(identifier, sizeof identifier, "Cell%ld%ld", indexPath.section, indexPath.row);
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, identifier);
    PPTableViewCellCategory::setIndicatorColor(*cell, UIColor::colorWithHexString("ffffff"));
    cell->setBackgroundColor(UIColor::clearColor());
    const long row = indexPath.row;
    // A row outside the list still gets a cell, since the table needs one, but no text is set on
    // it.
    if (row < 0 || static_cast<size_t>(row) >= allRefWebsites_.size()) return cell;
    // With rows of 60 this gives 18 points, for the name and the address alike.
    const auto font = UIFont::systemFontOfSize(0.3 * rowHeight_);
    cell->textLabel()->setText(allRefWebsites_[row].title);
    cell->textLabel()->setTextColor(UIColor::colorWithWhite(1, 0.6));
    cell->textLabel()->setTextAlignment(NSTextAlignmentLeft);
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->textLabel()->setFont(font);
    cell->detailTextLabel()->setText(allRefWebsites_[row].url);
    cell->detailTextLabel()->setTextColor(UIColor::colorWithHexString("0072E3"));
    cell->detailTextLabel()->setTextAlignment(NSTextAlignmentLeft);
    cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->detailTextLabel()->setFont(font);
    return cell;
}

void QNStickerRefListView::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) {
    const long row = indexPath.row;
    if (row < 0 || static_cast<size_t>(row) >= allRefWebsites_.size()) return;
    // The callback captures nothing, so it can run after the pop-up has been closed.
    UIApplication::sharedApplication().openURL(allRefWebsites_[row].url, nlohmann::json::object(), [](bool opened) {
        if (opened) return;
        ProgressHUD::setMaximumDismissTimeInterval(1.5);
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("Can not open the website."));
    });
}
