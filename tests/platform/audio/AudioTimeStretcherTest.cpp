// The pitch-keeping stretcher on a 440 Hz tone: exact output lengths at every
// ratio, pitch within a semitone, quiet ends so runs join without a click.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/AudioTimeStretcher.h"

namespace {

constexpr int kRate = 44100;

// Interleaved stereo with the same half-scale sine on both channels, so looking at the left one is
// enough.
std::vector<float> tone(double seconds, double hz) {
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float v = 0.5f * float(std::sin(2 * M_PI * hz * double(i) / kRate));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

// Rising zero crossings per second over the middle half of the left channel.
double pitchOf(const std::vector<float>& stereo) {
    const size_t frames = stereo.size() / 2;
    // The outer quarters are left out because the stretcher fades the ends. One second at 440 Hz
    // leaves 22050 frames with about 220 crossings, and 220 / 0.5 s gives 440.
    const size_t from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) ++crossings;
    return crossings / (double(to - from) / kRate);
}

}  // namespace

TEST(AudioTimeStretcher, GivesTheExactLengthAndKeepsThePitchAtEveryRatio) {
    const std::vector<float> input = tone(1.0, 440);
    const size_t inputFrames = input.size() / 2;
    for (double ratio : {0.2, 0.5, 1.0, 2.0, 5.0, 10.0}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        // The ratio is output length over input length: 44100 frames become 8820 at 0.2 and 441000
        // at 10.
        const auto wanted = int64_t(std::trunc(double(inputFrames) * ratio));
        AudioTimeStretcher stretcher(kRate, 2, ratio, wanted);
        std::vector<float> out;
        // Uneven blocks, as a reader's chunks fall.
        size_t at = 0;
        // Alternates 700 and 1500 frames. Twenty pairs cover 44000, so the final block is cut to
        // the last 100.
        for (size_t block = 700; at < inputFrames; block = block == 700 ? 1500 : 700) {
            const size_t n = std::min(block, inputFrames - at);
            // The last-block flag is true only when this block reaches the end of the input.
            stretcher.process(input.data() + at * 2, n, at + n == inputFrames, out);
            at += n;
        }
        EXPECT_EQ(int64_t(out.size() / 2), wanted);
        EXPECT_TRUE(stretcher.isFinished());
        const double hz = pitchOf(out);
        // The bounds lie about a semitone either side of 440 Hz.
        EXPECT_GT(hz, 415);
        EXPECT_LT(hz, 466);
        EXPECT_LT(std::fabs(out[0]), 0.01f) << "starts from silence";
        EXPECT_LT(std::fabs(out[out.size() - 2]), 0.01f) << "ends in silence";
    }
}

TEST(AudioTimeStretcher, AnEmptyOrTinyRunStillGivesItsLength) {
    for (int64_t wanted : {0, 1, 17}) {
        AudioTimeStretcher stretcher(kRate, 2, 5.0, wanted);
        std::vector<float> out;
        const std::vector<float> one(4, 0.25f);
        // Two frames at ratio 5 suggest ten, yet the requested length decides: 1 and 17 must come
        // out exactly, and zero wanted frames go with zero input.
        stretcher.process(one.data(), wanted == 0 ? 0 : 2, true, out);
        EXPECT_EQ(int64_t(out.size() / 2), wanted);
    }
}
