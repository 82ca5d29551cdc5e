// A player item, an export session and a reader's output keep what they were
// handed: the caller goes on editing its own video composition and audio mix
// (a slider's drag rebuilds them many times a second) while their threads
// render, and an edit reaches them only when handed again.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;

namespace {

struct Source {
    std::shared_ptr<AVMutableComposition> composition = AVMutableComposition::composition();
    std::shared_ptr<AVMutableCompositionTrack> track;

    Source() {
        auto file = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
        track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
        EXPECT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, file->duration()),
                                           file->tracksWithMediaType(AVMediaTypeVideo).front(), kCMTimeZero, nullptr));
    }

    // The whole frame in the background colour: the track's layer is transparent.
    void paint(AVMutableVideoComposition& videoComposition, int red, int green, int frameRate) const {
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(track);
        layer->setOpacity(0, kCMTimeZero);
        auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
        instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition->duration()));
        instruction->setBackgroundColor({red / 255.0, green / 255.0, 0, 1});
        instruction->setLayerInstructions({layer});
        videoComposition.setRenderSize(CGSizeMake(160, 90));
        videoComposition.setFrameDuration(CMTimeMake(1, frameRate));
        videoComposition.setInstructions({instruction});
    }
};

// Every frame of the file's video track, as upright BGRA.
std::vector<CVPixelBufferRef> readFrames(const std::string& path) {
    auto asset = AVURLAsset::URLAssetWithURL(path);
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    std::vector<CVPixelBufferRef> frames;
    const auto video = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (video.empty()) return frames;
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(video.front(), nullptr);
    reader->addOutput(output);
    EXPECT_TRUE(reader->startReading());
    while (auto sample = output->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
    return frames;
}

void expectUniform(const CVPixelBufferRef& frame, int red, int green) {
    ASSERT_TRUE(frame);
    for (auto [x, y] : {std::pair<size_t, size_t>{2, 2}, {80, 45}, {157, 87}}) {
        const BGRAPixel pixel = pixelAt(frame, x, y);
        EXPECT_NEAR(pixel.red, red, 2) << x << "," << y;
        EXPECT_NEAR(pixel.green, green, 2) << x << "," << y;
    }
}

}  // namespace

TEST(CompositionHandoverTest, EditsReachAPlayingItemOnlyWhenHandedAgainAndTheLatestShows) {
    Source source;
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    source.paint(*videoComposition, 255, 0, 25);
    auto item = AVPlayerItem::playerItemWithAsset(source.composition);
    item->setVideoComposition(videoComposition);
    AVPlayerOptions options;
    options.virtualClock = true;
    auto player = AVPlayer::playerWithPlayerItem(item, options);
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 30));
    ASSERT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);
    auto shown = [&] { return player->videoOutput()->copyPixelBuffer(); };
    player->advanceVirtualClock(0);
    expectUniform(shown(), 255, 0);

    // Changed but not handed: the item still renders the red it was given,
    // also for frames drawn after the change.
    source.paint(*videoComposition, 0, 255, 30);
    EXPECT_EQ(item->videoComposition()->frameDuration(), CMTimeMake(1, 25));
    player->seekToTime(CMTimeMake(10, 25), kCMTimeZero, kCMTimeZero);
    player->advanceVirtualClock(0);
    expectUniform(shown(), 255, 0);

    // A drag: the same composition rebuilt and handed again while the item
    // plays and its thread renders ahead. Every frame shown is whole. Each
    // hand-over restarts the pipeline (decoders opened anew), which
    // ThreadSanitizer slows twentyfold; a race shows in far fewer rounds.
#if QUILLON_TSAN
    constexpr int kEdits = 50;
#else
    constexpr int kEdits = 200;
#endif
    player->seekToTime(kCMTimeZero, kCMTimeZero, kCMTimeZero);
    player->play();
    for (int edit = 0; edit < kEdits; ++edit) {
        source.paint(*videoComposition, edit, 255 - edit, edit % 2 ? 30 : 25);
        item->setVideoComposition(videoComposition);
        if (edit % 10 != 9) continue;
        player->advanceVirtualClock(0.04);
        CVPixelBufferRef frame = shown();
        ASSERT_TRUE(frame) << edit;
        const BGRAPixel corner = pixelAt(frame, 2, 2);
        const BGRAPixel opposite = pixelAt(frame, 157, 87);
        ASSERT_NEAR(corner.red, opposite.red, 2) << edit;
        ASSERT_NEAR(corner.green, 255 - corner.red, 3) << edit;
        NSRunLoop::mainRunLoop().runOnce(0);
    }
    player->pause();
    player->advanceVirtualClock(0);
    expectUniform(shown(), kEdits - 1, 256 - kEdits);
    EXPECT_EQ(item->videoComposition()->frameDuration(), CMTimeMake(1, 30));
    NSRunLoop::mainRunLoop().runOnce(0);
}

TEST(CompositionHandoverTest, AnExportRendersWhatItWasHandedWhileTheScreenEditsOn) {
    Source source;
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    source.paint(*videoComposition, 255, 0, 25);
    auto audioMix = AVMutableAudioMix::audioMix();

    const auto output = makeScratchDir() / "handed.mp4";
    auto session = AVAssetExportSession::exportSessionWithAsset(source.composition, AVAssetExportPresetHighestQuality);
    ASSERT_TRUE(session);
    session->setOutputURL(output.string());
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setVideoComposition(videoComposition);
    session->setAudioMix(audioMix);
    std::atomic<bool> done{false};
    session->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
    // The screen keeps editing its composition (green now, at another rate)
    // and its mix until the export ends.
    int edits = 0;
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil(
        [&] {
            source.paint(*videoComposition, 0, 255, ++edits % 2 ? 30 : 25);
            auto parameters = AVMutableAudioMixInputParameters::audioMixInputParameters();
            parameters->setVolume(0.5f, kCMTimeZero);
            audioMix->setInputParameters({parameters});
            return done.load();
        },
        120));
    ASSERT_EQ(session->status(), AVAssetExportSessionStatus::Completed);

    const auto frames = readFrames(output.string());
    ASSERT_EQ(frames.size(), 25u) << "one frame every 1/25 s, as handed";
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        expectUniform(frames[i], 255, 0);
    }
}
