#pragma once
// The screen of overlay items (Sticker; Text and Sticker+ add only their item
// and differences): items over the video picture in a cover view, one tab
// each in a numbered row (the work area's last) that ends in an add cell, at
// most maxNum items.
//
// - Tabs and items are matched by `sequence` (QNNextOverlaySequence), never by
//   position: the active item is the last of allStickerViews and the front-most
//   in the cover view, while tabs keep their creation order.
// - The cover view's pan, pinch, rotation act on the active item wherever they
//   start; a tap outside the items leaves none active.
// - The preview drives each item's paused animation by its layer's time
//   offset, play time − item start, on every player tick.
// - The export burns detached copies of the items into the video at pixel
//   scale (y flipped, mirrored or unmirrored rotation doubled the other way).
//   The copies never enter the view tree and are kept until the next export,
//   so the export's thread reads a tree nothing else touches. The items on
//   screen stay as they are.
// - A window resize lays the screen out again and keeps every item on the
//   same point of the picture: centre and size scale with the cover view's
//   width, turn and mirror stay, and the pixel ratio follows the new width.
// Main thread.
#include "tools/common/QNToolFrameVC.h"

#include <cstdint>
#include <memory>
#include <vector>

class CALayer;
class QNAnimationSettingView;
class QNStickerView;
class QNTabViewCell;
class UIImage;
class UIGestureRecognizer;

class QNOverlayItemsVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    bool hasTimeSection() const override { return true; }
    void initValSliders() override;
    void buildComposition() override;
    void stopSomething() override;
    void viewWillTransitionToSize(CGSize size) override;

    // What the add cell does (the Sticker tool opens its picker).
    virtual void addItem() = 0;

    void initTabView();
    void initAddBtnCell();
    void refreshTabView();
    void initPlayerView();
    void initCoverView();

    // Registers a new or copied item with its tab and makes it active.
    void handleStickerView(const std::shared_ptr<QNStickerView>& item);
    void setCurrActiveStickerView(std::shared_ptr<QNStickerView> item);
    std::shared_ptr<QNTabViewCell> getTabViewCellByStickerView(const QNStickerView& item) const;
    void tapTabLabel(const QNTabViewCell& tab);
    virtual void tapCoverView();
    void panTargetView(UIGestureRecognizer& gesture);
    virtual void pinchTargetView(UIGestureRecognizer& gesture);
    virtual void rotateTargetView(UIGestureRecognizer& gesture);

    void hFlipItem();
    virtual void copyItem();
    void removeItem();
    virtual void openOpacitySlider();
    void doChangingOpacity(double value);
    void didChangedOpacity(double value);
    virtual void openAnimationSettingView();
    void updateAnimasProperty(const std::shared_ptr<class QNThreeAnimasProperty>& record);
    void didEndEditingTime();

    // Preview (flag false) or export (true) timing of the item's animation.
    void updateAnima(QNStickerView& item, bool offline);
    // The item at a tick of the player.
    virtual void refreshStickerView(QNStickerView& item, double videoTime);
    // The copies of the items placed at pixel scale into the overlay layer.
    void handleOverlayLayer(CALayer& overlayLayer);
    virtual void renderVideo();

    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) override;

    // The size of a new item for an image: its longer side 0.4 of the cover
    // view's shorter side; zero for an image without pixels.
    static CGSize itemSizeForImage(CGSize image, CGSize cover);
    // The export's mapping of a preview item to pixels.
    struct ExportGeometry {
        CGPoint center;
        double extraRotation;
    };
    static ExportGeometry exportGeometry(CGPoint center, double angle, bool mirrored, double ratio, double videoHeight);

    double maxNum() const { return maxNum_; }
    double tabW() const { return tabW_; }
    double ratioOfPixel2Point() const { return ratioOfPixel2Point_; }
    const std::vector<std::shared_ptr<QNStickerView>>& allStickerViews() const { return allStickerViews_; }
    const std::vector<std::shared_ptr<QNTabViewCell>>& allTabViewCells() const { return allTabViewCells_; }
    const std::shared_ptr<QNStickerView>& currActiveStickerView() const { return currActiveStickerView_; }
    const std::shared_ptr<UIScrollView>& tabView() const { return tabView_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<ValueTrackingSlider>& stickerOpacitySlider() const { return stickerOpacitySlider_; }
    const std::shared_ptr<QNAnimationSettingView>& animationSettingView() const { return animationSettingView_; }

protected:
    // The pattern's buttons (time, flip, opacity, animations, copy, trash)
    // with the tool's own after the time button; every one but the time
    // button moves the function indicator under itself before it acts.
    std::vector<ToolButton> itemToolButtons(std::vector<ToolButton> own);
    // Shows the active item's settings in the button bar and time section.
    void updateBtnToolBar();
    // What a screen of its own item kind changes: how an item is copied, what
    // an export copy gets before its animation record is applied, and what
    // follows the active item.
    virtual std::shared_ptr<QNStickerView> copyItemView(const QNStickerView& item);
    virtual void prepareExportCopy(const QNStickerView& /*item*/, QNStickerView& /*copy*/) {}
    // Also called with no item active.
    virtual void activeItemDidChange() {}
    // The export's copy of an item, placed at `ratio` pixels a point in a
    // video `videoHeight` pixels high (y up), before its animation is timed.
    virtual std::shared_ptr<QNStickerView> exportCopyOf(const QNStickerView& item, double ratio, double videoHeight);
    // The controls of the active item (the button row) shown or hidden.
    virtual void showItemControls(bool shown);
    // A window resize: the item's size follows the cover view's width.
    virtual void scaleItem(QNStickerView& item, double scale);
    // A double tap on an item (the active one is mirrored).
    virtual void doubleTapItem(QNStickerView& item);
    // The span the time controls ended on; false without time controls.
    virtual bool editedTimeSection(double& startSeconds, double& endSeconds) const;
    // False for a screen whose items have no opacity and no animations: no
    // opacity and animation buttons, no opacity slider, no animation record.
    virtual bool itemsAnimate() const { return true; }

    // Adds an item of the image, centred, over the whole source; nothing for
    // an image that cannot be read or has no pixels.
    std::shared_ptr<QNStickerView> addImageItem(const std::shared_ptr<const UIImage>& image);

private:
    void addAnimaForStickerView(QNStickerView& item);

    double maxNum_ = 10;
    double tabW_ = 36;
    double ratioOfPixel2Point_ = 1;
    std::vector<std::shared_ptr<QNStickerView>> allStickerViews_;
    std::vector<std::shared_ptr<QNTabViewCell>> allTabViewCells_;
    std::shared_ptr<QNStickerView> currActiveStickerView_;
    std::shared_ptr<UIScrollView> tabView_;
    std::shared_ptr<UIButton> addBtn_;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<ValueTrackingSlider> stickerOpacitySlider_;
    std::shared_ptr<QNAnimationSettingView> animationSettingView_;
    std::vector<std::shared_ptr<QNStickerView>> exportCopies_;
};
