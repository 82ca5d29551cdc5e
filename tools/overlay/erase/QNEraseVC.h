#pragma once
// The Erase tool: the user paints, with a translucent red brush, over what
// must go (undo, redo, clear; brush width 1 to 50) and picks a time section;
// the export fills the painted places of every frame of the section in from
// their surroundings, and passes the frames before and after unchanged. The
// preview always plays the plain source; the paint shows over it while the
// play time is inside the section, both ends included.
//
// Done with nothing painted shows "no erase effect" and exports nothing.
// Otherwise it renders the canvas once at the video's pixel size as the mask,
// installs a new erase filter with it (radius 2 under 600,000 pixels, else 1)
// and exports the section composition through "QNEraseVideoCompositor".
// Main thread.
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "tools/common/QNToolFrameVC.h"

class QNPaletteView;
class UIGestureRecognizer;

class QNEraseVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    bool hasTimeSection() const override { return true; }
    void initValSliders() override;
    void buildComposition() override;
    // The preview plays the plain source: a new section only moves the play head.
    void didEdited() override {}

    void initPlayerView();
    void openTimeSectionPicker();
    void openBrushWidthSlider();
    void undoStroke();
    void redoStroke();
    void clearAll();
    void didChangedBrushWidth(double value);
    void panTargetView(UIGestureRecognizer& gesture);
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) override;
    void exportVideo();
    void setupEraseFilter();
    UIImagePtr createInpaintMaskImage();
    // 2 for a video under 600,000 pixels, else 1.
    static int configInpaintRadius(CGSize videoSize);

    const std::shared_ptr<QNPaletteView>& paletteView() const { return paletteView_; }
    const std::shared_ptr<ValueTrackingSlider>& brushWidthSlider() const { return brushWidthSlider_; }
    std::shared_ptr<UIButton> undoBtn() const;
    std::shared_ptr<UIButton> redoBtn() const;
    const UIColorPtr& currPaintColor() const { return currPaintColor_; }
    int currBrushWidth() const { return currBrushWidth_; }
    int currInpaintRadius() const { return currInpaintRadius_; }
    const UIImagePtr& inpaintMaskImage() const { return inpaintMaskImage_; }

private:
    void pressButton(size_t index);

    std::shared_ptr<QNPaletteView> paletteView_;
    std::shared_ptr<ValueTrackingSlider> brushWidthSlider_;
    UIColorPtr currPaintColor_;
    int currBrushWidth_ = 20;
    int currInpaintRadius_ = 2;
    UIImagePtr inpaintMaskImage_;
    CGPoint beginPoint_{};
};
