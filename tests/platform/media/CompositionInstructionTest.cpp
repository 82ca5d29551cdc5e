// Layer-instruction and audio-mix timelines, and video compositions built
// from an asset's properties.
#include <gtest/gtest.h>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CompositionFrameSource.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;

namespace {

// The timescale of 600 can express the half and tenth seconds used in these tests as whole ticks.
CMTime seconds(double s) { return CMTimeMakeWithSeconds(s, 600); }
CMTimeRange rangeSeconds(double start, double duration) { return CMTimeRangeMake(seconds(start), seconds(duration)); }

// Compares component by component with a small tolerance, since ramped values come out of
// floating-point interpolation.
void expectTransformNear(CGAffineTransform actual, CGAffineTransform expected) {
    EXPECT_NEAR(actual.a, expected.a, 1e-9);
    EXPECT_NEAR(actual.b, expected.b, 1e-9);
    EXPECT_NEAR(actual.c, expected.c, 1e-9);
    EXPECT_NEAR(actual.d, expected.d, 1e-9);
    EXPECT_NEAR(actual.tx, expected.tx, 1e-9);
    EXPECT_NEAR(actual.ty, expected.ty, 1e-9);
}

}  // namespace

TEST(CompositionInstruction, LayerRampsAtStartMiddleAndEnd) {
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstruction();
    const CGAffineTransform from = CGAffineTransformMakeTranslation(0, 0);
    // Scale and translation both change, so the midpoint shows that each component is blended
    // linearly: (1 + 2) / 2 = 1.5, 100 / 2 = 50 and -50 / 2 = -25.
    const CGAffineTransform to = CGAffineTransformMake(2, 0, 0, 2, 100, -50);
    layer->setTransformRamp(from, to, rangeSeconds(1, 2));
    layer->setTransform(CGAffineTransformMakeScale(3, 3), seconds(5));
    // The opacity changes overlap the transform changes without matching them, which shows that
    // the two timelines are evaluated independently.
    layer->setOpacityRamp(1, 0, rangeSeconds(0, 2));
    layer->setOpacity(0.25f, seconds(4));

    struct Row {
        double time;
        CGAffineTransform transform;
        float opacity;
    };
    // At 1.0 the transform ramp has just begun while the opacity ramp is halfway, at 0.5. At 4.5
    // the opacity has stepped to 0.25 while the transform still holds its ramp's end value until
    // 5.
    const Row rows[] = {
        {0.0, CGAffineTransformIdentity, 1.0f},  // before the first transform change
        {1.0, from, 0.5f},
        {2.0, CGAffineTransformMake(1.5, 0, 0, 1.5, 50, -25), 0.0f},
        {3.0, to, 0.0f},  // the ramp's end value holds
        {4.5, to, 0.25f},
        {5.0, CGAffineTransformMakeScale(3, 3), 0.25f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.time);
        expectTransformNear(layer->transformAtTime(seconds(row.time)), row.transform);
        EXPECT_FLOAT_EQ(layer->opacityAtTime(seconds(row.time)), row.opacity);
    }

    // A crop has no default: the result is empty until a crop is set, and stays empty for times
    // before the first one. Transform and opacity instead fall back to identity and 1.
    EXPECT_FALSE(layer->cropRectangleAtTime(seconds(1)));
    layer->setCropRectangleRamp(CGRectMake(0, 0, 100, 100), CGRectMake(10, 20, 50, 50), rangeSeconds(2, 1));
    EXPECT_FALSE(layer->cropRectangleAtTime(seconds(1.9)));
    // Halfway through the ramp the origin is (10 / 2, 20 / 2) and each side is (100 + 50) / 2 =
    // 75.
    EXPECT_EQ(*layer->cropRectangleAtTime(seconds(2.5)), CGRectMake(5, 10, 75, 75));
}

