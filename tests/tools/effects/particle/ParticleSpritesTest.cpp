// The particles drawn on the processor against the same step drawn by GL:
// every shipped template over a picture of known pixels, and the drawings
// the processor leaves to GL.
#include "tests/tools/effects/particle/ParticleTestFiles.h"

#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/media/CVPixelBuffer.h"
#include "shell/app/QNResHandler.h"
#include "tests/support/media/MediaFixtures.h"
#include "tools/effects/particle/ParticleEmitter.h"
#include "tools/effects/particle/ParticleSprites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillon::test {
namespace {

// A picture no flip or shift leaves alike, opaque.
std::vector<uint8_t> knownPicture(int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / width), p[1] = uint8_t(y * 255 / height), p[2] = uint8_t((x + 2 * y) & 255), p[3] = 255;
        }
    return pixels;
}

struct Difference {
    int pixelsOffByMore = 0;  // any channel off by more than one
    int largest = 0;
    int drawnOver = 0;        // pixels the particles changed
};

// The emitter's present step drawn by GL over the picture and by the
// processor over a copy of it, compared channel by channel.
Difference drawBothWays(ParticleEmitter& emitter, int width, int height, bool* drawable) {
    const std::vector<uint8_t> picture = knownPicture(width, height);
    QNGLFbo target(CGSizeMake(width, height));
    {
        auto section = QNGLContext::useImageProcessingContext();
        glBindTexture(GL_TEXTURE_2D, target.texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, picture.data());
        emitter.renderParticles(target);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    const auto reference = target.getCVPixelBuffer();
    std::vector<uint8_t> drawn = picture;
    const ParticleSprites sprites(emitter.drawing(), width, height);
    *drawable = sprites.drawable();
    sprites.drawRows(drawn.data(), size_t(width) * 4, 0, height);
    Difference difference;
    CVPixelBufferLockBaseAddress(reference, kCVPixelBufferLock_ReadOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* ours = &drawn[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const uint8_t* before = &picture[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const uint8_t* gl = reference->baseAddressOfPlane(0) + size_t(y) * reference->bytesPerRowOfPlane(0) + size_t(x) * 4;
            int worst = 0;
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(ours[c]) - int(gl[c])));
            difference.pixelsOffByMore += worst > 1;
            difference.largest = std::max(difference.largest, worst);
            difference.drawnOver += std::memcmp(ours, before, 4) != 0;
        }
    CVPixelBufferUnlockBaseAddress(reference, kCVPixelBufferLock_ReadOnly);
    return difference;
}

TEST(ParticleSprites, EveryShippedTemplateDrawsAsGLDoes) {
    const auto templates = QNResHandler::getAllParticleInfos();
    ASSERT_GE(templates.size(), 12u);
    const int width = 320, height = 180;
    for (const auto& path : templates) {
        SCOPED_TRACE(path);
        srandom(5);
        auto emitter = ParticleEmitter::initParticleEmitterWithFile(path, CGSizeMake(390, 219), true);
        ASSERT_TRUE(emitter->isLoaded());
        emitter->setSourcePosition(GLKVector2Make(195, 110));
        for (int step = 0; step < 45; ++step) emitter->updateWithDelta(1.0f / 30);
        ASSERT_GT(emitter->particleIndex(), 5);
        bool drawable = false;
        const Difference d = drawBothWays(*emitter, width, height, &drawable);
        EXPECT_TRUE(drawable);
        EXPECT_GT(d.drawnOver, 800);
        // Rounding apart (a texture position on a 1/256 boundary), the same bytes.
        EXPECT_LE(d.pixelsOffByMore, d.drawnOver / 200);
        EXPECT_LE(d.largest, 2);
    }
}

// A 16-texel texture clear but for an opaque, lopsided block: turned
// sprites many times its size, over and added. The processor skips the
// pixels whose taps read only clear texels; one texel too few kept beside
// the block shows as its edge cut off.
TEST(ParticleSprites, TurnedSpritesOfAClearTextureWithABlockDrawAsGLDoes) {
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    for (int y = 6; y <= 9; ++y)
        for (int x = 5; x <= 11; ++x) {
            uint8_t* p = &pixels[size_t(y * 16 + x) * 4];
            p[0] = 40, p[1] = uint8_t(20 * x), p[2] = uint8_t(25 * y), p[3] = 255;
        }
    const std::string png = UIImagePNGRepresentation(UIImage::imageWithCGImage(
        CGImage::createWithBGRAPixels(16, 16, std::move(pixels), kCGImageAlphaPremultipliedFirst)));
    for (const char* destination : {"771", "1"}) {
        SCOPED_TRACE(destination);
        PexFile file;
        file.values["blendFuncDestination"] = destination;
        file.values["maxParticles"] = "12";
        file.values["startParticleSize"] = "90";
        file.values["finishParticleSize"] = "90";
        file.values["rotationStart"] = "10";
        file.values["rotationStartVariance"] = "170";
        file.values["speed"] = "60";
        file.values["angleVariance"] = "180";
        file.extra += R"(<sourcePosition x="100" y="60"/><texture data=")" + gzipBase64(png) + "\"/>";
        srandom(11);
        auto emitter = ParticleEmitter::initParticleEmitterWithText(file.text(), CGSizeMake(200, 120), true);
        for (int step = 0; step < 15; ++step) emitter->updateWithDelta(0.1f);
        ASSERT_GT(emitter->particleIndex(), 6);
        bool drawable = false;
        const Difference d = drawBothWays(*emitter, 200, 120, &drawable);
        EXPECT_TRUE(drawable);
        EXPECT_GT(d.drawnOver, 2000);
        EXPECT_LE(d.pixelsOffByMore, d.drawnOver / 200);
        EXPECT_LE(d.largest, 2);
    }
}

// What the processor has no route for is left to GL, drawing nothing.
TEST(ParticleSprites, OtherBlendFactorsAreLeftToGL) {
    struct Case {
        const char* source;
        const char* destination;
        bool drawable;
    };
    for (const Case c : {Case{"770", "1", true}, Case{"770", "771", true}, Case{"1", "771", true},
                         Case{"776", "1", false}, Case{"1", "1", false}, Case{"774", "771", false}}) {
        SCOPED_TRACE(std::string(c.source) + " " + c.destination);
        PexFile file;
        file.values["blendFuncSource"] = c.source;
        file.values["blendFuncDestination"] = c.destination;
        file.extra += R"(<sourcePosition x="50" y="50"/><texture data=")" + gzipBase64(solidPNG(8, 200, 100, 50)) + "\"/>";
        auto emitter = ParticleEmitter::initParticleEmitterWithText(file.text(), CGSizeMake(100, 100), true);
        emitter->updateWithDelta(0.1f);
        ASSERT_GT(emitter->particleIndex(), 0);
        bool drawable = false;
        const Difference d = drawBothWays(*emitter, 100, 100, &drawable);
        EXPECT_EQ(drawable, c.drawable);
        if (drawable) {
            EXPECT_GT(d.drawnOver, 50);
            EXPECT_LE(d.largest, 1);
        } else {
            EXPECT_EQ(d.drawnOver, 0);
        }
    }
}

}  // namespace
}  // namespace quillon::test
