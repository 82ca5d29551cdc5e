// Both exporters write files that read back with their frames, sound (a mono
// one at its level in both channels) and merged metadata; cancels are silent and failures always reach the user.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/export/QNRWVideoExporter.h"
#include "engine/export/QNSessionVideoExporter.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/AVVideoComposition.h"
#include "tests/engine/export/ExportReadBack.h"
#include "tests/engine/export/FullDisk.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

// What one export reported. The callbacks hold it by shared_ptr, so a report that arrives after a
// test has returned still has somewhere to go. The counters are atomic so that a wait can poll
// them without the lock; error and progress are written under mutex.
struct Outcome {
    std::atomic<int> successes{0};
    std::atomic<int> failures{0};
    std::atomic<int> progressReports{0};
    std::mutex mutex;
    NSErrorPtr error;
    std::vector<double> progress;
};

// Hooks the three callbacks to the outcome. A test that wants its own failure callback has to set
// it after this call, since the exporter is given one here.
void wire(QNBaseVideoExporter& exporter, const std::shared_ptr<Outcome>& outcome) {
    exporter.setSuccessExportCallback([outcome] { ++outcome->successes; });
    exporter.setFailExportCallback([outcome](NSErrorPtr error) {
        std::lock_guard lock(outcome->mutex);
        // Stored before the count goes up: a wait that sees failures above zero can then count on
        // the error being there.
        outcome->error = error;
        ++outcome->failures;
    });
    exporter.setReportProgress([outcome](double value) {
        std::lock_guard lock(outcome->mutex);
        outcome->progress.push_back(value);
        ++outcome->progressReports;
    });
}

// Runs the main run loop until the first success or failure, or until the time is up. It stops at
// the first report, so a second one would go unseen; tests that care keep the loop running a
// little longer afterwards.
bool waitForEnd(const std::shared_ptr<Outcome>& outcome, double seconds = 60) {
    return NSRunLoop::mainRunLoop().runUntil([&] { return outcome->successes + outcome->failures > 0; }, seconds);
}

// The first item that matches both key space and key, or nullopt if there is none. The key space
// matters because an export carries the software text twice, once under QuickTime metadata and
// once under common.
std::optional<std::string> valueOf(const std::vector<AVMetadataItemPtr>& items, const std::string& keySpace,
                                   const std::string& key) {
    for (const auto& item : items) {
        if (item->keySpace() == keySpace && item->key() == key) return item->stringValue();
    }
    return std::nullopt;
}

fs::path longClip() {
    // Made on first use and shared by the tests after that, because encoding 200 frames for each
    // would be slow. The tests only read it.
    static const fs::path path = [] {
        auto file = testHome() / "long.mp4";
        makeStampedClip(file, {.width = 320, .height = 180, .frameCount = 200, .withAudio = true});
        return file;
    }();
    return path;
}

template <class Exporter>
std::shared_ptr<Exporter> makeExporter() {
    return std::make_shared<Exporter>();
}

// The built-in compositor, slow to take its first render context: the
// reader's start stays open long enough for a cancel to land inside it.
std::atomic<int> slowStartsEntered{0};
class SlowStartCompositor : public AVBuiltInVideoCompositor {
public:
    void renderContextChanged(AVVideoCompositionRenderContextPtr context) override {
        // Counted before the sleep, so a test that waits for the count to rise wakes with most of
        // the 100 ms still ahead of it.
        ++slowStartsEntered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The built-in compositor still gets its context, so apart from the delay it renders as
        // usual.
        AVBuiltInVideoCompositor::renderContextChanged(std::move(context));
    }
};

}  // namespace

