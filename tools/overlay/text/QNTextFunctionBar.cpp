/*
 * Runs the editing bar for a text: a scrolling row of buttons in the lower half, and in the upper
 * half one tool at a time, chosen by showInnerViews. A tap moves the indicator and then opens a
 * tool, steps a value or hands over to the owner. New values are stored in a field before the
 * matching block runs, so the owner can read them from the bar. One colour bar and one width panel
 * serve several properties; colorType and widthType, set when a tool opens, decide which property
 * a later pick changes. In the other direction the owner fills the fields and calls
 * refreshCurrentInfos.
 */
#include "tools/overlay/text/QNTextFunctionBar.h"

#include "platform/animation/CALayer.h"
#include "platform/animation/CATextDrawing.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "tools/overlay/text/QNColorAndWidthPanel.h"
#include "tools/overlay/text/QNFontPickerView.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <algorithm>

namespace {
// The same orange that marks the picked sample in the font bar.
UIColorPtr orange() { return UIColor::colorWithRed(1, 149 / 255.0, 0, 1); }
}  // namespace

// Underline styles in the order that taps step through them. After 0, each of 1, 2 and 9 is
// followed by itself plus 256, 512 and 768, for example 9, 265, 521, 777.
const std::vector<long>& QNTextFunctionBar::underlineCycle() {
    static const std::vector<long> cycle = {0, 1, 257, 513, 769, 2, 258, 514, 770, 9, 265, 521, 777};
    return cycle;
}

// 769 gives 2, and the last entry, 777, wraps to 0. A style that is not in the cycle is returned
// unchanged, so tapping never replaces it.
long QNTextFunctionBar::nextUnderlineStyle(long style) {
    const auto& cycle = underlineCycle();
    auto it = std::find(cycle.begin(), cycle.end(), style);
    if (it == cycle.end()) return style;
    return ++it == cycle.end() ? cycle.front() : *it;
}

// Steps 0, 1, 2 and back to 0; any other value is kept.
long QNTextFunctionBar::nextTextAlign(long align) {
    switch (align) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return align;
    }
}

QNTextFunctionBar::QNTextFunctionBar(CGRect frame) : UIView(frame) {
    allSubToolViews_.reserve(2);
    initView();
    initColorPickerBar();
    initFontPickerBar();
    initColorAndWidthPanel();
}

