#pragma once
// What a recording of the sink holds, measured as a listener would judge it.
// A sound server that a crowded machine starves plays digital silence where
// the app's sound did not come in time; those gaps are no time of the clip,
// so the measures below either skip them (judging stretch by stretch) or
// squeeze them out first (playedSound) to read clip time off the recording.
#include <cstddef>
#include <vector>

namespace quillon::test {

// What a recording holds, judged per 50 ms stretch (so a moment's gap or a
// jump of phase where a crowded machine starved the sound spoils only its own
// stretch): the stretches louder than -46 dB FS, and per tone asked the median
// of its level (an amplitude, Hann-windowed) over them.
struct HeardTones {
    static constexpr double kStretchSeconds = 0.05;
    std::vector<size_t> loudStretches;  // first frames of the loud stretches
    std::vector<double> levels;         // per tone asked
};
HeardTones heardTones(const std::vector<float>& mono, int rate, const std::vector<double>& tones);

// The recording with every run of digital silence longer than a millisecond
// taken out: what played, sample after sample, as the clip's own time.
std::vector<float> playedSound(const std::vector<float>& mono, int rate);

// The tone's level (an amplitude, Hann-windowed) in each stretch of `stretchSeconds`.
std::vector<double> toneLevels(const std::vector<float>& mono, int rate, double hz, double stretchSeconds = 0.01);

// The first stretch from which the level stays above `level` for `held`
// stretches, or -1; and the last stretch of such a run, or -1.
long onsetOf(const std::vector<double>& levels, double level, int held = 5);
long endOf(const std::vector<double>& levels, double level, int held = 5);

}  // namespace quillon::test