// Checks the merged list straight from setupMetadataItems, without running an export. The title
// comes from the output path: "/videos/My Clip.mp4" gives "My Clip".
TEST(Exporters, MetadataMergesTheAppsItemsOverTheSources) {
    auto source = asset(mediaFixture(MediaFixture::QuickTimeMetadata));
    auto exporter = makeExporter<QNSessionVideoExporter>();
    exporter->setOldMetadata(source->metadata());
    exporter->setOutFilePath("/videos/My Clip.mp4");
    const auto items = exporter->setupMetadataItems();
    const auto sourceItems = source->metadata();
    // Has to stop the test on failure, since the loop below indexes items by the source's
    // positions.
    ASSERT_GE(items.size(), sourceItems.size());
    // The source's items keep their places; its title takes the export's title.
    size_t titles = 0;
    for (size_t i = 0; i < sourceItems.size(); ++i) {
        EXPECT_EQ(items[i]->key(), sourceItems[i]->key());
        if (items[i]->key() == AVMetadataQuickTimeMetadataKeyTitle) {
            EXPECT_EQ(items[i]->stringValue(), "My Clip");
            ++titles;
        }
    }
    // Also proves that the source had a title to replace; without one the check inside the loop
    // would never have run.
    EXPECT_EQ(titles, 1u);
    // Counts over the whole list, so a second title appended after the source's items would show
    // up here.
    EXPECT_EQ(AVMetadataItem::metadataItemsFromArray(items, AVMetadataQuickTimeMetadataKeyTitle,
                                                     AVMetadataKeySpaceQuickTimeMetadata)
                  .size(),
              1u);
    const std::string software = QNBaseVideoExporter::softwareText();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(software.rfind("Quillon", 0), 0u);
    EXPECT_EQ(valueOf(items, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeySoftware), software);
    EXPECT_EQ(valueOf(items, AVMetadataKeySpaceCommon, AVMetadataCommonKeySoftware), software);
    auto comment = valueOf(items, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyComment);
    // The optional is dereferenced next, so a missing comment has to end the test here.
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->rfind("Made by " + software + " \n", 0), 0u);
}

TEST(Exporters, SessionExporterWritesMergedMetadataAndReportsProgress) {
    auto source = asset(mediaFixture(MediaFixture::QuickTimeMetadata));
    auto exporter = makeExporter<QNSessionVideoExporter>();
    auto outcome = std::make_shared<Outcome>();
    wire(*exporter, outcome);
    exporter->setOldMetadata(source->metadata());
    const fs::path out = makeScratchDir() / "Session Out.mp4";
    // The two null arguments are the video composition and the audio mix: this export uses the
    // source as it is.
    exporter->configWithAsset(source, nullptr, nullptr, out.string());
    exporter->exportVideo();
    ASSERT_TRUE(waitForEnd(outcome));
    // The message is built only when the check fails, so the error is not touched after a success.
    ASSERT_EQ(outcome->failures, 0) << outcome->error->localizedFailureReason();
    EXPECT_EQ(outcome->successes, 1);
    // The timer that drives progress must be gone once the export has ended, or it would go on
    // firing for a finished export.
    EXPECT_FALSE(exporter->progressTimer());

    auto written = asset(out);
    auto frames = uprightFrames(out);
    ASSERT_EQ(frames.size(), 25u);
    // Stamps count from 0, so the first and last of 25 frames carry 0 and 24; a frame lost at
    // either end would shift one of them.
    EXPECT_EQ(readFrameStamp(frames.front()), 0);
    EXPECT_EQ(readFrameStamp(frames.back()), 24);
    const auto metadata = written->metadata();
    // Taken from the output's file name without its extension, "Session Out.mp4", in place of the
    // source's title.
    EXPECT_EQ(valueOf(metadata, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle),
              "Session Out");
    EXPECT_EQ(valueOf(metadata, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeySoftware),
              QNBaseVideoExporter::softwareText());
    // Only its presence is checked, not its value.
    EXPECT_TRUE(valueOf(metadata, AVMetadataKeySpaceCommon, AVMetadataCommonKeyCreationDate));
}

TEST(Exporters, SessionExporterReportsProgressWhileItRuns) {
    auto exporter = makeExporter<QNSessionVideoExporter>();
    auto outcome = std::make_shared<Outcome>();
    wire(*exporter, outcome);
    const fs::path out = makeScratchDir() / "progress.mov";
    exporter->configWithAsset(asset(longClip()), nullptr, nullptr, out.string());
    exporter->exportVideo();
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_EQ(outcome->successes, 1);
    // Held while walking the vector, because a late progress report could append to it and move
    // its storage.
    std::lock_guard lock(outcome->mutex);
    for (double value : outcome->progress) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
}

