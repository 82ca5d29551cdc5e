#pragma once
// A row of the font manager: "Abc" in the font on the left, its name on the
// right, and the record it shows. Main thread.
#include "platform/ui/UITableViewCell.h"

#include <string>

class QNFontTableViewCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    std::string fontName;
    std::string fontFilePath;
};
