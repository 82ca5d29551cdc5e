#pragma once
// The "Collage" tool screen: up to six videos as tiles on a canvas that
// stands for the output frame, over a background of a colour, a gradient, a
// texture or a photo. The source is the first tile.
//
// - Owns the canvas (an image view showing the background picture at the
//   source's display size, parent of the tiles, the grid and the resize
//   handle), the tiles in stacking order (the last on top and active), their
//   numbered tabs matched by sequence, the button row, the background picker
//   and the volume slider. There is no player on the screen: tiles show their
//   first frame, and a preview page plays the built composition.
// - Set-up: the frame's, then the top bar with its background button, the
//   work area (buttons above, tabs below, the preview button at the right),
//   the canvas, the picker, the slider, and the source as the first tile.
// - Gestures act on the active tile: in move-border mode they move and size
//   the tile, in move-video mode the picture inside it.
// - Preview and done build the composition afresh from the layout: one video
//   track per tile cropped to its window, the background with holes over
//   them, every tile's sound at its volume. With no tile they refuse with a
//   notice; a pick without a usable picture makes no tile.
// - A window resize keeps every tile and picture where it stands on the
//   canvas, in proportion.
// Main thread.
#include "platform/media/CMTime.h"
#include "tools/common/QNToolFrameVC.h"
#include "widgets/panels/PPBackgroundPickerView.h"

#include <memory>
#include <vector>

class AVAssetTrack;
class AVMutableAudioMix;
class AVMutableVideoCompositionLayerInstruction;
class QNAssetGadgetView;
class QNGridView;
class QNTabViewCell;
class UIGestureRecognizer;
class UIImage;
class UIImageView;

class QNCollageVC : public QNToolFrameVC, public PPBackgroundPickerDelegate {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void buildComposition() override { buildComposition(false); }
    void viewWillTransitionToSize(CGSize size) override;

    // --- Work area and canvas ------------------------------------------
    void initTopToolbar();
    void initTabView();
    void initAddBtnCell();
    void initPreviewBtn();
    void refreshTabView();
    void initPlayerView();
    void initGridView();
    void initResizeBtn();
    void initBackgroundPicker();

    // --- Tiles -----------------------------------------------------------
    void addItem();
    void selectAsset();
    // A tile for the video, centred, on top and active; refused with a notice
    // (and nothing made) when the video has no usable picture.
    std::shared_ptr<QNAssetGadgetView> addAsset(const std::shared_ptr<AVAsset>& asset);
    void handleGadgetView(const std::shared_ptr<QNAssetGadgetView>& tile);
    void setCurrActiveGadgetView(std::shared_ptr<QNAssetGadgetView> tile);
    void updateBtnToolBar();
    std::shared_ptr<QNTabViewCell> getTabViewCellByGadgetView(const QNAssetGadgetView& tile) const;
    void tapTabLabel(const QNTabViewCell& tab);
    void tapTargetView();
    void removeItem();
    // The size of a new tile for a video of that display size on that canvas.
    static CGSize tileSizeForVideo(CGSize video, CGSize canvas);

    // --- Modes and gestures ----------------------------------------------
    void changeMoveBorder();
    void changeMoveAsset();
    void selectMoveBorder();
    void selectMoveAsset();
    void pinchTargetView(UIGestureRecognizer& gesture);
    void panTargetView(UIGestureRecognizer& gesture);
    void resizeTargetView(UIGestureRecognizer& gesture);
    void moveResizeBtn();
    void showGridViewByGesture(const UIGestureRecognizer& gesture);
    // The tile size a resize drag gives: the start size plus the drag, each
    // side at least 40 points and at most the canvas's.
    static CGSize resizedTileSize(CGSize startSize, CGPoint drag, CGSize canvas);