TEST(Exporters, ReencodingExporterKeepsEveryFrameAndAllTheSound) {
    auto source = asset(mediaFixture(MediaFixture::StampedWithAudio));
    auto exporter = makeExporter<QNRWVideoExporter>();
    auto outcome = std::make_shared<Outcome>();
    wire(*exporter, outcome);
    exporter->setVideoCompressionProperties({{AVVideoAverageBitRateKey, 800000}});
    const std::vector<AVMetadataItemPtr> mine = {
        std::make_shared<AVMetadataItem>(AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle,
                                         "Only This")};
    // The caller's own list replaces the merged one: the written file should have this title and,
    // as checked at the end, no software item.
    exporter->setMyMetadata(mine);
    const fs::path out = makeScratchDir() / "rw.mov";
    exporter->configWithAsset(source, nullptr, nullptr, out.string());
    exporter->exportVideo();
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(outcome->failures, 0) << outcome->error->localizedFailureReason();
    EXPECT_EQ(outcome->successes, 1);

    auto written = asset(out);
    auto frames = uprightFrames(out);
    ASSERT_EQ(frames.size(), 25u);
    // Comparing each stamp with its index catches dropped, repeated and swapped frames, which the
    // count alone would miss.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(readFrameStamp(frames[i]), int(i));
    // The two lengths may differ by 1024 samples at 44100 Hz, about 23 ms, plus 1 ms for rounding.
    auto audio = firstTrack(written, AVMediaTypeAudio);
    ASSERT_TRUE(audio);
    // The first audio buffer is written too: the sound lasts as long as the source's.
    EXPECT_NEAR(CMTimeGetSeconds(audio->timeRange().duration),
                CMTimeGetSeconds(firstTrack(source, AVMediaTypeAudio)->timeRange().duration), 1024.0 / 44100 + 1e-3);
    const auto metadata = written->metadata();
    EXPECT_EQ(valueOf(metadata, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle),
              "Only This");
    EXPECT_FALSE(valueOf(metadata, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeySoftware));
}

// A mono sound goes to both channels of the stereo export at its own level,
// through either exporter, with and without a mix at full volume.
TEST(Exporters, AMonoSourceKeepsItsLevelInEachChannel) {
    const fs::path source = makeScratchDir("mono") / "mono.mp4";
    // One second of a 440 Hz tone at a quarter of its volume, in a single channel, so about 44100
    // samples are expected.
    ASSERT_TRUE(makeCachedClip(source, "-f lavfi -i testsrc2=s=96x54:r=25:d=1 -f lavfi -i "
                                       "sine=frequency=440:sample_rate=44100:duration=1 -af volume=0.25 -ac 1 "
                                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest"));
    const auto input = quillon::test::audio::readSound(source, 44100, 1);
    // Makes sure that most of the second was decoded before its level is used as the reference.
    ASSERT_GT(input.frames(), 30000u);
    // At 44100 Hz, 4410 samples are 0.1 s and 30870 are 0.7 s. The export is measured with the
    // same numbers, so the two levels can be compared.
    const double sourceLevel = quillon::test::audio::rms(input.samples, 4410, 30870);

    auto fullVolume = AVMutableAudioMix::audioMix();
    auto parameters = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
        firstTrack(asset(source), AVMediaTypeAudio));
    // Full volume from time zero: this mix should change nothing, so its case has to give the same
    // level as the one without a mix.
    parameters->setVolume(1.0f, kCMTimeZero);
    fullVolume->setInputParameters({parameters});
    struct Case {
        const char* name;
        bool reencoding;
        std::shared_ptr<AVMutableAudioMix> mix;
    };
    for (const Case& c : {Case{"session", false, nullptr}, Case{"session, mix at 100", false, fullVolume},
                          Case{"re-encoding", true, nullptr}}) {
        SCOPED_TRACE(c.name);
        // Held by the base type so that the rest of the loop is the same for both exporters.
        std::shared_ptr<QNBaseVideoExporter> exporter;
        if (c.reencoding) exporter = makeExporter<QNRWVideoExporter>();
        else exporter = makeExporter<QNSessionVideoExporter>();
        auto outcome = std::make_shared<Outcome>();
        wire(*exporter, outcome);
        const fs::path out = makeScratchDir("mono-out") / "out.mov";
        exporter->configWithAsset(asset(source), nullptr, c.mix, out.string());
        exporter->exportVideo();
        ASSERT_TRUE(waitForEnd(outcome));
        ASSERT_EQ(outcome->failures, 0) << outcome->error->localizedFailureReason();
        auto track = firstTrack(asset(out), AVMediaTypeAudio);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->audioChannelCount(), 2);
        const auto output = quillon::test::audio::readSound(out, 44100, 2);
        for (int channel = 0; channel < 2; ++channel) {
            const double level = quillon::test::audio::rms(output.channel(channel), 4410, 30870);
            // Within half a decibel, roughly 6 percent in amplitude. Halving the sound for each
            // channel would give about -6 dB, and an equal-power split about -3 dB, so both would
            // fail. Each channel is checked by itself, so a silent one is caught as well.
            EXPECT_NEAR(quillon::test::audio::decibels(level / sourceLevel), 0, 0.5) << "channel " << channel;
        }
    }
}

