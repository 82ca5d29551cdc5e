#pragma once
// The Text tool: up to ten styled texts over the video, each a QNLabelView on
// the cover view with its own tab, span, opacity and animations; tabs,
// gestures, resize and export are the overlay-item screen's. The style
// bar (QNTextFunctionBar) fills the upper two rows of the work area and
// reports every choice; the tab row is the third. The preview shows a text
// only during its span; a pinch sizes its font (never a scale transform).
//
// - The export's copies of the labels are laid out again at pixel scale:
//   font, stroke and underline grow with the video, border width and shadow
//   offset are taken as pixels.
// - A window resize scales each label's font with the cover view's width.
// - A double tap on a label makes it active and starts editing its text.
// Main thread.
#include "tools/common/QNOverlayItemsVC.h"

#include <memory>
#include <string>
#include <vector>

class QNLabelView;
class QNTextEditView;
class QNTextFunctionBar;

class QNTextVC : public QNOverlayItemsVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override { return {}; }
    bool hasTimeSection() const override { return false; }
    void initValSliders() override;

    void initFunctionView();
    void initTextEditView();

    void addItem() override { addText(); }
    // A new text: "Text" in white, centred, over the whole source.
    std::shared_ptr<QNLabelView> addText();
    void tapCoverView() override;
    void updateFunctionBar();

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
    void openOpacitySlider() override;
    void openAnimationSettingView() override;
    void openFontManger();

    // A pinch sizes the font; a rotation turns the label.
    void pinchTargetView(UIGestureRecognizer& gesture) override;
    void rotateTargetView(UIGestureRecognizer& gesture) override;

    // A label shows only during its span.
    void refreshStickerView(QNStickerView& item, double videoTime) override;
    void renderVideo() override;

    // The export's copy of a label at `ratio` pixels a point in a video
    // `videoHeight` pixels high (y up), detached from every view.
    static std::shared_ptr<QNLabelView> exportCopy(const QNLabelView& label, double ratio, double videoHeight);

    // The items, as the labels they are.
    std::vector<std::shared_ptr<QNLabelView>> allTextsInfo() const;
    std::shared_ptr<QNLabelView> currActiveLabelView() const;
    const std::shared_ptr<QNTextFunctionBar>& functionView() const { return functionView_; }
    const std::shared_ptr<QNTextEditView>& textEditView() const { return textEditView_; }

protected:
    std::shared_ptr<QNStickerView> copyItemView(const QNStickerView& item) override;
    void activeItemDidChange() override;
    std::shared_ptr<QNStickerView> exportCopyOf(const QNStickerView& item, double ratio, double videoHeight) override;
    void showItemControls(bool shown) override;
    void scaleItem(QNStickerView& item, double scale) override;
    void doubleTapItem(QNStickerView& item) override;
    bool editedTimeSection(double& startSeconds, double& endSeconds) const override;

private:
    std::shared_ptr<QNTextFunctionBar> functionView_;
    std::shared_ptr<QNTextEditView> textEditView_;
};