    // --- Volume and background ---------------------------------------------
    void openFgVolSlider();
    void didChangedFgVidVolume(double value);
    void openBgImagePicker();
    void didSelectBackground(const BackgroundImageInfoPtr& info) override;
    void didSelectBackgroundAtLast(const BackgroundImageInfoPtr& info) override { didSelectBackground(info); }
    void openPhoto();
    // The canvas picture for a background choice; nil for a choice that
    // changes nothing (an unknown type, an unreadable image, a photo).
    std::shared_ptr<const UIImage> backgroundImageFor(const BackgroundImageInfo& info) const;
    void setBackgroundPhoto(const std::shared_ptr<const UIImage>& photo);

    // --- Composition (QNCollageComposition.cpp) ---------------------------
    void previewVideo();
    void exportVideo();
    // False, with a notice, when no tile holds a video.
    bool buildComposition(bool forPreview);
    std::shared_ptr<AVMutableVideoCompositionLayerInstruction> createLayerInstructionWithTrack(
        const std::shared_ptr<AVAssetTrack>& track, const QNAssetGadgetView& tile, CGSize renderPixelSize) const;
    std::shared_ptr<const UIImage> makeHollowoutBgImage() const;
    void addOverlayerWithImage(const std::shared_ptr<const UIImage>& image);
    void mixAudios();
    // The crop rectangle, in the video's own pixels, of the window (render
    // pixels) for a picture placed by scale and translation, for the track's
    // upright transform; the rows for turns of 90, 180 and 270 degrees.
    static CGRect cropRectangle(CGAffineTransform upright, CGSize displaySize, CGRect window, CGSize scale,
                                CGPoint translation);

    // --- Data model ----------------------------------------------------------
    const std::vector<std::shared_ptr<QNAssetGadgetView>>& allGadgetViews() const { return allGadgetViews_; }
    const std::vector<std::shared_ptr<QNTabViewCell>>& allTabViewCells() const { return allTabViewCells_; }
    const std::shared_ptr<QNAssetGadgetView>& currActiveGadgetView() const { return currActiveGadgetView_; }
    const std::shared_ptr<UIImageView>& myPlayerView() const { return myPlayerView_; }
    const std::shared_ptr<QNGridView>& gridView() const { return gridView_; }
    const std::shared_ptr<UIButton>& resizeBtn() const { return resizeBtn_; }
    const std::shared_ptr<UIButton>& bgButton() const { return bgButton_; }
    bool moveAsset() const { return moveAsset_; }
    const std::shared_ptr<PPBackgroundPickerView>& bgPickerView() const { return bgPickerView_; }
    const std::shared_ptr<UIScrollView>& tabView() const { return tabView_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<UIButton>& previewBtn() const { return previewBtn_; }
    const std::shared_ptr<ValueTrackingSlider>& fgVolSlider() const { return fgVolSlider_; }
    double tabW() const { return tabW_; }
    double maxNum() const { return maxNum_; }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    CMTime totalDuration() const { return totalDuration_; }
    const std::shared_ptr<const UIImage>& hollowoutBgImage() const { return hollowoutBgImage_; }

private:
    void layOutScreen();
    CGSize canvasSize() const;

    std::vector<std::shared_ptr<QNAssetGadgetView>> allGadgetViews_;
    std::vector<std::shared_ptr<QNTabViewCell>> allTabViewCells_;
    std::shared_ptr<QNAssetGadgetView> currActiveGadgetView_;
    std::shared_ptr<UIImageView> myPlayerView_;
    std::shared_ptr<QNGridView> gridView_;
    std::shared_ptr<UIButton> resizeBtn_;
    std::shared_ptr<UIButton> bgButton_;
    bool moveAsset_ = false;
    std::shared_ptr<PPBackgroundPickerView> bgPickerView_;
    std::shared_ptr<UIScrollView> tabView_;
    std::shared_ptr<UIButton> addBtn_;
    std::shared_ptr<UIButton> previewBtn_;
    std::shared_ptr<ValueTrackingSlider> fgVolSlider_;
    CGPoint startPoint_ = CGPointZero;
    CGSize startSize_ = CGSizeZero;
    double tabW_ = 36;
    double maxNum_ = 6;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    CMTime totalDuration_ = kCMTimeZero;
    std::shared_ptr<const UIImage> hollowoutBgImage_;
};
