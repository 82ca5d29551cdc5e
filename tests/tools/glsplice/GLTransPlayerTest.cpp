// The GL splice's picture and player on real clips, GL and files: which
// clip or effect a time shows, readers entering a clip mid-way, the frames
// an export writes (count, times, stamps, size, no sound), effect lengths,
// turned clips upright on every path, play and scrub, and exports that fail
// or are cancelled.
#include "tests/widgets/WidgetTestSupport.h"

#include "engine/media/PPImageUtils.h"
#include "platform/animation/CAEAGLLayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UISlider.h"
#include "tools/timeline/glsplice/QNGLSpliceVC.h"
#include "tools/timeline/glsplice/QNGLTransVideoPlayer.h"
#include "tools/timeline/glsplice/QNGLTransVideoView.h"
#include "tools/timeline/glsplice/QNGLTransWriter.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"
#include "widgets/player/PPUILabel.h"

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

using Clips = std::vector<std::shared_ptr<QNAssetSectionInfo>>;
using Joints = std::vector<std::shared_ptr<QNTransSectionInfo>>;

// Takes the length and the turn from the asset itself, so a stamped clip of 50 frames counts as 2
// s. The orientation has to be set here because the drawing paths take the clip as a finished
// record.
std::shared_ptr<QNAssetSectionInfo> videoClip(const std::shared_ptr<AVAsset>& asset) {
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->video = asset;
    clip->orientation = PPVideoUtils::getOrientationForAsset(asset);
    clip->durationCMTime = asset->duration();
    return clip;
}

// A still has no length of its own, so it is given 2400/600 = 4 s. The timescale 600 is the one
// layout() passes on, which keeps the sums in these tests exact.
std::shared_ptr<QNAssetSectionInfo> stillClip(const UIImagePtr& image) {
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->image = image;
    clip->durationCMTime = CMTimeMake(4 * 600, 600);
    return clip;
}

// One flat colour makes any drawn pixel tell which clip it came from. 64 x 36 has the 16:9 shape
// of the outputs these clips are drawn into.
std::shared_ptr<QNAssetSectionInfo> colourClip(const UIColorPtr& colour) {
    return stillClip(PPImageUtils::createPureColorImage(CGSizeMake(64, 36), colour));
}

// Null for an unknown name as well as for a missing catalogue. A joint with a null effect is a
// cut, so a misspelt name would quietly turn an effect test into a cut test; tests that depend on
// the effect should check the pointer or the resulting length.
std::shared_ptr<QNTransInfo> effectNamed(const std::string& name) {
    const auto catalogue = QNTranstionUtils::getAllTranstionGLSL();
    if (!catalogue) return nullptr;
    for (const auto& record : *catalogue)
        if (record.value("name", "") == name) return QNTranstionUtils::transInfoOf(record);
    return nullptr;
}

// Joint i between clips i and i + 1, with the named effect ("" for a cut).
Joints jointsOf(const std::vector<std::string>& effects) {
    // The caller passes one name fewer than it has clips; nothing here checks that. An empty name
    // still adds a joint, so that joint i keeps its place between its two clips.
    Joints joints;
    for (const auto& name : effects) {
        auto joint = std::make_shared<QNTransSectionInfo>();
        if (!name.empty()) joint->transInfo = effectNamed(name);
        joints.push_back(joint);
    }
    return joints;
}

// Returns the line's total seconds and also writes each clip's place into it, as beginCMTime shows
// further down. It therefore has to run before a time is looked up or drawn, even where the total
// is not needed.
double layout(const Clips& clips, const Joints& joints) {
    return QNSpliceTimeline::layout(clips, joints, 600, QNGLSpliceVC::kTimelineRules);
}

// Each frame carries its own number, which readFrameStamp reads back. With a key frame only every
// 10 frames, frame 25 is not one, so entering at 1 s shows whether a reader lands on the asked
// frame and not merely on a key frame nearby.
std::shared_ptr<AVAsset> stampedClip(const std::string& name, int frames, int width = 160, int height = 90) {
    return widgetClip(name, {.width = width, .height = height, .frameCount = frames, .keyFrameInterval = 10});
}

