#pragma once
// A view showing text in one font and colour, set with Pango, vertically
// centred in its bounds. With adjustsFontSizeToFitWidth a one-line text that
// is too wide is drawn smaller, down to minimumScaleFactor of its font size
// (no limit when 0).
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIView.h"

#include <atomic>
#include <optional>
#include <string>

enum NSTextAlignment { NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2 };

class UILabel : public UIView {
public:
    explicit UILabel(CGRect frame = CGRectZero);

    const std::string& text() const { return text_; }
    // Setting the text drops the attributed text.
    void setText(std::string text);
    // The text and its attributes (colour, stroke, underline), drawn with the
    // attributes of its first character; the label's own colour where it has none.
    const NSAttributedStringPtr& attributedText() const { return attributedText_; }
    void setAttributedText(NSAttributedStringPtr text);
    const UIFontPtr& font() const { return font_; }
    void setFont(UIFontPtr font);
    const UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor);
    const UIColorPtr& shadowColor() const { return shadowColor_; }
    void setShadowColor(UIColorPtr color);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);

    // The font size the text is drawn at after shrinking to fit.
    double fittedFontSize() const;
    CGSize sizeThatFits(CGSize size) const override;
    // Whether the text is cut short with "…" when drawn at `scale` device pixels a point.
    bool isTextTruncatedAtScale(double scale) const;
    // Whether the last drawing of the text cut it short.
    bool wasTruncatedWhenDrawn() const { return drawnTruncated_; }
    std::string visibleText() const override { return text_; }
    bool drawsOwnContent() const override { return !text_.empty(); }
    void drawRect(CGRect rect) override;
    // A centred text that fits before and after keeps its drawn lines: they
    // move with the centre, and only the strips the label gains are drawn
    // (what the old bounds cut off: an outline, a shadow, a swash).
    void setBounds(CGRect bounds) override;

private:
    CATextStyle style(double fontSize) const;
    // A changed text redraws only its changed lines when every line keeps its
    // place: all lines shown, no shrinking, the same style and the same
    // height of text. The style for that, or none when the whole label must
    // be drawn again.
    std::optional<CATextStyle> styleOfLinesInPlace() const;
    void redrawChangedLines(const std::string& before, const std::optional<CATextStyle>& styleBefore);
    std::string text_;
    NSAttributedStringPtr attributedText_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    int numberOfLines_ = 1;
    // Written by whichever thread draws the label (the window's, or an export's compositor).
    std::atomic<bool> drawnTruncated_{false};
    bool adjustsFontSizeToFitWidth_ = false;
    double minimumScaleFactor_ = 0;
    UIColorPtr shadowColor_;
    CGSize shadowOffset_{0, -1};
};
