/*
 * Holds the style values that pass between the Text screen and its tool buttons, and the callbacks
 * that announce a change. Two sets of fields sit side by side: the curr... ones, which the screen
 * loads from a label, and the plain ones such as selectedColor, selectedFontName and
 * textAlignType, which the screen reads once a choice is reported. A Block hands over the bar
 * itself rather than a value, so the field behind it has to be written before the block runs. An
 * Action carries nothing and just asks the screen to do something.
 */
#pragma once
// The Text screen's style bar, two rows high: fourteen tool buttons in a
// scrolling lower row and, in the upper row, at most one panel (colour bar,
// font bar, colour-and-width panel or time-section picker). It holds the
// active label's values, which the screen loads (curr... fields, then
// refreshCurrentInfos), changes them as the user works the panels and reports
// every choice through its blocks; it never touches a label. Blocks that are
// not set are skipped. Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AVAsset;
class QNColorAndWidthPanel;
class QNColorPickerBar;
class QNFontPickerView;
class QNSimpleVideoSectionPicker;
class UIButton;
class UIScrollView;

class QNTextFunctionBar : public UIView {
public:
    using Block = std::function<void(QNTextFunctionBar&)>;
    using Action = std::function<void()>;
    explicit QNTextFunctionBar(CGRect frame);

    // The underline styles in the order the underline button steps through them.
    static const std::vector<long>& underlineCycle();
    // The value after `style` in the cycle; a value outside it stays.
    static long nextUnderlineStyle(long style);
    // The receiving side, QNTextVC::changeTextAlign, ignores anything outside 0 to 2, so a result
    // beyond that range would never reach a label.
    static long nextTextAlign(long align);

    void moveFuncIndicator(const UIView& button);
    void showInnerViews(const std::vector<std::shared_ptr<UIView>>& shown);
    void showViews(const std::vector<std::shared_ptr<UIView>>& shown);
    // Hiding is the empty case of showInnerViews, so opening and closing share one path.
    void hideAllControlViews() { showInnerViews({}); }
    void refreshCurrentInfos();
    void refreshColorPickerBar();
    void updateAllControlViews();
    void updateTextAlign(long align);
    void updateColor(const UIColorPtr& color);
    void updateWidth(double width);
    void updateFont(const std::string& name);
    void openedFontManger();
    void initTimeSectionViewWithAsset(const std::shared_ptr<AVAsset>& asset);

    // The buttons' actions, in row order.
    void beginEditText(UIButton& button);
    void openTimeSectionPicker(UIButton& button);
    void openFontPicker(UIButton& button);
    void changeTextUnderline(UIButton& button);
    void openTextColorPicker(UIButton& button);
    void openBgColorPicker(UIButton& button);
    void openBorderPanel(UIButton& button);
    void openStrokePanel(UIButton& button);
    void openShadowPanel(UIButton& button);
    void changeTextAlign(UIButton& button);
    void openOpacitySlider(UIButton& button);
    void openAnimaSettings(UIButton& button);
    void copyText(UIButton& button);
    void removeText(UIButton& button);

    // The border, stroke and shadow values are private and go through setters, unlike the public
    // curr... fields below. The screen uses the same setters to load a label's look.
    void setCurrBorderColor(UIColorPtr color);
    void setCurrStrokeColor(UIColorPtr color);
    void setCurrShadowColor(UIColorPtr color);
    void setCurrBorderWidth(double width);
    void setCurrStrokeWidth(double width);
    void setCurrShadowWidth(double width);
    const UIColorPtr& currBorderColor() const { return currBorderColor_; }
    const UIColorPtr& currStrokeColor() const { return currStrokeColor_; }
    const UIColorPtr& currShadowColor() const { return currShadowColor_; }
    double currBorderWidth() const { return currBorderWidth_; }
    double currStrokeWidth() const { return currStrokeWidth_; }
    double currShadowWidth() const { return currShadowWidth_; }

