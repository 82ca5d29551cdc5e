// Decoding file tracks: exact frames at any time for the least decoding, still
// frames from the image generator, and damaged or unreadable input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/PixelConversion.h"
#include "platform/media/VideoTrackDecoder.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/media/PlaneDifference.h"

using namespace quillon::test;

namespace {

AVAssetTrackPtr videoTrackOf(MediaFixture fixture) {
    const auto tracks = AVURLAsset::URLAssetWithURL(mediaFixture(fixture).string())->tracksWithMediaType(AVMediaTypeVideo);
    return tracks.empty() ? nullptr : tracks.front();
}

// The stamped fixtures run at 25 fps with a key frame every 10 frames.
CMTime frameTime(double frame) { return CMTimeMakeWithSeconds(frame / 25, 90000); }

// Decodes a clip twice, as BGRA and as video-range NV12, and hands every NV12
// frame converted to BGRA beside the BGRA decode of the same frame. Returns
// how many frames there were.
int forEachVideoRangeFrameBesideItsBGRADecode(
    const std::filesystem::path& clip,
    const std::function<void(const CVPixelBufferRef& converted, const CVPixelBufferRef& expected, int frame)>& check) {
    const auto track = AVURLAsset::URLAssetWithURL(clip.string())->tracksWithMediaType(AVMediaTypeVideo).front();
    auto bgra = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, nullptr);
    auto videoRange = VideoTrackDecoder::open(*track, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr);
    if (!bgra || !videoRange) {
        ADD_FAILURE() << "the decoders did not open";
        return 0;
    }
    int frames = 0;
    while (auto expected = bgra->nextFrame(nullptr)) {
        const auto decoded = videoRange->nextFrame(nullptr);
        if (!decoded) {
            ADD_FAILURE() << "no video-range frame " << frames;
            return frames;
        }
        const CVPixelBufferRef& nv12 = decoded->pixelBuffer;
        EXPECT_EQ(nv12->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        CVPixelBufferRef converted;
        if (CVPixelBufferCreate(nv12->width(), nv12->height(), kCVPixelFormatType_32BGRA, &converted) != 0) {
            ADD_FAILURE() << "no buffer for frame " << frames;
            return frames;
        }
        convertNV12ToBGRA(nv12->baseAddressOfPlane(0), nv12->bytesPerRowOfPlane(0), nv12->baseAddressOfPlane(1),
                          nv12->bytesPerRowOfPlane(1), int(nv12->width()), int(nv12->height()),
                          converted->baseAddressOfPlane(0), converted->bytesPerRowOfPlane(0));
        check(converted, expected->pixelBuffer, frames);
        ++frames;
    }
    return frames;
}

}  // namespace

// Frame threads hand frames out later, and drain at the end: with one
// thread, the two a reader runs, or one per core, every frame comes once and in
// order, and jumps land on the same frames. Small frames get one thread
// whatever the ceiling, so the clip is 720p.
TEST(VideoTrackDecoder, AnyThreadCountGivesEveryFrameInOrder) {
    const auto clip = testHome() / "stamped-720p.mp4";
    makeStampedClip(clip, {.width = 1280, .height = 720, .keyFrameInterval = 10});
    const auto tracks = AVURLAsset::URLAssetWithURL(clip.string())->tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_FALSE(tracks.empty());
    const auto track = tracks.front();
    for (const int threads : {1, 2, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        auto sequential = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, nullptr, threads);
        ASSERT_TRUE(sequential);
        int count = 0;
        while (auto frame = sequential->nextFrame(nullptr)) {
            EXPECT_EQ(readFrameStamp(frame->pixelBuffer), count);
            ++count;
        }
        EXPECT_EQ(count, 25);
        auto jumping = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, nullptr, threads);
        ASSERT_TRUE(jumping);
        for (const int frame : {24, 3, 17, 0, 11}) {
            const auto decoded = jumping->frameAtTime(frameTime(frame), nullptr);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(readFrameStamp(decoded->pixelBuffer), frame);
        }
    }
}

