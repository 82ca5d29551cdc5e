// Editing mutable compositions: track ids, segments, exact times, errors.
#include <gtest/gtest.h>

#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;

namespace {

std::shared_ptr<AVURLAsset> open(MediaFixture fixture) {
    return AVURLAsset::URLAssetWithURL(mediaFixture(fixture).string());
}

AVAssetTrackPtr firstTrack(const AVAssetPtr& asset, const AVMediaType& type) {
    const auto tracks = asset->tracksWithMediaType(type);
    // A missing track comes back as null, since front() on an empty vector is undefined.
    return tracks.empty() ? nullptr : tracks.front();
}

}  // namespace

TEST(CompositionEdit, TrackIdsAutomaticAndPreferred) {
    auto composition = AVMutableComposition::composition();
    // The invalid id stands for "choose one": automatic ids start at 1 and take the lowest number
    // free.
    const auto first = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    const auto second = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    const auto preferred = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, 7);
    ASSERT_TRUE(first && second && preferred);
    EXPECT_EQ(first->trackID(), 1);
    EXPECT_EQ(second->trackID(), 2);
    EXPECT_EQ(preferred->trackID(), 7);
    EXPECT_FALSE(composition->addMutableTrackWithMediaType(AVMediaTypeAudio, 7)) << "an id in use gives no track";

    // Removing the track frees id 1, so the next automatic id is 1 again. The one after skips 2,
    // still in use, and becomes 3 rather than 8, because the preferred 7 doesn't move the
    // numbering on.
    composition->removeTrack(first);
    EXPECT_EQ(composition->addMutableTrackWithMediaType(AVMediaTypeVideo, 0)->trackID(), 1);
    EXPECT_EQ(composition->addMutableTrackWithMediaType(AVMediaTypeVideo, 0)->trackID(), 3);
    EXPECT_EQ(composition->tracks().size(), 4u);
    EXPECT_EQ(composition->tracksWithMediaType(AVMediaTypeAudio).size(), 2u);
    EXPECT_EQ(composition->trackWithTrackID(7), preferred);
    // The track refers back to the very composition that made it; these checks compare pointers,
    // not contents.
    EXPECT_EQ(preferred->asset(), composition);
}

TEST(CompositionEdit, SegmentsKeepExactTimesAcrossTimescales) {
    const auto clip = open(MediaFixture::Stamped);
    const auto video = firstTrack(clip, AVMediaTypeVideo);
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, 0);

    // Thirds, sevenths and a 90 kHz time: sums that no single common timescale
    // below their least common multiple could hold exactly.
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 3)), video, kCMTimeZero, nullptr));
    // The target time 1/3 is exactly where the first range ends, so this appends with no gap and
    // no split.
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(CMTimeMake(1, 7), CMTimeMake(2, 7)), video, CMTimeMake(1, 3),
                                       nullptr));
    // Inserting at 1/6, inside the first segment, cuts it in two and pushes everything after it
    // 1/90000 s later. The source start 9000/90000 is compared below as 1/10, so equality goes by
    // value, not by timescale.
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(CMTimeMake(9000, 90000), CMTimeMake(1, 90000)), video,
                                       CMTimeMake(1, 6), nullptr));
    // Over the common timescale 630000 this is 210000 + 180000 + 7 = 390007, a fraction that can't
    // be reduced to a smaller timescale.
    EXPECT_EQ(composition->duration(), CMTimeMake(1, 3) + CMTimeMake(2, 7) + CMTimeMake(1, 90000));

    const auto segments = track->compositionSegments();
    ASSERT_EQ(segments.size(), 4u);  // the first range was split by the 90 kHz insert
    EXPECT_EQ(segments[0].timeMapping.target, CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 6)));
    EXPECT_EQ(segments[1].timeMapping.source, CMTimeRangeMake(CMTimeMake(1, 10), CMTimeMake(1, 90000)));
    // The tail of the split segment goes on in the source where its head stopped, at 1/6; only its
    // target moves.
    EXPECT_EQ(segments[2].timeMapping.source, CMTimeRangeMake(CMTimeMake(1, 6), CMTimeMake(1, 6)));
    EXPECT_EQ(segments[2].timeMapping.target.start, CMTimeMake(1, 6) + CMTimeMake(1, 90000));
    EXPECT_EQ(segments[3].timeMapping.target.start, CMTimeMake(1, 3) + CMTimeMake(1, 90000));
    for (const auto& segment : segments) {
        // A time that had to be approximated would carry the rounded flag, so this catches lost
        // precision directly.
        EXPECT_FALSE(CMTIME_HAS_BEEN_ROUNDED(segment.timeMapping.target.start));
        EXPECT_EQ(segment.sourceTrack, video);
        EXPECT_EQ(segment.sourceAsset, clip);
    }

    // Scaling a third by 3/2 and back restores the timeline exactly.
    const CMTimeRange scaled = CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 3));
    // The insert moved the end of the first clip's tail to 1/3 + 1/90000, so the scaled range
    // stops 1/90000 short of it, inside that segment. What lies beyond only shifts, by 1/2 - 1/3 =
    // 1/6.
    track->scaleTimeRange(scaled, CMTimeMake(1, 2));
    EXPECT_EQ(composition->duration(), CMTimeMake(1, 2) + CMTimeMake(2, 7) + CMTimeMake(1, 90000));
    track->scaleTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 2)), CMTimeMake(1, 3));
    // The number of segments may have grown through splits at the scaled range's ends, so the last
    // one is reached with back() rather than by index.
    EXPECT_EQ(track->compositionSegments().back().timeMapping.target.start, CMTimeMake(1, 3) + CMTimeMake(1, 90000));
}

