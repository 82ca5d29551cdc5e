// Exports through AVAssetExportSession, read back from the written files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CompositionAudioReader.h"
#include "platform/media/CompositionFrameSource.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<AVURLAsset> fixture(MediaFixture which) {
    return AVURLAsset::URLAssetWithURL(mediaFixture(which).string());
}

// Starts the export and runs the main run loop until the completion handler has set the flag, so
// work delivered to that loop can go on meanwhile. A timeout is recorded as a failure but does not
// stop the test; the status at that moment is returned, and the caller's own check decides.
AVAssetExportSessionStatus runExport(const AVAssetExportSessionPtr& session, double timeoutSeconds = 60) {
    std::atomic<bool> done{false};
    session->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return done.load(); }, timeoutSeconds));
    return session->status();
}

// Every frame of the file's first video track, as upright BGRA, with its time.
std::vector<std::pair<double, CVPixelBufferRef>> readTimedFrames(const std::string& path) {
    auto asset = AVURLAsset::URLAssetWithURL(path);
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    std::vector<AVAssetTrackPtr> video;
    for (const auto& track : asset->tracks()) {
        if (track->mediaType() == AVMediaTypeVideo) video.push_back(track);
    }
    std::vector<std::pair<double, CVPixelBufferRef>> frames;
    // A file without video gives an empty list, so callers assert on the size before they touch
    // front() or an index.
    if (video.empty()) return frames;
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(video.front(), nullptr);
    reader->addOutput(output);
    EXPECT_TRUE(reader->startReading());
    while (auto sample = output->copyNextSampleBuffer()) {
        frames.emplace_back(CMTimeGetSeconds(sample->presentationTimeStamp()), sample->imageBuffer());
    }
    // A null sample ends the loop both at the end of the track and after a reading error; the
    // status tells the two apart.
    EXPECT_EQ(reader->status(), AVAssetReaderStatus::Completed);
    return frames;
}

// Gives the first item that matches both key space and key, as the same key text may stand in more
// than one space. nullopt means there is no such item, or that the item has no string value.
std::optional<std::string> metadataValue(const std::vector<AVMetadataItemPtr>& items, const std::string& keySpace,
                                         const std::string& key) {
    for (const auto& item : items) {
        if (item->keySpace() == keySpace && item->key() == key) return item->stringValue();
    }
    return std::nullopt;
}

AVMetadataItemPtr item(const std::string& keySpace, const std::string& key, const std::string& value) {
    return std::make_shared<AVMetadataItem>(keySpace, key, value);
}

}  // namespace

