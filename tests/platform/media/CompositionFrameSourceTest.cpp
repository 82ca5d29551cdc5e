// Source frames of composition tracks, checked by the frame number stamped into
// each fixture frame.
#include <gtest/gtest.h>

#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CompositionFrameSource.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/TestHome.h"

using namespace quillon::test;

namespace {

// Clip A: 160x90, frames 0-24. Clip B: 320x180, frames 0-49. Both 25 fps, so
// frame k shows from k/25 s; the width tells which clip a frame came from.
std::shared_ptr<AVURLAsset> clipA() { return AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()); }

// The static path is filled in by the lambda on the first call, so the clip is encoded once per
// process; later calls just open another asset on the same file.
std::shared_ptr<AVURLAsset> clipB() {
    static const std::filesystem::path path = [] {
        auto file = testHome() / "clipB.mp4";
        // Key frames fall on 0, 10, 20, 30 and 40, so the piece of B used below, which starts at
        // frame 30, begins on a key frame. The decode count in the sequential walk depends on
        // that.
        makeStampedClip(file, {.width = 320, .height = 180, .frameCount = 50, .keyFrameInterval = 10});
        return file;
    }();
    return AVURLAsset::URLAssetWithURL(path.string());
}

// At 600 ticks a second one 25 fps frame lasts 24 ticks, so frame edges are whole numbers and the
// tables can probe a single tick either side of a cut.
CMTime at600(int64_t value) { return CMTimeMake(value, 600); }
CMTimeRange range600(int64_t start, int64_t duration) { return CMTimeRangeMake(at600(start), at600(duration)); }

// A [0.4, 0.8) at 0, B [1.2, 1.6) at 0.4, A [0, 0.2) at 0.8: A 10-19, B 30-39, A 0-4.
struct ThreeRanges {
    std::shared_ptr<AVURLAsset> a = clipA();
    std::shared_ptr<AVURLAsset> b = clipB();
    AVMutableCompositionPtr composition = AVMutableComposition::composition();
    AVMutableCompositionTrackPtr track;

    // Every insertion starts where the previous one ended (0, 240, 480), so nothing already in the
    // track is pushed along. The checks are EXPECT because gtest's ASSERT returns from the
    // function, which a constructor does not allow.
    ThreeRanges() {
        track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
        const auto videoA = a->tracksWithMediaType(AVMediaTypeVideo).front();
        const auto videoB = b->tracksWithMediaType(AVMediaTypeVideo).front();
        NSErrorPtr error;
        // Source tick 240 is frame 240 / 24 = 10, and 240 ticks hold ten frames, hence 10-19.
        EXPECT_TRUE(track->insertTimeRange(range600(240, 240), videoA, at600(0), &error));
        EXPECT_TRUE(track->insertTimeRange(range600(720, 240), videoB, at600(240), &error));
        EXPECT_TRUE(track->insertTimeRange(range600(0, 120), videoA, at600(480), &error));
        EXPECT_FALSE(error);
    }
};

// One probe of the edited timeline; the width is not looked at when the stamp is -1.
struct Expected {
    int64_t time600;
    int stamp;  // -1: no frame
    size_t width;
};

// A missing frame ends this helper at the ASSERT and skips the rest of the table, but the calling
// test carries on. The trace names the row that failed.
void expectFrames(CompositionFrameSource& source, const std::vector<Expected>& table) {
    for (const auto& row : table) {
        SCOPED_TRACE("at " + std::to_string(row.time600) + "/600 s");
        NSErrorPtr error;
        const auto frame = source.frameAtTime(at600(row.time600), &error);
        // Checked before the stamp, because a time without a frame is not an error either: the
        // frame is null and the error stays unset.
        EXPECT_FALSE(error);
        if (row.stamp < 0) {
            EXPECT_FALSE(frame);
            continue;
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(readFrameStamp(frame->pixelBuffer), row.stamp);
        EXPECT_EQ(CVPixelBufferGetWidth(frame->pixelBuffer), row.width);
        // The frame shown must have started by the source time asked for. At 239 the source time
        // is 479/600 s, and frame 19 started at 456/600 s.
        EXPECT_LE(frame->sourcePresentationTime, frame->sourceTime);
    }
}

}  // namespace

TEST(CompositionFrameSource, ThreeRangesFromTwoAssetsAtEachBoundary) {
    ThreeRanges edit;
    EXPECT_EQ(edit.composition->duration(), at600(600));
    auto source = CompositionFrameSource::create(edit.composition, edit.track->trackID(), nullptr);
    ASSERT_TRUE(source);
    // Probes the first and last tick of the pieces: 240 maps to B's tick 720, frame 30, while 599
    // is 119 ticks into the last piece, frame 4. The end, 600, is already outside, as is -1.
    expectFrames(*source, {{0, 10, 160},   {239, 19, 160}, {240, 30, 320}, {479, 39, 320},
                           {480, 0, 160},  {599, 4, 160},  {600, -1, 0},   {-1, -1, 0}});
    // Three pieces but two decoders: both pieces of A share one.
    EXPECT_EQ(source->openDecoderCount(), 2u);
}

TEST(CompositionFrameSource, AfterRemovingARange) {
    ThreeRanges edit;
    edit.composition->removeTimeRange(range600(120, 240));  // A 15-19 and B 30-34 go
    EXPECT_EQ(edit.composition->duration(), at600(360));
    auto source = CompositionFrameSource::create(edit.composition, edit.track->trackID(), nullptr);
    ASSERT_TRUE(source);
    // The cut at 120 now joins A's frame 14 to B's source tick 720 + 120 = 840, which is frame 35.
    // The last piece moves from 480 to 240.
    expectFrames(*source, {{119, 14, 160}, {120, 35, 320}, {239, 39, 320}, {240, 0, 160}, {359, 4, 160},
                           {360, -1, 0}});
}

