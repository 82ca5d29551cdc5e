/*
 * Turns a source and a clip list into a composition by laying each stretch of sound on a track of
 * its own. buildComposition first drops the clips it cannot read, then lays the clip's sound and
 * the source's sound under it, and last fills the gaps that getSpaceTimeSections finds between the
 * placements. Seconds become media times through mediaTime at the source's timescale, so clip
 * edges and gap edges are cut by the same rule. Nothing is kept between calls.
 */
#include "tools/audio/music/QNAudioMixBuilder.h"

#include <algorithm>
#include <cstdio>

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"

// At a timescale of 600, 1.5 s becomes 900/600 and 0.3337 s (200.22 units) becomes 200/600. Equal
// seconds at one timescale give equal times, which lets a gap end exactly where a clip starts.
CMTime QNAudioMixBuilder::mediaTime(double seconds, double timeScale) {
    return CMTimeMake(static_cast<CMTimeValue>(seconds * timeScale), static_cast<CMTimeScale>(timeScale));
}

// Sweeps the placements by start time and keeps the furthest end reached so far. In a 10 s video,
// placements 2 to 4 and 3 to 6 leave the stretches 0 to 2 and 6 to 10; one placement over the
// whole video leaves an empty list.
std::vector<CMTimeRange> QNAudioMixBuilder::getSpaceTimeSections(const std::vector<QNAudioInfoPtr>& clips,
                                                                 double videoDuration, double timeScale,
                                                                 CMTime sourceDuration) {
    std::vector<std::pair<double, double>> placed;
    for (const auto& clip : clips)
        if (clip->startTimeInBg < videoDuration && clip->endTimeInBg > 0)
            placed.emplace_back(std::max(0.0, clip->startTimeInBg), std::min(videoDuration, clip->endTimeInBg));
    // The source's own duration is returned here without a detour through seconds, so no
    // truncation shortens it.
    if (placed.empty()) return {CMTimeRangeMake(kCMTimeZero, sourceDuration)};
    std::sort(placed.begin(), placed.end());

    std::vector<CMTimeRange> stretches;
    // Overlapping or touching placements give a `to` at or before `from`; the check drops these
    // instead of making an empty or negative range.
    auto addStretch = [&](double from, double to) {
        if (to > from) stretches.push_back(CMTimeRangeFromTimeToTime(mediaTime(from, timeScale), mediaTime(to, timeScale)));
    };
    double coveredTo = 0;
    for (const auto& [start, end] : placed) {
        // Closed intervals: a clip that starts where the run ends touches it.
        addStretch(coveredTo, start);
        // The maximum matters when a short clip lies inside a longer one: after 1 to 8, a clip
        // from 2 to 3 must not pull the covered end back to 3.
        coveredTo = std::max(coveredTo, end);
    }
    addStretch(coveredTo, videoDuration);
    return stretches;
}

namespace {

// The volume is set at the time where the track's sound begins, so it holds from its first sample.
std::shared_ptr<AVMutableAudioMixInputParameters> volumeAt(const AVMutableCompositionTrackPtr& track, double volume,
                                                          CMTime at) {
    auto parameters = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
    parameters->setVolume(static_cast<float>(volume), at);
    return parameters;
}

}  // namespace

QNAudioMixBuild QNAudioMixBuilder::buildComposition(const QNAudioMixSource& source,
                                                    const std::vector<QNAudioInfoPtr>& clips) {
    QNAudioMixBuild build;
    build.composition = AVMutableComposition::composition();
    build.audioMix = AVMutableAudioMix::audioMix();
    // Without a source the caller gets an empty composition and mix, and a null video composition.
    if (!source.srcAsset) return build;
    auto& composition = *build.composition;
    const CMTime sourceDuration = source.srcAsset->duration();
    const double scale = source.timeScale;

    auto videoTrack = PPVideoUtils::firstVideoTrack(source.srcAsset);
    if (videoTrack) {
        auto track = composition.addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
        track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, sourceDuration), videoTrack, kCMTimeZero, nullptr);
    }

    // Clips whose sound cannot be read are left out before anything is laid.
    std::vector<std::pair<QNAudioInfoPtr, AVAssetTrackPtr>> sounding;
    std::vector<QNAudioInfoPtr> placed;
    for (const auto& clip : clips) {
        auto sound = PPVideoUtils::firstAudioTrack(AVURLAsset::URLAssetWithURL(clip->audioURL));
        if (!sound) {
            build.skippedClips.push_back(clip->sequence);
            std::fprintf(stderr, "Audio: clip %llu left out, no sound in %s\n",
                         static_cast<unsigned long long>(clip->sequence), clip->audioURL.c_str());
            continue;
        }
        sounding.emplace_back(clip, sound);
        placed.push_back(clip);
    }

    auto sourceSound = PPVideoUtils::firstAudioTrack(source.srcAsset);
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters;
    for (const auto& [clip, sound] : sounding) {
        const CMTime start = mediaTime(clip->startTimeInBg, scale);
        const CMTime trimLength = mediaTime(clip->endTimeTrimmed - clip->startTimeTrimmed, scale);
        const CMTime placeLength = mediaTime(clip->endTimeInBg - clip->startTimeInBg, scale);
        // The shorter of trim and placement wins: a trim from 2 to 7 s placed at 10 to 13 s plays
        // only 3 s, from 2 to 5.
        const CMTime length = CMTimeMinimum(trimLength, placeLength);
        const CMTime trimStart = mediaTime(clip->startTimeTrimmed, scale);

        auto clipTrack = composition.addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        clipTrack->insertTimeRange(CMTimeRangeMake(trimStart, length), sound, start, nullptr);
        parameters.push_back(volumeAt(clipTrack, clip->volume, start));
        if (!sourceSound) continue;
        auto underTrack = composition.addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        // Source range and insertion point share the same start, which keeps the video's own sound
        // in step with its picture.
        underTrack->insertTimeRange(CMTimeRangeMake(start, length), sourceSound, start, nullptr);
        parameters.push_back(volumeAt(underTrack, clip->volumeOfBg, start));
    }
    if (sourceSound) {
        for (const auto& stretch : getSpaceTimeSections(placed, source.videoDuration, scale, sourceDuration)) {
            // These tracks get no entry in `parameters`, so the mix leaves their volume alone.
            auto track = composition.addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
            track->insertTimeRange(stretch, sourceSound, stretch.start, nullptr);
        }
    }
    build.audioMix->setInputParameters(std::move(parameters));
    // The frame duration uses the whole part of the rate, so 29.97 gives 1/29 s; the lower bound
    // of 1 keeps a rate below one from making a zero timescale.
    build.videoComposition = PPVideoUtils::uprightVideoComposition(
        build.composition, videoTrack, source.videoSize,
        CMTimeMake(1, std::max(1, static_cast<int32_t>(source.videoFrameRate))));
    return build;
}
