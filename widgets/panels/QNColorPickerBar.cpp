/*
 * Builds a scrolling row of colour buttons and outlines the current choice. showWithAlpha has to
 * come first, as it creates the scroll view and the buttons that the other methods work on. A tap
 * then goes through didSelectColor, which marks the button, stores its colour and calls the block,
 * while seekColor goes from a colour to its button and leaves the stored colour alone.
 */
#include "widgets/panels/QNColorPickerBar.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"

#include <cmath>

namespace {
const std::vector<std::string> kSwatchValues = {
    "#ffffff", "#f5f5f5", "#d3d3d3", "#a9a9a9", "#808080", "#696969", "#000000", "#ffb6c1", "#ffc0cb", "#dc143c",
    "#db7093", "#ff69b4", "#ff1493", "#c71585", "#da70d6", "#d8bfd8", "#dda0dd", "#ee82ee", "#ff00ff", "#8b008b",
    "#800080", "#ba55d3", "#9400d3", "#9932cc", "#4b0082", "#8a2be2", "#9370db", "#7b68ee", "#6a5acd", "#483d8b",
    "#0000ff", "#0000cd", "#191970", "#000080", "#4169e1", "#6495ed", "#b0c4de", "#778899", "#1e90ff", "#4682b4",
    "#87cefa", "#87ceeb", "#00bfff", "#add8e6", "#5f9ea0", "#e0ffff", "#00ffff", "#00ced1", "#008b8b", "#008080",
    "#20b2aa", "#40e0d0", "#7fffd4", "#66cdaa", "#00fa9a", "#00ff7f", "#3cb371", "#2e8b57", "#90ee90", "#8fbc8f",
    "#32cd32", "#00ff00", "#228b22", "#008000", "#006400", "#7cfc00", "#adff2f", "#556b2f", "#9acd32", "#6b8e23",
    "#f5f5dc", "#fafad2", "#ffff00", "#808000", "#bdb76b", "#fffacd", "#f0e68c", "#ffd700", "#fff8dc", "#daa520",
    "#b8860b", "#f5deb3", "#ffe4b5", "#ffa500", "#ffdead", "#faebd7", "#d2b48c", "#deb887", "#ffe4c4", "#ff8c00",
    "#cd853f", "#f4a460", "#d2691e", "#8b4513", "#ffa07a", "#ff7f50", "#ff4500", "#e9967a", "#ff6347", "#ffe4e1",
    "#fa8072", "#f08080", "#bc8f8f", "#cd5c5c", "#ff0000", "#a52a2a", "#b22222", "#800000"};

constexpr double kMarkedBorderWidth = 2;

CGColor orange() { return {1, 0.5, 0, 1}; }

// Colour equality as the platform's isEqual: the same four components.
bool sameColor(const UIColorPtr& a, const UIColorPtr& b) {
    // Two null colours count as equal, a null and a real one do not; the components below can only
    // be read from real colours.
    if (!a || !b) return a == b;
    const double tolerance = 1e-6;
    // The tolerance absorbs rounding only: one step of an 8-bit hex component is 1/255, about
    // 0.0039, so two different swatches never compare equal.
    return std::fabs(a->red() - b->red()) < tolerance && std::fabs(a->green() - b->green()) < tolerance &&
           std::fabs(a->blue() - b->blue()) < tolerance && std::fabs(a->alpha() - b->alpha()) < tolerance;
}
}  // namespace

QNColorPickerBar::QNColorPickerBar(CGRect frame) : UIView(frame), colorVals_(kSwatchValues) {
    setBackgroundColor(UIColor::blackColor());
}