TEST(ExportSession, WritesEveryFrameAudioAndMetadataAndReadsBack) {
    auto source = fixture(MediaFixture::StampedWithAudio);
    auto session = AVAssetExportSession::exportSessionWithAsset(source, AVAssetExportPresetHighestQuality);
    ASSERT_TRUE(session);
    const fs::path out = makeScratchDir() / "out.mp4";
    session->setOutputURL(out.string());
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    session->setShouldOptimizeForNetworkUse(true);
    session->setMetadata({item(AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle, "Out"),
                          item(AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeySoftware, "Q 1.0"),
                          item(AVMetadataKeySpaceCommon, AVMetadataCommonKeyCreationDate, "2026-01-02T03:04:05Z")});
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatus::Completed) << session->error()->localizedFailureReason();
    EXPECT_FLOAT_EQ(session->progress(), 1.0f);
    ASSERT_TRUE(fs::exists(out));
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);

    auto written = AVURLAsset::URLAssetWithURL(out.string());
    EXPECT_NEAR(CMTimeGetSeconds(written->duration()), 1.0, 0.05);
    auto frames = readTimedFrames(out.string());
    // The count is asserted before the loop and before front() below, and together with the stamps
    // it rules out dropped, repeated and reordered frames.
    ASSERT_EQ(frames.size(), 25u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(readFrameStamp(frames[i].second), int(i)) << "frame " << i;
        // Frame times are checked apart from the stamps: frame 10, for example, has to come at 0.4
        // s, give or take a millisecond.
        EXPECT_NEAR(frames[i].first, double(i) / 25, 1e-3);
    }
    EXPECT_TRUE(isUpright(frames.front().second));
    EXPECT_EQ(frames.front().second->width(), 160u);
    EXPECT_EQ(frames.front().second->height(), 90u);

    AVAssetTrackPtr audio;
    for (const auto& track : written->tracks()) {
        if (track->mediaType() == AVMediaTypeAudio) audio = track;
    }
    ASSERT_TRUE(audio);
    // Compressed audio comes in whole packets, so the length may miss the second by one packet of
    // 1024 samples: 1024 / 44100 is about 23 ms, plus 1 ms for rounding.
    EXPECT_NEAR(CMTimeGetSeconds(audio->timeRange().duration), 1.0, 1024.0 / 44100 + 1e-3);

    const auto metadata = written->metadata();
    EXPECT_EQ(metadataValue(metadata, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle), "Out");
    EXPECT_EQ(metadataValue(metadata, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeySoftware),
              "Q 1.0");
    auto created = metadataValue(metadata, AVMetadataKeySpaceCommon, AVMetadataCommonKeyCreationDate);
    ASSERT_TRUE(created);
    // The first 19 characters run up to the seconds; how the time zone is spelled after them is
    // left open.
    EXPECT_EQ(created->substr(0, 19), "2026-01-02T03:04:05");
}

TEST(ExportSession, TimeRangeExportsOnlyThatRange) {
    auto session = AVAssetExportSession::exportSessionWithAsset(fixture(MediaFixture::Stamped),
                                                                AVAssetExportPresetHighestQuality);
    const fs::path out = makeScratchDir() / "range.mp4";
    session->setOutputURL(out.string());
    session->setOutputFileType(AVFileTypeMPEG4);
    // Starts at 0.4 s and lasts 0.32 s. The end is exclusive, so frames 10 to 17 are expected:
    // eight in all.
    session->setTimeRange(CMTimeRangeMake(CMTimeMake(10, 25), CMTimeMake(8, 25)));
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatus::Completed);
    auto frames = readTimedFrames(out.string());
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(readFrameStamp(frames[i].second), int(10 + i));
    // The exported range is moved to start at zero rather than keeping its source time of 0.4 s.
    EXPECT_NEAR(frames.front().first, 0.0, 1e-3);
}

TEST(ExportSession, OddRenderSizeLosesItsOddEdgeOnly) {
    auto source = fixture(MediaFixture::OddSize);  // 63x35
    auto session = AVAssetExportSession::exportSessionWithAsset(source, AVAssetExportPresetHighestQuality);
    const fs::path out = makeScratchDir() / "odd.mov";
    session->setOutputURL(out.string());
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatus::Completed);
    auto frames = readTimedFrames(out.string());
    ASSERT_EQ(frames.size(), 10u);
    // Video with 4:2:0 chroma has one colour sample for each 2x2 block, so both sides have to be
    // even: 63x35 becomes 62x34 by losing one column and one row, with no scaling up.
    EXPECT_EQ(frames.front().second->width(), 62u);
    EXPECT_EQ(frames.front().second->height(), 34u);
    EXPECT_TRUE(isUpright(frames.front().second));
}

TEST(ExportSession, RotatedSourceIsWrittenUpright) {
    auto session = AVAssetExportSession::exportSessionWithAsset(fixture(MediaFixture::Rotated90),
                                                                AVAssetExportPresetHighestQuality);
    const fs::path out = makeScratchDir() / "turned.mp4";
    session->setOutputURL(out.string());
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatus::Completed);
    auto frames = readTimedFrames(out.string());
    ASSERT_FALSE(frames.empty());
    // The fixture stores 90x160 frames along with a quarter turn, so these swapped sides show that
    // the turn went into the written picture size.
    EXPECT_EQ(frames.front().second->width(), 160u);
    EXPECT_EQ(frames.front().second->height(), 90u);
    EXPECT_TRUE(isUpright(frames.front().second));
    EXPECT_EQ(readFrameStamp(frames.front().second), 0);
}

