#pragma once
// A label standing for one added item in a tool's tab row; `sequence` names
// the item it stands for. Main thread.
#include "platform/ui/UILabel.h"

#include <cstdint>

class QNTabViewCell : public UILabel {
public:
    using UILabel::UILabel;
    uint64_t sequence() const { return sequence_; }
    void setSequence(uint64_t sequence) { sequence_ = sequence; }

private:
    uint64_t sequence_ = 0;
};