// The sleeper is replaced first, so that drawing ahead of the clock never blocks a test. layout()
// is an argument of updatePlayerView, hence the clips already have their places when the player
// receives them.
std::shared_ptr<QNGLTransVideoPlayer> playerFor(CGSize videoSize, const Clips& clips, const Joints& joints) {
    auto player = std::make_shared<QNGLTransVideoPlayer>(CGRectMake(0, 0, 360, 400), videoSize);
    player->gLVideoView()->sleeper = [](double) {};
    player->updatePlayerView(layout(clips, joints), clips, joints);
    return player;
}

// Reads what reached the layer, so the checks cover the whole drawing path up to presentation.
CVPixelBufferRef presented(const QNGLTransVideoView& view) { return view.glLayer()->presentedPixelBuffer(); }

// Hidden partial files included.
size_t entriesIn(const fs::path& folder) {
    // With an error code the iterator does not throw: a folder that is missing gives an end
    // iterator and a count of 0.
    std::error_code error;
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder, error)) ++count;
    return count;
}

// Neither written nor an error means that no answer came before the wait ran out.
struct ExportResult {
    bool written = false;
    NSErrorPtr error;
};

// Exports the player's line to `path` and waits for the view's answer.
ExportResult exportLine(QNGLTransVideoPlayer& player, const fs::path& path) {
    // Held by shared pointers because the view keeps both blocks after this function returns.
    // After a timeout a late call would otherwise write to locals that are gone.
    auto result = std::make_shared<ExportResult>();
    auto ended = std::make_shared<bool>(false);
    const auto& view = player.gLVideoView();
    view->exportPath = path.string();
    view->didWrittenBlock = [result, ended](const std::string&) { result->written = *ended = true; };
    view->didFailedBlock = [result, ended](const NSErrorPtr& error) {
        result->error = error;
        *ended = true;
    };
    // An export that is refused at the start hands its reason back here and no block is waited
    // for. One that fails later answers through didFailedBlock; callers get the same kind of
    // result either way.
    NSErrorPtr error;
    if (!player.exportTransVideo(&error)) return {false, error};
    // The export advances on the main run loop, so the wait has to run that loop and not just
    // block. It ends as soon as either block sets the flag, or fails the test after 900 s.
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return *ended; }, 900));
    return *result;
}

TEST(GLTransVideoView, ATimeShowsTheEffectInItsWindowElseTheEarliestClip) {
    // Three photos of 4 s: a crossfade of 2 s in the first joint, a cut in the second.
    const Clips clips{colourClip(UIColor::redColor()), colourClip(UIColor::greenColor()),
                      colourClip(UIColor::blueColor())};
    const Joints joints = jointsOf({"crossfade", ""});
    ASSERT_TRUE(joints[0]->transInfo);
    // 4 + 4 + 4 less the 2 s overlap. The clips then cover [0, 4], [2, 6] and [6, 10] and the
    // crossfade [2, 4], which is what the table below relies on. The call also places the clips
    // for the lookups.
    EXPECT_DOUBLE_EQ(layout(clips, joints), 10);
    QNGLTransVideoView view(CGRectMake(0, 0, 64, 36));
    view.allAssetSectionInfos = clips;
    view.allTransSectionInfos = joints;
    struct Case {
        double time;
        int clip;     // index, or -1
        int effect;   // index, or -1
    };
    // Both ends of an effect belong to it: 2 and 4 give the crossfade although clips 0 and 1 cover
    // them too. At the cut, 6 lies in clips 1 and 2 and the earlier one wins. Outside [0, 10]
    // nothing is found.
    const Case cases[] = {{-0.01, -1, -1}, {0, 0, -1}, {1.99, 0, -1}, {2, -1, 0}, {3, -1, 0},  {4, -1, 0},
                          {4.01, 1, -1},   {6, 1, -1}, {6.01, 2, -1}, {10, 2, -1}, {10.01, -1, -1}};
    for (const Case& c : cases) {
        // The lookup returns the common base of clips and joints, so the two casts tell which kind
        // was found; at most one is non-null. It also stores the time it was asked for, even when
        // that time is off the line.
        const auto found = view.sectionInfoAtTime(c.time);
        EXPECT_EQ(view.currTime(), c.time);
        const auto clip = std::dynamic_pointer_cast<QNAssetSectionInfo>(found);
        const auto effect = std::dynamic_pointer_cast<QNTransSectionInfo>(found);
        EXPECT_EQ(clip, c.clip < 0 ? nullptr : clips[size_t(c.clip)]) << c.time;
        EXPECT_EQ(effect, c.effect < 0 ? nullptr : joints[size_t(c.effect)]) << c.time;
    }
}

