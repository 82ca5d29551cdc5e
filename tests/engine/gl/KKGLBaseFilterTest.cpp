/*
 * Drives the base filter through a small two-pass subclass that copies a frame by way of an
 * intermediate object. Configuring builds the programs and the object; rendering then runs both
 * passes. Since the passes only copy, a lost pixel or a leftover turn shows up as a difference
 * from the source. A last test covers a shader that does not compile.
 */
#include "engine/gl/KKGLBaseFilter.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/gl/GLProgram.h"
#include "tests/platform/gl/PixelBufferFixtures.h"

namespace {

// Two passes: the source upright into an object, then the object into the
// destination.
class CopyThroughObjectFilter : public KKGLBaseFilter {
public:
    int initProgramsRuns = 0;

protected:
    void initPrograms() override {
        ++initProgramsRuns;
        setCommonProgram(setupCommonProgram());
    }
    // The object takes the bound input size, so that size has to be known before this runs.
    void initTextureBuffers() override { intermediate_ = std::make_unique<QNGLFbo>(inputTextureSize()); }
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override {
        auto sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
        auto destinationTexture = PPOpenGLHandler::textureForPixelBuffer(destination, textureCache(), false);
        preHandler(sourceTexture, *intermediate_);
        renderFbo(*intermediate_, destinationTexture);
        glFlush();
        // Both textures came from the cache, so they are let go before it is cleared.
        sourceTexture.reset();
        destinationTexture.reset();
        clearTextureCache();
    }

private:
    std::unique_ptr<QNGLFbo> intermediate_;
};

TEST(KKGLBaseFilter, GenericFrameRendersUnrotatedThroughItsPasses) {
    constexpr size_t width = 64, height = 36;
    auto filter = std::make_shared<CopyThroughObjectFilter>();
    // Configured for a turned source; the generic frame draws it unrotated.
    filter->configByRotationMode(QNRotationModeRotate90, CGSizeMake(width, height), 2.0f);
    EXPECT_EQ(filter->initProgramsRuns, 1);
    ASSERT_TRUE(filter->commonProgram());

    // The largest values are 3 * 63 = 189 and 5 * 35 = 175, so the gradients never wrap and a flip
    // or turn would show.
    CVPixelBufferRef source = makeBGRABuffer(width, height, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(3 * x), static_cast<uint8_t>(5 * y), 77, 255};
    });
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {});
    filter->renderPixelBuffer(destination, source);
    // Configuring ran the set-up once and the generic frame ran it again, hence 2.
    EXPECT_EQ(filter->initProgramsRuns, 2);
    // The ratio is height over width: 36 / 64 = 0.5625 here, and 64 / 36 = 1.7777... for the
    // portrait frame below.
    EXPECT_DOUBLE_EQ(filter->aspectRatio(), 0.5625);
    EXPECT_EQ(largestDifference(destination, source), 0);

    CVPixelBufferRef portrait = makeSolidBuffer(36, 64, {});
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(36, 64), 2.0f);
    filter->renderPixelBuffer(makeSolidBuffer(36, 64, {}), portrait);
    EXPECT_NEAR(filter->aspectRatio(), 1.7777, 1e-3);
}

TEST(KKGLBaseFilter, ABrokenProgramComesBackEmpty) {
    KKGLBaseFilter filter;
    EXPECT_FALSE(filter.setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, "not a shader"));
}

}  // namespace
