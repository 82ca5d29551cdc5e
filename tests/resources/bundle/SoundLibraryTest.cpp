// The sound library decoded through the platform's media reader, the way the
// Audio tool plays it.
#include "platform/foundation/NSBundle.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AudioTrackDecoder.h"
#include "resources/generator/Fft.h"
#include "shell/util/PPFileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Local maxima of the magnitude spectrum of the loudest stretch, within 26 dB of the highest.
int spectralPeaks(const std::vector<float>& stereo) {
    // At the 44100 Hz the test decodes to, 8192 frames last about 0.19 s and each bin is about 5.4
    // Hz wide.
    constexpr size_t kWindow = 8192;
    const size_t frames = stereo.size() / 2;
    // Too short for one window: the 0 returned fails the caller's check for more than one peak.
    if (frames < kWindow) return 0;
    size_t best = 0;
    double bestEnergy = -1;
    // Windows overlap by half, so a burst cut by one window's edge lies nearer the middle of the
    // next. Energy is summed over the left channel only.
    for (size_t start = 0; start + kWindow <= frames; start += kWindow / 2) {
        double energy = 0;
        for (size_t i = 0; i < kWindow; ++i) energy += stereo[2 * (start + i)] * stereo[2 * (start + i)];
        if (energy > bestEnergy) bestEnergy = energy, best = start;
    }
    std::vector<std::complex<double>> data(kWindow);
    for (size_t i = 0; i < kWindow; ++i) {
        // The Hann taper brings the window's ends to zero. Without it, the cut edges would smear a
        // pure tone over many bins and could add false peaks.
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kWindow);
        data[i] = hann * 0.5 * (stereo[2 * (best + i)] + stereo[2 * (best + i) + 1]);
    }
    sound::fft(data);
    // The input is real, so the upper half of the spectrum mirrors the lower and is left out.
    std::vector<double> magnitude(kWindow / 2);
    for (size_t i = 0; i < magnitude.size(); ++i) magnitude[i] = std::abs(data[i]);
    // Bins 0 and 1 are skipped because a constant offset in the signal lands there.
    const double highest = *std::max_element(magnitude.begin() + 2, magnitude.end());
    int peaks = 0;
    for (size_t i = 3; i + 3 < magnitude.size(); ++i) {
        // A factor of 0.05 is 26 dB down. The loop's bounds keep the three neighbours on each side
        // inside the array.
        const bool isPeak = magnitude[i] >= highest * 0.05 &&
                            std::all_of(magnitude.begin() + i - 3, magnitude.begin() + i + 4, [&](double m) { return m <= magnitude[i]; });
        peaks += isPeak;
    }
    return peaks;
}

TEST(SoundLibrary, NineCategoriesOfRealSoundsThatDecodeWithinTheirLimits) {
    const std::string sounds = NSBundle::mainBundle().pathForResource("sounds", "bundle");
    ASSERT_FALSE(sounds.empty());
    std::vector<std::string> categories;
    for (const auto& path : PPFileUtils::getAllFilePathInFolder(sounds)) categories.push_back(std::filesystem::path(path).filename());
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories, (std::vector<std::string>{"Animals", "Instruments", "Military", "Music", "Nature", "Objects",
                                                    "People", "Sports", "Transportation"}));
    for (const std::string& category : categories) {
        const auto files = PPFileUtils::getAllFilePathInFolder(sounds + "/" + category);
        EXPECT_EQ(files.size(), 6u) << category;
        for (const std::string& path : files) {
            auto asset = AVURLAsset::URLAssetWithURL(path);
            ASSERT_TRUE(asset) << path;
            const auto tracks = asset->tracksWithMediaType(AVMediaTypeAudio);
            ASSERT_EQ(tracks.size(), 1u) << path;
            NSErrorPtr error;
            auto decoder = AudioTrackDecoder::open(*tracks[0], 44100, 2, &error);
            ASSERT_TRUE(decoder) << path;
            const std::vector<float> samples = decoder->readRange(tracks[0]->timeRange(), &error);
            // Samples are interleaved stereo, so 882000 of them make 441000 frames, or 10 seconds.
            const double seconds = double(samples.size()) / 2 / 44100;
            if (category == "Music") {
                EXPECT_TRUE(seconds >= 20 && seconds <= 30) << path << " lasts " << seconds;
            } else {
                EXPECT_TRUE(seconds >= 1 && seconds <= 8.1) << path << " lasts " << seconds;
            }
            float peak = 0;
            for (float s : samples) peak = std::max(peak, std::fabs(s));
            // In linear terms the peak must lie between about 0.25 and 0.89. Pure silence gives
            // minus infinity, which passes here and fails the next check.
            EXPECT_LE(20 * std::log10(peak), -1.0) << path;
            EXPECT_GT(20 * std::log10(peak), -12.0) << path << " is nearly silent";
            EXPECT_GT(spectralPeaks(samples), 1) << path << " is a single tone";
        }
    }
}

}  // namespace