// The expected lengths all equal the smaller of 2 s and half the shorter neighbour: 10 s and 3 s
// give 1.5, 10 s and 10 s give 2, a 4 s photo gives exactly 2. No effect, or the one named
// "nothing", gives 0.
TEST(GLTransVideoView, EffectLengthsFollowTheirNeighbours) {
    auto tenSeconds = std::make_shared<QNAssetSectionInfo>(), threeSeconds = std::make_shared<QNAssetSectionInfo>();
    // Both clips share one asset of 5 frames. The results follow durationCMTime and not the
    // asset's own length, so no long files have to be made.
    tenSeconds->video = threeSeconds->video = stampedClip("lengths", 5);
    tenSeconds->durationCMTime = CMTimeMake(10 * 600, 600);
    threeSeconds->durationCMTime = CMTimeMake(3 * 600, 600);
    auto photo = colourClip(UIColor::redColor());
    const auto crossfade = effectNamed("crossfade");
    struct Case {
        std::shared_ptr<QNAssetSectionInfo> from, to;
        std::shared_ptr<QNTransInfo> effect;
        double seconds;
    };
    const Case cases[] = {{tenSeconds, threeSeconds, crossfade, 1.5}, {tenSeconds, tenSeconds, crossfade, 2},
                          {photo, photo, crossfade, 2},               {threeSeconds, photo, crossfade, 1.5},
                          {tenSeconds, photo, crossfade, 2},          {tenSeconds, tenSeconds, effectNamed("nothing"), 0},
                          {tenSeconds, tenSeconds, nullptr, 0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CMTimeGetSeconds(QNSpliceTimeline::transitionLength(c.effect, *c.from, *c.to, 600,
                                                                             QNGLSpliceVC::kTimelineRules)),
                         c.seconds);
    }
    // A photo lasts 4 s whatever its neighbours: it never stretches under an effect.
    const Clips clips{tenSeconds, photo, threeSeconds};
    // The joint of 10 s and 4 s overlaps by 2 s and the joint of 4 s and 3 s by 1.5 s, leaving
    // 13.5 s. The photo begins where the first overlap does, at 10 - 2 = 8.
    EXPECT_DOUBLE_EQ(layout(clips, jointsOf({"crossfade", "crossfade"})), 10 + 4 + 3 - 2 - 1.5);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(photo->durationCMTime), 4);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(photo->beginCMTime), 8);
}

TEST(GLTransVideoView, PlaybackEntersAClipMidwayAndHoldsFramesUntilDue) {
    const auto asset = stampedClip("midway", 50);
    // 600/600 is 1 s; at 25 frames a second the first sample handed out must be frame 25, with its
    // time still counted from the clip's start.
    auto reader = QNGLTransVideoView::createVideoReader(asset, CMTimeMake(600, 600));
    ASSERT_TRUE(reader);
    auto sample = reader->outputs().front()->copyNextSampleBuffer();
    ASSERT_TRUE(sample);
    EXPECT_NEAR(CMTimeGetSeconds(sample->presentationTimeStamp()), 1.0, 1e-6);
    EXPECT_EQ(readFrameStamp(sample->imageBuffer()), 25);
    reader->cancelReading();

    // Two 2 s clips joined by a cut: the second begins at 2 s.
    const Clips clips{videoClip(stampedClip("first", 50)), videoClip(asset)};
    auto player = playerFor(CGSizeMake(160, 90), clips, jointsOf({""}));
    auto& view = *player->gLVideoView();
    std::vector<double> waits;
    // Records the waits asked for without sleeping, so the pacing can be checked as numbers.
    view.sleeper = [&](double seconds) { waits.push_back(seconds); };
    // 3 s on the line is 1 s into the second clip, hence frame 25 again. Only the clip being shown
    // gets a reader.
    view.renderAtTime(3.0);
    ASSERT_TRUE(clips[1]->videoReader);
    EXPECT_FALSE(clips[0]->videoReader);
    EXPECT_EQ(readFrameStamp(presented(view)), 25);
    EXPECT_TRUE(waits.empty());
    // The clock stands still: the next frame is held for one frame interval.
    view.renderAtTime(3.0);
    // Playback hands out the next decoded frame and does not repeat the last. Frame 26 is due at
    // 1.04 s in the clip while the clock still says 1.00, so a wait of 0.04 s is asked for.
    EXPECT_EQ(readFrameStamp(presented(view)), 26);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_NEAR(waits[0], 0.04, 1e-6);
    // Stopping lets go of the clip's reader; the next play has to open one at its own time.
    player->stopPlay();
    EXPECT_FALSE(clips[1]->videoReader);
}

