#pragma once
// One clip of a splice (a video, or a still image shown through its still-clip
// file) and its place on the spliced time line:
//   [beginCMTime, endCMTime) is the whole clip, overlaps included;
//   [beginCMTimeWithoutTrans, endCMTimeWithoutTrans) is its own part, where
//   no effect plays.
// `sequnce` is its identity, the same number as its tile's tag.
#include "engine/gl/QNRotationMode.h"
#include "platform/media/CMTime.h"
#include "tools/timeline/transitions/QNSectionInfo.h"

#include <cstdint>
#include <memory>
#include <string>

class AVAsset;
class AVAssetReader;
class UIImage;

class QNAssetSectionInfo : public QNSectionInfo {
public:
    int64_t sequnce = 0;
    std::shared_ptr<AVAsset> video;        // empty for a still
    std::shared_ptr<const UIImage> image;  // empty for a video
    int64_t orientation = 0;
    QNRotationMode rotationMode = QNRotationModeNone;
    CMTime durationCMTime = kCMTimeZero;
    CMTime beginCMTime = kCMTimeZero;
    CMTime endCMTime = kCMTimeZero;
    CMTime beginCMTimeWithoutTrans = kCMTimeZero;
    CMTime endCMTimeWithoutTrans = kCMTimeZero;
    std::shared_ptr<AVAssetReader> videoReader;
    // A still's finished still-clip file; empty until it is written.
    std::string stillClipPath;

    bool isStill() const { return !video; }
    // A time of the spliced line (seconds) as a time inside the clip, from its
    // beginCMTime; invalid outside [beginCMTime, endCMTime] (both ends inside).
    CMTime getTimeInAsset(double seconds) const;
};
