/*
 * Checks the cache that lends CPU pixel buffers to GL as textures and carries rendered pixels
 * back. The fixture owns a context, a cache, a linked pass-through program and a framebuffer. A
 * typical test fills a buffer, wraps buffers as textures, draws one into the other and then reads
 * the destination's bytes on the CPU. Rendered pixels come back at a cache flush or when the
 * attached texture is released, not at the draw itself, so the order of draw, flush, release and
 * read is what the tests pin down.
 */
#include "platform/gl/CVOpenGLESTextureCache.h"

#include <gtest/gtest.h>

#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLProgram.h"
#include "tests/platform/gl/PixelBufferFixtures.h"

namespace {

constexpr const char* cacheVertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; varying vec2 textureCoordinate;"
    " void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; }";
// Samples without arithmetic, so a same-sized copy can be held to exact bytes.
constexpr const char* passThroughShader =
    "precision mediump float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;"
    " void main() { gl_FragColor = texture2D(inputImageTexture, textureCoordinate); }";
// Strip order: bottom left, bottom right, top left, top right. Entries pair with coordinates by
// index, so (-1, -1) samples (0, 0) and row 0 of the source lands in row 0 of the target, with no
// flip.
constexpr GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
constexpr GLfloat coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};

// 36 pixels wide, so the buffer's rows carry padding that GL must step over.
constexpr size_t width = 36;
// Both sizes are even, so the half-size chroma plane below comes out as a whole 18 x 10.
constexpr size_t height = 20;

// No channel wraps at 36 x 20: the largest values are 7 * 35 = 245, 11 * 19 = 209 and 105 + 95 =
// 200. Blue tells columns apart and green tells rows apart, while alpha runs from 255 down to 220,
// so a lost alpha shows too.
BGRAPixel pattern(size_t x, size_t y) {
    return {static_cast<uint8_t>(7 * x), static_cast<uint8_t>(11 * y),
            static_cast<uint8_t>(3 * x + 5 * y), static_cast<uint8_t>(255 - x)};
}

class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = EAGLContext::create();
        ASSERT_TRUE(context);
        ASSERT_EQ(CVOpenGLESTextureCacheCreate(context, &cache), kCVReturnSuccess);
        // Creating GL objects needs a current context. The section ends with SetUp, so test bodies
        // start outside it and open their own where they draw.
        EAGLContextSection section(context);
        program = std::make_unique<GLProgram>(cacheVertexShader, passThroughShader);
        program->addAttribute("position");
        program->addAttribute("inputTextureCoordinate");
        ASSERT_TRUE(program->link()) << program->fragmentShaderLog();
        glGenFramebuffers(1, &framebuffer);
    }
    void TearDown() override {
        // Deletion needs the context current again. A framebuffer name still at 0, after a failed
        // link, is ignored by GL.
        EAGLContextSection section(context);
        glDeleteFramebuffers(1, &framebuffer);
        // Released here, while the section holds the context, rather than later with the fixture's
        // members.
        program.reset();
    }

    // Wraps the whole of a BGRA buffer as plane 0. It uses EXPECT because ASSERT cannot be used in
    // a function that returns a value; callers that need the texture test it themselves.
    CVOpenGLESTextureRef textureOf(const CVPixelBufferRef& buffer) {
        CVOpenGLESTextureRef texture;
        EXPECT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(
                      cache, buffer, GL_TEXTURE_2D, GL_RGBA, GLsizei(CVPixelBufferGetWidth(buffer)),
                      GLsizei(CVPixelBufferGetHeight(buffer)), GL_BGRA, GL_UNSIGNED_BYTE, 0, &texture),
                  kCVReturnSuccess);
        return texture;
    }

    // Draws the source texture over the whole target; the caller holds a section.
    void drawPassThrough(const CVOpenGLESTextureRef& source, const CVOpenGLESTextureRef& target) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // No framebuffer is passed, so the one bound just above is the one that receives the
        // attachment.
        CVOpenGLESTextureAttachToFramebuffer(target);
        // A failure here leaves this helper but not the calling test, which runs on to its own
        // checks.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const CVPixelBufferRef& buffer = CVOpenGLESTextureGetPixelBuffer(target);
        // Matches the target's size, so with a source of equal size pixel centres fall on texel
        // centres.
        glViewport(0, 0, GLsizei(CVPixelBufferGetWidth(buffer)), GLsizei(CVPixelBufferGetHeight(buffer)));
        program->use();
        // The unit selected here and the sampler value 1 below must agree. The uniform is written
        // to the program in use, so use() has to come first.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, CVOpenGLESTextureGetName(source));
        glUniform1i(program->uniformIndex("inputImageTexture"), 1);
        // The pointers refer to client memory, which GL reads at the draw call; the arrays are
        // static, so they are still there. Stride 0 means tightly packed pairs.
        glVertexAttribPointer(program->attributeIndex("position"), 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(program->attributeIndex("position"));
        glVertexAttribPointer(program->attributeIndex("inputTextureCoordinate"), 2, GL_FLOAT, GL_FALSE, 0,
                              coordinates);
        glEnableVertexAttribArray(program->attributeIndex("inputTextureCoordinate"));
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Submits the GL commands. This is not the cache's flush: the destination buffer still
        // holds its old bytes afterwards.
        glFlush();
    }

    std::shared_ptr<EAGLContext> context;
    CVOpenGLESTextureCacheRef cache;
    std::unique_ptr<GLProgram> program;
    GLuint framebuffer = 0;
};

