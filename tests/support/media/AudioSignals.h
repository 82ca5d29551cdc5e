#pragma once
// Made sounds for the audio tests (tones, impulses, chirps), written to files
// with the ffmpeg command and read back with FFmpeg's own decoder, so the code
// under test neither makes nor judges its own input. Interleaved float samples.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/media/SoundFileReader.h"

namespace quillon::test::audio {

struct Sound {
    int rate = 44100;
    int channels = 2;
    std::vector<float> samples;
    size_t frames() const { return samples.size() / size_t(channels); }
    float at(size_t frame, int channel = 0) const { return samples[frame * size_t(channels) + size_t(channel)]; }
    std::vector<float> channel(int c) const {
        std::vector<float> out(frames());
        for (size_t i = 0; i < out.size(); ++i) out[i] = at(i, c);
        return out;
    }
};

inline Sound tone(double seconds, double hz, double amplitude = 0.5, int rate = 44100, int channels = 2) {
    Sound s{rate, channels, {}};
    const size_t frames = size_t(std::llround(seconds * rate));
    s.samples.resize(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.samples[i * size_t(channels) + size_t(c)] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

// Clicks of `amplitude` at the given frames, silence elsewhere.
inline Sound impulses(double seconds, const std::vector<size_t>& at, double amplitude = 0.8, int rate = 44100) {
    Sound s{rate, 2, std::vector<float>(size_t(std::llround(seconds * rate)) * 2, 0.0f)};
    for (size_t frame : at)
        if (frame < s.frames()) s.samples[frame * 2] = s.samples[frame * 2 + 1] = float(amplitude);
    return s;
}

// A sweep from f0 to f1 Hz.
inline Sound chirp(double seconds, double f0, double f1, double amplitude = 0.4, int rate = 44100) {
    Sound s{rate, 2, {}};
    const size_t frames = size_t(std::llround(seconds * rate));
    s.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        s.samples[2 * i] = s.samples[2 * i + 1] = float(amplitude * std::sin(phase));
    }
    return s;
}

// Runs a tool of the system (ffmpeg, espeak-ng) without the sanitizer runtime
// the sanitized tests preload: espeak-ng hangs with it.
inline bool runCommand(const std::string& command) {
    const int status = std::system(("env -u LD_PRELOAD " + command + " >/dev/null 2>&1").c_str());
    return status == 0;
}

// Encodes the sound with ffmpeg (AAC in M4A unless `codecArgs` say otherwise),
// through the fixture cache: the same samples and arguments are encoded once.
inline std::filesystem::path writeSound(const Sound& s, const std::string& name,
                                        const std::string& codecArgs = "-c:a aac -b:a 256k") {
    const auto folder = testHome() / "sounds";
    std::filesystem::create_directories(folder);
    const auto raw = folder / (name + ".f32");
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(s.samples.data()), std::streamsize(s.samples.size() * sizeof(float)));
    }
    const auto path = folder / name;
    std::filesystem::remove(path);
    EXPECT_TRUE(makeCachedConversion(
        raw, "-f f32le -ar " + std::to_string(s.rate) + " -ac " + std::to_string(s.channels), codecArgs, path));
    return path;
}

// The first sound track of a file decoded at `rate`; channels as asked.
inline Sound readSound(const std::filesystem::path& path, int rate, int channels = 2) {
    return Sound{rate, channels, decodeFirstSoundTrack(path, rate, channels)};
}

inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

inline double peak(const std::vector<float>& x) {
    double most = 0;
    for (float v : x) most = std::max(most, double(std::fabs(v)));
    return most;
}

inline double decibels(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

// The level of `hz` in x (Goertzel over the middle half), as an amplitude.
inline double levelAt(const std::vector<float>& x, int rate, double hz) {
    const size_t from = x.size() / 4, to = x.size() * 3 / 4;
    std::complex<double> sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
    return 2 * std::abs(sum) / double(std::max<size_t>(1, to - from));
}

// The strongest frequency between lo and hi Hz in 1 Hz steps.
inline double strongestBetween(const std::vector<float>& x, int rate, double lo, double hi) {
    double best = lo, bestLevel = -1;
    for (double hz = lo; hz <= hi; hz += 1) {
        const double level = levelAt(x, rate, hz);
        if (level > bestLevel) {
            bestLevel = level;
            best = hz;
        }
    }
    return best;
}

// The frequency of a clean tone by its rising zero crossings (interpolated) over the middle half.
inline double frequencyByCrossings(const std::vector<float>& x, int rate) {
    const size_t from = x.size() / 4, to = x.size() * 3 / 4;
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) / ((last - first) / rate) : 0;
}

// The lag (in frames, -range to range) at which b best matches a.
inline long bestLag(const std::vector<float>& a, const std::vector<float>& b, long range) {
    long best = 0;
    double bestScore = -1e300;
    for (long lag = -range; lag <= range; ++lag) {
        double score = 0;
        for (size_t i = size_t(range); i + size_t(range) < a.size() && i + size_t(range) < b.size(); ++i)
            score += double(a[i]) * b[size_t(long(i) + lag)];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

}  // namespace quillon::test::audio