void QNTextFunctionBar::initView() {
    const double w = width(), h = height();
    funcContainerView_ = std::make_shared<UIScrollView>(CGRectMake(0, h / 2, w, h / 2));
    funcContainerView_->setShowsHorizontalScrollIndicator(false);
    addSubview(funcContainerView_);
    // Buttons are square, 0.6 of the row's height, and centred in it. For a bar 100 high the row
    // is 50, side is 30 and gap is 10.
    const double side = 0.6 * h / 2, gap = (h / 2 - side) / 2;
    using Handler = void (QNTextFunctionBar::*)(UIButton&);
    struct Spec {
        const char* image;
        Handler action;
    };
    // The order matters: the entries at 3, 4 and 5 are reached by index here and in
    // drawUnderlineTitle, updateColor and refreshCurrentInfos. Those three have no image because
    // their content is drawn below.
    const Spec specs[] = {
        {"text_edit", &QNTextFunctionBar::beginEditText},
        {"btn_time", &QNTextFunctionBar::openTimeSectionPicker},
        {"text_font", &QNTextFunctionBar::openFontPicker},
        {nullptr, &QNTextFunctionBar::changeTextUnderline},
        {nullptr, &QNTextFunctionBar::openTextColorPicker},
        {nullptr, &QNTextFunctionBar::openBgColorPicker},
        {"text_border", &QNTextFunctionBar::openBorderPanel},
        {"text_stroke", &QNTextFunctionBar::openStrokePanel},
        {"text_shadow", &QNTextFunctionBar::openShadowPanel},
        {"text_align_center", &QNTextFunctionBar::changeTextAlign},
        {"btn_opacity", &QNTextFunctionBar::openOpacitySlider},
        {"btn_anima_ico", &QNTextFunctionBar::openAnimaSettings},
        {"btn_copy", &QNTextFunctionBar::copyText},
        {"btn_trash", &QNTextFunctionBar::removeText},
    };
    double x = gap;
    for (const Spec& spec : specs) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(x, gap, side, side));
        button->setBackgroundColor(UIColor::clearColor());
        button->setShowsTouchWhenHighlighted(true);
        if (spec.image) button->setImage(UIImage::imageNamed(spec.image), UIControlStateNormal);
        // Copied so that the handler, which outlives this function, does not refer to the local
        // table.
        const Handler action = spec.action;
        button->addTarget([this, action](UIControl& control, UIControlEvents) {
            (this->*action)(static_cast<UIButton&>(control));
        }, UIControlEventTouchUpInside);
        funcContainerView_->addSubview(button);
        buttons_.push_back(button);
        // One button width is left free between buttons. With side 30 and gap 10 they start at 10,
        // 70, 130 and so on; the fourteenth ends at 820 and the content is 830 wide.
        x += 2 * side;
    }
    const CGRect last = buttons_.back()->frame();
    funcContainerView_->setContentSize(CGSizeMake(CGRectGetMaxX(last) + gap, h / 2));

    auto& underline = *buttons_[3];
    underline.titleLabel()->setFont(UIFont::fontWithName("Helvetica", side));
    underline.setTitle("U", UIControlStateNormal);
    underline.setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    drawUnderlineTitle(0);

    // The text colour button is a letter with a colour strip under it. The label takes 0.9 of the
    // height and the strip the rest: 27 and 3 points for a side of 30.
    auto& textColor = *buttons_[4];
    auto letter = std::make_shared<UILabel>(CGRectMake(0, 0, side, 0.9 * side));
    letter->setFont(UIFont::fontWithName("Helvetica", 0.9 * side));
    letter->setText("A");
    letter->setTextColor(UIColor::whiteColor());
    letter->setTextAlignment(NSTextAlignmentCenter);
    textColor.addSubview(letter);
    // The strip is as wide as the drawn letter, not the label, and is centred beneath it.
    const double letterWidth = CATextMeasure("A", letter->font()->textStyle(), 0).width;
    textColorShowView_ = std::make_shared<UIView>(
        CGRectMake((side - letterWidth) / 2, letter->bottom(), letterWidth, side - letter->bottom()));
    textColorShowView_->setBackgroundColor(UIColor::whiteColor());
    // Touches on the strip must reach the button that contains it.
    textColorShowView_->setUserInteractionEnabled(false);
    textColor.addSubview(textColorShowView_);

    // This button's own background is the swatch for the background colour; the white border keeps
    // its outline visible when that colour is clear or black.
    auto& background = *buttons_[5];
    background.titleLabel()->setFont(UIFont::fontWithName("Helvetica", 0.5 * side));
    background.setTitle("A", UIControlStateNormal);
    background.setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    background.layer()->setBorderColor(CGColor{1, 1, 1, 1});
    background.layer()->setBorderWidth(1);
    background.layer()->setCornerRadius(2);

    // Placed inside the scroll view so that it moves with the buttons; it stays hidden until the
    // first tap.
    activeFuncIndicator_ = std::make_shared<UIView>(CGRectMake(0, CGRectGetMaxY(last) + 2, side, 1));
    activeFuncIndicator_->setBackgroundColor(orange());
    activeFuncIndicator_->setHidden(true);
    funcContainerView_->addSubview(activeFuncIndicator_);
}

void QNTextFunctionBar::initColorPickerBar() {
    colorPickerBar_ = std::make_shared<QNColorPickerBar>(CGRectMake(0, 0, width(), height() / 2));
    colorPickerBar_->showWithAlpha(true);
    colorPickerBar_->setHidden(true);
    // The bar does not know what it colours: updateColor sends the pick to the property named by
    // colorType.
    colorPickerBar_->setDidSelectColorBlock([this](QNColorPickerBar& bar) { updateColor(bar.selectedColor()); });
    addSubview(colorPickerBar_);
    allSubToolViews_.push_back(colorPickerBar_);
}

void QNTextFunctionBar::initFontPickerBar() {
    fontPickerBar_ = std::make_shared<QNFontPickerView>(CGRectMake(0, 0, width(), height() / 2));
    fontPickerBar_->setHidden(true);
    fontPickerBar_->didSelectedFontNameBlock = [this](QNFontPickerView& bar) { updateFont(bar.selectedFontName()); };
    fontPickerBar_->didOpenedFontMangerBlock = [this](QNFontPickerView&) { openedFontManger(); };
    addSubview(fontPickerBar_);
    allSubToolViews_.push_back(fontPickerBar_);
}

