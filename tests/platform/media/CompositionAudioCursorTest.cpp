// Composition tracks that read one source over the same time (overlapping
// clips, a copy) each keep their own place in it: read block by block, the
// mix decodes each stretch in order with one seek per track that starts late,
// and sums to the same samples as the tracks read alone. A source whose
// first sample comes late (an MP3's encoder delay) reads the same in blocks
// as in one piece.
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

TEST(CompositionAudioCursor, ASourceThatStartsLateReadsTheSameInBlocks) {
    const auto file = audio::writeSound(audio::tone(1, 440, 0.25, 8000, 1), "late.mp3", "-c:a libmp3lame -b:a 64k");
    auto sound = AVURLAsset::URLAssetWithURL(file.string())->tracksWithMediaType(AVMediaTypeAudio).at(0);
    ASSERT_GT(CMTimeGetSeconds(sound->timeRange().start), 0.05);
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)), sound, CMTimeMake(1, 1), nullptr));
    const auto whole = CompositionAudioReader::create(composition, 44100, 2, nullptr)
                           ->readMix(CMTimeRangeMake(kCMTimeZero, CMTimeMake(2, 1)), nullptr, nullptr);
    auto reader = CompositionAudioReader::create(composition, 44100, 2, nullptr);
    std::vector<float> blocks;
    for (int64_t frame = 0; frame < 2 * 44100; frame += 1024) {
        const int64_t n = std::min<int64_t>(1024, 2 * 44100 - frame);
        const auto block = reader->readMix(CMTimeRangeMake(CMTimeMake(frame, 44100), CMTimeMake(n, 44100)), nullptr, nullptr);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    ASSERT_EQ(blocks.size(), whole.size());
    EXPECT_GT(audio::rms(whole, 2 * 44100 + 44100, 4 * 44100), 0.1);
    double worst = 0;
    for (size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, double(std::abs(blocks[i] - whole[i])));
    EXPECT_LT(worst, 1e-4);
    EXPECT_EQ(reader->decoderSeekCount(), 0);
}
