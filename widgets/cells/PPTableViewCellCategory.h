#pragma once
// The app's addition to table cells: a disclosure indicator in any colour.
#include <memory>

class UIColor;
class UITableViewCell;

class PPTableViewCellCategory {
public:
    // Replaces the accessory with the template image "accessoryGray" tinted with
    // `color`, a quarter of the cell's height wide, keeping the image's aspect
    // ratio. Without that image the accessory stays as it is.
    static void setIndicatorColor(UITableViewCell& cell, const std::shared_ptr<const UIColor>& color);
};
