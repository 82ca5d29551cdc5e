#pragma once
// One sticker on the video: an image filling the view, its span on the time
// line, a mirror flag, an optional colour that replaces every colour of the
// image, a tab number and its own animation record. A single tap (which waits
// for the double tap to fail) and a double tap call their blocks. The Sticker
// tools move, scale and rotate it themselves and export copies made with
// copy(). Main thread.
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"

#include <functional>
#include <memory>

class QNStickerView : public UIView {
public:
    using Block = std::function<void(QNStickerView&)>;
    explicit QNStickerView(CGRect frame);
    // Adds the tap recognisers; call once after construction (make_shared first).
    void initGestures();
    static std::shared_ptr<QNStickerView> create(CGRect frame);

    void autoresizeImageView();
    void becomeActive(bool active);
    void scaleView(CGRect rect, double scale);
    void hFlip();
    // A sticker for the export: frame = the source's bounds, the same span,
    // flag, colour, transform, centre and image, and a copy of its record.
    static std::shared_ptr<QNStickerView> copy(const QNStickerView& source);
    void initThreeAnimasProperty();
    // The animation group goes on the content view.
    virtual void refreshAnima(bool reverse);
    // What the item shows, which carries its opacity and animation: the image
    // view here, a label's text in a text item.
    virtual UIView& contentView() const { return *stickerImageView_; }
    void handleSingleTap() {
        if (didSingleTapBlock_) didSingleTapBlock_(*this);
    }
    void handleDoubleTap() {
        if (didDoubleTapBlock_) didDoubleTapBlock_(*this);
    }

    const std::shared_ptr<UIImageView>& stickerImageView() const { return stickerImageView_; }
    double startTime() const { return startTime_; }
    void setStartTime(double seconds) { startTime_ = seconds; }
    double endTime() const { return endTime_; }
    void setEndTime(double seconds) { endTime_ = seconds; }
    unsigned long sequence() const { return sequence_; }
    void setSequence(unsigned long sequence) { sequence_ = sequence; }
    bool isHFlip() const { return isHFlip_; }
    void setIsHFlip(bool flipped) { isHFlip_ = flipped; }
    const UIColorPtr& replaceColor() const { return replaceColor_; }
    void setReplaceColor(UIColorPtr color) { replaceColor_ = std::move(color); }
    CGRect initialBounds() const { return initialBounds_; }
    void setInitialBounds(CGRect bounds) { initialBounds_ = bounds; }
    const QNThreeAnimasPropertyPtr& threeAnimasProperty() const { return threeAnimasProperty_; }
    void setThreeAnimasProperty(QNThreeAnimasPropertyPtr record) { threeAnimasProperty_ = std::move(record); }
    void setDidSingleTapBlock(Block block) { didSingleTapBlock_ = std::move(block); }
    void setDidDoubleTapBlock(Block block) { didDoubleTapBlock_ = std::move(block); }
    double currSystemTime = 0;
    double currLayerTime = 0;

private:
    std::shared_ptr<UIImageView> stickerImageView_;
    double startTime_ = 0, endTime_ = 0;
    unsigned long sequence_ = 0;
    bool isHFlip_ = false;
    UIColorPtr replaceColor_;
    CGRect initialBounds_{};
    QNThreeAnimasPropertyPtr threeAnimasProperty_;
    Block didSingleTapBlock_, didDoubleTapBlock_;
};