TEST(Exporters, ReencodingExporterWithoutSourceAudioStillFinishes) {
    auto exporter = makeExporter<QNRWVideoExporter>();
    auto outcome = std::make_shared<Outcome>();
    wire(*exporter, outcome);
    auto composition = AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(
        asset(mediaFixture(MediaFixture::Rotated90)));
    const fs::path out = makeScratchDir() / "silent.mov";
    exporter->configWithAsset(asset(mediaFixture(MediaFixture::Rotated90)), composition, nullptr, out.string());
    exporter->exportVideo();
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_EQ(outcome->successes, 1);
    // The read-back applies the written file's own preferred transform, so this passes whether the
    // exporter turned the pixels or stored the turn as a transform.
    auto frames = uprightFrames(out);
    ASSERT_EQ(frames.size(), 25u);
    EXPECT_TRUE(isUpright(frames.front()));
    EXPECT_EQ(frames.front()->width(), 160u);
}

// A one-frame source ends its video before the sound pump first runs, as a
// rule only on a busy machine: many exports at once make that order common.
TEST(Exporters, ReencodingExporterFinishesOneFrameSourcesUnderLoad) {
    const fs::path oneFrame = testHome() / "one-frame.mp4";
    makeStampedClip(oneFrame, {.frameCount = 1});
    constexpr int kExportsAtOnce = 12;
    // Two rounds of twelve exports give the rare order more than one chance to occur.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const fs::path folder = makeScratchDir();
        std::vector<std::shared_ptr<QNRWVideoExporter>> exporters;
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (int i = 0; i < kExportsAtOnce; ++i) {
            auto source = asset(oneFrame);
            auto exporter = makeExporter<QNRWVideoExporter>();
            auto outcome = std::make_shared<Outcome>();
            wire(*exporter, outcome);
            exporter->configWithAsset(source, AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(source),
                                      nullptr, (folder / ("out" + std::to_string(i) + ".mov")).string());
            exporters.push_back(exporter);
            outcomes.push_back(outcome);
        }
        // Started only after all of them are configured, so that their work overlaps as much as
        // possible.
        for (auto& exporter : exporters) exporter->exportVideo();
        // The wait ends when each export has reported something, success or failure. A single one
        // that hangs keeps it going for the full 60 seconds.
        const bool allEnded = NSRunLoop::mainRunLoop().runUntil(
            [&] {
                for (const auto& outcome : outcomes) {
                    if (outcome->successes + outcome->failures == 0) return false;
                }
                return true;
            },
            60);
        // Does not stop the test, so the loop below can still say which of the exports did not
        // finish.
        EXPECT_TRUE(allEnded);
        for (int i = 0; i < kExportsAtOnce; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(outcomes[size_t(i)]->successes, 1);
            EXPECT_EQ(outcomes[size_t(i)]->failures, 0);
            // An export without a success has no finished file to read. All exporters are
            // cancelled so that none is left running behind the remaining checks.
            if (outcomes[size_t(i)]->successes == 0) {
                for (auto& exporter : exporters) exporter->cancelExport();
                continue;
            }
            auto frames = uprightFrames(folder / ("out" + std::to_string(i) + ".mov"));
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(readFrameStamp(frames.front()), 0);
        }
        // The folder must hold the outputs and nothing else, such as a leftover temporary file.
        // Directory order is unspecified, so both lists are sorted; as text, "out10.mov" comes
        // before "out2.mov".
        std::vector<std::string> expected;
        for (int i = 0; i < kExportsAtOnce; ++i) expected.push_back("out" + std::to_string(i) + ".mov");
        auto names = filesIn(folder);
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// Cancels an export and expects no callback and no file. With 0 the cancel follows the start
// directly, before this function runs the main loop at all; with a larger value it waits until
// progress gets that far.
template <class Exporter>
void expectSilentCancel(double cancelAtProgress) {
    auto exporter = makeExporter<Exporter>();
    auto outcome = std::make_shared<Outcome>();
    wire(*exporter, outcome);
    const fs::path folder = makeScratchDir();
    // The long clip leaves time for the cancel to land before the export is done.
    exporter->configWithAsset(asset(longClip()), nullptr, nullptr, (folder / "cancel.mov").string());
    exporter->exportVideo();
    if (cancelAtProgress > 0) {
        NSRunLoop::mainRunLoop().runUntil(
            [&] {
                // The vector is filled by the progress callback under the same lock.
                std::lock_guard lock(outcome->mutex);
                // A success also ends the wait, since an export that has finished will send no
                // more progress to wait for.
                return (!outcome->progress.empty() && outcome->progress.back() >= cancelAtProgress) ||
                       outcome->successes > 0;
            },
            60);
    }
    if (outcome->successes > 0) return;  // too fast to cancel on this machine
    exporter->cancelExport();
    // The condition is never true, so this runs the loop for the whole second and gives a wrongly
    // sent callback the chance to arrive before the counts are checked.
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 1.0);
    EXPECT_EQ(outcome->successes, 0);
    EXPECT_EQ(outcome->failures, 0);
    EXPECT_FALSE(exporter->progressTimer());
    // The folder was new and empty before the export, so anything found here was left by the
    // cancelled one.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
}

