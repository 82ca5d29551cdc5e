// Decoded and mixed audio of compositions: frame counts, gaps, speed changes
// and mix volumes, measured on a 440 Hz fixture sine.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/CompositionAudioReader.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;

namespace {

// At this rate 10 ms is exactly 441 frames, so the window and range bounds below given in tens of
// milliseconds fall on whole frames.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

CMTime ms(int64_t milliseconds) { return CMTimeMake(milliseconds, 1000); }
// The second argument is a duration, not an end: rangeMs(500, 500) covers [500, 1000 ms). The
// windows passed to rms are given as from and to instead.
CMTimeRange rangeMs(int64_t start, int64_t duration) { return CMTimeRangeMake(ms(start), ms(duration)); }

// Root mean square of the frames [fromMs, toMs) of interleaved stereo samples.
double rms(const std::vector<float>& samples, int64_t fromMs, int64_t toMs) {
    // Dividing down to a frame before multiplying by the channel count keeps the index on the
    // first sample of a frame: 50 ms is frame 2205, sample 4410.
    const size_t first = size_t(fromMs * kRate / 1000) * kChannels;
    const size_t last = std::min(samples.size(), size_t(toMs * kRate / 1000) * kChannels);
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += double(samples[i]) * samples[i];
    // The mean is taken over samples of both channels, not over frames. An empty window, or one
    // wholly past the end of the samples, gives 0, the same value as silence.
    return last > first ? std::sqrt(sum / double(last - first)) : 0;
}

// The fixture's sine peaks at 1/8 before AAC's stereo upmix (1/8 x 0.707 per
// channel, so an RMS near 0.0625 where it sounds).
// Sine audio [0, 500 ms) at 0, 200 ms of nothing, then [500, 1000 ms) at 700 ms.
struct GappedAudio {
    std::shared_ptr<AVURLAsset> clip = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::StampedWithAudio).string());
    AVMutableCompositionPtr composition = AVMutableComposition::composition();
    // Members are initialized in declaration order, so composition has to stay above track. The id
    // 0 asks for an automatic one, which is why the tests read trackID() back.
    AVMutableCompositionTrackPtr track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, 0);

    // EXPECT is used because gtest's ASSERT macros return from the function and don't compile in a
    // constructor.
    GappedAudio() {
        const auto source = clip->tracksWithMediaType(AVMediaTypeAudio).front();
        EXPECT_TRUE(track->insertTimeRange(rangeMs(0, 500), source, kCMTimeZero, nullptr));
        // The track ends at 500 ms at this point, so inserting at 700 ms leaves the gap and puts
        // the track's end at 1200 ms.
        EXPECT_TRUE(track->insertTimeRange(rangeMs(500, 500), source, ms(700), nullptr));
    }
};

}  // namespace

TEST(CompositionAudioReader, FrameCountsTileConsecutiveRanges) {
    struct Row {
        CMTimeRange range;
        int64_t frames;
    };
    // A frame counts when its time lies in [start, end), so the count depends on where the range
    // starts, not just on its length. One 600th of a second is 73.5 frames, and the two rows of
    // that length expect 73 and 74.
    const Row rows[] = {
        {rangeMs(0, 1000), 44100},
        {CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 3)), 14700},
        {CMTimeRangeMake(CMTimeMake(1, 600), CMTimeMake(1, 600)), 73},  // frames 74..146
        {CMTimeRangeMake(CMTimeMake(2, 600), CMTimeMake(1, 600)), 74},  // frames 147..220
        {CMTimeRangeMake(kCMTimeZero, kCMTimeZero), 0},
        {kCMTimeRangeInvalid, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CompositionAudioReader::frameCountForRange(row.range, kRate), row.frames)
            << CMTimeRangeCopyDescription(row.range);
    }
    // Many odd-sized reads add up to the whole.
    int64_t total = 0;
    // Even steps hold 74 frames and odd steps 73, so 300 pairs of 147 make 44100. Rounding each
    // 73.5 up by itself would give 44400.
    for (int i = 0; i < 600; ++i) {
        total += CompositionAudioReader::frameCountForRange(CMTimeRangeMake(CMTimeMake(i, 600), CMTimeMake(1, 600)), kRate);
    }
    EXPECT_EQ(total, kRate);
}

