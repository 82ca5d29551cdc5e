/*
 * Checks the static helpers of PPOpenGLHandler in two groups. The first two tests compare plain
 * tables and numbers and make no GL call of their own. The fixture tests take the image processing
 * context first, then change GL state through the helpers and read it back with glGet calls, so
 * what they verify is the state the driver holds.
 */
#include "engine/gl/PPOpenGLHandler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "engine/gl/QNGLContext.h"
#include "platform/gl/GLProgram.h"

namespace {

// Copies the table so that it is compared by content, not by address; data must point to at least
// eight floats, two for each of the four corners.
std::vector<GLfloat> quad(const GLfloat* data) { return std::vector<GLfloat>(data, data + 8); }

TEST(PPOpenGLHandler, RotationTableFallsBackToTheUprightQuad) {
    const std::vector<GLfloat> upright = {0, 0, 1, 0, 0, 1, 1, 1};
    for (QNRotationMode code : {QNRotationMode(0), QNRotationMode(3), QNRotationMode(8), QNRotationMode(1) << 40}) {
        EXPECT_EQ(quad(PPOpenGLHandler::textureCoordinatesForRotation(code)), upright) << code;
    }
    EXPECT_EQ(quad(PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeRotate90)),
              (std::vector<GLfloat>{0, 1, 0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(quad(PPOpenGLHandler::textureCoordinatesForImageOrientation(-1)), upright);
}

TEST(PPOpenGLHandler, FlippingAnOrientationTwiceGivesItBack) {
    for (int64_t orientation = 1; orientation <= 7; ++orientation) {
        EXPECT_EQ(PPOpenGLHandler::flipImageOrientation(PPOpenGLHandler::flipImageOrientation(orientation)),
                  orientation);
    }
    EXPECT_EQ(PPOpenGLHandler::flipImageOrientation(0), 4);
    EXPECT_EQ(PPOpenGLHandler::flipImageOrientation(4), 0);
    // 12 lies outside 0 to 7 and gives the same result as 0. Wrapping it modulo 8 would give 4,
    // which flips to 0 instead.
    EXPECT_EQ(PPOpenGLHandler::flipImageOrientation(12), 4);
}

class PPOpenGLHandlerGLTest : public ::testing::Test {
protected:
    // Being a fixture member, it is created before the test body and lives until after it, as the
    // GL calls there need a current context.
    EAGLContextSection section = QNGLContext::useImageProcessingContext();
};

TEST_F(PPOpenGLHandlerGLTest, UniformsFromADictionarySkipWhatTheyCannotSet) {
    // The fragment shader adds up a part of each uniform because a linker may drop unused ones,
    // which would then have no location to set or read.
    GLProgram program(
        "attribute vec4 position; void main() { gl_Position = position; }",
        "precision mediump float; uniform float amount; uniform vec2 centre; uniform vec3 tint;"
        " uniform vec4 edge; uniform float single[1]; uniform vec4 skipped;"
        " void main() { gl_FragColor = vec4(amount + centre.x + tint.y + edge.w + single[0] + skipped.x); }");
    program.addAttribute("position");
    ASSERT_TRUE(program.link()) << program.programLog();
    // glUniform calls act on the program in use, so this comes before the uniforms are set.
    program.use();
    const auto uniforms = nlohmann::json::parse(
        R"({"amount": 0.5, "centre": [1, 2], "tint": [3, 4, 5], "edge": [6, 7, 8, 9],
            "single": [10], "skipped": [1, 2, 3, 4, 5], "name": "text"})");
    PPOpenGLHandler::addUniforms(uniforms, program);
    auto read = [&](const char* name) {
        GLfloat values[4] = {-1, -1, -1, -1};
        glGetUniformfv(program.program(), program.uniformIndex(name), values);
        return std::vector<GLfloat>(values, values + 4);
    };
    EXPECT_EQ(read("amount")[0], 0.5f);
    EXPECT_EQ(read("centre")[1], 2.0f);
    EXPECT_EQ(read("tint")[2], 5.0f);
    EXPECT_EQ(read("edge")[3], 9.0f);
    EXPECT_EQ(read("single")[0], 10.0f);
    // Five numbers fit no uniform type, so the vec4 keeps the zeros it got at link time. Zeros
    // rather than the -1 fill also show that the read took place.
    EXPECT_EQ(read("skipped"), (std::vector<GLfloat>{0, 0, 0, 0}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PPOpenGLHandlerGLTest, BindingAboveUnitEightKeepsTheActiveUnit) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE3);
    // For unit 9 no switch happens, so the texture lands on unit 3, which was already active; unit
    // 2 below does become the active one.
    PPOpenGLHandler::bindTexture(texture, 9);
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(active, GL_TEXTURE3);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    PPOpenGLHandler::bindTexture(texture, 2);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);
    glDeleteTextures(1, &texture);
}

}  // namespace
