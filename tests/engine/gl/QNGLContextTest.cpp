/*
 * Exercises the shared image processing context and the framebuffer object built on it. Programs
 * are looked up by their two source strings, linked by the caller and then made active, while the
 * section object returned by the context is held around the GL calls. The context is shared, so a
 * program cached by one test can turn up in another.
 */
#include "engine/gl/QNGLContext.h"

#include <gtest/gtest.h>

#include "engine/gl/QNGLFbo.h"
#include "platform/gl/GLProgram.h"
#include "tests/platform/gl/PixelBufferFixtures.h"

namespace {

constexpr const char* vertexShader = "attribute vec4 position; void main() { gl_Position = position; }";
constexpr const char* fragmentShader = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";

TEST(QNGLContext, CachesProgramsBySourcesUntilClearedWithoutDeletingHeldOnes) {
    const auto& context = QNGLContext::sharedImageProcessingContext();
    auto section = context->useAsCurrentContext();
    auto first = context->programForVertexShaderString(vertexShader, fragmentShader);
    EXPECT_EQ(context->programForVertexShaderString(vertexShader, fragmentShader), first);
    // One added space makes no difference to GLSL but makes a different key, since programs are
    // told apart by the exact source text.
    EXPECT_NE(context->programForVertexShaderString(vertexShader, std::string(fragmentShader) + " "), first);
    first->addAttribute("position");
    ASSERT_TRUE(first->link());

    // Clearing drops only the cache's hold on the program. The pointer in first still owns it, so
    // its GL object must survive, while the next lookup builds a new, unlinked program.
    context->clearCache();
    auto second = context->programForVertexShaderString(vertexShader, fragmentShader);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->initialized());
    EXPECT_TRUE(glIsProgram(first->program()));
}

TEST(QNGLContext, ActivatingAProgramSwitchesEvenAfterOtherCodeChangedIt) {
    const auto& context = QNGLContext::sharedImageProcessingContext();
    auto section = context->useAsCurrentContext();
    auto program = context->programForVertexShaderString(vertexShader, fragmentShader);
    // The lookup may return a program that is already linked, so it is set up only when it is not
    // initialized.
    if (!program->initialized()) {
        program->addAttribute("position");
        ASSERT_TRUE(program->link());
    }
    QNGLContext::setActiveShaderProgram(program);
    // Changes the GL state behind the context's back. The second activation passes the same
    // program as the first, so skipping it as already active would leave program 0 in use.
    glUseProgram(0);
    QNGLContext::setActiveShaderProgram(program);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program->program());
    EXPECT_EQ(context->currentShaderProgram(), program);
}

TEST(QNGLContext, SizesAreFittedToTheTextureLimit) {
    struct Case {
        CGSize input, expected;
    };
    // The longer side is cut to 4096 and the other keeps the ratio without rounding: for 1000x5000
    // the width is 1000 * 4096 / 5000 = 819.2. Sizes within the limit are not enlarged.
    const Case cases[] = {
        {{4096, 100}, {4096, 100}},
        {{8192, 4096}, {4096, 2048}},
        {{1000, 5000}, {819.2, 4096}},
        {{1920, 1080}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        const CGSize fitted = QNGLContext::sizeThatFitsWithinATextureForSize(c.input, 4096);
        EXPECT_DOUBLE_EQ(fitted.width, c.expected.width) << c.input.width << "x" << c.input.height;
        EXPECT_DOUBLE_EQ(fitted.height, c.expected.height) << c.input.width << "x" << c.input.height;
    }
    EXPECT_GE(QNGLContext::maximumTextureSizeForThisDevice(), 2048);
    EXPECT_TRUE(QNGLContext::deviceSupportsOpenGLESExtension("GL_EXT_texture_format_BGRA8888"));
}

TEST(QNGLFbo, FractionalSizesUseTheirIntegerPartsAndTheBufferFollowsTheDrawing) {
    QNGLFbo fbo(CGSizeMake(19.6, 10.4));
    EXPECT_DOUBLE_EQ(fbo.size().width, 19.6);
    EXPECT_FALSE(fbo.missingFramebuffer());
    {
        // The inner block ends this section before the pixel buffer is fetched and read.
        auto section = QNGLContext::useImageProcessingContext();
        fbo.activateFramebuffer();
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 19);
        EXPECT_EQ(viewport[3], 10);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    CVPixelBufferRef buffer = fbo.getCVPixelBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(CVPixelBufferGetWidth(buffer), 19u);
    EXPECT_EQ(CVPixelBufferGetHeight(buffer), 10u);
    // (18, 9) is the last pixel of the 19x10 buffer, so the red clear must have reached the far
    // corner.
    EXPECT_EQ(bufferPixelAt(buffer, 18, 9), (BGRAPixel{0, 0, 255, 255}));

    // With the last argument true there is a texture but neither a framebuffer nor a pixel buffer.
    QNGLFbo textureOnly(CGSizeMake(8, 8), QNGLTextureOptions{}, true);
    EXPECT_TRUE(textureOnly.missingFramebuffer());
    EXPECT_NE(textureOnly.texture(), 0u);
    EXPECT_FALSE(textureOnly.getCVPixelBuffer());
}

}  // namespace