void QNTextFunctionBar::initColorAndWidthPanel() {
    colorAndWidthPanel_ = std::make_shared<QNColorAndWidthPanel>(CGRectMake(0, 0, width(), height() / 2));
    colorAndWidthPanel_->setBackgroundColor(UIColor::blackColor());
    colorAndWidthPanel_->setHidden(true);
    // The colour bar takes the panel's place, while colorType keeps the kind set by openPanel, so
    // the pick still goes to the border, stroke or shadow.
    colorAndWidthPanel_->openColorPickerBlock = [this](QNColorAndWidthPanel& panel) {
        openColorBar(panel.selectedColor());
    };
    colorAndWidthPanel_->changeWidthBlock = [this](QNColorAndWidthPanel& panel) { updateWidth(panel.myWidth()); };
    addSubview(colorAndWidthPanel_);
    allSubToolViews_.push_back(colorAndWidthPanel_);
}

// Builds the time tool for an asset, replacing an earlier one. The old view must leave both its
// superview and allSubToolViews_; otherwise the list would keep it alive and showInnerViews would
// go on handling it. Unlike the other tools, the new one is not hidden here.
void QNTextFunctionBar::initTimeSectionViewWithAsset(const std::shared_ptr<AVAsset>& asset) {
    if (timeSectionView_) {
        timeSectionView_->removeFromSuperview();
        allSubToolViews_.erase(std::remove(allSubToolViews_.begin(), allSubToolViews_.end(), timeSectionView_),
                               allSubToolViews_.end());
    }
    timeSectionView_ = std::make_shared<QNSimpleVideoSectionPicker>(CGRectMake(0, 0, width(), height() / 2), asset);
    addSubview(timeSectionView_);
    allSubToolViews_.push_back(timeSectionView_);
    timeSectionView_->show();
    // The picker's time is copied into the field first, so the block finds the new value there.
    timeSectionView_->setOnChangingSectionStartTimeBlock([this](QNSimpleVideoSectionPicker& picker) {
        currStartTime = picker.sectionStartTime();
        run(changeStartTimeBlock);
    });
    timeSectionView_->setOnChangingSectionEndTimeBlock([this](QNSimpleVideoSectionPicker& picker) {
        currEndTime = picker.sectionEndTime();
        run(changeEndTimeBlock);
    });
    timeSectionView_->setDidEndEditingBlock([this](QNSimpleVideoSectionPicker&) { run(didEndEditingTime); });
}

// Only x changes; y stays as laid out. The button has to be one from the scroll row, because both
// centres are read in that row's coordinates.
void QNTextFunctionBar::moveFuncIndicator(const UIView& button) {
    activeFuncIndicator_->setHidden(false);
    activeFuncIndicator_->setCenter({button.center().x, activeFuncIndicator_->center().y});
}

// Hides all tools, then shows the given ones. An empty list clears the upper half, and null
// entries are skipped, which covers a time tool that has not been created. The tools share one
// frame, so the shown view is also brought to the front.
void QNTextFunctionBar::showInnerViews(const std::vector<std::shared_ptr<UIView>>& shown) {
    for (const auto& view : allSubToolViews_) view->setHidden(true);
    for (const auto& view : shown) {
        if (!view) continue;
        view->setHidden(false);
        if (auto parent = view->superview()) parent->bringSubviewToFront(view);
    }
}

// The variant for button taps: it also tells the owner that the upper half has changed.
void QNTextFunctionBar::showViews(const std::vector<std::shared_ptr<UIView>>& shown) {
    showInnerViews(shown);
    if (showViewsBlock) showViewsBlock();
}

// --- Buttons -----------------------------------------------------------------

void QNTextFunctionBar::beginEditText(UIButton& button) {
    moveFuncIndicator(button);
    run(beginEditTextBlock);
}

void QNTextFunctionBar::openTimeSectionPicker(UIButton& button) {
    // The time tool is created on first use, since it needs an asset. With no asset the upper half
    // is left empty and only the indicator moves.
    if (!timeSectionView_ && asset_) initTimeSectionViewWithAsset(asset_);
    showViews({timeSectionView_});
    if (timeSectionView_) timeSectionView_->seekToStartTime(currStartTime);
    moveFuncIndicator(button);
}

void QNTextFunctionBar::openFontPicker(UIButton& button) {
    moveFuncIndicator(button);
    showViews({fontPickerBar_});
}

