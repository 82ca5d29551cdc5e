/*
 * Draws one styled text and repaints as little as it can when the text or the bounds change. The
 * style method merges font, colour, alignment and attributes, and its result feeds measuring,
 * drawing and the truncation check alike. Most setters store a value and ask for a full redraw;
 * the text setters compare old and new text to find the part that changed, and setBounds may move
 * what is already drawn. Both shortcuts depend on styleOfLinesInPlace and fall back to the
 * ordinary path when it gives no style.
 */
#include "platform/ui/UILabel.h"

#include "platform/animation/CATextShadow.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

#include <algorithm>
#include <cmath>
#include <utility>

UILabel::UILabel(CGRect frame)
    : UIView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
}

void UILabel::setText(std::string text) {
    // Taken before the text and attributes change, because the attributes are part of the style
    // that redrawChangedLines compares.
    const std::optional<CATextStyle> before = styleOfLinesInPlace();
    std::string old = std::exchange(text_, std::move(text));
    // Dropped before the redraw is worked out, so that the new style no longer carries the old
    // attributes.
    attributedText_.reset();
    redrawChangedLines(old, before);
}
void UILabel::setAttributedText(NSAttributedStringPtr text) {
    const std::optional<CATextStyle> before = styleOfLinesInPlace();
    std::string old = std::exchange(text_, text ? text->string() : std::string());
    attributedText_ = std::move(text);
    redrawChangedLines(old, before);
}
void UILabel::setFont(UIFontPtr font) {
    // Compares the font object, not its values. Null passes through and brings back the 17 point
    // system font.
    if (font && font == font_) return;
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}
void UILabel::setTextColor(UIColorPtr color) {
    if (color && color == textColor_) return;
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    setNeedsDisplay();
}

std::optional<CATextStyle> UILabel::styleOfLinesInPlace() const {
    // Only a label with numberOfLines 0 qualifies, so the default of 1 always takes the full
    // redraw.
    if (numberOfLines_ != 0 || adjustsFontSizeToFitWidth_ || text_.empty()) return std::nullopt;
    return style(font_->pointSize());
}

