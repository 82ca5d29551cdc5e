/*
 * Opens generated media fixtures through AVURLAsset and compares what it reports with what each
 * fixture should hold: durations, tracks, timescales, transforms, metadata, codec codes and load
 * errors. The tests turn a file path into an asset, then question the asset or its first video
 * track. An unreadable file still gives an asset, with no tracks and an error that says why.
 * Asking for a value loads it on the spot; one test instead uses the asynchronous call and follows
 * a key's status from unknown to loaded or failed.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using quillon::test::MediaFixture;
using quillon::test::mediaFixture;
using quillon::test::makeStampedClip;
using quillon::test::StampedClipOptions;

namespace {

// Callers use the result at once, even for unreadable fixtures, since a failed load shows in
// error() and not in the return value. The asynchronous test also counts on an asset that has
// loaded nothing yet.
std::shared_ptr<AVURLAsset> assetFor(MediaFixture fixture) {
    return AVURLAsset::URLAssetWithURL(mediaFixture(fixture).string());
}

// Gives null when there is no video track, because front() on an empty list is undefined; callers
// assert on the result before using it.
AVAssetTrackPtr firstVideoTrack(const std::shared_ptr<AVURLAsset>& asset) {
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    return tracks.empty() ? nullptr : tracks.front();
}

}  // namespace

TEST(Asset, DurationsFrameRatesAndTimescales) {
    struct Case {
        MediaFixture fixture;
        double durationSeconds;
        float frameRate;
        CMTimeScale trackTimescale;  // 0: not checked
        double minFrameDurationSeconds;
    };
    // The variable frame rate case shows how the two rate columns differ: 20 frames in 1.32 s
    // average about 15.15 a second, while the shortest frame still lasts 0.04 s, as at 25 a
    // second.
    const Case cases[] = {
        {MediaFixture::Stamped, 1.0, 25, 0, 0.04},
        {MediaFixture::Timescale600, 1.0, 25, 600, 0.04},
        {MediaFixture::Timescale1000, 1.0, 25, 1000, 0.04},
        {MediaFixture::Timescale90000, 1.0, 25, 90000, 0.04},
        {MediaFixture::OddSize, 0.4, 25, 0, 0.04},
        {MediaFixture::VariableFrameRate, 1.32, 20 / 1.32f, 1000, 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mediaFixture(c.fixture).filename().string());
        auto asset = assetFor(c.fixture);
        // The streamed text is evaluated only when the assertion fails, so a null error is not
        // dereferenced.
        ASSERT_FALSE(asset->error()) << asset->error()->localizedFailureReason();
        EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), c.durationSeconds, 1e-9);
        auto track = firstVideoTrack(asset);
        ASSERT_TRUE(track);
        EXPECT_NEAR(track->nominalFrameRate(), c.frameRate, 1e-3);
        EXPECT_NEAR(CMTimeGetSeconds(track->minFrameDuration()), c.minFrameDurationSeconds, 1e-9);
        // The track must keep the file's own timescale in its time range too, not one converted to
        // some common scale.
        if (c.trackTimescale) {
            EXPECT_EQ(track->naturalTimeScale(), c.trackTimescale);
            EXPECT_EQ(track->timeRange().duration.timescale, c.trackTimescale);
        }
        EXPECT_GT(track->estimatedDataRate(), 0);
        EXPECT_EQ(track->asset(), asset);
    }
}

TEST(Asset, TracksInFileOrderWithFormatDescriptions) {
    auto asset = assetFor(MediaFixture::StampedWithAudio);
    auto tracks = asset->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->mediaType(), AVMediaTypeVideo);
    EXPECT_EQ(tracks[1]->mediaType(), AVMediaTypeAudio);
    EXPECT_EQ(tracks[0]->trackID(), 1);
    EXPECT_EQ(tracks[1]->trackID(), 2);
    EXPECT_EQ(asset->trackWithTrackID(2), tracks[1]);
    EXPECT_EQ(asset->trackWithTrackID(7), nullptr);
    EXPECT_EQ(FourCCString(CMFormatDescriptionGetMediaSubType(tracks[0]->formatDescriptions().at(0))), "avc1");
    // Media codes have four characters, so the shorter name is padded with a space.
    EXPECT_EQ(FourCCString(CMFormatDescriptionGetMediaSubType(tracks[1]->formatDescriptions().at(0))), "aac ");
    EXPECT_EQ(tracks[1]->audioSampleRate(), 44100);
    EXPECT_EQ(tracks[1]->audioChannelCount(), 2);
    EXPECT_EQ(tracks[0]->naturalSize(), CGSizeMake(160, 90));
    EXPECT_TRUE(CGAffineTransformIsIdentity(tracks[0]->preferredTransform()));
}

TEST(Asset, NaturalSizeAndPreferredTransformForTheFourOrientations) {
    struct Case {
        MediaFixture fixture;
        CGSize naturalSize;
        CGAffineTransform transform;
    };
    // Each transform maps x to a*x + c*y + tx and y to b*x + d*y + ty. For Rotated90 the corner
    // (0, 0) goes to (160, 0) and (90, 160) goes to (0, 90), so the 90x160 frame fills 160x90 from
    // the origin. Without the translation it would lie at negative x.
    const Case cases[] = {
        {MediaFixture::Stamped, {160, 90}, CGAffineTransformIdentity},
        {MediaFixture::Rotated90, {90, 160}, {0, 1, -1, 0, 160, 0}},
        {MediaFixture::Rotated180, {160, 90}, {-1, 0, 0, -1, 160, 90}},
        {MediaFixture::Rotated270, {90, 160}, {0, -1, 1, 0, 0, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mediaFixture(c.fixture).filename().string());
        auto track = firstVideoTrack(assetFor(c.fixture));
        ASSERT_TRUE(track);
        EXPECT_EQ(track->naturalSize(), c.naturalSize);
        EXPECT_EQ(track->preferredTransform(), c.transform);
        // The transform puts the frame in the positive quadrant at display size.
        const CGRect shown = CGRectApplyAffineTransform(
            CGRectMake(0, 0, c.naturalSize.width, c.naturalSize.height), track->preferredTransform());
        EXPECT_EQ(shown, CGRectMake(0, 0, 160, 90));
    }
}

TEST(Asset, StillImageAndGifAreOneVideoTrack) {
    auto still = assetFor(MediaFixture::StillImage);
    auto stillTrack = firstVideoTrack(still);
    ASSERT_TRUE(stillTrack);
    EXPECT_EQ(stillTrack->naturalSize(), CGSizeMake(160, 90));
    EXPECT_GT(CMTimeGetSeconds(still->duration()), 0);

    auto gif = assetFor(MediaFixture::Gif);
    auto gifTrack = firstVideoTrack(gif);
    ASSERT_TRUE(gifTrack);
    EXPECT_EQ(FourCCString(CMFormatDescriptionGetMediaSubType(gifTrack->formatDescriptions().at(0))), "gif ");
    // GIF counts frame delays in hundredths of a second, so the total may miss by about one such
    // step.
    EXPECT_NEAR(CMTimeGetSeconds(gif->duration()), 1.0, 0.011);
}

TEST(Asset, MetadataKeepsItsKeySpaces) {
    auto tagged = assetFor(MediaFixture::WithMetadata);
    // The lookup takes both the key and its key space. The same title is found here under its
    // QuickTime user data key, and further down under the common key in commonMetadata().
    auto title = AVMetadataItem::metadataItemsFromArray(tagged->metadata(), AVMetadataQuickTimeUserDataKeyTitle,
                                                        AVMetadataKeySpaceQuickTimeUserData);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0]->stringValue(), "Fixture Title");
    EXPECT_EQ(title[0]->identifier(), "udta/\xC2\xA9nam");
    EXPECT_EQ(title[0]->commonKey(), AVMetadataCommonKeyTitle);
    auto comment = AVMetadataItem::metadataItemsFromArray(tagged->metadata(), AVMetadataQuickTimeUserDataKeyComment,
                                                          AVMetadataKeySpaceQuickTimeUserData);
    ASSERT_EQ(comment.size(), 1u);
    EXPECT_EQ(comment[0]->stringValue(), "Fixture comment");
    auto commonTitle = AVMetadataItem::metadataItemsFromArray(tagged->commonMetadata(), AVMetadataCommonKeyTitle,
                                                              AVMetadataKeySpaceCommon);
    ASSERT_EQ(commonTitle.size(), 1u);
    EXPECT_EQ(commonTitle[0]->stringValue(), "Fixture Title");

    auto keyed = assetFor(MediaFixture::QuickTimeMetadata);
    auto keyedItems = keyed->metadataForFormat(AVMetadataFormatQuickTimeMetadata);
    auto keyedTitle = AVMetadataItem::metadataItemsFromArrayWithIdentifier(keyedItems, "mdta/com.apple.quicktime.title");
    ASSERT_EQ(keyedTitle.size(), 1u);
    EXPECT_EQ(keyedTitle[0]->stringValue(), "Keyed Title");
    auto software = AVMetadataItem::metadataItemsFromArray(keyedItems, AVMetadataQuickTimeMetadataKeySoftware,
                                                           AVMetadataKeySpaceQuickTimeMetadata);
    ASSERT_EQ(software.size(), 1u);
    EXPECT_EQ(software[0]->stringValue(), "Quillon Tests");
    EXPECT_EQ(software[0]->commonKey(), AVMetadataCommonKeySoftware);
    // Container bookkeeping is not metadata.
    for (const auto& item : keyed->metadata()) EXPECT_NE(item->key(), "major_brand");
}

TEST(Asset, BadInputsLoadWithoutTracksAndSayWhy) {
    const MediaFixture badInputs[] = {MediaFixture::Missing, MediaFixture::ZeroBytes, MediaFixture::Truncated,
                                      MediaFixture::TextFile};
    for (MediaFixture fixture : badInputs) {
        SCOPED_TRACE(mediaFixture(fixture).filename().string());
        auto asset = assetFor(fixture);
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_EQ(CMTimeCompare(asset->duration(), kCMTimeZero), 0);
        ASSERT_TRUE(asset->error());
        EXPECT_EQ(asset->error()->domain(), AVFoundationErrorDomain);
        EXPECT_FALSE(asset->error()->localizedDescription().empty());
        EXPECT_FALSE(asset->error()->localizedFailureReason().empty());
        NSErrorPtr error;
        // The tracks and duration were read above, so loading has already been tried and the
        // status is Failed, not Unknown. The error handed out must be the asset's own.
        EXPECT_EQ(asset->statusOfValueForKey("tracks", &error), AVKeyValueStatusFailed);
        EXPECT_EQ(error, asset->error());
        EXPECT_FALSE(asset->isPlayable());
    }
    EXPECT_EQ(assetFor(MediaFixture::Missing)->error()->localizedFailureReason(), "The file does not exist.");
    EXPECT_EQ(assetFor(MediaFixture::TextFile)->error()->localizedDescription(),
              "The file could not be opened because it is not a movie file the app can read.");
}

TEST(Asset, AudioOnlyFileHasAnAudioTrackAndNoVideo) {
    auto asset = assetFor(MediaFixture::AudioOnly);
    EXPECT_FALSE(asset->error());
    EXPECT_TRUE(asset->tracksWithMediaType(AVMediaTypeVideo).empty());
    ASSERT_EQ(asset->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
    // Compressed audio comes in whole packets, so the length is allowed to miss a second by up to
    // 0.03 s.
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 1.0, 0.03);
}

TEST(Asset, LoadsValuesAsynchronouslyOffTheMainThread) {
    for (MediaFixture fixture : {MediaFixture::Stamped, MediaFixture::Truncated}) {
        auto asset = assetFor(fixture);
        NSErrorPtr error;
        // Asking for a status must not start a load, so a fresh asset says Unknown.
        EXPECT_EQ(asset->statusOfValueForKey("duration", &error), AVKeyValueStatusUnknown);
        std::atomic<bool> done{false};
        // Starts as true, so only a callback that ran on another thread can make the check below
        // pass.
        std::atomic<bool> onMainThread{true};
        asset->loadValuesAsynchronouslyForKeys({"duration", "tracks"}, [&] {
            // The thread check is stored before done is set, because the waiting test reads
            // onMainThread as soon as it sees done.
            onMainThread = NSThreadIsMainThread();
            done = true;
        });
        for (int i = 0; i < 12000 && !done; ++i) NSThreadSleepForTimeInterval(0.01);  // a hang guard of two minutes
        ASSERT_TRUE(done);
        EXPECT_FALSE(onMainThread);
        const bool readable = fixture == MediaFixture::Stamped;
        EXPECT_EQ(asset->statusOfValueForKey("duration", &error),
                  readable ? AVKeyValueStatusLoaded : AVKeyValueStatusFailed);
        EXPECT_EQ(bool(error), !readable);
        // A key the asset does not know is Failed even when the file itself loaded well.
        EXPECT_EQ(asset->statusOfValueForKey("noSuchKey", &error), AVKeyValueStatusFailed);
    }
}

// Screen recorders write Matroska and WebM, which count no frames and index
// only key frames; a trimmed MP4 carries an edit list that starts part-way.
// The frame rate comes from the stream's timing in every case, and the codec
// code reads as text.
TEST(Asset, FrameRateFromStreamTimingAndReadableCodecCodes) {
    struct Case {
        std::string name;
        StampedClipOptions options;
        std::string trimArguments;  // when set, the clip is copied through ffmpeg with these
        std::string codecCode;
    };
    // Key frames come once a second in every case. In the 90-frame clip they fall at 0, 1 and 2 s,
    // so the cut at 1.3 s lands between two of them.
    const std::vector<Case> cases = {
        {"h264.mkv", {.frameCount = 60, .framesPerSecond = 30, .keyFrameInterval = 30, .extension = "mkv"}, "", "avc1"},
        {"vp8.webm", {.frameCount = 60, .framesPerSecond = 30, .keyFrameInterval = 30, .extension = "webm",
                      .codec = "libvpx"}, "", "vp08"},
        {"vp9.webm", {.frameCount = 60, .framesPerSecond = 30, .keyFrameInterval = 30, .extension = "webm",
                      .codec = "libvpx-vp9"}, "", "vp09"},
        {"edit-list.mp4", {.frameCount = 90, .framesPerSecond = 30, .keyFrameInterval = 30}, "-ss 1.3 -c copy",
         "avc1"},
    };
    const std::filesystem::path folder = quillon::test::testHome() / "frame-rates";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path = folder / c.name;
        if (c.trimArguments.empty()) {
            makeStampedClip(path, c.options);
        } else {
            const std::filesystem::path whole = folder / ("whole-" + c.name);
            makeStampedClip(whole, c.options);
            ASSERT_TRUE(quillon::test::makeCachedConversion(whole, "", c.trimArguments, path));
        }
        auto asset = AVURLAsset::URLAssetWithURL(path.string());
        auto track = firstVideoTrack(asset);
        ASSERT_TRUE(track);
        EXPECT_NEAR(track->nominalFrameRate(), 30.0, 0.01);
        EXPECT_EQ(FourCCString(CMFormatDescriptionGetMediaSubType(track->formatDescriptions().at(0))), c.codecCode);
    }
}

// A picture larger than a texture can hold, or with an absurd pixel count, is
// refused while loading, before any frame of it is decoded.
TEST(Asset, AbsurdPictureSizesAreRefusedWithAClearReason) {
    struct Case {
        std::string name;
        std::string size;
        std::string codecArguments;
        bool refused;
    };
    // The long, thin pictures have only 320,000 pixels, so it is the length of one side that rules
    // them out; the square one has 8200 x 8200 = 67,240,000. The last case is 4096 wide and must
    // still load, which keeps the limit from being set too low.
    const std::vector<Case> cases = {
        {"wide.mov", "20000x16", "-c:v mjpeg -pix_fmt yuvj420p", true},
        {"tall.mov", "16x20000", "-c:v mjpeg -pix_fmt yuvj420p", true},
        {"wide.png", "20000x16", "", true},
        {"square.mov", "8200x8200", "-c:v mjpeg -pix_fmt yuvj420p -q:v 31", true},
        {"large-but-sane.mov", "4096x16", "-c:v mjpeg -pix_fmt yuvj420p", false},
    };
    const std::filesystem::path folder = quillon::test::testHome() / "sizes";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder / c.name;
        // A clip already in the folder is used as it stands, so a changed size or changed codec
        // arguments need a new name or an emptied folder.
        if (!std::filesystem::exists(path)) {
            ASSERT_TRUE(quillon::test::makeCachedClip(path, "-f lavfi -i color=size=" + c.size + " -frames:v 1 " + c.codecArguments));
        }
        auto asset = AVURLAsset::URLAssetWithURL(path.string());
        auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
        NSErrorPtr error;
        // The grab is tried before the asset's error is read, and a refusal has to show in both
        // places: the generator's error and the asset's own.
        CVPixelBufferRef frame = generator->copyPixelBufferAtTime(kCMTimeZero, nullptr, &error);
        if (!c.refused) {
            EXPECT_FALSE(asset->error());
            EXPECT_TRUE(frame);
            continue;
        }
        ASSERT_TRUE(asset->error());
        // The reason names both sides with a multiplication sign: 20000x16 splits at the x into
        // 20000 and 16 and is expected as 20000 × 16.
        const std::string dimensions = c.size.substr(0, c.size.find('x')) + " \u00d7 " + c.size.substr(c.size.find('x') + 1);
        EXPECT_EQ(asset->error()->localizedFailureReason(), "The picture is too large (" + dimensions + " pixels).");
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_FALSE(frame);
        EXPECT_TRUE(error);
    }
}
