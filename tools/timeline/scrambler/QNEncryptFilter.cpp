#include "tools/timeline/scrambler/QNEncryptFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/gl/GLProgram.h"

#include <cmath>

namespace {

// GLSL ES 1.00 has no integer remainder and wants constant loop bounds: the
// remainder is p - 4·floor(p/4) and the five passes are written out.
const char* const kShiftFragmentShader = R"(
precision highp float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform float w;
uniform float h;
uniform float isEnc;
uniform vec2 resolution;

float shift(float R, float n, float k) {
    float L = floor(R / k);
    if (k < 1.0 || L < 1.0) return n;
    float p = floor(n * R / L);
    float m = p - 4.0 * floor(p / 4.0);
    float jump = 2.0 * L / R;
    if (m > 1.5 && m < 2.5) return n - jump;
    if (m < 0.5 && n + jump <= 1.0) return n + jump;
    return n;
}

vec2 pass(vec2 uv, float k) {
    return vec2(shift(w, uv.x, k), shift(h, uv.y, k));
}

// Texel centres: the passes move whole pixels, and a coordinate off a centre
// would blend two of them when sampled.
vec2 centre(vec2 uv) {
    vec2 size = vec2(w, h);
    return (floor(uv * size) + 0.5) / size;
}

void main() {
    vec2 uv = centre(textureCoordinate);
    float k1 = 7.0;
    float k2 = floor(w / 3.0);
    float k3 = 10.0;
    float k4 = floor(w / 10.0);
    float k5 = 30.0;
    if (isEnc > 0.5) {
        uv = pass(uv, k5); uv = pass(uv, k4); uv = pass(uv, k3); uv = pass(uv, k2); uv = pass(uv, k1);
    } else {
        uv = pass(uv, k1); uv = pass(uv, k2); uv = pass(uv, k3); uv = pass(uv, k4); uv = pass(uv, k5);
    }
    gl_FragColor = texture2D(inputImageTexture, centre(uv));
}
)";

}  // namespace

QNEncryptFilter::QNEncryptFilter() = default;

QNEncryptFilter::~QNEncryptFilter() {
    auto section = QNGLContext::useImageProcessingContext();
    swapBuffer_.reset();
    shiftProgram_.reset();
}

std::array<int, 5> QNEncryptFilter::passBlockCounts(int width) { return {7, width / 3, 10, width / 10, 30}; }

int QNEncryptFilter::blockLength(int size, int blockCount) { return blockCount > 0 ? size / blockCount : 0; }

int QNEncryptFilter::shiftedIndex(int index, int size, int blockCount) {
    const int L = blockLength(size, blockCount);
    if (L < 1) return index;
    const int p = index / L;
    if (p % 4 == 2) return index - 2 * L;
    if (p % 4 == 0 && index + 2 * L < size) return index + 2 * L;
    return index;
}

void QNEncryptFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
    if (!shiftProgram_) shiftProgram_ = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, kShiftFragmentShader);
}

void QNEncryptFilter::initTextureBuffers() { multipass::ensureFbo(swapBuffer_, inputTextureSize()); }

void QNEncryptFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent() || !destination || !source || !swapBuffer_ || !shiftProgram_) {
        reportDrawFailure();
        return;
    }
    const CGSize size = inputTextureSize();
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (sourceTexture && destinationTexture) {
        preHandler(sourceTexture, *swapBuffer_);
        beginRenderTexture(destinationTexture, size.width, size.height, true);
        QNGLContext::setActiveShaderProgram(shiftProgram_);
        const GLProgram& program = *shiftProgram_;
        glUniform1f(program.uniformIndex("w"), static_cast<float>(std::floor(size.width)));
        glUniform1f(program.uniformIndex("h"), static_cast<float>(std::floor(size.height)));
        glUniform1f(program.uniformIndex("isEnc"), isEncrypt() ? 1.0f : 0.0f);
        glUniform2f(program.uniformIndex("resolution"), static_cast<float>(size.width), static_cast<float>(size.height));
        multipass::drawFullQuad(program, swapBuffer_->texture(), 1, "inputImageTexture");
        glBindTexture(GL_TEXTURE_2D, 0);
        glFlush();
    } else {
        reportDrawFailure();
    }
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
