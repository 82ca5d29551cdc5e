/*
 * Builds the clip strip's views and places its tiles, keeping no state of its own. makeStrip
 * returns a strip that the caller still has to add to its view, whereas addButtonInTile adds the
 * button itself. layout computes all positions afresh from the tile list, so callers run it again
 * after each change.
 */
#include "tools/timeline/splice/QNClipStrip.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/screens/QNBaseVC.h"

namespace QNClipStrip {

std::shared_ptr<UIScrollView> makeStrip(UIView& view, double height, const std::shared_ptr<const UIColor>& background) {
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    auto strip = std::make_shared<UIScrollView>(
        CGRectMake(0, screenHeight - QNBaseVC::bottomSafeAreaInset() - height, view.bounds().size.width, height));
    if (background) strip->setBackgroundColor(background);
    return strip;
}

std::shared_ptr<UIButton> addButtonInTile(UIView& addTile, double buttonSide, std::function<void()> action) {
    const double side = addTile.bounds().size.width;
    auto button = std::make_shared<UIButton>(
        CGRectMake((side - buttonSide) / 2, (side - buttonSide) / 2, buttonSide, buttonSide));
    button->setImage(UIImage::imageNamed("btn_add"), UIControlStateNormal);
    button->setAccessibilityLabel("btn_add");
    button->setShowsTouchWhenHighlighted(true);
    button->addTarget([action = std::move(action)](UIControl&, UIControlEvents) { action(); }, UIControlEventTouchUpInside);
    addTile.addSubview(button);
    return button;
}

void layout(UIScrollView& strip, const std::vector<UIView*>& tiles, UIView& addTile, double margin, double side,
            double joint, double maxCount) {
    // With margin 0, side 80 and joint 0.8 the centres are 40, 120.8, 201.6 and so on.
    auto centreX = [&](size_t i) { return margin + side * 0.5 + double(i) * (side + joint); };
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i]->setCenterX(centreX(i));
    addTile.setCenterX(centreX(tiles.size()));
    const bool full = double(tiles.size()) >= maxCount;
    addTile.setHidden(full);
    const double stripWidth = strip.bounds().size.width;
    if (addTile.right() > stripWidth) {
        // The hidden add tile still has a position, and its left edge then ends the content. Six
        // tiles of side 80 with joint 0.8 give a width of 484.8, so a strip 375 wide scrolls to
        // 109.8.
        const double contentWidth = full ? addTile.right() - addTile.width() : addTile.right();
        strip.setContentSize(CGSizeMake(contentWidth, strip.bounds().size.height));
        strip.setContentOffset(CGPointMake(contentWidth - stripWidth, strip.contentOffset().y));
    } else {
        strip.setContentSize(strip.bounds().size);
    }
}

}  // namespace QNClipStrip
