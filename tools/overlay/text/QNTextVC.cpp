/*
 * Runs the text-label screen on top of the general overlay-item screen it extends. A choice in the
 * style bar arrives through a block, goes to a change... method and lands on the active label;
 * updateFunctionBar goes the other way and copies the active label's look into the bar. Typed text
 * takes a similar route from the edit panel to changeText. The bar and the edit panel are used
 * without null checks, so initView has to run before labels are activated or edited. Items are
 * cast to QNLabelView unchecked, so the screen must hold nothing but labels. Export works on
 * scaled copies and leaves the labels on screen as they are.
 */
#include "tools/overlay/text/QNTextVC.h"

#include "platform/graphics/UIColor.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UITextView.h"
#include "shell/app/QNAppCommon.h"
#include "tools/overlay/text/QNColorAndWidthPanel.h"
#include "tools/overlay/text/QNFontMangerVC.h"
#include "tools/overlay/text/QNLabelView.h"
#include "tools/overlay/text/QNTextFunctionBar.h"
#include "widgets/cells/PPLabelCategory.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/panels/QNTextEditView.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cmath>
#include <limits>

namespace {
// Gives blocks a way back to the screen without owning it. The screen owns the bar and the edit
// panel, which own their blocks, so a strong pointer here would form a cycle and keep them all
// alive. Once the screen is gone the lock yields null and the block does nothing. The screen must
// already be held by a shared_ptr, because otherwise weak_from_this is empty and every block stays
// silent.
std::function<std::shared_ptr<QNTextVC>()> weakScreen(QNTextVC& screen) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNTextVC>(weak.lock()); };
}
// Both the starting text of a new label and the marker for "nothing typed yet", which
// activeItemDidChange and beginEditText compare against.
std::string localizedText() { return QNAppCommon::getLocalizedString("Text", "Text"); }
// A colour or the clear colour for none.
UIColorPtr orClear(const UIColorPtr& color) { return color ? color : UIColor::clearColor(); }
// The largest float, passed as a width that no line of text will reach.
constexpr double kTextNoWidthLimit = std::numeric_limits<float>::max();
}  // namespace

// The base setup runs first so that the height set here is the one that stays. Three rows are
// reserved, of which the style bar takes two: with a row height of 50 the area is 150 high and the
// bar 100.
void QNTextVC::setupConfig() {
    QNOverlayItemsVC::setupConfig();
    workAreaViewHeight_ = 3 * rowHeight_;
}

void QNTextVC::initView() {
    QNOverlayItemsVC::initView();
    initFunctionView();
    initTextEditView();
}

void QNTextVC::initValSliders() {
    QNOverlayItemsVC::initValSliders();
    // Over the style bar rather than above the work area.
    const double width = view()->width();
    // Centred with a tenth of the width free on each side: on a 400-wide view it starts at 40 and
    // is 320 wide. It covers the row where the bar shows its panels, which is why
    // openOpacitySlider hides them.
    stickerOpacitySlider()->setFrame(CGRectMake(0.1 * width, workAreaView()->top(), 0.8 * width, rowHeight_));
}

