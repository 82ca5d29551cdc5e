/*
 * Checks building a shader program from source: attribute numbering, uniform lookup, logs of
 * failed builds and deletion. Attributes are added before linking, because the link fixes their
 * indexes. The fixture keeps a context current for the whole test, while the deletion test manages
 * its own sections so that another thread can take the context.
 */
#include "platform/gl/GLProgram.h"

#include <gtest/gtest.h>

#include "platform/gl/EAGLContext.h"

#include <thread>

namespace {

constexpr const char* vertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; varying vec2 textureCoordinate;"
    " void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; }";
constexpr const char* fragmentShader =
    "precision mediump float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;"
    " uniform float strength;"
    " void main() { gl_FragColor = texture2D(inputImageTexture, textureCoordinate) * strength; }";

class GLProgramTest : public ::testing::Test {
protected:
    // Declared before the section because members are built in this order and destroyed in
    // reverse: the section needs the context and must end before it goes.
    std::shared_ptr<EAGLContext> context = EAGLContext::create();
    EAGLContextSection section{context};
};

TEST_F(GLProgramTest, LinksWithAttributesInTheOrderAdded) {
    GLProgram program(vertexShader, fragmentShader);
    program.addAttribute("position");
    program.addAttribute("inputTextureCoordinate");
    ASSERT_TRUE(program.link()) << program.programLog();
    EXPECT_TRUE(program.initialized());
    EXPECT_EQ(program.attributeIndex("position"), 0u);
    EXPECT_EQ(program.attributeIndex("inputTextureCoordinate"), 1u);
    // Asks GL itself, so the index the class reports is known to be the one in the linked program.
    EXPECT_EQ(glGetAttribLocation(program.program(), "inputTextureCoordinate"), 1);
    // The linker picks uniform locations, so a value of 0 or more is as much as can be expected.
    // -1 is GL's answer for an unknown name.
    EXPECT_GE(program.uniformIndex("strength"), 0);
    EXPECT_EQ(program.uniformIndex("noSuchUniform"), -1);
    program.use();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program.program());
}

// Strict ES 2.0: a fragment shader without a default float precision, and
// plain syntax errors, must both fail with a log rather than link.
TEST_F(GLProgramTest, BrokenShadersFailWithTheirLogs) {
    // Vertex shaders have a default float precision in ES 2.0, so the fragment stage is the one
    // that fails here.
    GLProgram missingPrecision(vertexShader,
                               "varying vec2 textureCoordinate; void main() { gl_FragColor = vec4(textureCoordinate, 0.0, 1.0); }");
    EXPECT_FALSE(missingPrecision.link());
    EXPECT_FALSE(missingPrecision.initialized());
    EXPECT_FALSE(missingPrecision.fragmentShaderLog().empty());

    // The semicolon after the assignment is missing. The fragment shader is the valid one, which
    // pins the failure on the vertex stage.
    GLProgram brokenVertex("attribute vec4 position; void main() { gl_Position = position }",
                           fragmentShader);
    EXPECT_FALSE(brokenVertex.link());
    EXPECT_FALSE(brokenVertex.vertexShaderLog().empty());
    EXPECT_FALSE(brokenVertex.programLog().empty());
}

// Does not use the fixture, whose section would hold the context on this thread while the other
// one releases the program.
TEST(GLProgram, DeletedOnItsOwnContextWhenReleasedOnAnotherThread) {
    auto context = EAGLContext::create();
    std::shared_ptr<GLProgram> program;
    {
        EAGLContextSection section(context);
        program = std::make_shared<GLProgram>(vertexShader, fragmentShader);
        ASSERT_TRUE(program->link());
    }
    // Copied first, since the object is gone after the reset.
    const GLuint name = program->program();
    // Drops the last reference, so the destructor runs on a thread where no context is current.
    std::thread([&program] { program.reset(); }).join();
    EAGLContextSection section(context);
    EXPECT_FALSE(glIsProgram(name));
}

}  // namespace