TEST_F(TextureCacheTest, RoundTripThroughARenderTargetIsExact) {
    CVPixelBufferRef source = makeBGRABuffer(width, height, pattern);
    // Differs from pattern(0, 0), which is {0, 0, 0, 255}, so the check before the flush can tell
    // old bytes from rendered ones.
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {1, 2, 3, 4});
    // Guards the premise: tight rows would be 36 * 4 = 144 bytes, and without padding the test
    // would not exercise the row stride.
    ASSERT_GT(CVPixelBufferGetBytesPerRow(source), width * 4);
    {
        EAGLContextSection section(context);
        auto sourceTexture = textureOf(source);
        auto targetTexture = textureOf(destination);
        ASSERT_TRUE(sourceTexture && targetTexture);
        EXPECT_EQ(CVOpenGLESTextureGetTarget(sourceTexture), GLenum(GL_TEXTURE_2D));
        drawPassThrough(sourceTexture, targetTexture);
        // Nothing reaches the buffer before the flush.
        EXPECT_EQ(bufferPixelAt(destination, 0, 0), (BGRAPixel{1, 2, 3, 4}));
        CVOpenGLESTextureCacheFlush(cache);
    }
    EXPECT_EQ(largestDifference(source, destination), 0);
}

TEST_F(TextureCacheTest, ReleasingAnAttachedTextureReadsItBackOutsideAnySection) {
    CVPixelBufferRef source = makeSolidBuffer(width, height, {10, 20, 30, 255});
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {0, 0, 0, 0});
    // Declared outside the block so that it outlives the section and its release happens with no
    // context current.
    CVOpenGLESTextureRef targetTexture;
    {
        EAGLContextSection section(context);
        auto sourceTexture = textureOf(source);
        targetTexture = textureOf(destination);
        drawPassThrough(sourceTexture, targetTexture);
    }
    // Leaving the section does not write the pixels back; the reset on the next line does.
    EXPECT_EQ(bufferPixelAt(destination, 5, 5), (BGRAPixel{0, 0, 0, 0}));
    targetTexture.reset();
    EXPECT_EQ(bufferPixelAt(destination, 5, 5), (BGRAPixel{10, 20, 30, 255}));
    // The last pixel of the last row shows that the read-back covered the whole frame with the
    // right stride.
    EXPECT_EQ(bufferPixelAt(destination, width - 1, height - 1), (BGRAPixel{10, 20, 30, 255}));
}