// Can be called again: the old bar is taken out of the view tree before a new one replaces it, so
// two never overlap. The new bar stays hidden until a label is active or showItemControls reveals
// it.
void QNTextVC::initFunctionView() {
    if (functionView_) functionView_->removeFromSuperview();
    functionView_ = std::make_shared<QNTextFunctionBar>(CGRectMake(0, 0, workAreaView()->width(), 2 * rowHeight_));
    functionView_->setAsset(srcAsset());
    if (topToolbar()) functionView_->funcContainerView()->setBackgroundColor(topToolbar()->backgroundColor());
    functionView_->setHidden(true);
    workAreaView()->addSubview(functionView_);
    auto self = weakScreen(*this);
    auto& bar = *functionView_;
    // The returned lambda accepts any arguments and drops them, so one helper fits both Block,
    // which passes the bar, and Action, which passes nothing.
    auto call = [self](void (QNTextVC::*method)()) {
        return [self, method](auto&&...) { if (auto screen = self()) (screen.get()->*method)(); };
    };
    bar.beginEditTextBlock = call(&QNTextVC::beginEditText);
    bar.removeTextBlock = call(&QNTextVC::removeItem);
    bar.copyTextBlock = call(&QNTextVC::copyItem);
    bar.openAnimaSettingsBlock = call(&QNTextVC::openAnimationSettingView);
    bar.openOpacitySliderBlock = call(&QNTextVC::openOpacitySlider);
    bar.openFontMangerBlock = call(&QNTextVC::openFontManger);
    bar.didEndEditingTime = call(&QNTextVC::didEndEditingTime);
    bar.showViewsBlock = [self] { if (auto screen = self()) screen->showViews({}); };
    using Bar = QNTextFunctionBar;
    // For blocks that carry a value. The bar arrives as an argument, so the value is read at the
    // moment of the call and nothing from the bar is captured.
    auto with = [self](auto apply) {
        return [self, apply](Bar& b) { if (auto screen = self()) apply(*screen, b); };
    };
    bar.changeTextColorBlock = with([](QNTextVC& s, Bar& b) { s.changeTextColor(b.selectedColor); });
    bar.changeBgColorBlock = with([](QNTextVC& s, Bar& b) { s.changeBgColor(b.selectedColor); });
    bar.changeBorderColorBlock = with([](QNTextVC& s, Bar& b) { s.changeBorderColor(b.currBorderColor()); });
    bar.changeBorderWidthBlock = with([](QNTextVC& s, Bar& b) { s.changeBorderWidth(b.currBorderWidth()); });
    bar.changeStrokeColorBlock = with([](QNTextVC& s, Bar& b) { s.changeStrokeColor(b.currStrokeColor()); });
    bar.changeStrokeWidthBlock = with([](QNTextVC& s, Bar& b) { s.changeStrokeWidth(b.currStrokeWidth()); });
    bar.changeShadowColorBlock = with([](QNTextVC& s, Bar& b) { s.changeShadowColor(b.currShadowColor()); });
    bar.changeShadowWidthBlock = with([](QNTextVC& s, Bar& b) { s.changeShadowWidth(b.currShadowWidth()); });
    bar.changeTextAlignBlock = with([](QNTextVC& s, Bar& b) { s.changeTextAlign(b.textAlignType); });
    bar.changeFontNameBlock = with([](QNTextVC& s, Bar& b) { s.changeFontName(b.selectedFontName); });
    bar.changeUnderlineStyleBlock = with([](QNTextVC& s, Bar& b) { s.changeUnderlineStyle(b.textUnderlineStyle); });
    bar.changeStartTimeBlock = with([](QNTextVC& s, Bar& b) { s.changeStartTime(b.currStartTime); });
    bar.changeEndTimeBlock = with([](QNTextVC& s, Bar& b) { s.changeEndTime(b.currEndTime); });
}

void QNTextVC::initTextEditView() {
    if (textEditView_) textEditView_->removeFromSuperview();
    // Starts with its top edge at the view's bottom edge, so it is out of sight until something
    // moves it up.
    textEditView_ = std::make_shared<QNTextEditView>(CGRectMake(0, view()->height(), view()->width(), 50));
    view()->addSubview(textEditView_);
    auto self = weakScreen(*this);
    // Each change of the typed text goes straight to the active label, so there is no separate
    // confirm step.
    textEditView_->onTextDidChangeBlock = [self](QNTextEditView& panel) {
        if (auto screen = self()) screen->changeText(panel.textView()->text());
    };
}

// --- Labels ----------------------------------------------------------------------

