/*
 * Makes the orange size label and the text for it; the caller adds the label to its view and sets
 * the text.
 */
#include "tools/timeline/QNResolutionLabel.h"

#include "platform/ui/UILabel.h"

#include <cstdio>

namespace QNResolutionLabel {

std::shared_ptr<UILabel> make(double viewWidth, double bottom) {
    constexpr double kWidth = 120, kHeight = 25;
    auto label = std::make_shared<UILabel>(CGRectMake((viewWidth - kWidth) / 2, bottom - kHeight, kWidth, kHeight));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setTextColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::systemFontOfSize(kHeight * 0.6));
    return label;
}

std::string text(CGSize size) {
    char buffer[64];
    // Zero precision rounds to whole numbers, so 719.6 by 1280 reads "720x1280".
    std::snprintf(buffer, sizeof buffer, "%0.fx%0.f", size.width, size.height);
    return buffer;
}

}  // namespace QNResolutionLabel
