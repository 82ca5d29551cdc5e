// Frame geometry, time texts, track insertion, codec facts and metadata lists
// of the video and audio utilities, on real fixture clips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/media/PPAudioUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;

namespace {

std::shared_ptr<AVURLAsset> open(MediaFixture fixture) {
    return AVURLAsset::URLAssetWithURL(mediaFixture(fixture).string());
}

AVMetadataItemPtr item(const AVMetadataKeySpace& keySpace, const AVMetadataKey& key, const std::string& value) {
    return std::make_shared<AVMetadataItem>(keySpace, key, value);
}

std::string text(const AVMetadataItemPtr& item) { return item->stringValue().value_or("<none>"); }

}  // namespace

// The four clips look the same upright but are stored differently, so the shown size, the frame
// rate and the landing rectangle must agree while the stored size and the rotation codes vary by
// row.
TEST(PPVideoUtils, GeometryOfTheFourOrientations) {
    struct Row {
        MediaFixture fixture;
        CGSize naturalSize;
        QNRotationMode rotationMode;
        int orientation;
    };
    // Every fixture shows a 160x90 picture upright; turned ones store it turned.
    const Row rows[] = {
        {MediaFixture::Stamped, {160, 90}, 0, 0},
        {MediaFixture::Rotated90, {90, 160}, 6, 2},
        {MediaFixture::Rotated180, {160, 90}, 4, 1},
        {MediaFixture::Rotated270, {90, 160}, 5, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(mediaFixture(row.fixture).filename().string());
        const auto asset = open(row.fixture);
        const auto track = PPVideoUtils::firstVideoTrack(asset);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->naturalSize(), row.naturalSize);
        // The track reports the stored size, 90 x 160 for a quarter turn; getSizeOfAsset reports
        // the size as shown.
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(asset), CGSizeMake(160, 90));
        EXPECT_EQ(PPVideoUtils::getRotationModeForAsset(asset), row.rotationMode);
        EXPECT_EQ(PPVideoUtils::getOrientationForAsset(asset), row.orientation);
        EXPECT_FLOAT_EQ(PPVideoUtils::getFrameRateOfVideo(asset), 25);

        // The upright transform takes the stored frame onto [0, 160] x [0, 90],
        // the stored top-left corner to where the turn puts it (y down).
        const CGAffineTransform upright = PPVideoUtils::getTransform(track);
        const CGRect landed = CGRectApplyAffineTransform(
            CGRectMake(0, 0, row.naturalSize.width, row.naturalSize.height), upright);
        EXPECT_NEAR(landed.origin.x, 0, 1e-9);
        EXPECT_NEAR(landed.origin.y, 0, 1e-9);
        EXPECT_NEAR(landed.size.width, 160, 1e-9);
        EXPECT_NEAR(landed.size.height, 90, 1e-9);
        // The preferred transform turns the same way: both map a stored corner alike.
        const CGPoint corner = CGPointApplyAffineTransform({1, 2}, upright);
        const CGPoint byTrack = CGPointApplyAffineTransform({1, 2}, track->preferredTransform());
        const CGRect byTrackBox = CGRectApplyAffineTransform(
            CGRectMake(0, 0, row.naturalSize.width, row.naturalSize.height), track->preferredTransform());
        // The preferred transform may leave the frame away from the origin, so its box origin is
        // subtracted first. If a bare quarter turn put the box at x = -160 and the point at x =
        // -2, the point would count as 158.
        EXPECT_NEAR(corner.x, byTrack.x - byTrackBox.origin.x, 1e-9);
        EXPECT_NEAR(corner.y, byTrack.y - byTrackBox.origin.y, 1e-9);

        // Scaled, and for a y axis that points up.
        const CGRect half = CGRectApplyAffineTransform(CGRectMake(0, 0, row.naturalSize.width, row.naturalSize.height),
                                                       PPVideoUtils::getTransformOfAssetForScale(asset, 0.5f));
        // A scale of 0.5 must shrink the shown width of 160 to 80 and still start at 0.
        EXPECT_NEAR(half.origin.x, 0, 1e-9);
        EXPECT_NEAR(half.size.width, 80, 1e-9);
        const CGRect yUp = CGRectApplyAffineTransform(CGRectMake(0, 0, row.naturalSize.width, row.naturalSize.height),
                                                      PPVideoUtils::getTransformForLB(track));
        EXPECT_NEAR(yUp.origin.x, 0, 1e-9);
        EXPECT_NEAR(yUp.origin.y, 0, 1e-9);
        EXPECT_NEAR(yUp.size.width, 160, 1e-9);

        // Time 7/25 at 25 frames a second is frame 7, and its stamp must read 7. The captured
        // buffer must already be turned upright.
        const auto frame = PPVideoUtils::capturePixelBufferFromVideo(asset, CMTimeMake(7, 25));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(isUpright(frame));
        EXPECT_EQ(readFrameStamp(frame), 7);
    }

    // A null asset, or one without a video track, gives neutral values: zero size, mode 0, rate 0
    // and the identity transform.
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(nullptr), CGSizeZero);
    EXPECT_EQ(PPVideoUtils::getRotationModeForAsset(open(MediaFixture::AudioOnly)), 0u);
    EXPECT_EQ(PPVideoUtils::getFrameRateOfVideo(open(MediaFixture::AudioOnly)), 0);
    EXPECT_EQ(PPVideoUtils::getTransformOfAsset(open(MediaFixture::AudioOnly)), CGAffineTransformIdentity);
}