TEST(CompositionFrameSource, AfterScalingARange) {
    {
        SCOPED_TRACE("B at half speed");
        ThreeRanges edit;
        // B's 240 ticks are stretched over 480, so a frame holds for 48 ticks: frame 30 covers 240
        // to 287 and 31 starts at 288. The last piece is pushed from 480 to 720.
        edit.composition->scaleTimeRange(range600(240, 240), at600(480));
        EXPECT_EQ(edit.composition->duration(), at600(840));
        auto source = CompositionFrameSource::create(edit.composition, edit.track->trackID(), nullptr);
        expectFrames(*source, {{239, 19, 160}, {240, 30, 320}, {287, 30, 320}, {288, 31, 320},
                               {719, 39, 320}, {720, 0, 160}});
    }
    {
        SCOPED_TRACE("A and B at double speed, across the boundary");
        ThreeRanges edit;
        edit.composition->scaleTimeRange(range600(120, 240), at600(120));  // A 15-19 and B 30-34 in 0.2 s
        EXPECT_EQ(edit.composition->duration(), at600(480));
        auto source = CompositionFrameSource::create(edit.composition, edit.track->trackID(), nullptr);
        // Both halves shrink from 120 ticks to 60, so the cut moves from 240 to 180 and a frame
        // lasts 12 ticks. At 179 the source tick is 360 + 59 * 2 = 478, still frame 19.
        expectFrames(*source, {{119, 14, 160}, {120, 15, 160}, {179, 19, 160}, {180, 30, 320},
                               {239, 34, 320}, {240, 35, 320}, {360, 0, 160}});
    }
}

TEST(CompositionFrameSource, EmptyRangesGiveNoFrame) {
    ThreeRanges edit;
    // The gap splits the track at 240 and pushes what follows back by 120: B now starts at 360 and
    // the second piece of A runs from 600 to 720.
    edit.track->insertEmptyTimeRange(range600(240, 120));
    // Inserting past the end leaves a gap up to the insertion time.
    const auto videoA = edit.a->tracksWithMediaType(AVMediaTypeVideo).front();
    ASSERT_TRUE(edit.track->insertTimeRange(range600(0, 24), videoA, at600(900), nullptr));
    auto source = CompositionFrameSource::create(edit.composition, edit.track->trackID(), nullptr);
    // The 24 ticks inserted at 900 are a single frame, so 924 is past the end again.
    expectFrames(*source, {{239, 19, 160}, {240, -1, 0}, {359, -1, 0}, {360, 30, 320}, {719, 4, 160},
                           {720, -1, 0}, {899, -1, 0}, {900, 0, 160}, {924, -1, 0}});
    // In order: A, the inserted gap, B, A, the gap from 720 to 900, and the late frame of A.
    const auto segments = edit.track->compositionSegments();
    ASSERT_EQ(segments.size(), 6u);
    EXPECT_TRUE(segments[1].isEmpty());
    EXPECT_TRUE(segments[4].isEmpty());
    EXPECT_EQ(segments[4].timeMapping.target, range600(720, 180));
}

TEST(CompositionFrameSource, SequentialWalkDecodesEachSourceFrameAboutOnce) {
    ThreeRanges edit;
    auto source = CompositionFrameSource::create(edit.composition, edit.track->trackID(), nullptr);
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    // The output runs at the clips' own rate, so the 25 output times of the one-second edit meet
    // 25 different source frames.
    videoComposition->setFrameDuration(CMTimeMake(1, 25));
    const auto times = CompositionFrameSource::outputFrameTimes(*videoComposition, edit.composition->duration());
    ASSERT_EQ(times.size(), 25u);
    const int expected[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 30, 31, 32, 33, 34, 35, 36,
                            37, 38, 39, 0,  1,  2,  3,  4};
    for (size_t i = 0; i < times.size(); ++i) {
        const auto frame = source->frameAtTime(times[i], nullptr);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(readFrameStamp(frame->pixelBuffer), expected[i]) << i;
    }
    // 25 frames shown, each range starting on a key frame: a few frames of
    // slack for the decoder's look-ahead, far from re-decoding per frame.
    EXPECT_LE(source->decodedFrameCount(), 40);
    // Going back from B to A's frame 0 reuses A's decoder instead of opening a third.
    EXPECT_EQ(source->openDecoderCount(), 2u);
}

TEST(CompositionFrameSource, PlainAssetAndEditsAfterCreation) {
    const auto a = clipA();
    auto plain = CompositionFrameSource::create(a, a->tracksWithMediaType(AVMediaTypeVideo).front()->trackID(), nullptr);
    ASSERT_TRUE(plain);
    // Without edits the frame number is the tick divided by 24: 575 is still in frame 23 and 576
    // is the first tick of 24.
    expectFrames(*plain, {{0, 0, 160}, {24, 1, 160}, {575, 23, 160}, {576, 24, 160}});

    // The source follows edits made after it was created.
    ThreeRanges edit;
    auto source = CompositionFrameSource::create(edit.composition, edit.track->trackID(), nullptr);
    expectFrames(*source, {{0, 10, 160}});
    // B moves to time 0, where this same source has just returned frame 10. A frame or mapping
    // kept from before the edit would show up as a wrong stamp and width.
    edit.track->removeTimeRange(range600(0, 240));
    expectFrames(*source, {{0, 30, 320}});

    NSErrorPtr error;
    // No track has the ID 99, so creation gives null and fills in the error.
    EXPECT_FALSE(CompositionFrameSource::create(edit.composition, 99, &error));
    EXPECT_TRUE(error);
}