TEST(GLTransVideoView, AnExportWritesAFramePerClockStepAtTheVideoSize) {
    const Clips clips{videoClip(stampedClip("four", 100))};
    auto player = playerFor(CGSizeMake(160, 90), clips, {});
    EXPECT_DOUBLE_EQ(player->totalTime(), 4);
    const fs::path out = makeScratchDir("export") / "four.mp4";
    const ExportResult result = exportLine(*player, out);
    ASSERT_TRUE(result.written) << (result.error ? result.error->localizedFailureReason() : "");
    EXPECT_FALSE(player->isExporting());
    EXPECT_FALSE(player->exportTimer());

    const auto frames = readVideoFrames(out);
    // 0, 0.04, ... summed in doubles: the step after 3.96 passes 4.00.
    ASSERT_EQ(frames.size(), 100u);
    // Time and stamp are checked together: a dropped or doubled source frame would keep the times
    // even but shift the stamps.
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_NEAR(frames[k].seconds, double(k) * 0.04, 1e-6) << k;
        EXPECT_EQ(readFrameStamp(frames[k].pixels), int(k)) << k;
    }
    const auto asset = assetAt(out);
    auto track = firstTrackOf(asset, AVMediaTypeVideo);
    ASSERT_TRUE(track);
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(asset), CGSizeMake(160, 90));
    EXPECT_FALSE(firstTrackOf(asset, AVMediaTypeAudio));
}

TEST(GLTransVideoView, TurnedClipsAndPhotosAreUprightOnEveryPath) {
    const auto photo = UIImage::imageWithContentsOfFile(mediaFixture(MediaFixture::StillImage));
    ASSERT_TRUE(photo);
    struct Case {
        std::string name;
        std::shared_ptr<QNAssetSectionInfo> clip;
    };
    // The three files carry their turn as metadata, which videoClip reads into the orientation.
    // The photo is scaled to portrait so that it has to fill a landscape output without being
    // turned.
    const Case cases[] = {{"turned 90", videoClip(assetAt(mediaFixture(MediaFixture::Rotated90)))},
                          {"turned 180", videoClip(assetAt(mediaFixture(MediaFixture::Rotated180)))},
                          {"turned 270", videoClip(assetAt(mediaFixture(MediaFixture::Rotated270)))},
                          {"a portrait photo, stretched", stillClip(PPImageUtils::scaleImage(photo, CGSizeMake(90, 160)))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = playerFor(CGSizeMake(160, 90), {c.clip}, {});
        auto& view = *player->gLVideoView();
        // Seeking, playback and export are each checked, since a turn could be right on one path
        // and missing or doubled on another.
        view.seek(0.2);
        EXPECT_TRUE(isUpright(presented(view))) << "seek";
        view.renderAtTime(0.2);
        EXPECT_TRUE(isUpright(presented(view))) << "playback";
        player->stopPlay();
        const fs::path out = makeScratchDir("turned") / "out.mp4";
        ASSERT_TRUE(exportLine(*player, out).written);
        const auto frames = readVideoFrames(out);
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(isUpright(frames.front().pixels)) << "export";
        // The output keeps the player's landscape size even for clips turned by 90 or 270 degrees.
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(out)), CGSizeMake(160, 90));
    }
}