// A source texture is never written back: its buffer may be read by others.
TEST_F(TextureCacheTest, SourceTexturesLeaveTheirBuffersAlone) {
    CVPixelBufferRef source = makeBGRABuffer(width, height, pattern);
    auto texture = textureOf(source);
    auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(source));
    // Changed after the texture was made. The pattern has blue 0 here, so a write-back from the
    // texture would replace 99 with 0.
    bytes[0] = 99;
    CVOpenGLESTextureCacheFlush(cache);
    texture.reset();
    EXPECT_EQ(bytes[0], 99);
}

TEST_F(TextureCacheTest, PlanesOf420fBecomeLuminanceTextures) {
    CVPixelBufferRef buffer;
    ASSERT_EQ(CVPixelBufferCreate(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &buffer),
              kCVReturnSuccess);
    auto* luma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
    for (size_t y = 0; y < height; ++y) {
        // Plane 0 has its own row length, which may exceed the width. The chroma plane is not
        // filled, since its texture is created but not drawn.
        for (size_t x = 0; x < width; ++x) luma[y * CVPixelBufferGetBytesPerRowOfPlane(buffer, 0) + x] = 200;
    }
    CVOpenGLESTextureRef lumaTexture, chromaTexture;
    ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(cache, buffer, GL_TEXTURE_2D, GL_LUMINANCE,
                                                           width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                                                           0, &lumaTexture),
              kCVReturnSuccess);
    // Chroma has half the luma size both ways, 18 x 10, and two bytes per sample, which is why it
    // maps to luminance-alpha.
    ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(cache, buffer, GL_TEXTURE_2D, GL_LUMINANCE_ALPHA,
                                                           width / 2, height / 2, GL_LUMINANCE_ALPHA,
                                                           GL_UNSIGNED_BYTE, 1, &chromaTexture),
              kCVReturnSuccess);

    CVPixelBufferRef destination = makeSolidBuffer(width, height, {0, 0, 0, 0});
    {
        EAGLContextSection section(context);
        auto target = textureOf(destination);
        drawPassThrough(lumaTexture, target);
    }
    // GL expands a luminance texel L to (L, L, L, 1), so luma 200 becomes grey 200 with alpha 255.
    EXPECT_EQ(bufferPixelAt(destination, 3, 4), (BGRAPixel{200, 200, 200, 255}));
}

TEST_F(TextureCacheTest, RefusesRequestsThatDoNotFitTheBuffer) {
    CVPixelBufferRef buffer = makeSolidBuffer(width, height, {});
    // The rows ask for a width of 37 instead of 36, a one-channel format, and a plane that BGRA
    // lacks. The size mismatch has an error code of its own.
    struct Case {
        const char* what;
        GLint internalFormat;
        GLsizei width, height;
        GLenum format;
        size_t plane;
        CVReturn expected;
    };
    const Case cases[] = {
        {"wrong size", GL_RGBA, GLsizei(width) + 1, GLsizei(height), GL_BGRA, 0, kCVReturnInvalidSize},
        {"luminance of BGRA", GL_LUMINANCE, GLsizei(width), GLsizei(height), GL_LUMINANCE, 0,
         kCVReturnTextureCacheRefused},
        {"second plane of BGRA", GL_RGBA, GLsizei(width), GLsizei(height), GL_BGRA, 1,
         kCVReturnTextureCacheRefused},
    };
    for (const Case& c : cases) {
        CVOpenGLESTextureRef texture;
        EXPECT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(cache, buffer, GL_TEXTURE_2D, c.internalFormat,
                                                               c.width, c.height, c.format, GL_UNSIGNED_BYTE,
                                                               c.plane, &texture),
                  c.expected)
            << c.what;
        // A refusal must also leave the caller's reference empty, not just return an error.
        EXPECT_FALSE(texture) << c.what;
    }
}

}  // namespace