TEST(CompositionInstruction, AudioMixVolumeStepsAndRamps) {
    auto parameters = AVMutableAudioMixInputParameters::audioMixInputParameters();
    parameters->setTrackID(3);
    parameters->setVolumeRampFromStartVolume(0, 1, rangeSeconds(1, 1));
    parameters->setVolume(0.25f, seconds(3));
    parameters->setVolume(0.5f, seconds(3));  // the same time again replaces the step

    // Before the first change the volume is 1, so it drops to 0 when the ramp starts at 1 s. The
    // ramp's end value holds through 2.5, and the last step holds for good.
    const std::pair<double, float> rows[] = {{0, 1}, {1, 0}, {1.5, 0.5f}, {2, 1}, {2.5, 1}, {3, 0.5f}, {9, 0.5f}};
    for (const auto& [time, volume] : rows) {
        EXPECT_FLOAT_EQ(parameters->volumeAtTime(seconds(time)), volume) << time;
        // Both lookups have to give the same volume, whether the time comes as a CMTime or as
        // plain seconds.
        EXPECT_FLOAT_EQ(parameters->volumeAtSeconds(time), volume) << time;
    }

    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters({parameters});
    // The mix finds the parameters by track ID, so the ID set above decides which track the ramp
    // applies to.
    EXPECT_FLOAT_EQ(mix->volumeForTrackID(3, seconds(1.5)), 0.5f);
    EXPECT_FLOAT_EQ(mix->volumeForTrackID(4, seconds(1.5)), 1.0f) << "tracks without parameters play at 1";
}

TEST(CompositionInstruction, VideoCompositionFromAssetProperties) {
    const auto rotated = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string());
    const auto video = rotated->tracksWithMediaType(AVMediaTypeVideo).front();
    const auto composition = AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(rotated);

    EXPECT_EQ(composition->renderSize(), CGSizeMake(160, 90));
    EXPECT_EQ(composition->frameDuration(), CMTimeMake(1, 25));
    EXPECT_TRUE(composition->customVideoCompositorClass().empty());
    ASSERT_EQ(composition->instructions().size(), 1u);
    // The list holds instructions through a base type; the cast gives access to the layer
    // instructions.
    const auto instruction =
        std::dynamic_pointer_cast<AVMutableVideoCompositionInstruction>(composition->instructions().front());
    ASSERT_TRUE(instruction);
    EXPECT_EQ(instruction->timeRange(), CMTimeRangeMake(kCMTimeZero, rotated->duration()));
    ASSERT_EQ(instruction->layerInstructions().size(), 1u);
    // The track's preferred transform is carried into the layer instruction, so the composition
    // itself applies the rotation.
    EXPECT_EQ(instruction->layerInstructions().front()->transformAtTime(kCMTimeZero), video->preferredTransform());
    // No IDs were set by hand here; the one required track is the one in the layer instruction.
    EXPECT_EQ(instruction->requiredSourceTrackIDs(), std::vector<CMPersistentTrackID>{video->trackID()});
    EXPECT_EQ(composition->instructionForTime(CMTimeMake(1, 2)), composition->instructions().front());
    // The single instruction covers the asset up to its end but not including it, so a lookup at
    // the duration itself finds nothing.
    EXPECT_FALSE(composition->instructionForTime(rotated->duration()));

    const auto times = CompositionFrameSource::outputFrameTimes(*composition, rotated->duration());
    ASSERT_EQ(times.size(), 25u);
    // Times count up from 0 in steps of 1/25 s, and the 25th is 24/25 s. The end of the asset gets
    // no frame.
    EXPECT_EQ(times.back(), CMTimeMake(24, 25));
}

TEST(CompositionInstruction, FrameDurationsForFrameRates) {
    // The rates near 29.97 and 23.976 become exact multiples of 1001, although the float is not
    // equal to 30000 / 1001. Zero and negative rates fall back to 1/30 s. Other rates such as 12.5
    // become 1 / 12.5 = 0.08 s at a timescale of 90000.
    const std::pair<float, CMTime> rows[] = {
        {25, CMTimeMake(1, 25)},          {30, CMTimeMake(1, 30)},        {29.97f, CMTimeMake(1001, 30000)},
        {23.976f, CMTimeMake(1001, 24000)}, {0, CMTimeMake(1, 30)},         {-5, CMTimeMake(1, 30)},
        {12.5f, CMTimeMakeWithSeconds(0.08, 90000)},
    };
    for (const auto& [rate, duration] : rows) {
        EXPECT_EQ(AVMutableVideoComposition::frameDurationForFrameRate(rate), duration) << rate;
    }
}
