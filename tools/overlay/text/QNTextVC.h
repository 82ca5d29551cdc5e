#pragma once
// The Text tool: up to ten styled texts over the video, each a QNLabelView on
// the cover view with its own tab, span, opacity and animations. The style
// bar (QNTextFunctionBar) fills the upper two rows of the work area and
// reports every choice; the tab row is the third. The preview shows a text
// only during its span; a pinch sizes its font (never a scale transform).
//
// - Tabs and labels are matched by `sequence`; the active label is the last
//   of allTextsInfo and the front-most in the cover view.
// - The export burns detached copies of the labels into the video at pixel
//   scale: font, stroke and underline grow with the video, border width and
//   shadow offset are taken as pixels. The copies never enter the view tree
//   and are kept until the next export, so the export's thread reads a tree
//   nothing else touches. The labels on screen stay as they are.
// - A window resize lays the screen out again and keeps every label on the
//   same point of the picture: centre and font size scale with the cover
//   view's width, the turn stays, and the pixel ratio follows the new width.
// Main thread.
#include "tools/common/QNToolFrameVC.h"

#include <cstdint>
#include <memory>
#include <vector>

class CALayer;
class QNAnimationSettingView;
class QNLabelView;
class QNTabViewCell;
class QNTextEditView;
class QNTextFunctionBar;
class UIGestureRecognizer;

class QNTextVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    void initValSliders() override;
    void buildComposition() override;
    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) override;
    void viewWillTransitionToSize(CGSize size) override;

    void initTabView();
    void initAddBtnCell();
    void refreshTabView();
    void initPlayerView();
    void initCoverView();
    void initFunctionView();
    void initTextEditView();
    void initAnimationSettingView();

    // A new text: "Text" in white, centred, over the whole source.
    std::shared_ptr<QNLabelView> addText();
    void handleTextLabelView(const std::shared_ptr<QNLabelView>& label, const std::string& text);
    void setCurrActiveLabelView(std::shared_ptr<QNLabelView> label);
    std::shared_ptr<QNTabViewCell> getTabViewCellByTextLabelView(const QNLabelView& label) const;
    void tapTabLabel(const QNTabViewCell& tab);
    void tapCoverView();
    void updateFunctionBar();
    void showFunctionBar();

    void beginEditText();
    void changeText(const std::string& text);
    void changeTextColor(const UIColorPtr& color);
    void changeBgColor(const UIColorPtr& color);
    void changeBorderColor(const UIColorPtr& color);
    void changeBorderWidth(double width);
    void changeStrokeColor(const UIColorPtr& color);
    void changeStrokeWidth(double width);
    void changeShadowColor(const UIColorPtr& color);
    void changeShadowWidth(double width);
    void changeTextAlign(long align);
    void changeFontName(const std::string& name);
    void changeUnderlineStyle(long style);
    void changeStartTime(double seconds);
    void changeEndTime(double seconds);
    void didEndEditingTime();
    void openOpacitySlider();
    void doChangingOpacity(double value);
    void didChangedOpacity(double value);
    void openAnimaSettings();
    void updateAnimasProperty(const std::shared_ptr<class QNThreeAnimasProperty>& record);
    void openFontManger();
    void copyText();
    void removeText();

    void pinchTextView(UIGestureRecognizer& gesture);
    void rotationTextView(UIGestureRecognizer& gesture);
    void panTextView(UIGestureRecognizer& gesture);

    // Preview (flag false) or export (true) timing of the label's animation.
    void updateAnima(QNLabelView& label, bool offline);
    void refreshLabelView(QNLabelView& label, double videoTime);
    void handleOverlayLayer(CALayer& overlayLayer);
    void renderTexts();

    // The export's copy of a label at `ratio` pixels a point in a video
    // `videoHeight` pixels high (y up), detached from every view.
    static std::shared_ptr<QNLabelView> exportCopy(const QNLabelView& label, double ratio, double videoHeight);

    double maxNum() const { return maxNum_; }
    double tabW() const { return tabW_; }
    double ratioOfPixel2Point() const { return ratioOfPixel2Point_; }
    const std::vector<std::shared_ptr<QNLabelView>>& allTextsInfo() const { return allTextsInfo_; }
    const std::vector<std::shared_ptr<QNTabViewCell>>& allTabViewCells() const { return allTabViewCells_; }
    const std::shared_ptr<QNLabelView>& currActiveLabelView() const { return currActiveLabelView_; }
    const std::shared_ptr<UIScrollView>& tabView() const { return tabView_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<QNTextFunctionBar>& functionView() const { return functionView_; }
    const std::shared_ptr<QNTextEditView>& textEditView() const { return textEditView_; }
    const std::shared_ptr<ValueTrackingSlider>& opacitySlider() const { return opacitySlider_; }
    const std::shared_ptr<QNAnimationSettingView>& animationSettingView() const { return animationSettingView_; }
    const std::vector<std::shared_ptr<QNLabelView>>& exportCopies() const { return exportCopies_; }

private:
    void addAnimaForLabelView(QNLabelView& label);

    double maxNum_ = 10;
    double tabW_ = 36;
    double ratioOfPixel2Point_ = 1;
    std::vector<std::shared_ptr<QNLabelView>> allTextsInfo_;
    std::vector<std::shared_ptr<QNTabViewCell>> allTabViewCells_;
    std::shared_ptr<QNLabelView> currActiveLabelView_;
    std::shared_ptr<UIScrollView> tabView_;
    std::shared_ptr<UIButton> addBtn_;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<QNTextFunctionBar> functionView_;
    std::shared_ptr<QNTextEditView> textEditView_;
    std::shared_ptr<ValueTrackingSlider> opacitySlider_;
    std::shared_ptr<QNAnimationSettingView> animationSettingView_;
    std::vector<std::shared_ptr<QNLabelView>> exportCopies_;
};