TEST(CompositionEdit, InsertionClampsAndRejectsBadInput) {
    const auto clip = open(MediaFixture::StampedWithAudio);
    const auto video = firstTrack(clip, AVMediaTypeVideo);
    const auto audio = firstTrack(clip, AVMediaTypeAudio);
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, 0);

    // A range past the source's end is cut at the end.
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(CMTimeMake(1, 2), CMTimeMake(10, 1)), video, kCMTimeZero,
                                       nullptr));
    // Ten seconds were asked for, but only what lies between 1/2 s and the source's end is placed.
    EXPECT_EQ(track->timeRange().duration, CMTimeRangeGetEnd(video->timeRange()) - CMTimeMake(1, 2));

    struct Case {
        const char* what;
        CMTimeRange range;
        AVAssetTrackPtr source;
        CMTime at;
    };
    // Each row is wrong in the one respect it names. "Past the source" differs from the overrun
    // above: the range starts beyond the end, so cutting it leaves nothing to insert, and that is
    // an error rather than a shorter clip.
    const Case cases[] = {
        {"no track", CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)), nullptr, kCMTimeZero},
        {"audio into video", CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)), audio, kCMTimeZero},
        {"past the source", CMTimeRangeMake(CMTimeMake(5, 1), CMTimeMake(1, 1)), video, kCMTimeZero},
        {"empty range", CMTimeRangeMake(kCMTimeZero, kCMTimeZero), video, kCMTimeZero},
        {"invalid range", kCMTimeRangeInvalid, video, kCMTimeZero},
        {"negative time", CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)), video, CMTimeMake(-1, 1)},
        {"invalid time", CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)), video, kCMTimeInvalid},
    };
    // Taken after the valid insert, to show below that a refused insert leaves the track as it
    // was.
    const auto segmentsBefore = track->compositionSegments().size();
    const CMTimeRange rangeBefore = track->timeRange();
    for (const auto& c : cases) {
        // A new error for each row, so that one left by an earlier row can't pass for this one.
        NSErrorPtr error;
        EXPECT_FALSE(track->insertTimeRange(c.range, c.source, c.at, &error)) << c.what;
        // ASSERT, because the next line dereferences the error.
        ASSERT_TRUE(error) << c.what;
        EXPECT_FALSE(error->localizedFailureReason().empty()) << c.what;
    }
    EXPECT_EQ(track->compositionSegments().size(), segmentsBefore);
    EXPECT_EQ(track->timeRange(), rangeBefore);
}

TEST(CompositionEdit, WholeAssetInsertsAndNestedCompositions) {
    const auto withAudio = open(MediaFixture::StampedWithAudio);
    const auto silent = open(MediaFixture::Stamped);
    auto composition = AVMutableComposition::composition();
    const CMTime second = CMTimeMake(1, 1);

    // Inserting into an empty composition creates the tracks it needs, here one for video and one
    // for audio.
    ASSERT_TRUE(composition->insertTimeRange(CMTimeRangeMake(kCMTimeZero, second), withAudio, kCMTimeZero, nullptr));
    ASSERT_EQ(composition->tracks().size(), 2u);
    // A source without audio leaves the audio track silent there, in step with the video.
    ASSERT_TRUE(composition->insertTimeRange(CMTimeRangeMake(kCMTimeZero, second), silent, kCMTimeZero, nullptr));
    // The second insert reuses both tracks. It went in at zero, so the timeline is now the silent
    // clip over [0, 1 s) and the clip with audio after it.
    ASSERT_EQ(composition->tracks().size(), 2u);
    const auto audio = composition->tracksWithMediaType(AVMediaTypeAudio).front();
    // Segments belong to the composition's own track type, so the track found by media type has to
    // be cast down to reach them.
    const auto audioSegments = std::dynamic_pointer_cast<AVMutableCompositionTrack>(audio)->compositionSegments();
    ASSERT_GE(audioSegments.size(), 2u);
    // The audio track gets an empty segment of one second, which moves its sound to 1 s. Without
    // it the sound would start a second ahead of its picture.
    EXPECT_TRUE(audioSegments.front().isEmpty());
    EXPECT_EQ(audioSegments.front().timeMapping.target.duration, second);
    EXPECT_EQ(composition->naturalSize(), CGSizeMake(160, 90));
    EXPECT_EQ(composition->tracksWithMediaType(AVMediaTypeVideo).front()->preferredTransform(),
              CGAffineTransformIdentity);

    // Inserting a composition's track copies its segments, mapped to the files.
    auto outer = AVMutableComposition::composition();
    auto outerTrack = outer->addMutableTrackWithMediaType(AVMediaTypeVideo, 0);
    const auto innerVideo = composition->tracksWithMediaType(AVMediaTypeVideo).front();
    // The range [1/2, 3/2) of the inner timeline straddles the cut at 1 s, so it takes the last
    // half of the silent clip's second and the first half of the other's.
    ASSERT_TRUE(outerTrack->insertTimeRange(CMTimeRangeMake(CMTimeMake(1, 2), second), innerVideo, kCMTimeZero, nullptr));
    const auto segments = outerTrack->compositionSegments();
    ASSERT_EQ(segments.size(), 2u);
    // The segments name the file assets, not the inner composition.
    EXPECT_EQ(segments[0].sourceAsset, silent);
    EXPECT_EQ(segments[0].timeMapping.source.start, CMTimeMake(1, 2));
    EXPECT_EQ(segments[1].sourceAsset, withAudio);
    // Inner time [1, 3/2) becomes file time [0, 1/2), because this clip sits at 1 s in the inner
    // timeline.
    EXPECT_EQ(segments[1].timeMapping.source, CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 2)));
}
