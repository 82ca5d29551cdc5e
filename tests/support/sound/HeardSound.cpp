/*
 * Measures tones in a mono recording by cutting it into equal stretches and correlating each with
 * the wanted frequency under a Hann window. One part sums up whole recordings by a median, one
 * removes silent gaps, and the rest yields a level per stretch in which a tone's start and end can
 * be searched.
 */
#include "tests/support/sound/HeardSound.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "tests/support/media/AudioSignals.h"

namespace quillon::test {
namespace {

std::vector<double> hann(size_t length, double* sum) {
    std::vector<double> window(length);
    *sum = 0;
    for (size_t i = 0; i < length; ++i) *sum += window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(length - 1));
    return window;
}

// Correlates the stretch with a rotating phasor at hz. Doubling makes up for the half of a sine's
// strength at the negative frequency, and dividing by the window's sum undoes its weighting, so a
// sine of amplitude 0.5 reads about 0.5. The caller keeps from plus the window length within mono.
double levelOf(const std::vector<float>& mono, size_t from, const std::vector<double>& window, double windowSum,
               int rate, double hz) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < window.size(); ++i)
        sum += window[i] * double(mono[from + i]) * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
    return 2 * std::abs(sum) / windowSum;
}

}  // namespace

HeardTones heardTones(const std::vector<float>& mono, int rate, const std::vector<double>& tones) {
    HeardTones heard;
    const size_t stretch = size_t(HeardTones::kStretchSeconds * rate);
    double windowSum = 0;
    const auto window = hann(stretch, &windowSum);
    for (size_t from = 0; from + stretch <= mono.size(); from += stretch)
        if (audio::rms(mono, from, from + stretch) > 0.005) heard.loudStretches.push_back(from);
    for (double hz : tones) {
        std::vector<double> levels;
        for (size_t from : heard.loudStretches) levels.push_back(levelOf(mono, from, window, windowSum, rate, hz));
        std::sort(levels.begin(), levels.end());
        // A median keeps a few spoiled stretches from moving the result.
        heard.levels.push_back(levels.empty() ? 0 : levels[levels.size() / 2]);
    }
    return heard;
}

std::vector<float> playedSound(const std::vector<float>& mono, int rate) {
    // A sine crosses zero on a sample now and then, never for a millisecond
    // (PulseSoundServer::playedFrames counts alike).
    const size_t gap = size_t(rate / 1000);
    std::vector<float> played;
    played.reserve(mono.size());
    size_t i = 0;
    while (i < mono.size()) {
        size_t silent = i;
        while (silent < mono.size() && mono[silent] == 0.0f) ++silent;
        // At 48000 Hz the gap is 48 samples: a run of 47 zeros is kept, one of 48 is dropped.
        if (silent - i < gap) played.insert(played.end(), mono.begin() + std::ptrdiff_t(i), mono.begin() + std::ptrdiff_t(silent));
        if (silent < mono.size()) played.push_back(mono[silent]);
        i = silent + 1;
    }
    return played;
}

std::vector<double> toneLevels(const std::vector<float>& mono, int rate, double hz, double stretchSeconds) {
    const size_t stretch = size_t(stretchSeconds * rate);
    double windowSum = 0;
    const auto window = hann(stretch, &windowSum);
    std::vector<double> levels;
    for (size_t from = 0; from + stretch <= mono.size(); from += stretch)
        levels.push_back(levelOf(mono, from, window, windowSum, rate, hz));
    return levels;
}

// One stretch at or below the level restarts the count. With held 3 and stretches 4, 5 and 6 loud,
// the run completes at 6 and 4 is returned.
long onsetOf(const std::vector<double>& levels, double level, int held) {
    int run = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        run = levels[i] > level ? run + 1 : 0;
        if (run == held) return long(i) - held + 1;
    }
    return -1;
}

// Scans backwards, so the same run completes at 4 and 6 is returned.
long endOf(const std::vector<double>& levels, double level, int held) {
    int run = 0;
    for (size_t i = levels.size(); i-- > 0;) {
        run = levels[i] > level ? run + 1 : 0;
        if (run == held) return long(i) + held - 1;
    }
    return -1;
}

}  // namespace quillon::test
