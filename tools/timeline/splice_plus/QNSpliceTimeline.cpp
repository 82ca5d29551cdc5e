/*
 * Computes where each clip and effect lies on the spliced line and writes the times into the
 * records themselves. layout first settles the overlap lengths, then walks the clips from left to
 * right, since each begin depends on the previous clip, and last places the effects. Nothing is
 * kept between calls, so it can be run again after any edit.
 */
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"

#include "tools/timeline/transitions/QNTransSectionInfo.h"

namespace QNSpliceTimeline {

namespace {

// Drops the fraction of a tick: 1.5 s at scale 25 is 37.5 ticks and becomes 37, or 1.48 s.
CMTime secondsAt(double seconds, CMTimeScale timeScale) {
    const CMTimeScale scale = timeScale > 0 ? timeScale : 600;
    return CMTimeMake(static_cast<CMTimeValue>(seconds * scale), scale);
}

}  // namespace

CMTime stillStep(CMTimeScale timeScale) { return secondsAt(kStillSeconds, timeScale); }

// 5/600 becomes 5/1200 with no rounding. Above 0x3fffffff the doubled scale would overflow 32
// bits, so the value is halved instead and an odd tick is lost.
CMTime half(CMTime time) {
    if (time.timescale <= 0x3fffffff) return CMTimeMake(time.value, time.timescale * 2);
    return CMTimeMake(time.value / 2, time.timescale);
}

CMTime transitionLength(const std::shared_ptr<QNTransInfo>& effect, const QNAssetSectionInfo& from,
                        const QNAssetSectionInfo& to, CMTimeScale timeScale, const Rules& rules) {
    if (!effect || effect->name == "nothing") return kCMTimeZero;
    CMTime length = secondsAt(rules.longestTransitionSeconds,
                              rules.transitionTimeScale > 0 ? rules.transitionTimeScale : timeScale);
    // Half of a video is the limit so that effects at both its ends cannot overlap each other. A 2
    // s video beside a 10 s one gives min(1.5, 1, 5) = 1 s.
    for (const QNAssetSectionInfo* clip : {&from, &to}) {
        if (!clip->isStill()) length = CMTimeMinimum(length, half(clip->durationCMTime));
    }
    return length;
}

double layout(const std::vector<std::shared_ptr<QNAssetSectionInfo>>& clips,
              const std::vector<std::shared_ptr<QNTransSectionInfo>>& slots, CMTimeScale timeScale,
              const Rules& rules) {
    const size_t n = clips.size();
    // The test for n keeps n - 1 from wrapping around on an empty strip. A joint without a slot
    // stays at zero, a cut.
    std::vector<CMTime> lengths(n > 0 ? n - 1 : 0, kCMTimeZero);
    for (size_t i = 0; i < lengths.size() && i < slots.size(); ++i) {
        slots[i]->from = clips[i];
        slots[i]->to = clips[i + 1];
        slots[i]->durationOfCMTime = transitionLength(slots[i]->transInfo, *clips[i], *clips[i + 1], timeScale, rules);
        lengths[i] = slots[i]->durationOfCMTime;
    }
    auto hasOverlap = [&](size_t i) { return i < lengths.size() && lengths[i] > kCMTimeZero; };

    double total = 0;
    for (size_t j = 0; j < n; ++j) {
        QNAssetSectionInfo& clip = *clips[j];
        // A still's length starts from the rule each time, not from its stored duration, so
        // repeated layouts do not add up. Under effects on both sides it lasts 1.5 + 1.5 + 1.5 =
        // 4.5 s.
        const CMTime still = secondsAt(rules.stillSeconds, timeScale);
        CMTime duration = clip.isStill() ? still : clip.durationCMTime;
        if (clip.isStill() && rules.stillsStretchUnderEffects) {
            if (j > 0 && hasOverlap(j - 1)) duration = duration + still;
            if (hasOverlap(j)) duration = duration + still;
        }
        clip.durationCMTime = duration;
        if (j == 0) {
            clip.beginCMTime = clip.beginCMTimeWithoutTrans = kCMTimeZero;
        } else {
            const QNAssetSectionInfo& previous = *clips[j - 1];
            // Two 4 s videos with a 1.5 s effect: the second begins at 4 - 1.5 = 2.5 s and shows
            // alone from 4 s, while the first shows alone until 2.5 s.
            clip.beginCMTime = previous.beginCMTime + previous.durationCMTime - lengths[j - 1];
            clip.beginCMTimeWithoutTrans = clip.beginCMTime + lengths[j - 1];
        }
        clip.endCMTime = clip.beginCMTime + duration;
        clip.endCMTimeWithoutTrans = j + 1 == n ? clip.endCMTime : clip.endCMTime - lengths[j];
        total += CMTimeGetSeconds(duration);
    }
    for (size_t i = 0; i < lengths.size() && i < slots.size(); ++i) {
        slots[i]->beginCMTimeOfTrans = hasOverlap(i) ? clips[i]->endCMTimeWithoutTrans : kCMTimeZero;
        // The durations counted each overlap twice, so one is taken back: 4 + 4 - 1.5 = 6.5 s.
        total -= CMTimeGetSeconds(lengths[i]);
    }
    return total;
}

}  // namespace QNSpliceTimeline
