#pragma once
// Picks a section of an asset like the trimmer (0.5 s shortest section,
// thumbs always draggable, fixed labels, 0.1 s steps, an optional keep/cut
// selector) but reports through the section picker's blocks and builds no
// composition. sectionType 0 keeps the section (masks whitened), 1 cuts it
// (window whitened). Blocks, each with the view, an unset one skipped:
//   drag begins, step touched, type changed   onReadyBlock
//   left thumb moved                           onChangingSectionStartTimeBlock
//   right thumb moved                          onChangingSectionEndTimeBlock
//   window moved                               onChangingSectionStartTimeBlock, onChangingSectionTimeBlock
//   end of editing                             the two above, then didEndEditingBlock
// Main thread.
#include "platform/ui/UIView.h"
#include "widgets/trimming/PPSectionBlocks.h"
#include "widgets/trimming/PPSectionSlider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AVAsset;

class PPVideoSectionView : public UIView, public PPSectionSliderHost, public PPSectionBlocks<PPVideoSectionView> {
public:
    PPVideoSectionView(CGRect frame, std::shared_ptr<AVAsset> asset);

    // Without the selector, type 1.
    void show();
    void show(bool showSelector, int64_t sectionType);
    void updateSectionType(int64_t type);

    double sectionStartTime() const { return slider_->startTime(); }
    double sectionEndTime() const { return slider_->endTime(); }
    int64_t sectionType() const { return sectionType_; }
    double videoDuration() const { return videoDuration_; }
    CGSize videoSize() const { return videoSize_; }

    using PPSectionBlocks::notifyDelegateOnReady;
    using PPSectionBlocks::notifySectionStartTimeChanging;
    using PPSectionBlocks::notifySectionEndTimeChanging;
    using PPSectionBlocks::notifySectionTimeChanging;
    using PPSectionBlocks::notifyDelegateOfEndEditing;

    static std::string getTimeStrWithCentSecond(double seconds);

    const std::shared_ptr<UILabel>& sectionStartTimeLbl() const { return slider_->startMovingLbl; }
    const std::shared_ptr<UILabel>& sectionEndTimeLbl() const { return slider_->endMovingLbl; }
    const std::shared_ptr<UIButton>& leftAddBtn() const { return slider_->leftAddBtn; }
    const std::shared_ptr<UISegmentedControl>& segment() const { return slider_->segment; }

private:
    std::shared_ptr<AVAsset> asset_;
    CGSize videoSize_ = CGSizeZero;
    double videoDuration_ = 0;
    int64_t sectionType_ = 1;
};