TEST(Exporters, CancelWhileTheReaderStartsIsSilentAndLeavesNoFile) {
    AVBuiltInVideoCompositor::registerClass();
    // Registered under a name because the composition below picks its compositor by that string.
    AVVideoCompositingRegistry::registerClass<SlowStartCompositor>("ExporterTestSlowStartCompositor");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto source = asset(longClip());
        auto composition = AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(source);
        composition->setCustomVideoCompositorClass("ExporterTestSlowStartCompositor");
        auto exporter = makeExporter<QNSessionVideoExporter>();
        auto outcome = std::make_shared<Outcome>();
        wire(*exporter, outcome);
        const fs::path folder = makeScratchDir();
        exporter->configWithAsset(source, composition, nullptr, (folder / "cancel.mov").string());
        // The counter is never reset, so each round compares with its value just before the start;
        // a plain test for above zero would pass at once from the second round on.
        const int entered = slowStartsEntered;
        exporter->exportVideo();
        // From here the reader is inside its start, held up by the compositor's sleep, and the
        // cancel on the next line lands in that window.
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return slowStartsEntered > entered; }, 30));
        exporter->cancelExport();
        // Waits for any of the three final states, not just Cancelled, so an export that wrongly
        // completes or fails is reported by the status check below instead of running into the
        // timeout.
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil(
            [&] {
                const auto status = exporter->exportSession()->status();
                return status == AVAssetExportSessionStatus::Cancelled ||
                       status == AVAssetExportSessionStatus::Completed || status == AVAssetExportSessionStatus::Failed;
            },
            30));
        // The status can settle before a callback is delivered, so the loop runs a little longer
        // to let one show itself.
        NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.2);
        EXPECT_EQ(exporter->exportSession()->status(), AVAssetExportSessionStatus::Cancelled);
        EXPECT_EQ(outcome->successes, 0);
        EXPECT_EQ(outcome->failures, 0);
        EXPECT_FALSE(exporter->progressTimer());
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
    }
}

