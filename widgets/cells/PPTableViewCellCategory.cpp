#include "widgets/cells/PPTableViewCellCategory.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITableViewCell.h"

void PPTableViewCellCategory::setIndicatorColor(UITableViewCell& cell, const std::shared_ptr<const UIColor>& color) {
    auto image = UIImage::imageNamed("accessoryGray");
    if (!image || image->size().width <= 0) return;
    auto indicator = std::make_shared<UIImageView>(image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
    indicator->setTintColor(color);
    const double width = cell.bounds().size.height * 0.25;
    indicator->setFrame(CGRectMake(0, 0, width, width * image->size().height / image->size().width));
    cell.setAccessoryView(indicator);
}