    // Only stores the asset. The section picker has its own entry point,
    // initTimeSectionViewWithAsset.
    void setAsset(std::shared_ptr<AVAsset> asset) { asset_ = std::move(asset); }
    const std::shared_ptr<UIScrollView>& funcContainerView() const { return funcContainerView_; }
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
    // Index 3 is the fourth button, matching changeTextUnderline's place in the action list above.
    // The index is unchecked, so buttons_ must be filled first, and moving a button means changing
    // this number.
    const std::shared_ptr<UIButton>& changeTextUnderlineBtn() const { return buttons_[3]; }
    // Tied to the row order in the same way: changeTextAlign is the tenth action, hence index 9.
    const std::shared_ptr<UIButton>& changeTextAlignBtn() const { return buttons_[9]; }
    const std::shared_ptr<UIView>& textColorShowView() const { return textColorShowView_; }
    const std::shared_ptr<UIView>& activeFuncIndicator() const { return activeFuncIndicator_; }
    const std::shared_ptr<QNColorPickerBar>& colorPickerBar() const { return colorPickerBar_; }
    const std::shared_ptr<QNFontPickerView>& fontPickerBar() const { return fontPickerBar_; }
    const std::shared_ptr<QNColorAndWidthPanel>& colorAndWidthPanel() const { return colorAndWidthPanel_; }
    const std::shared_ptr<QNSimpleVideoSectionPicker>& timeSectionView() const { return timeSectionView_; }

    long colorType = 0;
    long widthType = 0;
    // The outgoing alignment, read when changeTextAlignBlock runs. The label's loaded alignment
    // goes to currTextAlignType instead, and the underline style is split the same way.
    long textAlignType = 1;
    long textUnderlineStyle = 0;
    // Shared by the text and background colours: both blocks read this one field, and which block
    // runs decides where the colour goes.
    UIColorPtr selectedColor;
    std::string selectedFontName;
    UIColorPtr currTextColor, currBgColor;
    long currTextAlignType = 1;
    long currTextUnderlineStyle = 0;
    // In seconds, and used in both directions: the screen loads them from the label, then reads
    // them back when a time block runs and in QNTextVC::editedTimeSection.
    double currStartTime = 0, currEndTime = 0;

    Block beginEditTextBlock, removeTextBlock, copyTextBlock;
    Block changeTextColorBlock, changeBgColorBlock, changeBorderColorBlock, changeStrokeColorBlock,
        changeShadowColorBlock;
    Block changeBorderWidthBlock, changeStrokeWidthBlock, changeShadowWidthBlock;
    Block changeTextAlignBlock, changeFontNameBlock, changeUnderlineStyleBlock;
    Block changeStartTimeBlock, changeEndTimeBlock, didEndEditingTime;
    Action openAnimaSettingsBlock, openOpacitySliderBlock, openFontMangerBlock, showViewsBlock;

private:
    void initView();
    void initColorPickerBar();
    void initFontPickerBar();
    void initColorAndWidthPanel();
    void openPanel(UIButton& button, long kind);
    void openColorBar(const UIColorPtr& marked);
    void drawUnderlineTitle(long style);
    // Calling an empty std::function throws, hence the test. This covers Block only; an Action
    // needs its own check.
    void run(const Block& block) {
        if (block) block(*this);
    }

    std::shared_ptr<AVAsset> asset_;
    std::shared_ptr<UIScrollView> funcContainerView_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    std::shared_ptr<UIView> textColorShowView_;
    std::shared_ptr<UIView> activeFuncIndicator_;
    std::shared_ptr<QNColorPickerBar> colorPickerBar_;
    std::shared_ptr<QNFontPickerView> fontPickerBar_;
    std::shared_ptr<QNColorAndWidthPanel> colorAndWidthPanel_;
    std::shared_ptr<QNSimpleVideoSectionPicker> timeSectionView_;
    std::vector<std::shared_ptr<UIView>> allSubToolViews_;
    UIColorPtr currBorderColor_, currStrokeColor_, currShadowColor_;
    // A stroke width of 0 also acts as a signal: QNTextVC::changeStrokeColor sees it and raises
    // the width to 1 so that a newly picked colour shows.
    double currBorderWidth_ = 0, currStrokeWidth_ = 0, currShadowWidth_ = 0;
};