// Tenths are cut off, not rounded: 65.75 gives .7, and 59.99 stays at 0:59.9 instead of carrying
// into the next minute. Minutes have no leading zero. Negative, infinite and undefined times all
// read as zero.
TEST(PPVideoUtils, TimeTextWithTenths) {
    const std::pair<double, const char*> rows[] = {
        {65.75, "1:05.7"},
        {std::numeric_limits<double>::infinity(), "0:00.0"},
        {std::nan(""), "0:00.0"},
        {0, "0:00.0"},
        {59.99, "0:59.9"},
        {600.05, "10:00.0"},
        {-3.5, "0:00.0"},
    };
    for (const auto& [seconds, expected] : rows) {
        EXPECT_EQ(PPVideoUtils::getTimeStrWithCentSecond(seconds), expected) << seconds;
    }
}

TEST(PPVideoUtils, AddingAssetsToCompositions) {
    const auto silent = open(MediaFixture::Stamped);
    const auto withAudio = open(MediaFixture::StampedWithAudio);

    // A silent video still adds an audio track, which stays empty.
    auto composition = AVMutableComposition::composition();
    const auto audio = PPVideoUtils::addAudioAsset(silent, composition, kCMTimeZero, 0);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->mediaType(), AVMediaTypeAudio);
    // An empty track has no segments and adds no length, so the composition's duration stays zero.
    EXPECT_TRUE(audio->compositionSegments().empty());
    EXPECT_EQ(composition->tracks().size(), 1u);
    EXPECT_EQ(composition->duration(), kCMTimeZero);

    const auto video = PPVideoUtils::addVideoAsset(withAudio, composition, CMTimeMake(1, 2), 5);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->trackID(), 5);
    // The range starts at zero although the clip goes in at 1/2, because the gap before it counts
    // as part of the track. The end is 1/2 + 1 = 3/2.
    EXPECT_EQ(video->timeRange().start, kCMTimeZero);
    EXPECT_EQ(CMTimeRangeGetEnd(video->timeRange()), CMTimeMake(3, 2)) << "the clip starts after an empty half second";
    // A composition can't hold two tracks with the same id, so the second request gives null.
    EXPECT_FALSE(PPVideoUtils::addVideoAsset(withAudio, composition, 5)) << "id 5 is taken";

    // Clip after clip on one pair of tracks, as the splice tool builds them.
    std::shared_ptr<AVMutableCompositionTrack> videoTrack;
    std::shared_ptr<AVMutableCompositionTrack> audioTrack;
    auto splice = AVMutableComposition::composition();
    CMTime cursor = kCMTimeZero;
    for (const auto& clip : {withAudio, silent, withAudio}) {
        // Each clip gives 2/5 of a second, starting 1/5 into it, so three of them last 6/5.
        const CMTimeRange range = CMTimeRangeMake(CMTimeMake(1, 5), CMTimeMake(2, 5));
        PPVideoUtils::addVidToCompositionTrack(videoTrack, splice, range, clip, cursor);
        PPVideoUtils::addAudioToCompositionTrack(audioTrack, splice, range, clip, cursor);
        // The cursor moves on even when the clip had no sound; otherwise the third clip's audio
        // would start early and drift from its picture.
        cursor = cursor + range.duration;
    }
    ASSERT_TRUE(videoTrack && audioTrack);
    EXPECT_EQ(splice->tracks().size(), 2u);
    EXPECT_EQ(videoTrack->compositionSegments().size(), 3u);
    const auto audioSegments = audioTrack->compositionSegments();
    // The gap is filled in as an empty segment between the two real ones, which is why there are
    // three.
    ASSERT_EQ(audioSegments.size(), 3u) << "the silent clip leaves a gap in the audio";
    EXPECT_TRUE(audioSegments[1].isEmpty());
    EXPECT_EQ(splice->duration(), CMTimeMake(6, 5));
}