TEST(ExportSession, FailuresEndFailedWithAReadableReasonAndNoFile) {
    struct Case {
        const char* name;
        // A function rather than a path, so that a case's scratch folder is made only when its
        // turn comes.
        std::function<std::string()> target;
        MediaFixture source;
    };
    const fs::path existing = makeScratchDir() / "exists.mp4";
    { std::ofstream(existing) << "x"; }
    // Mode 0555 below allows listing and entering the folder but not creating files in it.
    const fs::path locked = makeScratchDir("locked");
    ::chmod(locked.c_str(), 0555);
    const std::vector<Case> cases = {
        {"target exists", [&] { return existing.string(); }, MediaFixture::Stamped},
        {"missing folder", [] { return (makeScratchDir() / "no" / "such" / "out.mp4").string(); },
         MediaFixture::Stamped},
        {"bad source", [] { return (makeScratchDir() / "out.mp4").string(); }, MediaFixture::TextFile},
    };
    std::vector<Case> all = cases;
    // Root is not bound by permission bits, so under root the export into the locked folder would
    // not fail and the case is left out.
    if (::geteuid() != 0) {
        all.push_back({"unwritable folder", [&] { return (locked / "out.mp4").string(); }, MediaFixture::Stamped});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        auto session = AVAssetExportSession::exportSessionWithAsset(fixture(c.source),
                                                                    AVAssetExportPresetHighestQuality);
        // Called once and kept: the missing-folder and bad-source cases make a scratch folder on
        // each call, so a second call could name another path than the one exported to.
        const std::string target = c.target();
        session->setOutputURL(target);
        EXPECT_EQ(runExport(session), AVAssetExportSessionStatus::Failed);
        ASSERT_TRUE(session->error());
        EXPECT_FALSE(session->error()->localizedFailureReason().empty());
        // The file of the first case was there before the export, so only the other targets have
        // to be absent.
        if (target != existing.string()) {
            EXPECT_FALSE(fs::exists(target));
        }
    }
    ::chmod(locked.c_str(), 0755);
    // Counts every entry, so a leftover temporary file under another name would show as well as
    // the target. Run as root, the folder was never a target and is simply empty.
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 0);
}

TEST(ExportSession, FileSizeLimitFailsInsteadOfSucceeding) {
    // A 1080p clip is far larger than the limit.
    const fs::path clip = testHome() / "big.mp4";
    // The clip is made before the limit is lowered, because the limit holds for the whole process
    // and would cut this file short too.
    makeStampedClip(clip, {.width = 640, .height = 360, .frameCount = 50});
    const fs::path folder = makeScratchDir();
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the export can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit changes. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    rlimit limit = previous;
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto session = AVAssetExportSession::exportSessionWithAsset(AVURLAsset::URLAssetWithURL(clip.string()),
                                                                AVAssetExportPresetHighestQuality);
    session->setOutputURL((folder / "out.mp4").string());
    // The status is kept and the limit put back before any check on it. A failing ASSERT returns
    // from the test at once, and would otherwise leave later tests under the 4096-byte limit.
    const auto status = runExport(session);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(status, AVAssetExportSessionStatus::Failed);
    ASSERT_TRUE(session->error());
    EXPECT_FALSE(session->error()->localizedFailureReason().empty());
    // The part written before the limit was hit has to be gone, under the target's name or any
    // other.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
}

