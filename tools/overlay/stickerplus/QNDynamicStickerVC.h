#pragma once
// The Sticker+ tool: up to ten animated stickers (shipped ones from the
// panel, or GIFs from Photos) over the video as overlay items, each with the
// pattern's span, place, size, turn, flip, opacity and animations, plus a
// frame rate and a colour. The preview shows each sticker's frame for the
// play time; the export adds a "contents" animation of the frames to each
// sticker's copy, so an exported frame at t shows frame
// ⌊(t − start) × rate⌋ mod n where the preview showed it.
//
// - A new sticker plays at the video's frame rate (truncated) over the whole
//   source; a folder without frames adds nothing and says so.
// - A GIF from Photos is split into frames on a serial background queue
//   behind the HUD's progress ring (a tap on it cancels; the screen stays
//   drawn and answers); when the split ends the sticker is added, or the
//   HUD says why not (the limit it broke, a full disk). One split at a time.
// - Recoloured frames are files <replaced>/<sequence>/<index>.png: a copy of
//   a recoloured sticker gets files of its own, so recolouring the source
//   later leaves the copy as it was. The transparent swatch restores the
//   sticker's own frames. Every recoloured file goes when the screen does.
// - The panel is made on the first add and dropped when the screen disappears.
// Main thread.
#include "tools/common/QNOverlayItemsVC.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QNColorPickerBar;
class UITapGestureRecognizer;
class QNDynamicStickerView;
class QNDynStickerPickerView;
class QNStickerBlendColorFilter;
class UIButton;

class QNDynamicStickerVC : public QNOverlayItemsVC {
public:
    ~QNDynamicStickerVC() override;

    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void viewDidDisappear(bool animated) override;
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) override;
    void copyItem() override;

    void addItem() override { openStickerPicker(); }
    void openStickerPicker();
    void initStickerPicker();
    void openGifPicker();
    // Nil when the folder has no frames (the HUD then says so).
    std::shared_ptr<QNDynamicStickerView> addStickerView(const UIImagePtr& cover, const std::string& dir);
    // Starts the split (see above); the sticker comes later on the main queue.
    void addStickerFromUserPhoto(const std::string& gifPath);
    bool isSplittingGif() const { return splitCancel_ != nullptr; }
    void cancelGifSplit();

    void openColorPicker();
    void openPlayRateSlider();
    void updateColorOfSticker(const UIColorPtr& color);
    void startChanging();
    void didChangedPlayRate(double value);

    void updateImageForSticker(QNDynamicStickerView& sticker, double time);
    std::vector<CGImageRef> getImagesFromStickerView(const QNDynamicStickerView& sticker);
    // The export's frames animation on the view's layer, under "shiftImages".
    static void shiftImages(UIView& view, const std::vector<CGImageRef>& images, double when, double duration,
                            double interval);

    // The preview's frame: round((t − start) × rate) mod count, halves away from zero.
    static size_t frameIndex(double time, double startTime, unsigned long framePerSecond, size_t count);
    // The folder of a sticker's recoloured frames.
    static std::string replacedDirForSequence(unsigned long sequence);

    const std::shared_ptr<QNDynStickerPickerView>& dynStickerPickerView() const { return dynStickerPickerView_; }
    const std::shared_ptr<ValueTrackingSlider>& playRateSlider() const { return playRateSlider_; }
    const std::shared_ptr<QNColorPickerBar>& colorPickerBar() const { return colorPickerBar_; }
    const std::shared_ptr<QNStickerBlendColorFilter>& stickerBlendColorFilter() const {
        return stickerBlendColorFilter_;
    }
    std::shared_ptr<QNDynamicStickerView> activeSticker() const;

protected:
    std::shared_ptr<QNStickerView> copyItemView(const QNStickerView& item) override;
    void prepareExportCopy(const QNStickerView& item, QNStickerView& copy) override;
    void activeItemDidChange() override;
    // A new sticker view of the screen's own kind.
    virtual std::shared_ptr<QNDynamicStickerView> makeStickerView(CGRect frame);

private:
    UIImagePtr frameImage(const std::string& path);
    void finishGifSplit(const std::shared_ptr<std::atomic<bool>>& cancel, const std::string& folder,
                        const std::string& failure);
    void endGifSplit();
    // The reason in an info notice under the dark mask.
    void showRefusal(const std::string& reason);

    std::shared_ptr<QNDynStickerPickerView> dynStickerPickerView_;
    std::shared_ptr<ValueTrackingSlider> playRateSlider_;
    std::shared_ptr<QNColorPickerBar> colorPickerBar_;
    std::shared_ptr<QNStickerBlendColorFilter> stickerBlendColorFilter_;
    // Set while a GIF split runs; the background split reads it.
    std::shared_ptr<std::atomic<bool>> splitCancel_;
    std::shared_ptr<UITapGestureRecognizer> tapForCancelSplit_;
};