void QNColorPickerBar::showWithAlpha(bool withAlpha) {
    colorBtnW_ = 32;
    spacing_ = 0;
    // A rebuild throws away the old row and its marks but keeps selectedColor_. The button list is
    // emptied as well, or markOnly and seekColor would go on working on buttons that are no longer
    // shown.
    if (colorBar_) colorBar_->removeFromSuperview();
    colorButtons_.clear();
    const double width = bounds().size.width, height = bounds().size.height;
    colorBar_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, width, height));
    colorBar_->setShowsHorizontalScrollIndicator(false);
    addSubview(colorBar_);

    auto onTap = [this](UIControl& sender, UIControlEvents) { didSelectColor(static_cast<UIButton&>(sender)); };
    // The button is created even when it is not wanted, so that markOnly and seekColor can use it
    // without a null check. Its empty frame puts its right edge at 0, so the first swatch starts
    // there instead of at 32.
    alphaBtn_ = std::make_shared<UIButton>(withAlpha ? CGRectMake(0, 0, colorBtnW_, height) : CGRectZero);
    if (withAlpha) {
        alphaBtn_->setBackgroundColor(UIColor::clearColor());
        alphaBtn_->setImage(UIImage::imageNamed("color_non"), UIControlStateNormal);
        alphaBtn_->layer()->setBorderColor(orange());
        alphaBtn_->addTarget(onTap, UIControlEventTouchUpInside);
    }
    colorBar_->addSubview(alphaBtn_);

    const double firstLeft = alphaBtn_->right();
    for (size_t i = 0; i < colorVals_.size(); ++i) {
        auto swatch = std::make_shared<UIButton>(CGRectMake(firstLeft + colorBtnW_ * i, 0, colorBtnW_, height));
        swatch->setBackgroundColor(UIColor::colorWithHexString(colorVals_[i]));
        // The border colour is set once here; marking and unmarking change only the border's
        // width.
        swatch->layer()->setBorderColor(orange());
        swatch->setAccessibilityIdentifier(colorVals_[i]);
        swatch->addTarget(onTap, UIControlEventTouchUpInside);
        colorBar_->addSubview(swatch);
        colorButtons_.push_back(swatch);
    }
    // With the transparent button the row is 109 * 32 = 3488 points long, without it 3456.
    const size_t count = colorVals_.size() + (withAlpha ? 1 : 0);
    colorBar_->setContentSize(CGSizeMake(colorBtnW_ * count, height));
}

void QNColorPickerBar::markOnly(const UIButton* button) {
    alphaBtn_->layer()->setBorderWidth(alphaBtn_.get() == button ? kMarkedBorderWidth : 0);
    for (const auto& swatch : colorButtons_) swatch->layer()->setBorderWidth(swatch.get() == button ? kMarkedBorderWidth : 0);
}

void QNColorPickerBar::didSelectColor(UIButton& button) {
    markOnly(&button);
    // The colour is stored before the block runs, so the block can read it from selectedColor().
    selectedColor_ = &button == alphaBtn_.get() ? UIColor::clearColor() : button.backgroundColor();
    if (didSelectColorBlock) didSelectColorBlock(*this);
}

// Does nothing before the row is built. A colour that matches no button clears the marks and
// leaves the scroll position as it was.
void QNColorPickerBar::seekColor(const UIColorPtr& color) {
    if (!colorBar_) return;
    const double width = bounds().size.width;
    const double contentWidth = colorBar_->contentSize().width;
    std::vector<UIButton*> all{alphaBtn_.get()};
    for (const auto& swatch : colorButtons_) all.push_back(swatch.get());
    // The loop goes on after a match because the remaining buttons still have to lose their
    // border.
    for (UIButton* button : all) {
        const bool matches = sameColor(button->backgroundColor(), color);
        button->layer()->setBorderWidth(matches ? kMarkedBorderWidth : 0);
        if (!matches) continue;
        const double x = button->left();
        // Puts the button's left edge in the middle of the bar, except near the ends of the row.
        // With a width of 320 and a content width of 3456, x = 640 gives 480, x = 96 gives 0, and
        // x = 3424 lies beyond 3296 and gives the last offset, 3136.
        double offset = contentWidth - width;
        if (x <= width / 2)
            offset = 0;
        else if (x <= contentWidth - width / 2)
            offset = x - width / 2;
        colorBar_->setContentOffset(CGPointMake(offset, colorBar_->contentOffset().y), false);
    }
}