// Works on the text directly, so an open tool is closed. The new style is stored and drawn on the
// button before the owner hears of it.
void QNTextFunctionBar::changeTextUnderline(UIButton& button) {
    moveFuncIndicator(button);
    showViews({});
    textUnderlineStyle = nextUnderlineStyle(textUnderlineStyle);
    drawUnderlineTitle(textUnderlineStyle);
    run(changeUnderlineStyleBlock);
}

// The attributed title carries its own white and the style to show, so the button previews the
// current underline. Style 0 draws a plain letter.
void QNTextFunctionBar::drawUnderlineTitle(long style) {
    NSAttributes attributes{{NSForegroundColorAttributeName, UIColor::whiteColor()},
                            {NSUnderlineStyleAttributeName, static_cast<double>(style)}};
    buttons_[3]->setAttributedTitle(std::make_shared<NSAttributedString>("U", attributes), UIControlStateNormal);
}

// Opens the shared colour bar. Callers set colorType beforehand, as it decides where a pick goes.
// With no colour to mark, the bar is not moved.
void QNTextFunctionBar::openColorBar(const UIColorPtr& marked) {
    colorPickerBar_->showWithAlpha(true);
    showViews({colorPickerBar_});
    if (marked) colorPickerBar_->seekColor(marked);
}

void QNTextFunctionBar::openTextColorPicker(UIButton& button) {
    moveFuncIndicator(button);
    colorType = 0;
    openColorBar(currTextColor);
}

void QNTextFunctionBar::openBgColorPicker(UIButton& button) {
    moveFuncIndicator(button);
    colorType = 1;
    openColorBar(currBgColor);
}

// Opens the shared panel for kind 2 (border), 3 (stroke) or 4 (shadow). The tables are indexed by
// kind - 2 without a check, so other kinds must not be passed. Kind 3, for example, sets widthType
// to 1 and loads the stroke's width and colour.
void QNTextFunctionBar::openPanel(UIButton& button, long kind) {
    moveFuncIndicator(button);
    colorType = kind;
    widthType = kind - 2;
    // The panel gets the kind too: the setCurr setters compare it to decide whether the panel is
    // showing their property.
    colorAndWidthPanel_->colorType = kind;
    const double widths[] = {currBorderWidth_, currStrokeWidth_, currShadowWidth_};
    const UIColorPtr colors[] = {currBorderColor_, currStrokeColor_, currShadowColor_};
    colorAndWidthPanel_->updateWidth(widths[kind - 2]);
    colorAndWidthPanel_->updateColor(colors[kind - 2]);
    showViews({colorAndWidthPanel_});
}

void QNTextFunctionBar::openBorderPanel(UIButton& button) { openPanel(button, 2); }
void QNTextFunctionBar::openStrokePanel(UIButton& button) { openPanel(button, 3); }
void QNTextFunctionBar::openShadowPanel(UIButton& button) { openPanel(button, 4); }

void QNTextFunctionBar::changeTextAlign(UIButton& button) {
    moveFuncIndicator(button);
    showViews({});
    textAlignType = nextTextAlign(textAlignType);
    updateTextAlign(textAlignType);
    run(changeTextAlignBlock);
}

// Leaves the upper half as it is; what appears is up to the owner's block. openAnimaSettings works
// the same way.
void QNTextFunctionBar::openOpacitySlider(UIButton& button) {
    moveFuncIndicator(button);
    if (openOpacitySliderBlock) openOpacitySliderBlock();
}

void QNTextFunctionBar::openAnimaSettings(UIButton& button) {
    moveFuncIndicator(button);
    if (openAnimaSettingsBlock) openAnimaSettingsBlock();
}

void QNTextFunctionBar::copyText(UIButton& button) {
    moveFuncIndicator(button);
    run(copyTextBlock);
}

// Closes the open tool before the owner removes the text, so no tool stays up for it.
void QNTextFunctionBar::removeText(UIButton& button) {
    moveFuncIndicator(button);
    showViews({});
    run(removeTextBlock);
}

// --- Values ------------------------------------------------------------------

void QNTextFunctionBar::updateTextAlign(long align) {
    static const char* const images[] = {"text_align_left", "text_align_center", "text_align_right"};
    if (align < 0 || align > 2) return;
    changeTextAlignBtn()->setImage(UIImage::imageNamed(images[align]), UIControlStateNormal);
}

