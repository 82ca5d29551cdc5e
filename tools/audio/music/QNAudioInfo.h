#pragma once
// One sound clip of the Audio tool: which part of a sound (the trim range) is
// laid where over the video (the placement), at what volume, and how loud the
// video's own sound stays under it. Times in seconds, volumes 0 to 1.
// `sequence` is the clip's identity (milliseconds since 1970 when it joined
// the tool's list; its tab carries the same number). A plain value, main thread.
#include <cstdint>
#include <memory>
#include <string>

struct QNAudioInfo {
    uint64_t sequence = 0;
    std::string audioURL;
    double startTimeTrimmed = 0;
    double endTimeTrimmed = 0;
    double startTimeInBg = 0;
    double endTimeInBg = 0;
    double volume = 0;
    double volumeOfBg = 0;

    // Everything but the identity, which the tool gives the copy.
    std::shared_ptr<QNAudioInfo> mutableCopy() const {
        auto copy = std::make_shared<QNAudioInfo>(*this);
        copy->sequence = 0;
        return copy;
    }
};

using QNAudioInfoPtr = std::shared_ptr<QNAudioInfo>;
