// Composition tracks that read one source over the same time (overlapping
// clips, a copy) each keep their own place in it: read block by block, the
// mix decodes each stretch in order with one seek per track that starts late,
// and sums to the same samples as the tracks read alone.
#include <gtest/gtest.h>

#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/CompositionAudioReader.h"
#include "tests/support/media/AudioSignals.h"

using namespace quillon::test;

TEST(CompositionAudioCursor, OverlappingTracksOfOneSourceDoNotSeekEachOther) {
    const auto file = audio::writeSound(audio::chirp(8, 200, 2000), "cursor-source.m4a");
    auto source = AVURLAsset::URLAssetWithURL(file.string());
    auto sound = source->tracksWithMediaType(AVMediaTypeAudio).at(0);
    auto composition = AVMutableComposition::composition();
    const auto s = [](double seconds) { return CMTimeMake(int64_t(seconds * 600), 600); };
    // The whole source; a clip over [2, 6); its copy; one more overlapping from 3 s.
    const std::pair<double, double> spans[] = {{0, 8}, {2, 6}, {2, 6}, {3, 7}};
    for (auto [from, to] : spans) {
        auto track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        ASSERT_TRUE(track->insertTimeRange(CMTimeRangeFromTimeToTime(s(from), s(to)), sound, s(from), nullptr));
    }
    auto reader = CompositionAudioReader::create(composition, 44100, 2, nullptr);
    ASSERT_TRUE(reader);
    std::vector<float> mixed;
    for (int64_t frame = 0; frame < 8 * 44100; frame += 1024) {
        const auto block = reader->readMix(CMTimeRangeMake(CMTimeMake(frame, 44100), CMTimeMake(1024, 44100)), nullptr, nullptr);
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    // Three tracks start past the decoder's forward reach: one seek each.
    EXPECT_LE(reader->decoderSeekCount(), 3);

    auto alone = CompositionAudioReader::create(composition, 44100, 2, nullptr);
    std::vector<float> expected(mixed.size(), 0.0f);
    for (const auto& track : composition->tracksWithMediaType(AVMediaTypeAudio)) {
        const auto samples = alone->readTrack(track->trackID(), CMTimeRangeMake(kCMTimeZero, CMTimeMake(8 * 44100, 44100)), nullptr);
        ASSERT_EQ(samples.size(), size_t(8 * 44100 * 2));
        for (size_t i = 0; i < samples.size() && i < expected.size(); ++i) expected[i] += samples[i];
    }
    double worst = 0;
    for (size_t i = 0; i < size_t(8 * 44100 * 2); ++i) worst = std::max(worst, double(std::abs(mixed[i] - expected[i])));
    EXPECT_LT(worst, 1e-5);
}