TEST(Exporters, CancelIsSilentAndLeavesNoFile) {
    // Once directly after the start and once when a fifth of the progress has been reported,
    // because the two moments find the exporter in different stages of its work.
    for (double at : {0.0, 0.2}) {
        SCOPED_TRACE(at);
        expectSilentCancel<QNSessionVideoExporter>(at);
        expectSilentCancel<QNRWVideoExporter>(at);
    }
}

// Exports a good source to a target that cannot be written and expects exactly one failure. The
// wording is left open, only required not to be empty, because the reason differs between targets.
template <class Exporter>
void expectReportedFailure(const std::string& target) {
    auto exporter = makeExporter<Exporter>();
    auto outcome = std::make_shared<Outcome>();
    wire(*exporter, outcome);
    exporter->configWithAsset(asset(mediaFixture(MediaFixture::Stamped)), nullptr, nullptr, target);
    exporter->exportVideo();
    ASSERT_TRUE(waitForEnd(outcome, 30));
    EXPECT_EQ(outcome->successes, 0);
    EXPECT_EQ(outcome->failures, 1);
    std::lock_guard lock(outcome->mutex);
    ASSERT_TRUE(outcome->error);
    EXPECT_FALSE(outcome->error->localizedFailureReason().empty());
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(exporter->progressTimer());
}

TEST(Exporters, FailuresReachTheFailureBlockWithAReason) {
    const fs::path existing = makeScratchDir() / "taken.mov";
    { FILE* f = std::fopen(existing.c_str(), "w"); std::fclose(f); }
    // A file that already exists counts as a failure: the exporters do not overwrite it. The
    // second target lies in folders that were never created.
    std::vector<std::string> targets = {existing.string(), (makeScratchDir() / "no" / "dir" / "x.mov").string()};
    const fs::path locked = makeScratchDir("locked");
    ::chmod(locked.c_str(), 0555);
    // Root is not bound by the permission bits and could write into the 0555 folder, so the case
    // is added for other users only.
    if (::geteuid() != 0) targets.push_back((locked / "x.mov").string());
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        expectReportedFailure<QNSessionVideoExporter>(target);
        expectReportedFailure<QNRWVideoExporter>(target);
    }
    ::chmod(locked.c_str(), 0755);
}

// The file-size limit stops the export part-way: by the time the failure
// block runs, the partial file is gone.
template <class Exporter>
void expectFailurePartWayLeavesNothing(const fs::path& clip) {
    SCOPED_TRACE(typeid(Exporter).name());
    auto exporter = makeExporter<Exporter>();
    auto outcome = std::make_shared<Outcome>();
    const fs::path folder = makeScratchDir();
    // Starts with an entry that no folder listing would give, so the comparison with an empty list
    // fails if the callback never ran.
    std::vector<std::string> filesAtFailure = {"(failure block not run)"};
    wire(*exporter, outcome);
    // Replaces the failure callback that wire has just set, so it has to come after it. The folder
    // is listed inside the callback, because a partial file removed only afterwards would go
    // unnoticed by a later look.
    exporter->setFailExportCallback([outcome, folder, &filesAtFailure](NSErrorPtr error) {
        std::lock_guard lock(outcome->mutex);
        filesAtFailure = filesIn(folder);
        outcome->error = error;
        ++outcome->failures;
    });
    exporter->configWithAsset(asset(clip), nullptr, nullptr, (folder / "limited.mov").string());
    exporter->exportVideo();
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_EQ(outcome->successes, 0);
    ASSERT_EQ(outcome->failures, 1);
    std::lock_guard lock(outcome->mutex);
    EXPECT_EQ(filesAtFailure, std::vector<std::string>{});
    ASSERT_TRUE(outcome->error);
    EXPECT_FALSE(outcome->error->localizedFailureReason().empty());
}