TEST(VideoTrackDecoder, ExactFramesAtAnyTimeDecodeFromThePreviousKeyFrameOnly) {
    const auto track = videoTrackOf(MediaFixture::Stamped);
    ASSERT_TRUE(track);
    auto decoder = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, nullptr);
    ASSERT_TRUE(decoder);
    // Jumps back and forth, into and across groups of pictures, and times
    // inside a frame's display span.
    const double frames[] = {17, 3, 24, 9.5, 10, 0, 12.9, 19, 5, 5, 21, 20.2, 1};
    for (const double frame : frames) {
        SCOPED_TRACE(frame);
        const int shown = int(frame);
        const int64_t before = decoder->decodedFrameCount();
        NSErrorPtr error;
        const auto decoded = decoder->frameAtTime(frameTime(frame), &error);
        ASSERT_TRUE(decoded) << error->localizedFailureReason();
        EXPECT_EQ(readFrameStamp(decoded->pixelBuffer), shown);
        EXPECT_EQ(decoded->presentationTime, CMTimeMake(shown, 25));
        EXPECT_EQ(decoded->duration, CMTimeMake(1, 25));
        // From the key frame up to the frame shown, and the one after it.
        const int64_t keyFrame = shown / 10 * 10;
        EXPECT_LE(decoder->decodedFrameCount() - before, shown - keyFrame + 2);
    }
    // Past the end shows the last frame; before the start the first.
    EXPECT_EQ(readFrameStamp(decoder->frameAtTime(CMTimeMake(5, 1), nullptr)->pixelBuffer), 24);
    EXPECT_EQ(readFrameStamp(decoder->frameAtTime(CMTimeMake(-1, 1), nullptr)->pixelBuffer), 0);
    EXPECT_FALSE(decoder->frameAtTime(kCMTimeInvalid, nullptr));

    // Reading straight through decodes every frame once and never seeks.
    auto sequential = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, nullptr);
    int count = 0;
    while (auto frame = sequential->nextFrame(nullptr)) {
        EXPECT_EQ(readFrameStamp(frame->pixelBuffer), count);
        ++count;
    }
    EXPECT_EQ(count, 25);
    EXPECT_EQ(sequential->decodedFrameCount(), 25);
    EXPECT_EQ(sequential->seekCount(), 0);
}

TEST(VideoTrackDecoder, BiPlanarOutputAndMaximumSize) {
    auto decoder = VideoTrackDecoder::open(*videoTrackOf(MediaFixture::OddSize),
                                           kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr);
    ASSERT_TRUE(decoder);
    const auto frame = decoder->frameAtTime(kCMTimeZero, nullptr);
    ASSERT_TRUE(frame);
    const CVPixelBufferRef& buffer = frame->pixelBuffer;
    EXPECT_EQ(buffer->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    EXPECT_EQ(buffer->width(), 63u);
    EXPECT_EQ(buffer->height(), 35u);
    // Full-range luma: the red marker (top left) is darker than the white cells, brighter than the grey.
    const uint8_t* luma = buffer->baseAddressOfPlane(0);
    const size_t row = buffer->bytesPerRowOfPlane(0);
    const int background = luma[30 * row + 60];
    EXPECT_NEAR(background, 64, 12) << "0x40 grey in full range";

    auto bgra = VideoTrackDecoder::open(*videoTrackOf(MediaFixture::Stamped), kCVPixelFormatType_32BGRA, nullptr);
    bgra->setMaximumSize(CGSizeMake(80, 80));
    EXPECT_EQ(bgra->outputSize(), CGSizeMake(80, 45));
    const auto small = bgra->frameAtTime(frameTime(6), nullptr);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelBuffer->width(), 80u);
    EXPECT_EQ(small->pixelBuffer->height(), 45u);
    EXPECT_EQ(readFrameStamp(small->pixelBuffer), 6);
}

