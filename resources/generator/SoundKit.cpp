/*
 * Builds sounds in two stages: generators and filters return mono sample vectors, then the stereo
 * functions combine and polish them. Layers enter a mix through place, which only adds, so several
 * can overlap. The room effect is applied to whatever has been placed by then, and finish belongs
 * last because it sets the final level. Intermediate samples are not clamped and may exceed 1
 * until then.
 */
#include "resources/generator/SoundKit.h"

#include <algorithm>
#include <array>

namespace sound {

namespace {
// Dividing by a0 here lets Biquad::process run without an a0 term. The returned filter starts with
// cleared state.
Biquad fromCoefficients(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
    return f;
}
// Holds filter frequencies between 10 Hz and 19845 Hz, below the Nyquist limit of 22050 Hz, so a
// sweep that overshoots still gives usable coefficients.
double clampFrequency(double f) { return std::clamp(f, 10.0, kRate * 0.45); }
}  // namespace

Biquad Biquad::lowpass(double frequency, double q) {
    const double w = 2 * M_PI * clampFrequency(frequency) / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    return fromCoefficients((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}
Biquad Biquad::highpass(double frequency, double q) {
    const double w = 2 * M_PI * clampFrequency(frequency) / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    return fromCoefficients((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}
Biquad Biquad::bandpass(double frequency, double q) {
    const double w = 2 * M_PI * clampFrequency(frequency) / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    return fromCoefficients(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

// The length is cut to whole samples, and a negative duration gives an empty result. Since pink
// and brown start from this noise, equal seeds give them the same underlying samples.
Mono whiteNoise(double seconds, uint64_t seed) {
    pixels::Random random(seed);
    Mono out(at(seconds));
    for (float& s : out) s = float(random.range(-1, 1));
    return out;
}

Mono pink(double seconds, uint64_t seed) {
    // Paul Kellet's economy filter over white noise.
    Mono out = whiteNoise(seconds, seed);
    // Three one-pole low-passes with different corners add up to a falling spectrum; the 0.25
    // below brings down the level of their sum.
    double b0 = 0, b1 = 0, b2 = 0;
    for (float& s : out) {
        b0 = 0.99765 * b0 + s * 0.0990460;
        b1 = 0.96300 * b1 + s * 0.2965164;
        b2 = 0.57000 * b2 + s * 1.0526913;
        s = float((b0 + b1 + b2 + s * 0.1848) * 0.25);
    }
    return out;
}

Mono brown(double seconds, uint64_t seed) {
    Mono out = whiteNoise(seconds, seed);
    double level = 0;
    for (float& s : out) {
        // A leaky integrator: the division pulls the level back towards zero so it can't drift
        // away. With input in -1...1 the level stays in that range too, and the output within 3.5
        // either way.
        level = (level + 0.02 * s) / 1.02;
        s = float(level * 3.5);
    }
    return out;
}

// With attack 0.01 and decay 0.5, t = 0.005 gives 0.5 and t = 0.51 gives 1/e, about 0.37. A zero
// attack skips the rise, so nothing is divided by it.
double attackDecay(double t, double attack, double decay) {
    if (t < 0) return 0;
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

double window(double t, double start, double end, double edge) {
    if (t <= start || t >= end) return 0;
    const double in = std::min(1.0, (t - start) / edge), out = std::min(1.0, (end - t) / edge);
    // The nearer edge decides. If the span is shorter than two edges the peak stays below 1: start
    // 0, end 1, edge 1 reaches only 0.5 at the middle.
    const double k = std::min(in, out);
    return 0.5 - 0.5 * std::cos(M_PI * k);
}

static Mono sweep(const Mono& input, double q, const std::function<double(double)>& frequency, bool band) {
    Mono out(input.size());
    Biquad filter;
    for (size_t i = 0; i < input.size(); ++i) {
        // Coefficients are refreshed every 64 samples, about 1.5 ms, to save work. The delay state
        // is carried into the new filter; starting from zero each time would cause clicks.
        if (i % 64 == 0) {
            Biquad next = band ? Biquad::bandpass(frequency(double(i) / kRate), q) : Biquad::lowpass(frequency(double(i) / kRate), q);
            next.z1 = filter.z1;
            next.z2 = filter.z2;
            filter = next;
        }
        out[i] = float(filter.process(input[i]));
    }
    return out;
}

Mono sweepBandpass(const Mono& input, double q, const std::function<double(double t)>& frequency) {
    return sweep(input, q, frequency, true);
}
Mono sweepLowpass(const Mono& input, double q, const std::function<double(double t)>& frequency) {
    return sweep(input, q, frequency, false);
}

Mono tone(double seconds, const std::function<double(double t)>& frequency, const std::function<double(double t)>& amplitude,
          int harmonics, double brightness) {
    Mono out(at(seconds));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double f = frequency(t);
        // Adding up phase keeps the wave continuous while the frequency changes; computing it as f
        // * t would make it jump.
        phase += 2 * M_PI * f / kRate;
        double sum = 0, weight = 1;
        // Harmonics at or above 19845 Hz are left out to avoid aliasing: at 5000 Hz the third is
        // kept and the fourth, 20000 Hz, is not. The sum isn't normalised, so more harmonics or
        // brightness also means louder.
        for (int h = 1; h <= harmonics && h * f < kRate * 0.45; ++h) {
            sum += weight * std::sin(phase * h);
            weight *= brightness;
        }
        out[i] = float(sum * amplitude(t));
    }
    return out;
}

Mono pluck(double seconds, double frequency, double damping, uint64_t seed) {
    // The ring holds one period in whole samples: 440 Hz gives 100.2, cut to 100. High notes are
    // therefore tuned more coarsely.
    const size_t period = std::max<size_t>(2, size_t(kRate / frequency));
    std::vector<double> ring(period);
    pixels::Random random(seed);
    for (double& s : ring) s = random.range(-1, 1);
    Mono out(at(seconds));
    size_t index = 0;
    for (float& s : out) {
        const double current = ring[index], next = ring[(index + 1) % period];
        // Averaging neighbours dulls the high partials on every trip round the ring, and damping
        // below 1 shortens the whole note.
        ring[index] = damping * 0.5 * (current + next);
        s = float(current);
        index = (index + 1) % period;
    }
    return out;
}

Mono fmBell(double seconds, double frequency, double ratio, double index, double decay) {
    Mono out(at(seconds));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double envelope = attackDecay(t, 0.002, decay);
        // The modulation fades with half the envelope's time constant, so the bell turns purer
        // before it falls silent.
        const double modulation = index * std::exp(-t / (decay * 0.5)) * std::sin(2 * M_PI * frequency * ratio * t);
        out[i] = float(envelope * std::sin(2 * M_PI * frequency * t + modulation));
    }
    return out;
}

Mono voice(double seconds, const std::function<double(double t)>& pitch,
           const std::function<std::array<double, 3>(double t)>& formants, const std::function<double(double t)>& amplitude,
           double breath, uint64_t seed) {
    // A band-limited sawtooth-like source plus breath noise.
    Mono source = tone(seconds, pitch, [](double) { return 1.0; }, 24, 0.8);
    const Mono noise = whiteNoise(seconds, seed);
    // Source and noise have the same length because both are sized from the same seconds.
    for (size_t i = 0; i < source.size(); ++i) source[i] = float(source[i] * 0.3 + noise[i] * breath);
    Mono out(source.size(), 0);
    const double gains[3] = {1.0, 0.6, 0.35};
    for (int k = 0; k < 3; ++k) {
        // The three formant filters run side by side on the same source, each following its own
        // entry of the array. Amplitude is applied after them, so the filters always see a steady
        // input level.
        const Mono band = sweepBandpass(source, 8, [&](double t) { return formants(t)[k]; });
        for (size_t i = 0; i < out.size(); ++i) out[i] += float(band[i] * gains[k]);
    }
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(out[i] * amplitude(double(i) / kRate));
    return out;
}

void place(Stereo& mix, const Mono& source, double start, double pan, double gain) {
    // Equal-power panning: the centre gives cos and sin of 45 degrees, about 0.707 per side, so
    // loudness holds as a sound moves.
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1) * M_PI / 4;
    const double left = std::cos(angle) * gain, right = std::sin(angle) * gain;
    const size_t offset = at(start);
    // Whatever runs past the end of the mix is dropped; the mix never grows. A negative start is
    // treated as 0.
    for (size_t i = 0; i < source.size() && offset + i < mix.frames(); ++i) {
        mix.left[offset + i] += float(source[i] * left);
        mix.right[offset + i] += float(source[i] * right);
    }
}

void reverb(Stereo& mix, double roomSeconds, double wet) {
    const double combTimes[4] = {0.0297, 0.0371, 0.0411, 0.0437};
    const double allpassTimes[2] = {0.005, 0.0017};
    for (int side = 0; side < 2; ++side) {
        std::vector<float>& channel = side ? mix.right : mix.left;
        std::vector<float> wetSignal(channel.size(), 0);
        for (double combTime : combTimes) {
            // The right side's combs are 1.3 ms longer, which makes the two tails differ and
            // widens the image.
            const size_t delay = size_t((combTime + side * 0.0013) * kRate);
            // Chosen so the echo drops by 60 dB in about roomSeconds: with 2 s and a 0.0297 s
            // comb, each pass keeps about 0.90. The tail is cut at the end of the mix, so callers
            // need to leave room for it.
            const double feedback = std::pow(0.001, combTime / roomSeconds);
            std::vector<double> line(delay, 0);
            size_t index = 0;
            for (size_t i = 0; i < channel.size(); ++i) {
                const double out = line[index];
                line[index] = channel[i] + out * feedback;
                index = (index + 1) % delay;
                wetSignal[i] += float(out * 0.25);
            }
        }
        // The all-passes run one after the other on the summed combs, smearing the echoes in time
        // without colouring the spectrum.
        for (double allpassTime : allpassTimes) {
            const size_t delay = size_t(allpassTime * kRate);
            std::vector<double> line(delay, 0);
            size_t index = 0;
            for (float& s : wetSignal) {
                const double buffered = line[index];
                const double input = s + buffered * 0.5;
                line[index] = input;
                s = float(buffered - input * 0.5);
                index = (index + 1) % delay;
            }
        }
        for (size_t i = 0; i < channel.size(); ++i) channel[i] = float(channel[i] * (1 - wet * 0.5) + wetSignal[i] * wet);
    }
}

void finish(Stereo& mix, double peakDecibels) {
    // Limited to half the mix so the two fades don't overlap in very short sounds.
    const size_t fade = std::min(at(0.01), mix.frames() / 2);
    for (size_t i = 0; i < fade; ++i) {
        const float k = float(i) / float(fade);
        mix.left[i] *= k;
        mix.right[i] *= k;
        mix.left[mix.frames() - 1 - i] *= k;
        mix.right[mix.frames() - 1 - i] *= k;
    }
    // Measured after the fades, so the scaling matches what remains. The tiny floor avoids
    // dividing by zero, and silence stays silent.
    float peak = 1e-9f;
    for (size_t i = 0; i < mix.frames(); ++i) peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    const float gain = float(std::pow(10.0, peakDecibels / 20)) / peak;
    for (size_t i = 0; i < mix.frames(); ++i) {
        mix.left[i] *= gain;
        mix.right[i] *= gain;
    }
}

}  // namespace sound
