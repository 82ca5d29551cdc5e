/*
 * Builds the caption of a preview cell and recolours caption and border when the cell's selection
 * changes.
 */
#include "tools/common/QNPreviewCellLook.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"

std::shared_ptr<UILabel> makePreviewCaptionLabel(CGSize cellSize) {
    const double w = cellSize.width, h = cellSize.height;
    // A cell 100 by 100 gets a caption 20 high starting at y 80, with a font of size 12.
    auto caption = std::make_shared<UILabel>(CGRectMake(0, h - 0.2 * h, w, 0.2 * h));
    caption->setBackgroundColor(UIColor::clearColor());
    caption->setTextAlignment(NSTextAlignmentCenter);
    caption->setFont(UIFont::systemFontOfSize(0.6 * 0.2 * h));
    caption->setTextColor(UIColor::whiteColor());
    return caption;
}

void showPreviewSelection(UIView& preview, UILabel& caption, bool selected) {
    const UIColorPtr orange = UIColor::colorWithRed(1, 0.5, 0, 1);
    // Only the colour changes here; a layer's border is 0 wide by default, so the cell has to give
    // it a width for the frame to show.
    preview.layer()->setBorderColor((selected ? orange : UIColor::clearColor())->CGColor());
    caption.setTextColor(selected ? orange : UIColor::whiteColor());
}