void UILabel::redrawChangedLines(const std::string& before, const std::optional<CATextStyle>& styleBefore) {
    const std::optional<CATextStyle> now = styleOfLinesInPlace();
    const double width = bounds().size.width, height = bounds().size.height;
    // Written as !(width > 0) so that a NaN size also ends in a full redraw.
    if (!now || !styleBefore || !(*now == *styleBefore) || before.empty() || !(width > 0) || !(height > 0)) {
        setNeedsDisplay();
        return;
    }
    // Index of the first differing byte, or the shorter length when one text begins with the
    // other. For "12:45" becoming "12:35" it is 3.
    const size_t at = static_cast<size_t>(
        std::mismatch(before.begin(), before.end(), text_.begin(), text_.end()).first - before.begin());
    // Same text and, by the check above, same style: the drawn pixels still hold.
    if (at == before.size() && at == text_.size()) return;
    // Lines keep their places only while the text keeps its height (it is centred).
    const CGSize size = CATextMeasure(text_, *now, width);
    if (CATextMeasure(before, *now, width).height != size.height) {
        setNeedsDisplay();
        return;
    }
    // The lines from the first changed byte to the last, before and now, with
    // their shadow (a wrapped text: from the line before down, which may take
    // a word back or pass one on). Other lines keep their pixels; where their
    // ink reaches into the part, the part draws it again.
    const size_t common = std::min(before.size(), text_.size()) - at;
    const size_t same = static_cast<size_t>(
        std::mismatch(before.rbegin(), before.rbegin() + static_cast<std::ptrdiff_t>(common), text_.rbegin()).first -
        before.rbegin());
    const CGRect box = CGRectMake(0, 0, width, height);
    // The changed range ends where the shared ending begins: for "12:45" becoming "12:35" one byte
    // is shared at the end, so the range is bytes 3 to 4.
    const auto inkBefore = CATextInkBand(before, *now, box, at, before.size() - same);
    const auto inkNow = CATextInkBand(text_, *now, box, at, text_.size() - same);
    if (!inkBefore || !inkNow) {
        setNeedsDisplay();
        return;
    }
    // Both bands are needed: the old one to clear ink that is gone, the new one to draw what
    // replaces it.
    CGRect ink = CGRectUnion(*inkBefore, *inkNow);
    if (shadowColor_) ink = CGRectUnion(ink, CGRectOffset(ink, shadowOffset_.width, shadowOffset_.height));
    ink = CGRectInset(ink, -1, -1);
    // An underlined text across the whole width: Cairo covers the edge rows
    // of an underline cut by the part's side a few levels unlike the whole line.
    if (now->underlineStyle & 0xff) ink.origin.x = 0, ink.size.width = width;
    const CGRect part = CGRectIntersection(ink, box);
    if (CGRectIsEmpty(part)) {
        setNeedsDisplay();
        return;
    }
    setNeedsDisplayInRect(part);
}
void UILabel::setBounds(CGRect newBounds) {
    const CGSize from = bounds().size, to = newBounds.size;
    const std::optional<CATextStyle> now = styleOfLinesInPlace();
    const bool plain = !backgroundColor() || backgroundColor()->CGColor().alpha == 0;
    // Uses the style without checking it, so the condition below calls this last, after testing
    // that there is one. A text that fits unwrapped in both sizes keeps the same lines in both.
    auto fitsBoth = [&] {
        const CGSize text = CATextMeasure(text_, *now, 0);
        return text.width <= std::min(from.width, to.width) && text.height <= std::min(from.height, to.height);
    };
    if (from == to || newBounds.origin != bounds().origin || !now || now->alignment != NSTextAlignmentCenter ||
        !plain || !(from.width > 0) || !(from.height > 0) || !fitsBoth()) {
        UIView::setBounds(newBounds);
        return;
    }
    // Centred text moves by half the change in size. From 100 to 120 wide dx is 10, and the strips
    // 0 to 10 and 110 to 120 are drawn. When shrinking, dx is negative and no strip is needed.
    const double dx = (to.width - from.width) / 2, dy = (to.height - from.height) / 2;
    // Comes before the strips are marked, since their rectangles are measured in the new bounds.
    setBoundsMovingContent(newBounds, {dx, dy});
    if (dx > 0) {
        setNeedsDisplayInRect(CGRectMake(0, 0, dx, to.height));
        setNeedsDisplayInRect(CGRectMake(to.width - dx, 0, dx, to.height));
    }
    if (dy > 0) {
        setNeedsDisplayInRect(CGRectMake(0, 0, to.width, dy));
        setNeedsDisplayInRect(CGRectMake(0, to.height - dy, to.width, dy));
    }
}
void UILabel::setNumberOfLines(int lines) {
    if (lines == numberOfLines_) return;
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
        // Without a stroke colour the text colour is used, which by now is the attributed one if
        // there was one; this must stay after the foreground colour is read.
        s.strokeColor = stroke ? stroke->CGColor() : s.color;
        if (NSAttributeNumber(attributes, NSUnderlineStyleAttributeName, number)) s.underlineStyle = static_cast<long>(number);
    }
    return s;
}

double UILabel::fittedFontSize() const {
    const double size = font_->pointSize();
    if (!adjustsFontSizeToFitWidth_ || text_.empty()) return size;
    const double available = bounds().size.width;
    // One line is measured at width 0, its natural width without wrapping; several lines are
    // measured wrapped to the label's width.
    const CGSize natural = CATextMeasure(text_, style(size), numberOfLines_ == 1 ? 0 : available);
    double scale = 1;
    if (numberOfLines_ == 1 && natural.width > available && natural.width > 0) scale = available / natural.width;
    if (numberOfLines_ != 1 && natural.height > bounds().size.height && natural.height > 0)
        scale = std::sqrt(bounds().size.height / natural.height);
    // The minimum wins over fitting, so the text may still be too large and be cut short.
    if (minimumScaleFactor_ > 0) scale = std::max(scale, minimumScaleFactor_);
    return size * scale;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    // Measured at the full font size: shrinking depends on the present bounds, which must not
    // affect the size asked for.
    return CATextMeasure(text_, style(font_->pointSize()), numberOfLines_ == 1 ? 0 : size.width);
}

bool UILabel::isTextTruncatedAtScale(double scale) const {
    // Uses the fitted size, as drawRect does, so that the answer matches what is drawn.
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
