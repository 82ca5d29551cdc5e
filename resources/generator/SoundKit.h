#pragma once
// A small synthesis kit for the sound library: noise, envelopes, resonant
// filters, plucked strings, FM bells, formant voices, stereo placement and a
// plate-like reverb. Every random choice comes from a seeded generator, so a
// sound is a pure function of its recipe.
#include "resources/generator/Pixels.h"

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace sound {

constexpr int kRate = 44100;

// Stereo float samples, -1...1.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(double seconds = 0) : left(size_t(seconds * kRate)), right(size_t(seconds * kRate)) {}
    size_t frames() const { return left.size(); }
};

using Mono = std::vector<float>;

inline size_t at(double seconds) { return static_cast<size_t>(std::max(0.0, seconds) * kRate); }

// RBJ biquad.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    static Biquad lowpass(double frequency, double q);
    static Biquad highpass(double frequency, double q);
    static Biquad bandpass(double frequency, double q);  // 0 dB peak gain
    double process(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

Mono whiteNoise(double seconds, uint64_t seed);
Mono pink(double seconds, uint64_t seed);
Mono brown(double seconds, uint64_t seed);

// Attack-decay envelope: linear rise over attack, exponential fall with the time constant.
double attackDecay(double t, double attack, double decay);
// 0 before start, 1 inside, smooth raised-cosine edges of `edge` seconds.
double window(double t, double start, double end, double edge);

// A filter whose centre moves: frequency(t) in Hz, fixed Q.
Mono sweepBandpass(const Mono& input, double q, const std::function<double(double t)>& frequency);
Mono sweepLowpass(const Mono& input, double q, const std::function<double(double t)>& frequency);

// Oscillators with a frequency that may change over time; phase is integrated.
Mono tone(double seconds, const std::function<double(double t)>& frequency, const std::function<double(double t)>& amplitude,
          int harmonics = 1, double brightness = 0.5);
// Karplus-Strong plucked string.
Mono pluck(double seconds, double frequency, double damping, uint64_t seed);
// Two-operator FM: carrier at f, modulator at ratio x f with index decaying over `decay`.
Mono fmBell(double seconds, double frequency, double ratio, double index, double decay);
// A buzzy source through vowel formants (frequencies of F1..F3 over time).
Mono voice(double seconds, const std::function<double(double t)>& pitch, const std::function<std::array<double, 3>(double t)>& formants,
           const std::function<double(double t)>& amplitude, double breath, uint64_t seed);

// Adds `source` into `mix` from `start` seconds, panned (-1 left ... 1 right), scaled by gain.
void place(Stereo& mix, const Mono& source, double start, double pan, double gain);
// A Schroeder reverb (combs and all-passes per side), `wet` mixed in.
void reverb(Stereo& mix, double roomSeconds, double wet);
// 10 ms fades at both ends, then scaled so the peak sits at `peakDecibels`.
void finish(Stereo& mix, double peakDecibels);

}  // namespace sound