std::shared_ptr<QNLabelView> QNTextVC::addText() {
    // Returns null when there is no cover view to place the label on or when maxNum() labels exist
    // already, so callers must check the result.
    if (!coverView() || allStickerViews().size() >= maxNum()) return nullptr;
    auto label = QNLabelView::create(CGRectZero);
    label->setCenter({coverView()->width() / 2, coverView()->height() / 2});
    label->setStartTime(0);
    // A new label spans the whole video; without a source asset the end time is 0.
    label->setEndTime(srcAsset() ? videoDuration() : 0);
    label->textLabel()->setTextColor(UIColor::colorWithHexString("#ffffff"));
    label->modifyText(localizedText());
    // Handed over last, once position, times, colour and text are set, so the shared item code
    // receives a finished label.
    handleStickerView(label);
    return label;
}

std::shared_ptr<QNStickerView> QNTextVC::copyItemView(const QNStickerView& item) {
    return QNLabelView::copy(static_cast<const QNLabelView&>(item));
}

std::vector<std::shared_ptr<QNLabelView>> QNTextVC::allTextsInfo() const {
    std::vector<std::shared_ptr<QNLabelView>> labels;
    for (const auto& item : allStickerViews()) labels.push_back(std::static_pointer_cast<QNLabelView>(item));
    return labels;
}

std::shared_ptr<QNLabelView> QNTextVC::currActiveLabelView() const {
    return std::static_pointer_cast<QNLabelView>(currActiveStickerView());
}

// Reloads both editors for the new active label. With no active label the edit panel is emptied,
// while updateFunctionBar returns early and the bar keeps its old values.
void QNTextVC::activeItemDidChange() {
    // Typing always continues the active label's own text.
    const auto label = currActiveLabelView();
    const std::string text = label ? label->textLabel()->text() : std::string();
    // The placeholder is shown as an empty field, so the first typed letter replaces it instead of
    // being added to it. The test compares the text itself, so a label whose user typed exactly
    // that word is treated the same way.
    textEditView_->textView()->setText(text == localizedText() ? std::string() : text);
    updateFunctionBar();
}

void QNTextVC::showItemControls(bool shown) { functionView_->setHidden(!shown); }

// The loop finds the shared pointer that belongs to the item, since activating needs that and only
// a reference is given. A hidden or already active item is not activated again. Editing then
// starts on whichever label is active.
void QNTextVC::doubleTapItem(QNStickerView& item) {
    for (const auto& label : allStickerViews())
        if (label.get() == &item && !item.isHidden() && currActiveStickerView() != label) setCurrActiveStickerView(label);
    beginEditText();
}

// Puts the keyboard away before the base class handles the tap.
void QNTextVC::tapCoverView() {
    textEditView_->textView()->resignFirstResponder();
    QNOverlayItemsVC::tapCoverView();
}

// Loads every value first and calls refreshCurrentInfos last; a value set after that call would
// not be part of the refresh. Without an active label nothing changes.
void QNTextVC::updateFunctionBar() {
    const auto active = currActiveLabelView();
    if (!active) return;
    auto& bar = *functionView_;
    const QNLabelView& label = *active;
    const UILabel& text = *label.textLabel();
    bar.setHidden(false);
    bar.currStartTime = label.startTime();
    bar.currEndTime = label.endTime();
    bar.currTextColor = text.textColor();
    bar.currBgColor = orClear(text.backgroundColor());
    bar.currTextAlignType = text.textAlignment();
    bar.currTextUnderlineStyle = label.textUnderlineStyle();
    bar.setCurrBorderColor(UIColor::colorWithCGColor(text.layer()->borderColor()));
    bar.setCurrBorderWidth(text.layer()->borderWidth());
    bar.setCurrShadowColor(orClear(text.shadowColor()));
    // changeShadowWidth stores a width as the offset (2 * width, width), so the height gives the
    // width back: an offset of (6, 3) reads as 3.
    bar.setCurrShadowWidth(text.shadowOffset().height);
    UIColorPtr strokeColor = UIColor::clearColor();
    double strokeWidth = 0;
    // The stroke exists only in the attributed text, and the first character stands for the whole
    // label. An empty text has no character to ask, so the clear colour and width 0 remain.
    if (const auto& attributed = text.attributedText(); attributed && attributed->length() > 0) {
        const NSAttributes attributes = attributed->attributesAtIndex(0);
        if (auto color = NSAttributeColor(attributes, NSStrokeColorAttributeName)) strokeColor = color;
        double width = 0;
        // The sign is dropped because changeStrokeWidth stores widths as negative numbers: -3 in
        // the label is 3 in the bar.
        if (NSAttributeNumber(attributes, NSStrokeWidthAttributeName, width)) strokeWidth = std::abs(width);
    }
    bar.setCurrStrokeColor(strokeColor);
    bar.setCurrStrokeWidth(strokeWidth);
    bar.refreshCurrentInfos();
}