TEST(Exporters, AFailurePartWayRemovesThePartialFileBeforeTheFailureBlock) {
    // Large enough that the limit is hit while frames are still being written.
    const fs::path clip = longClip();
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the exporter can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // A copy, so that the hard limit stays as it is: only the soft limit drops to 4096 bytes, and
    // an ordinary process may raise that again up to the hard one. The limit holds for the whole
    // process, which is why it is put back at the end.
    rlimit limit = previous;
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    expectFailurePartWayLeavesNothing<QNSessionVideoExporter>(clip);
    expectFailurePartWayLeavesNothing<QNRWVideoExporter>(clip);
    ::setrlimit(RLIMIT_FSIZE, &previous);
}

// A tool keeps its session exporter: after a cancel, the next export with the
// same object runs to the end.
TEST(Exporters, ASessionExporterCancelledOnceExportsAgain) {
    auto exporter = makeExporter<QNSessionVideoExporter>();
    auto outcome = std::make_shared<Outcome>();
    wire(*exporter, outcome);
    const auto target = testHome() / "again.mov";
    exporter->configWithAsset(asset(longClip()), nullptr, nullptr, target.string());
    exporter->exportVideo();
    exporter->cancelExport();
    // Gives a late callback of the cancelled run time to arrive now, so that it cannot be mistaken
    // for the end of the second run.
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(outcome->successes + outcome->failures, 0);

    // Same object, same path, with the callbacks still in place from the first run. As an existing
    // target makes an export fail, this also depends on the cancel having left no file behind.
    exporter->configWithAsset(asset(longClip()), nullptr, nullptr, target.string());
    exporter->exportVideo();
    ASSERT_TRUE(waitForEnd(outcome, 60));
    EXPECT_EQ(outcome->successes, 1);
    EXPECT_EQ(outcome->failures, 0);
    EXPECT_EQ(CMTimeGetSeconds(asset(target)->duration()) > 6, true);
}

// A source that is no movie fails at once with the real reason: the loader's
// own for a file it cannot read, no picture for sound only, and a still
// picture (also one named .mp4) is not exported as a one-frame movie.
TEST(Exporters, SourcesThatAreNoMovieFailWithTheirOwnReason) {
    const fs::path renamedStill = testHome() / "still-named.mp4";
    // The copy would throw if the target were already there, for instance from an earlier run in
    // the same home folder.
    if (!fs::exists(renamedStill)) fs::copy_file(mediaFixture(MediaFixture::StillImage), renamedStill);
    struct Case {
        fs::path source;
        bool withComposition;
        std::string reason;  // empty: the loader's own
    };
    // The sound-only file is tried with and without a composition, since the reason must not
    // depend on which way the exporter is set up. The renamed still shows that the content
    // decides, not the extension.
    const std::vector<Case> cases = {
        {mediaFixture(MediaFixture::StillImage), false, "The file is a still picture, not a movie."},
        {renamedStill, true, "The file is a still picture, not a movie."},
        {mediaFixture(MediaFixture::AudioOnly), false, "The file has no picture."},
        {mediaFixture(MediaFixture::AudioOnly), true, "The file has no picture."},
        {mediaFixture(MediaFixture::ZeroBytes), false, ""},
        {mediaFixture(MediaFixture::Truncated), false, ""},
        {mediaFixture(MediaFixture::TextFile), false, ""},
        {mediaFixture(MediaFixture::UnknownCodec), false, ""},
    };
    // Takes either exporter type. A failed ASSERT in here returns from the lambda only, so the
    // other cases still run.
    auto run = [](auto exporter, const Case& c) {
        SCOPED_TRACE(typeid(*exporter).name());
        auto source = asset(c.source);
        std::string reason = c.reason;
        if (reason.empty()) {
            // For a file that cannot be read the source must already carry an error, whose text is
            // then the one the export has to pass on unchanged.
            ASSERT_TRUE(source->error());
            reason = source->error()->localizedFailureReason();
        }
        auto outcome = std::make_shared<Outcome>();
        wire(*exporter, outcome);
        const fs::path folder = makeScratchDir();
        auto composition = c.withComposition ? AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(source)
                                             : nullptr;
        exporter->configWithAsset(source, composition, nullptr, (folder / "out.mov").string());
        exporter->exportVideo();
        ASSERT_TRUE(waitForEnd(outcome, 30));
        // The wait above stops at the first report; this extra time would reveal a second one,
        // which the exact count of 1 then rejects.
        NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.1);
        EXPECT_EQ(outcome->successes, 0);
        EXPECT_EQ(outcome->failures, 1);
        std::lock_guard lock(outcome->mutex);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->localizedFailureReason(), reason);
        EXPECT_FALSE(outcome->error->localizedDescription().empty());
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
        EXPECT_FALSE(exporter->progressTimer());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + (c.withComposition ? " with a video composition" : ""));
        run(makeExporter<QNSessionVideoExporter>(), c);
        run(makeExporter<QNRWVideoExporter>(), c);
    }
}

