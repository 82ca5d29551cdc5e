#include "platform/ui/UILabel.h"

#include "platform/animation/CATextShadow.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

#include <cmath>

UILabel::UILabel(CGRect frame)
    : UIView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
}

void UILabel::setText(std::string text) {
    text_ = std::move(text);
    attributedText_.reset();
    setNeedsDisplay();
}
void UILabel::setAttributedText(NSAttributedStringPtr text) {
    text_ = text ? text->string() : std::string();
    attributedText_ = std::move(text);
    setNeedsDisplay();
}
void UILabel::setFont(UIFontPtr font) {
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}
void UILabel::setTextColor(UIColorPtr color) {
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}
void UILabel::setNumberOfLines(int lines) {
    numberOfLines_ = lines;
    setNeedsDisplay();
}
void UILabel::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSizeToFitWidth_ = adjusts;
    setNeedsDisplay();
}
void UILabel::setMinimumScaleFactor(double factor) {
    minimumScaleFactor_ = factor;
    setNeedsDisplay();
}
void UILabel::setShadowColor(UIColorPtr color) {
    shadowColor_ = std::move(color);
    setNeedsDisplay();
}
void UILabel::setShadowOffset(CGSize offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

CATextStyle UILabel::style(double fontSize) const {
    CATextStyle s = font_->textStyle();
    s.fontSize = fontSize;
    s.color = textColor_->CGColor();
    s.alignment = alignment_;
    s.numberOfLines = numberOfLines_;
    if (attributedText_) {
        const NSAttributes attributes = attributedText_->attributesAtIndex(0);
        if (auto color = NSAttributeColor(attributes, NSForegroundColorAttributeName)) s.color = color->CGColor();
        double number = 0;
        if (NSAttributeNumber(attributes, NSStrokeWidthAttributeName, number) && std::isfinite(number))
            s.strokeWidth = number;
        auto stroke = NSAttributeColor(attributes, NSStrokeColorAttributeName);
        s.strokeColor = stroke ? stroke->CGColor() : s.color;
        if (NSAttributeNumber(attributes, NSUnderlineStyleAttributeName, number)) s.underlineStyle = static_cast<long>(number);
    }
    return s;
}

double UILabel::fittedFontSize() const {
    const double size = font_->pointSize();
    if (!adjustsFontSizeToFitWidth_ || text_.empty()) return size;
    const double available = bounds().size.width;
    const CGSize natural = CATextMeasure(text_, style(size), numberOfLines_ == 1 ? 0 : available);
    double scale = 1;
    if (numberOfLines_ == 1 && natural.width > available && natural.width > 0) scale = available / natural.width;
    if (numberOfLines_ != 1 && natural.height > bounds().size.height && natural.height > 0)
        scale = std::sqrt(bounds().size.height / natural.height);
    if (minimumScaleFactor_ > 0) scale = std::max(scale, minimumScaleFactor_);
    return size * scale;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    return CATextMeasure(text_, style(font_->pointSize()), numberOfLines_ == 1 ? 0 : size.width);
}

bool UILabel::isTextTruncatedAtScale(double scale) const {
    return CATextIsTruncated(text_, style(fittedFontSize()), bounds().size.width, scale);
}

void UILabel::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CATextStyle s = style(fittedFontSize());
    if (shadowColor_) {
        drawnTruncated_ = CATextDraw(context->cairoContext(), text_, s, bounds(), true,
                                     CATextShadow{shadowColor_->CGColor(), shadowOffset_});
        return;
    }
    drawnTruncated_ = CATextDraw(context->cairoContext(), text_, s, bounds(), true);
}