// --- Editing and styling ------------------------------------------------------------

void QNTextVC::beginEditText() {
    if (!currActiveLabelView()) return;
    const std::string text = currActiveLabelView()->textLabel()->text();
    textEditView_->textView()->setText(text == localizedText() ? std::string() : text);
    textEditView_->textView()->becomeFirstResponder();
}

void QNTextVC::changeText(const std::string& text) {
    if (currActiveLabelView()) currActiveLabelView()->modifyText(text);
}

// The colour is kept in two places, the label and the attribute dictionary that the attributed
// text is rebuilt from. It is read back from the label so that both hold the same value.
void QNTextVC::changeTextColor(const UIColorPtr& color) {
    if (!currActiveLabelView()) return;
    auto& label = *currActiveLabelView();
    label.textLabel()->setTextColor(color);
    label.attriDic()[NSForegroundColorAttributeName] = label.textLabel()->textColor();
    label.rebuildAttributedText();
}

void QNTextVC::changeBgColor(const UIColorPtr& color) {
    if (currActiveLabelView()) currActiveLabelView()->textLabel()->setBackgroundColor(color);
}

void QNTextVC::changeBorderColor(const UIColorPtr& color) {
    if (currActiveLabelView()) currActiveLabelView()->textLabel()->layer()->setBorderColor(orClear(color)->CGColor());
}

// Infinite and NaN widths are ignored, and negative ones become 0.
void QNTextVC::changeBorderWidth(double width) {
    if (currActiveLabelView() && std::isfinite(width))
        currActiveLabelView()->textLabel()->layer()->setBorderWidth(std::max(0.0, width));
}

void QNTextVC::changeStrokeColor(const UIColorPtr& color) {
    if (!currActiveLabelView()) return;
    auto& label = *currActiveLabelView();
    // The text colour is written again with each stroke change, so the rebuilt text carries the
    // label's present fill colour beside the stroke.
    label.attriDic()[NSForegroundColorAttributeName] = label.textLabel()->textColor();
    label.attriDic()[NSStrokeColorAttributeName] = orClear(color);
    label.rebuildAttributedText();
    auto& bar = *functionView_;
    // A stroke of width 0 would leave the new colour invisible, so the width becomes 1. The bar is
    // updated as well as the label; otherwise it would still report 0 and the next colour choice
    // would come through here again.
    if (bar.currStrokeWidth() == 0) {
        bar.colorAndWidthPanel()->colorType = 3;
        bar.setCurrStrokeWidth(1);
        changeStrokeWidth(1);
    }
}

void QNTextVC::changeStrokeWidth(double width) {
    if (!currActiveLabelView() || !std::isfinite(width)) return;
    auto& label = *currActiveLabelView();
    label.attriDic()[NSForegroundColorAttributeName] = label.textLabel()->textColor();
    // In attributed text a negative stroke width draws outline and fill, while a positive one
    // draws the outline alone. A width of 3 is therefore stored as -3, which keeps the letters
    // filled.
    label.attriDic()[NSStrokeWidthAttributeName] = static_cast<double>(-static_cast<float>(width));
    label.rebuildAttributedText();
}

