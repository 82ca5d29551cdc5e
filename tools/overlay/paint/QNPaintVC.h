#pragma once
// The Paint tool: freehand strokes (a pencil colour from the colour bar, a
// brush width, or the eraser; undo, redo, clear) on a transparent canvas over
// the video picture, shown during one time section. The export renders the
// canvas once at the video's size and lays it over the video as one layer,
// visible from the section's start to its end. A window resize lays the
// screen out again and keeps the strokes on the same points of the picture,
// the section and the undo history too.
// Main thread.
#include "platform/graphics/UIColor.h"
#include "tools/common/QNToolFrameVC.h"

class CALayer;
class QNColorPickerBar;
class QNPaletteView;
class UIGestureRecognizer;

class QNPaintVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    bool hasTimeSection() const override { return true; }
    void initValSliders() override;
    void buildComposition() override;
    void viewWillTransitionToSize(CGSize size) override;

    void initColorPickerBar();
    void initPlayerView();
    void openBrushWidthSlider();
    void openColorPicker();
    void openEraser();
    void undoStroke();
    void redoStroke();
    void clearAll();
    void didChangedBrushWidth(double value);
    void panTargetView(UIGestureRecognizer& gesture);
    void exportVideo();
    UIImagePtr createPaintingImage();
    // The painting layer's opacity steps for a section (s, e) of a source D
    // seconds long: shown from s (after 0.001 s) to e, and nowhere else.
    static void addPaintingOpacity(CALayer& layer, double start, double end, double duration);

    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) override;

    const std::shared_ptr<QNPaletteView>& paletteView() const { return paletteView_; }
    const std::shared_ptr<QNColorPickerBar>& colorPickerBar() const { return colorPickerBar_; }
    const std::shared_ptr<ValueTrackingSlider>& brushWidthSlider() const { return brushWidthSlider_; }
    std::shared_ptr<UIButton> undoBtn() const;
    std::shared_ptr<UIButton> redoBtn() const;
    const UIColorPtr& currPencilColor() const { return currPencilColor_; }
    const UIColorPtr& currPaintColor() const { return currPaintColor_; }
    int currBrushWidth() const { return currBrushWidth_; }
    const UIImagePtr& paintingImage() const { return paintingImage_; }

private:
    void pressButton(size_t index);

    std::shared_ptr<QNPaletteView> paletteView_;
    std::shared_ptr<QNColorPickerBar> colorPickerBar_;
    std::shared_ptr<ValueTrackingSlider> brushWidthSlider_;
    UIColorPtr currPencilColor_;
    UIColorPtr currPaintColor_;
    int currBrushWidth_ = 10;
    UIImagePtr paintingImage_;
    CGPoint beginPoint_{};
};