TEST(VideoTrackDecoder, VideoRangeFramesConvertToTheBGRAFramesOfTheSameDecode) {
    // Colour bars, gradients and noise, so that decoded frames hold a wide
    // spread of samples; widths with and without whole groups of 16 pixels.
    for (const char* size : {"160x90", "100x58"}) {
        SCOPED_TRACE(size);
        const auto clip = makeScratchDir() / "colours.mp4";
        ASSERT_TRUE(makeCachedClip(clip, std::string("-f lavfi -i testsrc2=size=") + size +
                                             ":rate=25 -vf noise=alls=40:allf=t -t 0.4 -c:v libx264 -pix_fmt yuv420p"));
        const int frames = forEachVideoRangeFrameBesideItsBGRADecode(
            clip, [](const CVPixelBufferRef& converted, const CVPixelBufferRef& reference, int frame) {
                const size_t width = converted->width(), height = converted->height();
                for (size_t y = 0; y < height; ++y) {
                    ASSERT_EQ(0, std::memcmp(converted->baseAddressOfPlane(0) + converted->bytesPerRowOfPlane(0) * y,
                                             reference->baseAddressOfPlane(0) + reference->bytesPerRowOfPlane(0) * y,
                                             width * 4))
                        << "frame " << frame << ", row " << y;
                }
            });
        EXPECT_EQ(frames, 10);
    }
}

// A clip coded with the BT.709 matrix (as cameras code HD), or in full (JPEG)
// range (as many phones and MJPEG cameras do), comes as NV12 in the system's
// BT.601 video range: the colours the BGRA decode of the same frame shows,
// where reading its samples as they are would shift every hue or level.
TEST(VideoTrackDecoder, BT709AndFullRangeFramesComeAsVideoRangeFramesOfTheSameColours) {
    struct Coding {
        const char* name;
        const char* arguments;
    };
    const Coding codings[] = {
        {"BT.709", "scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -color_primaries bt709 "
                   "-color_trc bt709 -pix_fmt yuv420p"},
        {"BT.601 full range", "scale=out_color_matrix=bt601:out_range=pc -colorspace smpte170m -color_range pc "
                              "-pix_fmt yuvj420p"},
        {"BT.709 full range", "scale=out_color_matrix=bt709:out_range=pc -colorspace bt709 -color_primaries bt709 "
                              "-color_trc bt709 -color_range pc -pix_fmt yuvj420p"},
    };
    for (const Coding& coding : codings) {
        for (const char* size : {"160x90", "100x58"}) {
            SCOPED_TRACE(std::string(coding.name) + " " + size);
            const auto clip = makeScratchDir() / "coded.mp4";
            ASSERT_TRUE(makeCachedClip(clip, std::string("-f lavfi -i testsrc2=size=") + size +
                                                 ":rate=25 -vf noise=alls=20:allf=t," + coding.arguments +
                                                 " -t 0.4 -c:v libx264"));
            const int frames = forEachVideoRangeFrameBesideItsBGRADecode(
                clip, [&](const CVPixelBufferRef& converted, const CVPixelBufferRef& expected, int frame) {
                    const PlaneDifference difference = planeDifference(converted, expected, 0);
                    EXPECT_LE(difference.mean, 1.0) << "frame " << frame;
                    EXPECT_LE(difference.max, 4) << "frame " << frame;
                });
            EXPECT_EQ(frames, 10);
        }
    }
}

TEST(AVAssetImageGenerator, ExactFramesTurnedUprightWithinTheMaximumSize) {
    const auto rotated = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string());
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(rotated);
    EXPECT_EQ(generator->requestedTimeToleranceBefore(), kCMTimeZero);
    EXPECT_EQ(generator->requestedTimeToleranceAfter(), kCMTimeZero);

    // As stored: the natural 90x160 picture, not upright.
    CMTime actual = kCMTimeInvalid;
    auto stored = generator->copyPixelBufferAtTime(frameTime(3), &actual, nullptr);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width(), 90u);
    EXPECT_EQ(stored->height(), 160u);
    EXPECT_FALSE(isUpright(stored));

    generator->setAppliesPreferredTrackTransform(true);
    for (const int frame : {13, 2, 24, 0}) {
        SCOPED_TRACE(frame);
        NSErrorPtr error;
        auto image = generator->copyPixelBufferAtTime(frameTime(frame + 0.5), &actual, &error);
        ASSERT_TRUE(image) << error->localizedFailureReason();
        EXPECT_EQ(image->width(), 160u);
        EXPECT_EQ(image->height(), 90u);
        EXPECT_TRUE(isUpright(image));
        EXPECT_EQ(readFrameStamp(image), frame);
        EXPECT_EQ(actual, CMTimeMake(frame, 25));
    }

    // The maximum size bounds the upright picture, keeping its aspect.
    generator->setMaximumSize(CGSizeMake(64, 64));
    auto bounded = generator->copyPixelBufferAtTime(frameTime(7), nullptr, nullptr);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->width(), 64u);
    EXPECT_EQ(bounded->height(), 36u);
    EXPECT_TRUE(isUpright(bounded));
    EXPECT_EQ(readFrameStamp(bounded), 7);

    // No picture to give.
    NSErrorPtr error;
    auto audioOnly = AVAssetImageGenerator::assetImageGeneratorWithAsset(
        AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::AudioOnly).string()));
    EXPECT_FALSE(audioOnly->copyPixelBufferAtTime(kCMTimeZero, nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedFailureReason().empty());
    EXPECT_FALSE(generator->copyPixelBufferAtTime(kCMTimeInvalid, nullptr, &error));
    EXPECT_TRUE(error);
}

