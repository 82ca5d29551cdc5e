#pragma once
// The Border tool: a colour border of a chosen width, a shape (the video
// shows through it, the border colour or black covers the rest) or a shipped
// border image round the video; for a shape or an image the output takes the
// picture's aspect and the user pans and pinches the video inside it. The
// export scales and places the video as the preview shows it and lays the
// border picture, rendered once at the output size, over it. Done with no
// border does nothing. A window resize lays the screen out again and keeps
// the border, its thickness on the picture and the video's place inside it.
// The border image list is laid out from the files' headers when the screen
// is built; when it is first shown, small copies are decoded on background
// queues and each is set when it is ready. Choosing one reads the full picture
// for the preview and the export.
// Main thread.
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "tools/common/QNToolFrameVC.h"

#include <functional>

class QNBorderCALayer;
class QNColorPickerBar;
class UIGestureRecognizer;
class UIImageView;

class QNBorderVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void buildComposition() override;
    void updateShapeMask() override;
    void viewWillTransitionToSize(CGSize size) override;

    void initColorPickerBar();
    void initBorderImagesView();
    void initPlayerView();
    void initCoverView();
    void updateBorderLayer();
    void updateBorderColor(const UIColorPtr& color);
    void didChangedWidth(double value);
    void updateSelectedBorderImage(long index);
    void updateCoverView(CGSize imageSize);
    void updateShapeMaskImageWithShapeImage();
    void updateBorderMaskImageView(const UIImagePtr& image);
    void removeBorder();
    void pinchTargetView(UIGestureRecognizer& gesture);
    void panTargetView(UIGestureRecognizer& gesture);
    bool hasColorBorder() const;
    UIImagePtr buildColorBorderImage() const;
    UIImagePtr buildCompositionBorderImage() const;
    void renderVideo();

    static std::vector<std::string> getAllBorderImagePath();
    // The output size for a picture of that shape on a video of that size.
    static CGSize finalRenderSizeFor(CGSize image, CGSize video);
    // The bars of a colour border b pixels thick on a frame of that size.
    static std::vector<CGRect> borderBars(CGSize size, double thickness);

    int borderType() const { return borderType_; }
    const UIColorPtr& borderColor() const { return borderColor_; }
    double borderWidth() const { return borderWidth_; }
    CGSize finalRenderSize() const { return finalRenderSize_; }
    double ratioOfPixel2Point() const { return ratioOfPixel2Point_; }
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<QNBorderCALayer>& borderLayer() const { return borderLayer_; }
    const std::shared_ptr<UIImageView>& borderMaskImageView() const { return borderMaskImageView_; }
    const std::shared_ptr<QNColorPickerBar>& colorPickerBar() const { return colorPickerBar_; }
    const std::shared_ptr<ValueTrackingSlider>& borderWidthSlider() const { return borderWidthSlider_; }
    const std::shared_ptr<UIScrollView>& borderImagesView() const { return borderImagesView_; }
    const std::vector<std::string>& allBorderImagePath() const { return allBorderImagePath_; }
    const UIImagePtr& shapeMaskImage() const { return shapeMaskImage_; }

private:
    int borderType_ = 0;
    UIColorPtr borderColor_;
    // Points on the preview; a resize scales it, so not always whole.
    double borderWidth_ = 2;
    CGSize finalRenderSize_{};
    double ratioOfPixel2Point_ = 1;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<QNBorderCALayer> borderLayer_;
    std::shared_ptr<UIImageView> borderMaskImageView_;
    std::shared_ptr<QNColorPickerBar> colorPickerBar_;
    std::shared_ptr<ValueTrackingSlider> borderWidthSlider_;
    std::shared_ptr<UIScrollView> borderImagesView_;
    std::vector<std::string> allBorderImagePath_;
    long selectedborderImageIndex_ = -1;
    UIImagePtr selectedBorderImage_;
    UIImagePtr shapeMaskImage_;
    // Decodes the list's pictures; run once, when the list is first shown.
    std::function<void()> loadBorderThumbnails_;
};