TEST(GLTransVideoView, AnEffectMixesBothSidesOnScreenAndInTheFile) {
    const Clips clips{colourClip(UIColor::redColor()), colourClip(UIColor::blueColor())};
    auto player = playerFor(CGSizeMake(64, 36), clips, jointsOf({"crossfade"}));
    auto& view = *player->gLVideoView();
    // 3 s: halfway through the crossfade of [2, 4].
    for (auto draw : {+[](QNGLTransVideoView& v) { v.seek(3); }, +[](QNGLTransVideoView& v) { v.renderAtTime(3); }}) {
        draw(view);
        const BGRAPixel middle = pixelAt(presented(view), 10, 10);
        // Halfway, red and blue each stand at about 255 / 2. Green stays near zero because neither
        // side has any.
        EXPECT_NEAR(middle.red, 128, 6);
        EXPECT_NEAR(middle.blue, 128, 6);
        EXPECT_LT(middle.green, 10);
    }
    player->stopPlay();
    const fs::path out = makeScratchDir("mix") / "mix.mp4";
    ASSERT_TRUE(exportLine(*player, out).written);
    const auto frames = readVideoFrames(out);
    // 4 + 4 - 2 = 6 s at 0.04 s a step makes 150 frames. The samples at 1, 3 and 5 s lie before,
    // in the middle of and after the crossfade; the tolerance is wider than on screen because the
    // file is encoded.
    ASSERT_EQ(frames.size(), 150u);
    for (const auto& [seconds, red, blue] : {std::tuple{1.0, 255, 0}, std::tuple{3.0, 128, 128}, std::tuple{5.0, 0, 255}}) {
        const BGRAPixel pixel = pixelAt(frameAt(frames, seconds)->pixels, 32, 18);
        EXPECT_NEAR(pixel.red, red, 12) << seconds;
        EXPECT_NEAR(pixel.blue, blue, 12) << seconds;
    }
}

TEST(GLTransVideoPlayer, PlayPausesResumesAndRestartsAtTheEnd) {
    auto player = playerFor(CGSizeMake(64, 36), {colourClip(UIColor::redColor())}, {});
    // Time moves only when the test moves it, and play() is called by hand as the timer's tick, so
    // the positions below are exact.
    double now = 100;
    player->clock = [&] { return now; };
    player->scrubber()->setValue(1);
    player->sliderValueChanged();
    EXPECT_DOUBLE_EQ(player->currTime(), 4);
    player->startPlay();  // at the end: from the start again
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currTime(), 0);
    for (int i = 0; i < 3; ++i) {
        now += 0.5;
        player->play();
    }
    EXPECT_DOUBLE_EQ(player->currTime(), 1.5);
    // The label rounds to the nearest second: 1.5 s reads as 00:02.
    EXPECT_EQ(player->currentTimeLabel()->text(), "00:02");
    EXPECT_FLOAT_EQ(player->scrubber()->value(), 1.5f / 4);
    player->startPlay();  // pause
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->renderTimer());
    // The 10 s spent paused must not count; resuming starts measuring from the clock's value at
    // that moment.
    now += 10;
    player->startPlay();  // resume where it paused
    EXPECT_DOUBLE_EQ(player->currTime(), 1.5);
    // 1.5 + 3 passes the 4 s end, and this tick still keeps 4.5. Playback stops on the tick after
    // it, and the slider then rests at its full value of 1.
    now += 3;
    player->play();
    EXPECT_DOUBLE_EQ(player->currTime(), 4.5);
    now += 0.1;
    player->play();  // past the end: stops
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FLOAT_EQ(player->scrubber()->value(), 1);
}