TEST(CompositionAudioReader, GapsAreSilentAndSoundIsWhereItWasPut) {
    GappedAudio edit;
    auto reader = CompositionAudioReader::create(edit.composition, kRate, kChannels, nullptr);
    ASSERT_TRUE(reader);
    NSErrorPtr error;
    const auto samples = reader->readTrack(edit.track->trackID(), rangeMs(0, 1400), &error);
    // The message is streamed only when the assertion fails, so a null error is not dereferenced
    // here.
    ASSERT_FALSE(error) << error->localizedDescription();
    // The read runs 200 ms past the track's end and still has to return all 61740 frames. Checking
    // the size first also matters because rms gives 0 for missing samples.
    ASSERT_EQ(samples.size(), size_t(1400 * kRate / 1000) * kChannels);

    // The windows keep 50 ms away from the edges of the sound, and 0.04 leaves room below the
    // expected 0.0625. The gap is checked over its full width and must be exactly zero.
    EXPECT_GT(rms(samples, 50, 450), 0.04);
    EXPECT_EQ(rms(samples, 500, 700), 0.0) << "the empty range is silent";
    EXPECT_GT(rms(samples, 750, 1150), 0.04);
    EXPECT_EQ(rms(samples, 1250, 1400), 0.0) << "past the track's end is silent";

    // Reading the same span in pieces gives the same samples.
    std::vector<float> pieces;
    // Twenty pieces of 3087 frames make up the 61740. Some straddle an edge, such as [490, 560) at
    // the start of the gap, and one starts right on the second clip at 700 ms. The first piece
    // also takes the same reader back from 1400 ms to 0.
    for (int64_t start = 0; start < 1400; start += 70) {
        const auto piece = reader->readTrack(edit.track->trackID(), rangeMs(start, 70), nullptr);
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    ASSERT_EQ(pieces.size(), samples.size());
    double largestDifference = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        largestDifference = std::max(largestDifference, double(std::fabs(samples[i] - pieces[i])));
    }
    EXPECT_LT(largestDifference, 1e-3);

    // An unknown track id gives no samples and an error, unlike silence, which gives zeros of full
    // length. The error was null until this call, so it can only come from here.
    EXPECT_TRUE(reader->readTrack(99, rangeMs(0, 100), &error).empty());
    EXPECT_TRUE(error);
}

TEST(CompositionAudioReader, ScaledRangeFillsItsNewDuration) {
    GappedAudio edit;
    // Stretching the first half second to a full one moves what follows 500 ms later: the gap
    // becomes [1000, 1200 ms) and the second clip [1200, 1700 ms).
    edit.composition->scaleTimeRange(rangeMs(0, 500), ms(1000));  // half speed
    auto reader = CompositionAudioReader::create(edit.composition, kRate, kChannels, nullptr);
    const auto samples = reader->readTrack(edit.track->trackID(), rangeMs(0, 1900), nullptr);
    EXPECT_GT(rms(samples, 50, 950), 0.04);
    EXPECT_EQ(rms(samples, 1000, 1200), 0.0);
    EXPECT_GT(rms(samples, 1250, 1650), 0.04);

    // At half speed the 440 Hz sine sounds at 220 Hz: count zero crossings.
    int crossings = 0;
    // A sine crosses zero twice per cycle, so 220 Hz over these 0.8 s gives about 352 crossings,
    // and unscaled 440 Hz would give 704. The start is one frame late because each step looks back
    // one frame.
    for (size_t frame = size_t(0.1 * kRate) + 1; frame < size_t(0.9 * kRate); ++frame) {
        const float previous = samples[(frame - 1) * kChannels];
        const float current = samples[frame * kChannels];
        if ((previous < 0) != (current < 0)) ++crossings;
    }
    EXPECT_NEAR(crossings / 0.8 / 2, 220, 10);
}

TEST(CompositionAudioReader, MixAppliesVolumesAndAddsTracks) {
    GappedAudio edit;
    auto second = edit.composition->addMutableTrackWithMediaType(AVMediaTypeAudio, 0);
    const auto source = edit.clip->tracksWithMediaType(AVMediaTypeAudio).front();
    ASSERT_TRUE(second->insertTimeRange(rangeMs(0, 1000), source, kCMTimeZero, nullptr));

    auto first = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(edit.track);
    first->setVolume(0, ms(200));
    auto other = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(second);
    other->setVolume(0, kCMTimeZero);
    // The ramp covers [300, 700 ms). With the first track muted from 200 ms, both tracks are at
    // zero over [200, 300 ms), and later sound comes from the second track alone.
    other->setVolumeRampFromStartVolume(0, 1, rangeMs(300, 400));
    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters({first, other});

    auto reader = CompositionAudioReader::create(edit.composition, kRate, kChannels, nullptr);
    const auto alone = reader->readTrack(edit.track->trackID(), rangeMs(0, 1000), nullptr);
    const auto mixed = reader->readMix(rangeMs(0, 1000), mix, nullptr);
    ASSERT_EQ(mixed.size(), alone.size());
    EXPECT_NEAR(rms(mixed, 0, 200), rms(alone, 0, 200), 1e-4) << "only the first track sounds before 200 ms";
    EXPECT_EQ(rms(mixed, 200, 300), 0.0);
    EXPECT_LT(rms(mixed, 300, 400), rms(mixed, 550, 650)) << "the ramp rises";
    // The ramp is over by 700 ms, so this checks that its end volume holds afterwards.
    EXPECT_GT(rms(mixed, 750, 1000), 0.04);

    // Without a mix both tracks add up at full volume.
    const auto unmixed = reader->readMix(rangeMs(0, 400), nullptr, nullptr);
    // Until 500 ms both tracks play the same source at the same times, so their samples add in
    // phase and the RMS doubles.
    EXPECT_NEAR(rms(unmixed, 50, 400), 2 * rms(alone, 50, 400), 0.05);
}