void QNTextVC::changeShadowColor(const UIColorPtr& color) {
    if (currActiveLabelView()) currActiveLabelView()->textLabel()->setShadowColor(color);
}

void QNTextVC::changeShadowWidth(double width) {
    // The shadow falls twice as far sideways as down: width 3 gives (6, 3). updateFunctionBar
    // relies on the height being the plain width.
    if (currActiveLabelView() && std::isfinite(width))
        currActiveLabelView()->textLabel()->setShadowOffset(CGSizeMake(2 * width, width));
}

void QNTextVC::changeTextAlign(long align) {
    // Only 0, 1 and 2 are let through to the cast; any other number leaves the alignment as it
    // was.
    if (currActiveLabelView() && align >= 0 && align <= 2)
        currActiveLabelView()->textLabel()->setTextAlignment(static_cast<NSTextAlignment>(align));
}

void QNTextVC::changeFontName(const std::string& name) {
    if (!currActiveLabelView()) return;
    currActiveLabelView()->applyFontName(name);
    // Setting the same text again refits the label, since a new font changes the space the text
    // needs.
    currActiveLabelView()->modifyText(currActiveLabelView()->textLabel()->text());
}

void QNTextVC::changeUnderlineStyle(long style) {
    if (!currActiveLabelView()) return;
    auto& label = *currActiveLabelView();
    label.attriDic()[NSUnderlineStyleAttributeName] = static_cast<double>(style);
    label.rebuildAttributedText();
    // The style is also kept on the label itself, because updateFunctionBar reads it from there
    // and not from the attributes.
    label.setTextUnderlineStyle(style);
}

void QNTextVC::changeStartTime(double seconds) {
    if (currActiveLabelView()) currActiveLabelView()->setStartTime(seconds);
    // Moves the player to the new start so the user sees that frame. Seconds become whole ticks
    // with the fraction cut off: 1.25 s at a time scale of 600 is tick 750. Without a positive
    // time scale there is no seek, though the label keeps its new time.
    if (playerView() && timeScale() > 0)
        playerView()->seekToTime(CMTimeMake(static_cast<int64_t>(seconds * timeScale()), static_cast<int32_t>(timeScale())));
}

void QNTextVC::changeEndTime(double seconds) {
    if (currActiveLabelView()) currActiveLabelView()->setEndTime(seconds);
    if (playerView() && timeScale() > 0)
        playerView()->seekToTime(CMTimeMake(static_cast<int64_t>(seconds * timeScale()), static_cast<int32_t>(timeScale())));
}

// The section being edited lives in the bar, which updateFunctionBar fills from the label and the
// picker changes. It always reports success.
bool QNTextVC::editedTimeSection(double& startSeconds, double& endSeconds) const {
    startSeconds = functionView_->currStartTime;
    endSeconds = functionView_->currEndTime;
    return true;
}

void QNTextVC::openOpacitySlider() {
    if (!currActiveLabelView()) return;
    QNOverlayItemsVC::openOpacitySlider();
    functionView_->hideAllControlViews();
}

void QNTextVC::openAnimationSettingView() {
    if (!currActiveLabelView()) return;
    functionView_->hideAllControlViews();
    QNOverlayItemsVC::openAnimationSettingView();
}

// The chosen font goes to the label that is active when the choice is made, and changeFontName
// ignores it if there is none.
void QNTextVC::openFontManger() {
    auto manager = std::make_shared<QNFontMangerVC>();
    auto self = weakScreen(*this);
    manager->didSelectedFontBlock = [self](const std::string& name) {
        if (auto screen = self()) screen->changeFontName(name);
    };
    manager->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(manager, true);
}

// --- Gestures ------------------------------------------------------------------------