TEST(GLTransVideoPlayer, ScrubbingStopsPlaybackOnTheExactFrame) {
    auto player = playerFor(CGSizeMake(160, 90), {videoClip(stampedClip("scrub", 50))}, {});
    player->startPlay();
    player->play();
    ASSERT_TRUE(player->isPlaying());
    // Half of the 2 s clip is 1 s, frame 25. The real clock runs in this test, so no position is
    // checked before the scrub sets one.
    player->scrubber()->setValue(0.5f);
    player->sliderValueChanged();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currTime(), 1);
    EXPECT_EQ(readFrameStamp(presented(*player->gLVideoView())), 25);
    EXPECT_EQ(player->currentTimeLabel()->text(), "00:01");
    EXPECT_FLOAT_EQ(player->scrubber()->value(), 0.5f);
}

TEST(GLTransVideoPlayer, AnEmptyLineStaysAtZero) {
    // The total is 0 here, so a slider value worked out as time over total would not be a number
    // and would fail the comparison with 0.
    auto player = playerFor(CGSizeMake(64, 36), {}, {});
    player->startPlay();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FLOAT_EQ(player->scrubber()->value(), 0);
    EXPECT_EQ(player->currentTimeLabel()->text(), "00:00");
    EXPECT_EQ(player->totalTimeLbl()->text(), "00:00");
}

TEST(GLTransVideoPlayer, BrokenExportsReportTheirReasonAndLeaveNoFile) {
    // A clip no decoder reads: not one frame can be drawn.
    {
        auto player = playerFor(CGSizeMake(160, 90), {videoClip(assetAt(mediaFixture(MediaFixture::UnknownCodec)))}, {});
        const fs::path folder = makeScratchDir("undrawn");
        const ExportResult result = exportLine(*player, folder / "out.mp4");
        EXPECT_FALSE(result.written);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->localizedDescription(), "No frame of the spliced video could be drawn.");
        EXPECT_EQ(entriesIn(folder), 0u);
    }
    // A folder where the file should go: the writer cannot start.
    {
        auto player = playerFor(CGSizeMake(64, 36), {colourClip(UIColor::redColor())}, {});
        const fs::path folder = makeScratchDir("blocked");
        // The folder inside makes out.mp4 a directory that is not empty, which a plain remove or
        // rename cannot replace.
        fs::create_directories(folder / "out.mp4" / "inside");
        const ExportResult result = exportLine(*player, folder / "out.mp4");
        EXPECT_FALSE(result.written);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->localizedDescription(), "The spliced video could not be written.");
        EXPECT_FALSE(player->isExporting());
    }
}

TEST(GLTransVideoPlayer, ACancelledExportLeavesNothingAndTheNextWritesAnew) {
    const Clips clips{colourClip(UIColor::redColor()), colourClip(UIColor::greenColor()),
                      colourClip(UIColor::blueColor())};
    // 12 s less two overlaps of 2 s is 8 s, long enough for the cancel to arrive while frames are
    // still being written.
    auto player = playerFor(CGSizeMake(320, 180), clips, jointsOf({"crossfade", "crossfade"}));
    const fs::path folder = makeScratchDir("cancel");
    auto& view = *player->gLVideoView();
    view.exportPath = (folder / "out.mp4").string();
    int written = 0, failed = 0;
    view.didWrittenBlock = [&](const std::string&) { ++written; };
    view.didFailedBlock = [&](const NSErrorPtr&) { ++failed; };
    NSErrorPtr error;
    ASSERT_TRUE(player->exportTransVideo(&error));
    // Waits until a few frames are in, so that there is a partly written export for the cancel to
    // clear away.
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return player->exportTime() > 0.2; }, 600));
    player->cancelExport();
    EXPECT_FALSE(player->isExporting());
    EXPECT_FALSE(player->exportTimer());
    // The condition never holds, so the loop runs for the whole second. Any answer still queued by
    // the cancelled export would arrive in that time and be counted.
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 1.0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(entriesIn(folder), 0u);

    ASSERT_TRUE(player->exportTransVideo(&error));
    // Either answer ends the wait, so a failure shows at once and not after 900 s. The blocks and
    // the path are the ones set before the cancel.
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return written + failed > 0; }, 900));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(readVideoFrames(folder / "out.mp4").size(), 200u);
}

}  // namespace
}  // namespace quillon::test