// Sends a picked colour to the property that colorType names. Text and background colours also
// repaint their buttons; border, stroke and shadow go through their setters, which keep the panel
// in step. An unknown type changes nothing but selectedColor.
void QNTextFunctionBar::updateColor(const UIColorPtr& color) {
    selectedColor = color;
    switch (colorType) {
    case 0:
        textColorShowView_->setBackgroundColor(color);
        currTextColor = color;
        run(changeTextColorBlock);
        break;
    case 1:
        buttons_[5]->setBackgroundColor(color);
        currBgColor = color;
        run(changeBgColorBlock);
        break;
    case 2:
        setCurrBorderColor(color);
        run(changeBorderColorBlock);
        break;
    case 3:
        setCurrStrokeColor(color);
        run(changeStrokeColorBlock);
        break;
    case 4:
        setCurrShadowColor(color);
        run(changeShadowColorBlock);
        break;
    default: break;
    }
}

// widthType is kept apart from colorType, so opening the text or background colour does not
// redirect widths. The fields are written directly, not through the setters, because the value
// comes from the panel, which need not be told again.
void QNTextFunctionBar::updateWidth(double width) {
    switch (widthType) {
    case 0:
        currBorderWidth_ = width;
        run(changeBorderWidthBlock);
        break;
    case 1:
        currStrokeWidth_ = width;
        run(changeStrokeWidthBlock);
        break;
    case 2:
        currShadowWidth_ = width;
        run(changeShadowWidthBlock);
        break;
    default: break;
    }
}

void QNTextFunctionBar::updateFont(const std::string& name) {
    selectedFontName = name;
    run(changeFontNameBlock);
}

void QNTextFunctionBar::openedFontManger() {
    if (openFontMangerBlock) openFontMangerBlock();
}

// The panel is updated only while it is set to the border; otherwise the border's colour would
// replace the stroke's or shadow's on display. The other setters follow the same rule with their
// own kind. They call no change block themselves. The field is passed on because the parameter has
// been moved from.
void QNTextFunctionBar::setCurrBorderColor(UIColorPtr color) {
    currBorderColor_ = std::move(color);
    if (colorAndWidthPanel_->colorType == 2) colorAndWidthPanel_->updateColor(currBorderColor_);
}
void QNTextFunctionBar::setCurrStrokeColor(UIColorPtr color) {
    currStrokeColor_ = std::move(color);
    if (colorAndWidthPanel_->colorType == 3) colorAndWidthPanel_->updateColor(currStrokeColor_);
}
void QNTextFunctionBar::setCurrShadowColor(UIColorPtr color) {
    currShadowColor_ = std::move(color);
    if (colorAndWidthPanel_->colorType == 4) colorAndWidthPanel_->updateColor(currShadowColor_);
}
void QNTextFunctionBar::setCurrBorderWidth(double width) {
    currBorderWidth_ = width;
    if (colorAndWidthPanel_->colorType == 2) colorAndWidthPanel_->updateWidth(width);
}
void QNTextFunctionBar::setCurrStrokeWidth(double width) {
    currStrokeWidth_ = width;
    if (colorAndWidthPanel_->colorType == 3) colorAndWidthPanel_->updateWidth(width);
}
void QNTextFunctionBar::setCurrShadowWidth(double width) {
    currShadowWidth_ = width;
    if (colorAndWidthPanel_->colorType == 4) colorAndWidthPanel_->updateWidth(width);
}

// Marks the current property's colour in the bar. The table follows the numbering of colorType,
// and the range is tested before indexing; a property without a colour leaves the mark alone.
void QNTextFunctionBar::refreshColorPickerBar() {
    const UIColorPtr colors[] = {currTextColor, currBgColor, currBorderColor_, currStrokeColor_, currShadowColor_};
    if (colorType >= 0 && colorType <= 4 && colors[colorType]) colorPickerBar_->seekColor(colors[colorType]);
}

// Does nothing until the time tool exists; openTimeSectionPicker seeks to the start time when it
// opens the tool.
void QNTextFunctionBar::updateAllControlViews() {
    if (!timeSectionView_) return;
    timeSectionView_->seekToStartTime(currStartTime);
    timeSectionView_->seekToEndTime(currEndTime);
}

// Brings the controls in line with the curr fields, so those must be filled first. It runs no
// change block itself. Border, stroke and shadow are left out here because their setters and
// openPanel load the panel.
void QNTextFunctionBar::refreshCurrentInfos() {
    textColorShowView_->setBackgroundColor(currTextColor);
    buttons_[5]->setBackgroundColor(currBgColor);
    updateTextAlign(currTextAlignType);
    refreshColorPickerBar();
    drawUnderlineTitle(currTextUnderlineStyle);
    updateAllControlViews();
}