void QNTextVC::pinchTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveLabelView()) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(gesture);
    auto& label = *currActiveLabelView();
    if (gesture.state() == UIGestureRecognizerStateChanged) {
        // The scale is the growth since the last event, because it is set back to 1 below: 20
        // points at 1.1 become 22, and another 1.1 makes 24.2. Without the reset, earlier growth
        // would be applied again on each event. A step from 3900 points to 4290 is skipped and the
        // label stays at 3900.
        const double size = label.textLabel()->font()->pointSize() * pinch.scale();
        // A pinch to nothing or past reason keeps the last size that drew.
        if (std::isfinite(size) && size <= 4000) label.applyPointSize(size);
    }
    if (gesture.state() == UIGestureRecognizerStateEnded) updateAnima(label, false);
    label.modifyText(label.textLabel()->text());
    pinch.setScale(1);
}

void QNTextVC::rotateTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveLabelView() || gesture.state() != UIGestureRecognizerStateChanged) return;
    auto& rotation = static_cast<UIRotationGestureRecognizer&>(gesture);
    currActiveLabelView()->rotateBy(rotation.rotation());
    // Back to zero so that the next event brings only the further turn, which rotateBy adds to the
    // angle already reached.
    rotation.setRotation(0);
}

void QNTextVC::scaleItem(QNStickerView& item, double scale) {
    // A label's size is its font's: the font scales and the label is refitted.
    auto& label = static_cast<QNLabelView&>(item);
    // Scale is a factor on the present size: 20 points at 1.5 become 30.
    label.applyPointSize(label.textLabel()->font()->pointSize() * scale);
    label.modifyText(label.textLabel()->text());
}

// --- Timing and preview ------------------------------------------------------------------

void QNTextVC::refreshStickerView(QNStickerView& item, double videoTime) {
    // Both ends count as inside: a label from 2 s to 5 s shows at exactly 2 and exactly 5 and is
    // hidden at 5.1.
    item.setHidden(!(item.startTime() <= videoTime && videoTime <= item.endTime()));
    QNOverlayItemsVC::refreshStickerView(item, videoTime);
}

// --- Export ------------------------------------------------------------------------------

std::shared_ptr<QNLabelView> QNTextVC::exportCopy(const QNLabelView& label, double ratio, double videoHeight) {
    auto copy = QNLabelView::copy(label);
    copy->becomeActive(false);
    // The on-screen rotation is cleared before size and position are set, and the export angle is
    // applied afterwards.
    copy->setTransform(CGAffineTransformIdentity);
    // Bounds rather than frame, since the frame of a rotated view is the larger upright box around
    // it.
    const CGSize size = label.bounds().size;
    const CGRect box = CGRectMake(0, 0, size.width * ratio, size.height * ratio);
    copy->setBounds(box);
    const auto& text = copy->textLabel();
    text->setFrame(box);
    // With ratio 2 and a video height of 1000, a centre at (100, 200) becomes (200, 600): 1000
    // less 400, measured from the bottom.
    copy->setCenter({label.center().x * ratio, videoHeight - label.center().y * ratio});
    // The layer space is y-up: the same angle on the picture is the opposite turn.
    if (label.rotation() != 0) copy->setTransform(CGAffineTransformMakeRotation(-label.rotation()));
    // The font grows by the same ratio as the box, and the attributed text is rebuilt afterwards
    // so that it is made with the scaled font.
    text->setFont(text->font()->fontWithSize(text->font()->pointSize() * ratio));
    copy->rebuildAttributedText();
    PPLabelCategory::resizeWithFont(*text, text->font(), kTextNoWidthLimit);
    // The refit above can change the text's size, so it is centred in the scaled box again.
    text->setCenter({box.size.width / 2, box.size.height / 2});
    return copy;
}

std::shared_ptr<QNStickerView> QNTextVC::exportCopyOf(const QNStickerView& item, double ratio, double videoHeight) {
    return exportCopy(static_cast<const QNLabelView&>(item), ratio, videoHeight);
}

// Ends text editing before the base class starts rendering.
void QNTextVC::renderVideo() {
    textEditView_->textView()->resignFirstResponder();
    QNOverlayItemsVC::renderVideo();
}
