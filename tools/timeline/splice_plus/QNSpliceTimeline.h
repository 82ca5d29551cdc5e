#pragma once
// The spliced time line of Splice+: where each clip and each overlap lies,
// in exact media times (a half is taken by doubling the timescale).
//
// - A video lasts its own duration (its durationCMTime, set when it was
//   added); a still lasts 1.5 s and stretches by 1.5 s
//   under each effect that touches it, so it always shows alone for 1.5 s.
// - An effect lasts the least of 1.5 s and half of each neighbouring video
//   (a still sets no bound); "nothing", or no effect, is a cut (length zero).
//   The length follows the slot's current neighbours, so a slot that joins
//   new ones after a removal never outlasts them.
// - Clip j + 1 begins where clip j's own part ends; total = the clips'
//   durations less the overlaps.
// The GL splice screen lays its line out by other rules (Rules): stills of
// 4 s that never stretch, effects of at most 2 s at time scale 600.
// Pure functions on the records; main thread.
#include "platform/media/CMTime.h"

#include <memory>
#include <vector>

class QNAssetSectionInfo;
class QNTransSectionInfo;
class QNTransInfo;

namespace QNSpliceTimeline {

inline constexpr double kStillSeconds = 1.5;
inline constexpr double kLongestTransitionSeconds = 1.5;

struct Rules {
    double stillSeconds = kStillSeconds;
    double longestTransitionSeconds = kLongestTransitionSeconds;
    // The time scale of the longest effect; 0 takes the line's.
    CMTimeScale transitionTimeScale = 0;
    // A still lasts stillSeconds more under each effect that touches it.
    bool stillsStretchUnderEffects = true;
};

// 1.5 s at the timescale.
CMTime stillStep(CMTimeScale timeScale);
// Exactly half of the time.
CMTime half(CMTime time);
// The overlap of an effect between the two clips: zero for no effect and for
// "nothing".
CMTime transitionLength(const std::shared_ptr<QNTransInfo>& effect, const QNAssetSectionInfo& from,
                        const QNAssetSectionInfo& to, CMTimeScale timeScale, const Rules& rules = {});
// Lays out every clip and slot (slot i between clip i and clip i + 1; extra
// slots are ignored) and returns the spliced length in seconds.
double layout(const std::vector<std::shared_ptr<QNAssetSectionInfo>>& clips,
              const std::vector<std::shared_ptr<QNTransSectionInfo>>& slots, CMTimeScale timeScale,
              const Rules& rules = {});

}  // namespace QNSpliceTimeline
