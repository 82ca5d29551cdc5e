/*
 * Draws a frame with its columns and rows rearranged, either by copying pixels through two index
 * maps or with a fragment shader. render tries the processor first and turns to GL when
 * drawOnProcessor refuses the buffers; drawVideoRangePixelBuffer has no such second path. The
 * shader's shift and shiftedIndex state the same rule, one in texture coordinates and one in
 * pixels, so a change to either has to be made in both. initPrograms and initTextureBuffers supply
 * what the GL path needs, and without them it reports a failure.
 */
#include "tools/timeline/scrambler/QNEncryptFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/gl/GLProgram.h"
#include "platform/media/PixelConversion.h"
#include "engine/filters/QNRowDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // The GL objects are released by hand while the context section is held. Left to the member
    // destructors, they would go after this body, when the section has already ended.
    auto section = QNGLContext::useImageProcessingContext();
    swapBuffer_.reset();
    shiftProgram_.reset();
}

// A width of 1920 gives 7, 640, 10, 192 and 30. The second count is 0 below 3 pixels and the
// fourth below 10, which blockLength allows for.
std::array<int, 5> QNEncryptFilter::passBlockCounts(int width) { return {7, width / 3, 10, width / 10, 30}; }

// Rounds down, so pixels can be left over at the far edge: 1920 in 7 blocks gives 274, with 2
// pixels over. A count of 0 gives length 0 instead of a division by zero.
int QNEncryptFilter::blockLength(int size, int blockCount) { return blockCount > 0 ? size / blockCount : 0; }

// With size 1920 and count 7, L is 274: index 100 is in block 0 and reads 648, and 648 is in block
// 2 and reads 100. With count 10, L is 192, and index 1536 in block 8 would need 1920, which is
// past the end, so it stays. The edge test is made per pixel, so a cut-off last block trades just
// the pixels that have a partner, and the pass still undoes itself.
int QNEncryptFilter::shiftedIndex(int index, int size, int blockCount) {
    const int L = blockLength(size, blockCount);
    if (L < 1) return index;
    const int p = index / L;
    if (p % 4 == 2) return index - 2 * L;
    if (p % 4 == 0 && index + 2 * L < size) return index + 2 * L;
    return index;
}

// Follows each output index through the passes in turn, so the result says where to read, not
// where to write. For size and width 8 the counts are 7, 2, 10, 0 and 30; only the first moves
// anything, giving 2 1 0 3 6 5 4 7. Because each pass is its own inverse, reversing the counts
// gives the inverse map.
std::vector<int> QNEncryptFilter::pixelMap(int size, int width, bool isEncrypt) {
    std::array<int, 5> counts = passBlockCounts(width);
    if (isEncrypt) std::reverse(counts.begin(), counts.end());
    std::vector<int> map(size_t(std::max(0, size)));
    for (int i = 0; i < size; ++i) {
        int index = i;
        for (const int count : counts) index = shiftedIndex(index, size, count);
        map[size_t(i)] = index;
    }
    return map;
}

// Looks only at the bound size and the quad; whether the actual buffers fit is settled later in
// drawOnProcessor.
bool QNEncryptFilter::drawsVideoRangeFrames() const {
    const CGSize size = inputTextureSize();
    return quadIsUpright() && size.width >= 2 && size.height >= 2;
}

// drawOnProcessor would also accept a BGRA destination, so the NV12 requirement is checked here
// first.
bool QNEncryptFilter::drawVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    return QNIsEvenNV12(destination) && drawOnProcessor(destination, source);
}