TEST(Decoding, DamagedFilesAreReadAsFarAsTheyGo) {
    // Garbage over some frames in the middle: the stream still reads to its end,
    // and the key frames after the damage show their own pictures.
    const auto corrupt = videoTrackOf(MediaFixture::CorruptFrame);
    ASSERT_TRUE(corrupt);
    auto decoder = VideoTrackDecoder::open(*corrupt, kCVPixelFormatType_32BGRA, nullptr);
    ASSERT_TRUE(decoder);
    int frames = 0;
    CMTime previous = kCMTimeInvalid;
    int lastStamp = -1;
    while (auto f = decoder->nextFrame(nullptr)) {
        ++frames;
        if (CMTIME_IS_VALID(previous)) EXPECT_GT(CMTimeCompare(f->presentationTime, previous), 0);
        previous = f->presentationTime;
        lastStamp = readFrameStamp(f->pixelBuffer);
    }
    // Frames that lean on the damaged ones are lost; the rest still come, in order.
    EXPECT_GE(frames, 12);
    EXPECT_LE(frames, 25);
    EXPECT_EQ(lastStamp, 24);
    EXPECT_EQ(readFrameStamp(decoder->frameAtTime(frameTime(0), nullptr)->pixelBuffer), 0);
    EXPECT_EQ(readFrameStamp(decoder->frameAtTime(frameTime(24), nullptr)->pixelBuffer), 24);

    // Index complete, samples cut: the frames that are there decode; asking
    // past them gives the last one decoded, or an error, and never hangs.
    const auto truncated = videoTrackOf(MediaFixture::TruncatedFastStart);
    ASSERT_TRUE(truncated);
    NSErrorPtr openError;
    auto cut = VideoTrackDecoder::open(*truncated, kCVPixelFormatType_32BGRA, &openError);
    ASSERT_TRUE(cut) << openError->localizedFailureReason();
    EXPECT_EQ(readFrameStamp(cut->frameAtTime(frameTime(1), nullptr)->pixelBuffer), 1);
    NSErrorPtr error;
    const auto late = cut->frameAtTime(frameTime(24), &error);
    EXPECT_TRUE(late || error);
    if (late) EXPECT_LE(readFrameStamp(late->pixelBuffer), 24);
}

TEST(Decoding, UnreadableInputsSayWhy) {
    // A movie whose only video no decoder knows.
    const auto unknown = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::UnknownCodec).string());
    EXPECT_TRUE(unknown->tracksWithMediaType(AVMediaTypeVideo).empty());
    ASSERT_TRUE(unknown->error());
    EXPECT_EQ(unknown->error()->code(), AVErrorDecodeFailed);
    EXPECT_EQ(unknown->error()->localizedFailureReason(), "The file uses a format the app cannot decode.");

    // Decoders refuse tracks they cannot read, with a reason, rather than crash.
    const auto audio = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::AudioOnly).string())->tracks().front();
    NSErrorPtr error;
    EXPECT_FALSE(VideoTrackDecoder::open(*audio, kCVPixelFormatType_32BGRA, &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedFailureReason().empty());
    error.reset();
    EXPECT_FALSE(VideoTrackDecoder::open(*videoTrackOf(MediaFixture::Stamped), kCVPixelFormatType_32ARGB, &error));
    EXPECT_TRUE(error);

    // An image generator over a file that is not media.
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(
        AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::TextFile).string()));
    error.reset();
    EXPECT_FALSE(generator->copyPixelBufferAtTime(kCMTimeZero, nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedDescription().empty());
}
