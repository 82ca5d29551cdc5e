#pragma once
// The blocks through which the section picker and the section view report a
// section's changes, and the slider hooks that send them. Each block receives
// the owner; an unset block is skipped.
//   a drag begins       onReadyBlock
//   left thumb moved    onChangingSectionStartTimeBlock
//   right thumb moved   onChangingSectionEndTimeBlock
//   window moved        onChangingSectionStartTimeBlock, onChangingSectionTimeBlock
//   end of editing      the two above, then didEndEditingBlock
// Owner derives from PPSectionBlocks<Owner>. Main thread.
#include "widgets/trimming/PPSectionSlider.h"

#include <functional>

template <class Owner>
class PPSectionBlocks {
public:
    using Block = std::function<void(Owner&)>;

    void setOnReadyBlock(Block block) { onReadyBlock_ = std::move(block); }
    void setOnChangingSectionStartTimeBlock(Block block) { onChangingSectionStartTimeBlock_ = std::move(block); }
    void setOnChangingSectionEndTimeBlock(Block block) { onChangingSectionEndTimeBlock_ = std::move(block); }
    void setOnChangingSectionTimeBlock(Block block) { onChangingSectionTimeBlock_ = std::move(block); }
    void setDidEndEditingBlock(Block block) { didEndEditingBlock_ = std::move(block); }

protected:
    void notifyDelegateOnReady() { run(onReadyBlock_); }
    void notifySectionStartTimeChanging() { run(onChangingSectionStartTimeBlock_); }
    void notifySectionEndTimeChanging() { run(onChangingSectionEndTimeBlock_); }
    void notifySectionTimeChanging() {
        run(onChangingSectionStartTimeBlock_);
        run(onChangingSectionTimeBlock_);
    }
    void notifyDelegateOfEndEditing() {
        notifySectionTimeChanging();
        run(didEndEditingBlock_);
    }

    // The hooks hold the owner by address: the owner owns the slider.
    PPSectionSliderHooks blockHooks() {
        PPSectionSliderHooks hooks;
        hooks.onReady = [this] { notifyDelegateOnReady(); };
        hooks.startChanging = [this] { notifySectionStartTimeChanging(); };
        hooks.endChanging = [this] { notifySectionEndTimeChanging(); };
        hooks.windowChanging = [this] { notifySectionTimeChanging(); };
        hooks.endEditing = [this] { notifyDelegateOfEndEditing(); };
        return hooks;
    }

private:
    void run(const Block& block) {
        if (block) block(static_cast<Owner&>(*this));
    }

    Block onReadyBlock_, onChangingSectionStartTimeBlock_, onChangingSectionEndTimeBlock_,
        onChangingSectionTimeBlock_, didEndEditingBlock_;
};
