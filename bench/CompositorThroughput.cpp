// Frames per second of a one-pass colour filter at 1080p BGRA, upload and
// read-back included, two ways in one run:
//   BM_BareUploadDrawReadBack: plain GL on one context (upload with
//     glTexImage2D, one draw into a framebuffer texture, glReadPixels);
//   BM_FilterCompositor: the same shader as the current filter behind
//     PPFilterVideoCompositor, one request at a time (destination from the
//     render context's pool, texture-cache upload and read-back, the
//     rendering queue and the request's completion).
// The goal is the compositor path within 10 % of the bare loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/FilterCompositorFrames.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLES.h"
#include "platform/gl/GLProgram.h"

namespace {

// Runs one sepia shader over frames of the same size along two routes, so that their difference is
// the cost of the machinery around the draw. The bare route sets up its program, textures and
// framebuffer once, then uploads, draws and reads back in each iteration. The other installs the
// shader as the current filter and leaves the loop to composeFramesThroughFilterCompositor. Both
// must keep using the same size and shader for the rates to be comparable.
constexpr size_t kWidth = 1920;
constexpr size_t kHeight = 1080;

// Each output channel is a weighted sum of the input's red, green and blue. The red weights add up
// to 1.351 and the green to 1.203, so white saturates both at 255 on writing, while blue lands at
// 0.937, about 239.
constexpr const char* kSepiaShader =
    "precision mediump float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;"
    " void main() { vec4 c = texture2D(inputImageTexture, textureCoordinate);"
    " gl_FragColor = vec4(dot(c.rgb, vec3(0.393, 0.769, 0.189)), dot(c.rgb, vec3(0.349, 0.686, 0.168)),"
    " dot(c.rgb, vec3(0.272, 0.534, 0.131)), c.a); }";

void BM_BareUploadDrawReadBack(benchmark::State& state) {
    auto context = EAGLContext::create();
    EAGLContextSection section(context);
    const CVPixelBufferRef source = makeGradientFrame(kWidth, kHeight);
    std::vector<uint8_t> readBack(kWidth * kHeight * 4);
    // BGRA textures are an extension in GLES 2. Without it the same four bytes per pixel travel
    // labelled as RGBA, so the amount of data moved stays equal.
    const bool bgra = std::strstr(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                  "GL_EXT_texture_format_BGRA8888") != nullptr;
    const GLenum uploadFormat = bgra ? GL_BGRA_EXT : GL_RGBA;

    GLProgram program(kQNGLBaseFilterVertexShaderString, kSepiaShader);
    program.addAttribute("position");
    program.addAttribute("inputTextureCoordinate");
    if (!program.link()) {
        state.SkipWithError("the shader did not link");
        return;
    }
    GLuint textures[2];
    glGenTextures(2, textures);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps, and GLES 2 allows a size that is not a
        // power of two, such as 1080, only with clamped edges. Without these settings the texture
        // would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    // Null pixels only allocate storage: this texture is the draw's target, and textures[0]
    // receives the frames.
    glTexImage2D(GL_TEXTURE_2D, 0, uploadFormat, kWidth, kHeight, 0, uploadFormat, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
    // Four corners of a strip covering the whole viewport. (-1, -1) maps to texture (0, 0), so
    // rows come back in the order they went up.
    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};

    for (auto _ : state) {
        // The source is bound to unit 1, and the sampler uniform below must name the same unit.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        // GLES 2 reads the rows back to back, 1920 * 4 = 7680 bytes each, so the source's rows
        // must carry no padding.
        glTexImage2D(GL_TEXTURE_2D, 0, uploadFormat, kWidth, kHeight, 0, uploadFormat, GL_UNSIGNED_BYTE,
                     source->baseAddressOfPlane(0));
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        program.use();
        glUniform1i(program.uniformIndex("inputImageTexture"), 1);
        glVertexAttribPointer(program.attributeIndex("position"), 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(program.attributeIndex("position"));
        glVertexAttribPointer(program.attributeIndex("inputTextureCoordinate"), 2, GL_FLOAT, GL_FALSE, 0,
                              coordinates);
        glEnableVertexAttribArray(program.attributeIndex("inputTextureCoordinate"));
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFlush();
        // Reading into client memory waits for the draw to finish, so the iteration's time covers
        // the rendering and not just the queueing of commands.
        glReadPixels(0, 0, kWidth, kHeight, bgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
        benchmark::DoNotOptimize(readBack.data());
    }
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(2, textures);
    // One item is one frame, so the reported items per second are frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_FilterCompositor(benchmark::State& state) {
    // The current filter is set outside this function's own state, so it is cleared again after
    // the run.
    QNBaseFilter::setCurrFilter(std::make_shared<QNGLBaseFilter>(kSepiaShader));
    composeFramesThroughFilterCompositor(state, kWidth, kHeight, 60);
    QNBaseFilter::setCurrFilter(nullptr);
}

}  // namespace

BENCHMARK(BM_BareUploadDrawReadBack)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FilterCompositor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_MAIN();
