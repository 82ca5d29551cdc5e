#pragma once
// Picks a time section of an asset over a strip of its thumbnails: two thumbs
// bound it (at least 0.2 s apart), the parts outside are whitened, the window
// between them slides the section, labels above show both times. The owner
// gives the final frame, calls show() once, and follows the section through
// the blocks (each receives the picker; an unset block is skipped):
//   a drag begins          onReadyBlock
//   left thumb moved       onChangingSectionStartTimeBlock
//   right thumb moved      onChangingSectionEndTimeBlock
//   window moved           onChangingSectionStartTimeBlock, onChangingSectionTimeBlock
//   a drag ended           onChangingSectionStartTimeBlock, onChangingSectionTimeBlock, didEndEditingBlock
// A cancelled drag sends only onReadyBlock. Thumbs of a video of at most
// 0.2 s, or of no duration, cannot be dragged. Main thread.
#include "platform/ui/UIView.h"
#include "widgets/trimming/PPSectionBlocks.h"
#include "widgets/trimming/PPSectionSlider.h"

#include <functional>
#include <memory>
#include <string>

class AVAsset;

class QNSimpleVideoSectionPicker : public UIView,
                                   public PPSectionSliderHost,
                                   public PPSectionBlocks<QNSimpleVideoSectionPicker> {
public:
    QNSimpleVideoSectionPicker(CGRect frame, std::shared_ptr<AVAsset> asset);

    void show();
    void seekToStartTime(double seconds);
    void seekToEndTime(double seconds);

    double sectionStartTime() const { return slider_->startTime(); }
    void setSectionStartTime(double seconds) { slider_->setStartTime(seconds); }
    double sectionEndTime() const { return slider_->endTime(); }
    void setSectionEndTime(double seconds) { slider_->setEndTime(seconds); }

    static std::string getTimeStrWithCentSecond(double seconds);

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    CGSize videoSize() const { return videoSize_; }
    double videoDuration() const { return videoDuration_; }
    const std::shared_ptr<UILabel>& sectionStartTimeLbl() const { return slider_->startMovingLbl; }
    const std::shared_ptr<UILabel>& sectionEndTimeLbl() const { return slider_->endMovingLbl; }

private:
    std::shared_ptr<AVAsset> asset_;
    CGSize videoSize_ = CGSizeZero;
    double videoDuration_ = 0;
};
