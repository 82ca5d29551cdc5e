#include "widgets/cells/PPLabelCategory.h"

#include "platform/animation/CATextDrawing.h"
#include "platform/ui/UILabel.h"

void PPLabelCategory::resizeWithFont(UILabel& label, const std::shared_ptr<const UIFont>& font, double maxWidth) {
    const CGPoint centre = label.center();
    label.setNumberOfLines(0);
    const CGSize size = sizeWithFont(label.text(), font ? font : label.font(), maxWidth);
    label.setFrame(CGRectMake(0, 0, size.width, size.height));
    label.setCenter(centre);
}

CGSize PPLabelCategory::sizeWithFont(const std::string& text, const std::shared_ptr<const UIFont>& font,
                                     double maxWidth) {
    CATextStyle style = font->textStyle();
    style.numberOfLines = 0;
    // Callers pass the largest float for "no limit": the text layout takes no such width.
    return CATextMeasure(text, style, maxWidth >= 1e6 ? 0 : maxWidth);
}