bool QNEncryptFilter::drawOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const CGSize size = inputTextureSize();
    const int width = int(size.width), height = int(size.height);
    const bool toNV12 = QNIsEvenNV12(destination);
    // All refusals come before the first write, so a false return leaves the destination untouched
    // for the shader path. A bound size with a fraction is refused too, since the maps count whole
    // pixels.
    if (!quadIsUpright() || !(QNIsBGRA(destination) || toNV12) || !(QNIsBGRA(source) || QNIsEvenNV12(source)) ||
        width < 1 || height < 1 || double(width) != size.width || double(height) != size.height ||
        source->width() != size_t(width) || source->height() != size_t(height) ||
        destination->width() != size_t(width) || destination->height() != size_t(height))
        return false;
    const std::vector<int> columns = pixelMap(width, width, isEncrypt());
    // The row map takes its length from the height but its block counts from the width, as the
    // shader does with k2 and k4.
    const std::vector<int> rows = pixelMap(height, width, isEncrypt());
    // Output row y as BGRA: source row rows[y] read through the column map.
    auto drawRow = [&](int y, uint8_t* out, std::vector<uint8_t>& scratch) {
        const int from = rows[size_t(y)];
        const uint8_t* row;
        // A BGRA row is read in place, while an NV12 row is first converted into the front of
        // scratch. Only the one row needed is converted, in source column order; the column map is
        // applied afterwards.
        if (QNIsBGRA(source)) {
            row = source->baseAddressOfPlane(0) + source->bytesPerRowOfPlane(0) * size_t(from);
        } else {
            convertNV12PixelsToBGRA(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0),
                                    source->baseAddressOfPlane(1), source->bytesPerRowOfPlane(1), 0, from, 1, 0, width,
                                    scratch.data());
            row = scratch.data();
        }
        // Reads jump forwards and backwards along the row, so out must not overlap row.
        for (int x = 0; x < width; ++x) std::memcpy(out + 4 * size_t(x), row + 4 * size_t(columns[size_t(x)]), 4);
    };
    QNInEvenRowSlices(height, [&](int first, int end) {
        // Each slice has its own scratch, since slices may run at the same time. It holds two BGRA
        // rows of 4 bytes a pixel: the converted source row, then the finished output row used for
        // NV12.
        std::vector<uint8_t> scratch(8 * size_t(width));
        if (!toNV12) {
            for (int y = first; y < end; ++y)
                drawRow(y, destination->baseAddressOfPlane(0) + destination->bytesPerRowOfPlane(0) * size_t(y), scratch);
            return;
        }
        uint8_t* out = scratch.data() + 4 * size_t(width);
        // Two luma rows share one chroma row in NV12, which is why slices have to start on even
        // rows: otherwise two slices could write the same chroma row. The pointer handed back is
        // good only until the next call, which overwrites the same row.
        convertBGRARowsToNV12(
            [&](int y) {
                drawRow(y, out, scratch);
                return static_cast<const uint8_t*>(out);
            },
            width, height, first, end, destination->baseAddressOfPlane(0), destination->bytesPerRowOfPlane(0),
            destination->baseAddressOfPlane(1), destination->bytesPerRowOfPlane(1));
    });
    return true;
}

// Programs are built only when absent, so a repeated call keeps those already there.
void QNEncryptFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
    if (!shiftProgram_) shiftProgram_ = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, kShiftFragmentShader);
}

void QNEncryptFilter::initTextureBuffers() { multipass::ensureFbo(swapBuffer_, inputTextureSize()); }

void QNEncryptFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // This path needs no GL context, so it comes before the section is entered.
    if (drawOnProcessor(destination, source)) return;
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent() || !destination || !source || !swapBuffer_ || !shiftProgram_) {
        reportDrawFailure();
        return;
    }
    const CGSize size = inputTextureSize();
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (sourceTexture && destinationTexture) {
        // The shift shader knows nothing of turns or scaling, so the picture is first drawn into
        // swapBuffer_ at the bound size, and the shader then reads that buffer.
        preHandler(sourceTexture, *swapBuffer_);
        beginRenderTexture(destinationTexture, size.width, size.height, true);
        QNGLContext::setActiveShaderProgram(shiftProgram_);
        const GLProgram& program = *shiftProgram_;
        // Whole-number sizes keep the shader's block lengths equal to the integer divisions in
        // blockLength.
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
    // Both references are dropped before the cache is cleared, so that neither still holds a
    // texture of it.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