TEST(ExportSession, CancelAtAnyPointLeavesNoFile) {
    const fs::path clip = testHome() / "long.mp4";
    makeStampedClip(clip, {.width = 320, .height = 180, .frameCount = 250, .withAudio = true});
    // The three values cover a cancel before the start, one in the middle of the work, and one at
    // full progress, where the cancel races with the finish.
    for (double cancelAt : {0.0, 0.3, 1.0}) {
        SCOPED_TRACE(cancelAt);
        const fs::path folder = makeScratchDir();
        auto session = AVAssetExportSession::exportSessionWithAsset(AVURLAsset::URLAssetWithURL(clip.string()),
                                                                    AVAssetExportPresetHighestQuality);
        session->setOutputURL((folder / "out.mp4").string());
        // A counter rather than a flag, so that a handler called twice, once for the cancel and
        // once for the finish, would be noticed.
        std::atomic<int> completions{0};
        // Cancelled before it starts, the session still has to call the handler given to it on the
        // next line, and to end as Cancelled.
        if (cancelAt == 0.0) session->cancelExport();
        session->exportAsynchronouslyWithCompletionHandler([&] { ++completions; });
        if (cancelAt > 0) {
            // Also stops on completion, so an export that ends early does not hold the test for
            // the full 60 seconds.
            NSRunLoop::mainRunLoop().runUntil(
                [&] { return session->progress() >= cancelAt || completions > 0; }, 60);
            session->cancelExport();
        }
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return completions > 0; }, 60));
        // The condition is never true, so this just runs the loop for another 0.2 s and gives a
        // second, unwanted completion time to arrive before the count is checked.
        NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.2);
        EXPECT_EQ(completions, 1);
        // The finished file is then rightly in the folder, so neither the status nor the
        // empty-folder check below applies.
        if (session->status() == AVAssetExportSessionStatus::Completed) continue;  // finished before the cancel
        EXPECT_EQ(session->status(), AVAssetExportSessionStatus::Cancelled);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
    }
}

TEST(ExportSession, LayerInstructionsRampTransformAndOpacity) {
    // 64x36 output; one 160x90 layer scaled to 0.4 (64x36) sliding right by 32 px over
    // the clip while its opacity falls from 1 to 0 over a red background.
    auto source = fixture(MediaFixture::Stamped);
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, source->duration()), source->tracks().front(), kCMTimeZero,
                           nullptr);
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(track);
    // Ends at the time of the last frame, number 24, not at the end of the clip. Frame n is thus n
    // / 24 of the way through both ramps: frame 12 is exactly half way and frame 24 has the end
    // values.
    const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, CMTimeMake(24, 25));
    // The scale comes first in the concatenation, so the 32 counts output pixels. With the order
    // turned round, the shift would be scaled as well and come to 12.8 pixels.
    layer->setTransformRamp(CGAffineTransformMakeScale(0.4, 0.4),
                            CGAffineTransformConcat(CGAffineTransformMakeScale(0.4, 0.4),
                                                    CGAffineTransformMakeTranslation(32, 0)),
                            whole);
    layer->setOpacityRamp(1.0f, 0.0f, whole);
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // Covers the whole composition, one frame longer than the ramps, so that frame 24 still has an
    // instruction to draw it.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition->duration()));
    instruction->setBackgroundColor({1, 0, 0, 1});
    instruction->setLayerInstructions({layer});
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(CGSizeMake(64, 36));
    videoComposition->setFrameDuration(CMTimeMake(1, 25));
    videoComposition->setInstructions({instruction});

    auto session = AVAssetExportSession::exportSessionWithAsset(composition, AVAssetExportPresetHighestQuality);
    const fs::path out = makeScratchDir() / "layers.mp4";
    session->setOutputURL(out.string());
    session->setVideoComposition(videoComposition);
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatus::Completed);
    auto frames = readTimedFrames(out.string());
    // Asserted because frames 12 and 24 are picked by index below.
    ASSERT_EQ(frames.size(), 25u);
    // Frame 0: the picture fills the frame; the dark-grey background at (32, 4).
    auto first = pixelAt(frames[0].second, 32, 4);
    // Low red shows that nothing of the red background comes through at full opacity, and red
    // close to green shows a neutral grey.
    EXPECT_LT(first.red, 90);
    EXPECT_NEAR(first.red, first.green, 20);
    // Frame 12: shifted by 16 px at half opacity: left strip red, the rest half red.
    auto mid = frames[12].second;
    // The layer's left edge is at 32 * 12 / 24 = 16 here, so x = 6 lies outside it and shows the
    // plain background.
    auto leftStrip = pixelAt(mid, 6, 18);
    EXPECT_GT(leftStrip.red, 200);
    EXPECT_LT(leftStrip.green, 50);
    // x = 40 lies inside the shifted layer. At half opacity a grey of about 64 over red 255 gives
    // a red of about 160, which the bounds hold with room for coding loss.
    auto halfway = pixelAt(mid, 40, 4);
    EXPECT_GT(halfway.red, 140);
    EXPECT_LT(halfway.red, 200);
    // Last frame: opacity 0, all background.
    auto last = pixelAt(frames[24].second, 40, 18);
    EXPECT_GT(last.red, 200);
    EXPECT_LT(last.green, 50);
}