// A full disk part-way through an export: the failure is reported with the
// reason, the file that was already in the folder stays as it was, and no
// partial file is left.
TEST(Exporters, AFullDiskFailsTheExportAndLeavesTheFolderAsItWas) {
    // The long clip's export takes well over 64 KB.
    constexpr int64_t kCapacity = 64 * 1024;
    // One way to get a full disk. The folder is made by a function, not in advance, so that each
    // run starts on a disk of its own with its full capacity.
    struct Fault {
        std::string name;
        std::function<fs::path()> makeFolder;
    };
    // These own the disk of the current run. They live outside the lambdas because makeFolder
    // fills them and run clears them.
    std::unique_ptr<TmpfsFullDisk> tmpfs;
    std::unique_ptr<InterposedFullDisk> interposed;
    const std::vector<Fault> faults = {
        {"tmpfs",
         [&] {
             tmpfs = std::make_unique<TmpfsFullDisk>(kCapacity);
             return tmpfs->path();
         }},
        {"interposed write",
         [&] {
             interposed = std::make_unique<InterposedFullDisk>(kCapacity);
             return interposed->path();
         }},
    };
    auto run = [&](auto exporter, const Fault& fault) {
        SCOPED_TRACE(fault.name + " " + typeid(*exporter).name());
        const fs::path folder = fault.makeFolder();
        // An empty path means that the disk could not be set up on this machine; the row is left
        // out with a note and does not count as a failure.
        if (folder.empty()) {
            std::printf("No tmpfs here (not root, or mounting is not allowed): that row is left out.\n");
            return;
        }
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before the export begins to fill the disk.
        std::ofstream(folder / "earlier.mov") << "an earlier export";
        auto outcome = std::make_shared<Outcome>();
        wire(*exporter, outcome);
        exporter->configWithAsset(asset(longClip()), nullptr, nullptr, (folder / "full.mov").string());
        exporter->exportVideo();
        ASSERT_TRUE(waitForEnd(outcome));
        NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.1);
        EXPECT_EQ(outcome->successes, 0);
        EXPECT_EQ(outcome->failures, 1);
        {
            std::lock_guard lock(outcome->mutex);
            ASSERT_TRUE(outcome->error);
            EXPECT_EQ(outcome->error->code(), AVErrorDiskFull);
            EXPECT_EQ(outcome->error->localizedFailureReason(), "There isn't enough space on the disk.");
        }
        // Both halves matter: full.mov must be gone and earlier.mov must still be there.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"earlier.mov"});
        // Read back in full, because a file that was truncated or overwritten would still have its
        // name in the listing.
        std::ifstream earlier(folder / "earlier.mov");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier export");
        // Gives up this run's disk before the next one is made. Only one of the two pointers is
        // set; resetting the other does nothing.
        tmpfs.reset();
        interposed.reset();
    };
    for (const Fault& fault : faults) {
        run(makeExporter<QNSessionVideoExporter>(), fault);
        run(makeExporter<QNRWVideoExporter>(), fault);
    }
}
