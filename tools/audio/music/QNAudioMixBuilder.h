#pragma once
// Builds what the Audio tool previews and exports from its clip list: a
// composition with the source's video and, per clip, one track of the clip's
// sound and one of the source's sound under it, then one track of the
// source's sound per stretch that no clip covers; the audio mix that gives
// each of those tracks its volume (clip `volume`, source `volumeOfBg`, the
// uncovered stretches at full volume); and a video composition that shows the
// source upright at its display size.
//
// A clip whose sound has no readable audio track (deleted, unreadable) is
// left out of the build as if absent, so its placement counts as uncovered;
// it is listed in `skippedClips` and logged. Each build is new; nothing of an
// earlier one is changed. Main thread.
#include <memory>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/CMTime.h"
#include "tools/audio/music/QNAudioInfo.h"

class AVAsset;
class AVMutableAudioMix;
class AVMutableComposition;
class AVMutableVideoComposition;

struct QNAudioMixSource {
    std::shared_ptr<AVAsset> srcAsset;
    double videoDuration = 0;  // seconds
    double timeScale = 0;      // of the source's duration
    CGSize videoSize = CGSizeZero;
    float videoFrameRate = 30;
};

struct QNAudioMixBuild {
    std::shared_ptr<AVMutableComposition> composition;
    std::shared_ptr<AVMutableVideoComposition> videoComposition;
    std::shared_ptr<AVMutableAudioMix> audioMix;
    std::vector<uint64_t> skippedClips;  // sequences of clips without sound
};

class QNAudioMixBuilder {
public:
    static QNAudioMixBuild buildComposition(const QNAudioMixSource& source, const std::vector<QNAudioInfoPtr>& clips);

    // The stretches of [0, videoDuration) that no placement [start, end]
    // covers, in time order; the whole source (`sourceDuration`) when no
    // placement reaches into the video.
    static std::vector<CMTimeRange> getSpaceTimeSections(const std::vector<QNAudioInfoPtr>& clips,
                                                         double videoDuration, double timeScale,
                                                         CMTime sourceDuration);
    // t seconds as value t x timeScale truncated, over timeScale truncated.
    static CMTime mediaTime(double seconds, double timeScale);
};
