/*
 * Reads an audio file's length through AVURLAsset; an unknown duration comes back as a non-finite
 * number and becomes 0.
 */
#include "engine/media/PPAudioUtils.h"

#include <cmath>

#include "platform/media/AVAsset.h"

double PPAudioUtils::durationOfAudio(const std::string& path) {
    if (path.empty()) return 0;
    const auto asset = AVURLAsset::URLAssetWithURL(path, AVURLAssetOptions{.preferPreciseDurationAndTiming = false});
    const double seconds = CMTimeGetSeconds(asset->duration());
    return std::isfinite(seconds) ? seconds : 0;
}