TEST(PPVideoUtils, FactsForTheInfoTool) {
    const auto withAudio = open(MediaFixture::StampedWithAudio);
    // Codec codes have four characters, so "aac " keeps its trailing space. Video comes before
    // audio.
    EXPECT_EQ(PPVideoUtils::parseVidCodecType(withAudio), "avc1, aac ");
    EXPECT_EQ(PPVideoUtils::parseVidCodecType(open(MediaFixture::Stamped)), "avc1");
    EXPECT_GT(PPVideoUtils::getBps(withAudio), 0);
    // The bit rate is that of the video, so a clip with sound alone gives 0.
    EXPECT_EQ(PPVideoUtils::getBps(open(MediaFixture::AudioOnly)), 0);
    EXPECT_EQ(PPVideoUtils::firstAudioTrack(withAudio)->mediaType(), AVMediaTypeAudio);
    EXPECT_FALSE(PPVideoUtils::firstAudioTrack(open(MediaFixture::Stamped)));

    // The tolerance allows for encoded audio that doesn't end exactly on the second.
    EXPECT_NEAR(PPAudioUtils::durationOfAudio(mediaFixture(MediaFixture::AudioOnly).string()), 1.0, 0.05);
    // An empty path and a missing file both count as length 0 rather than as an error.
    EXPECT_EQ(PPAudioUtils::durationOfAudio(""), 0);
    EXPECT_EQ(PPAudioUtils::durationOfAudio(mediaFixture(MediaFixture::Missing).string()), 0);
}

// New items are the first argument and the old list is an optional second one. The result keeps
// the old order and puts items that found no place at the end.
TEST(PPVideoUtils, MergeMetadata) {
    const auto& common = AVMetadataKeySpaceCommon;
    const auto& quickTime = AVMetadataKeySpaceQuickTimeMetadata;
    {
        SCOPED_TRACE("different keys: both kept");
        const std::vector<AVMetadataItemPtr> old{item(common, AVMetadataCommonKeyTitle, "A")};
        const auto merged = PPVideoUtils::mergeMetadata({item(quickTime, AVMetadataQuickTimeMetadataKeyTitle, "B")}, &old);
        ASSERT_EQ(merged.size(), 2u);
        EXPECT_EQ(text(merged[0]), "A");
        EXPECT_EQ(merged[1]->keySpace(), quickTime);
        EXPECT_EQ(text(merged[1]), "B");
    }
    {
        SCOPED_TRACE("same key and key space: one item in the old place");
        const std::vector<AVMetadataItemPtr> old{item(quickTime, "k", "old"), item(quickTime, "other", "x")};
        const auto merged = PPVideoUtils::mergeMetadata({item(quickTime, "k", "new")}, &old);
        ASSERT_EQ(merged.size(), 2u);
        EXPECT_EQ(merged[0]->key(), "k");
        EXPECT_EQ(text(merged[0]), "new");
        // The lists hold shared pointers, so changing an item in place would also show through the
        // old list. The merge has to put a different item into its result.
        EXPECT_EQ(text(old[0]), "old") << "the old list is not changed";
    }
    {
        SCOPED_TRACE("same key, other key space: two items, both new");
        const std::vector<AVMetadataItemPtr> old{item(common, "k", "old")};
        // The key alone is enough to pass on the new value: the old common item takes it but keeps
        // its key space, and the new item is still added under its own. Both places then agree for
        // a reader of either one.
        const auto merged = PPVideoUtils::mergeMetadata({item(quickTime, "k", "new")}, &old);
        ASSERT_EQ(merged.size(), 2u);
        EXPECT_EQ(merged[0]->keySpace(), common);
        EXPECT_EQ(text(merged[0]), "new");
        EXPECT_EQ(merged[1]->keySpace(), quickTime);
        EXPECT_EQ(text(merged[1]), "new");
    }
    {
        SCOPED_TRACE("no old list; a later new item updates an earlier one");
        // New items also match against those merged before them, so the second "k" replaces the
        // first. A null old list counts as empty.
        const auto merged = PPVideoUtils::mergeMetadata({item(quickTime, "k", "1"), item(quickTime, "k", "2")}, nullptr);
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(text(merged[0]), "2");
    }
}

// Changes the given list itself and, unlike the merge above, updates an item only when both key
// space and key match. With no match it appends, and a null list is ignored.
TEST(PPVideoUtils, AddMetadataItem) {
    std::vector<AVMetadataItemPtr> items{item(AVMetadataKeySpaceCommon, "k", "a"),
                                         item(AVMetadataKeySpaceQuickTimeMetadata, "k", "b")};
    PPVideoUtils::addMetadataItem(&items, AVMetadataKeySpaceQuickTimeMetadata, "k", std::string("c"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(text(items[0]), "a") << "only the same key space is matched";
    EXPECT_EQ(text(items[1]), "c");
    PPVideoUtils::addMetadataItem(&items, AVMetadataKeySpaceQuickTimeMetadata, "new", 4.0);
    ASSERT_EQ(items.size(), 3u);
    // A number passed in can be read back as a number, not only as text.
    EXPECT_EQ(items[2]->numberValue(), 4.0);
    PPVideoUtils::addMetadataItem(nullptr, AVMetadataKeySpaceCommon, "k", std::string("ignored"));
}