TEST(ExportSession, AudioMixVolumeRampShapesTheSound) {
    auto source = fixture(MediaFixture::StampedWithAudio);
    auto composition = AVMutableComposition::composition();
    const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, source->duration());
    AVAssetTrackPtr sourceAudio;
    for (const auto& track : source->tracks()) {
        auto added = composition->addMutableTrackWithMediaType(track->mediaType(), kCMPersistentTrackID_Invalid);
        added->insertTimeRange(whole, track, kCMTimeZero, nullptr);
        // The mix has to name the composition's own track, the one being exported, so the added
        // track is kept and not the source's.
        if (track->mediaType() == AVMediaTypeAudio) sourceAudio = added;
    }
    ASSERT_TRUE(sourceAudio);
    auto parameters = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(sourceAudio);
    // Over the clip's one second the volume at time t is t itself, which gives the figures checked
    // at the end.
    parameters->setVolumeRampFromStartVolume(0.0f, 1.0f, CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)));
    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters({parameters});

    auto session = AVAssetExportSession::exportSessionWithAsset(composition, AVAssetExportPresetHighestQuality);
    const fs::path out = makeScratchDir() / "ramp.mp4";
    session->setOutputURL(out.string());
    session->setAudioMix(mix);
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatus::Completed);

    auto written = AVURLAsset::URLAssetWithURL(out.string());
    auto reader = CompositionAudioReader::create(written, 44100, 1, nullptr);
    ASSERT_TRUE(reader);
    // Loudness of the 0.1 s from the given time: 4410 samples at 44100 Hz, as the root of their
    // mean square. No samples count as silence, which avoids dividing by zero and then fails the
    // checks below.
    auto rms = [&](double from) {
        auto samples = reader->readMix(CMTimeRangeMake(CMTimeMakeWithSeconds(from, 44100), CMTimeMake(4410, 44100)),
                                       nullptr, nullptr);
        double sum = 0;
        for (float s : samples) sum += double(s) * s;
        return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
    };
    const double early = rms(0.05), middle = rms(0.45), late = rms(0.85);
    // The windows are centred on 0.1, 0.5 and 0.9 s, where the volume has those same values. For a
    // steady sound early / middle is about 0.2 and middle / late about 0.56, so the limits of 0.4
    // and 0.75 leave room for coding loss yet fail if the ramp is not applied.
    EXPECT_LT(early, middle * 0.4);
    EXPECT_LT(middle, late * 0.75);
    // The ratios say nothing about the level itself, so this makes sure the end of the ramp is
    // clearly audible.
    EXPECT_GT(late, 0.05);
}
