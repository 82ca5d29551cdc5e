/*
 * Applies blur, sharpen, mosaic, glass and sketch effects to the part of a frame where a second
 * image, the mask, has alpha above zero. For NV12 frames the source is copied to the destination
 * first, then only the box the mask can touch is decoded to BGRA, drawn on the processor or with
 * GL, and encoded back. Each effect supplies the body of a shared fragment shader, uploads its
 * uniforms in renderInner after calling the base, and reports through sourceReach how far from a
 * pixel it samples. The matrix, the sample offsets and the mask's box are each guarded by a mutex
 * of their own.
 */
#include "engine/filters/QNPartBlurFilters.h"

#include "engine/filters/QNFilterSupport.h"
#include "engine/filters/QNGaussianGridBlur.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLProgram.h"
#include "platform/media/PixelConversion.h"

#include <algorithm>
#include <functional>

using filtersupport::uniform1f;

namespace {

// Also what the processor path compares the current matrix with, exactly: a matrix that differs in
// one element takes the GL path.
constexpr QNMatrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The matrix is applied to the mask's coordinates alone, so changing it moves the affected area
// while the picture stays in place.
constexpr const char* kMaskVertexShader = R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
attribute vec4 inputTextureCoordinate2;
uniform mat4 transform;
varying vec2 textureCoordinate;
varying vec2 textureCoordinate2;
void main() {
    gl_Position = position;
    textureCoordinate = inputTextureCoordinate.xy;
    textureCoordinate2 = (transform * inputTextureCoordinate2).xy;
}
)";

// Moves the mask as above and also prepares one-texel steps across and down. Here texelWidth and
// texelHeight are steps in texture units, unlike in the shaders fed by uploadPixelSize.
constexpr const char* kSketchVertexShader =
    "attribute vec4 position;\n"
    "attribute vec4 inputTextureCoordinate;\n"
    "attribute vec4 inputTextureCoordinate2;\n"
    "uniform mat4 transform;\n"
    "uniform float texelWidth;\n"
    "uniform float texelHeight;\n"
    "varying vec2 textureCoordinate;\n"
    "varying vec2 textureCoordinate2;\n" QN_NEIGHBOUR_VARYINGS
    "void main() {\n"
    "    gl_Position = position;\n"
    "    vec2 dx = vec2(texelWidth, 0.0);\n"
    "    vec2 dy = vec2(0.0, texelHeight);\n"
    "    textureCoordinate = inputTextureCoordinate.xy;\n"
    "    textureCoordinate2 = (transform * inputTextureCoordinate2).xy;\n" QN_NEIGHBOUR_ASSIGNMENTS "}\n";

// `effect` sets `result` from the source where the mask is not clear.
std::string maskedShader(const std::string& declarations, const std::string& effect) {
    // The effect text is pasted inside the branch, where it can read `uv` and `source` and has to
    // leave its colour in `result`. Alpha works as a switch and not as a blend weight: a mask
    // alpha of 0.1 gives the full effect, just as 1.0 does.
    return std::string(QN_FRAGMENT_HEADER) + R"(
varying vec2 textureCoordinate2;
uniform sampler2D inputImageTexture2;
)" + declarations + R"(
void main() {
    vec4 source = texture2D(inputImageTexture, textureCoordinate);
    float a = texture2D(inputImageTexture2, textureCoordinate2).a;
    if (a > 0.0) {
        vec2 uv = textureCoordinate;
        vec4 result = source;
)" + effect + R"(
        gl_FragColor = result;
    } else {
        gl_FragColor = source;
    }
}
)";
}

std::string sample(int k) {
    return "texture2D(inputImageTexture, uv + texCoordOffsets[" + std::to_string(k) + "])";
}

// A kernel written out sample by sample: ES 2 fragment shaders cannot hold
// constant arrays.
std::string kernelShader(const std::function<std::string(int)>& perSample, const std::string& before,
                         const std::string& after) {
    // `before` declares the accumulator, the 25 generated statements fill it, and `after` turns it
    // into `result`; the three texts have to agree on its name.
    std::string effect = before;
    for (int k = 0; k < 25; ++k) effect += perSample(k);
    effect += after;
    return maskedShader("uniform vec2 texCoordOffsets[25];", effect);
}

// Weights of a 5 by 5 grid numbered k = 5 * i + j, with 12 at the centre. They add up to 4 * 1 + 8
// * 4 + 4 * 7 + 4 * 16 + 4 * 26 + 41 = 273, the divisor in the Gaussian shader; changing a weight
// means changing that too.
int gaussianWeight(int k) {
    switch (k) {
        case 0: case 4: case 20: case 24: return 1;
        case 1: case 3: case 5: case 9: case 15: case 19: case 21: case 23: return 4;
        case 2: case 10: case 14: case 22: return 7;
        case 6: case 8: case 16: case 18: return 16;
        case 7: case 11: case 13: case 17: return 26;
        default: return 41;
    }
}

// The region of an NV12 frame as the BGRA decode would give it: even corners
// keep each chroma pair on its own pixels.
void convertRegionToBGRA(const CVPixelBufferRef& source, const QNPixelBox& region, std::vector<uint8_t>& pixels) {
    pixels.resize(size_t(region.width) * size_t(region.height) * 4);
    const size_t lumaRow = source->bytesPerRowOfPlane(0), chromaRow = source->bytesPerRowOfPlane(1);
    // Chroma has half the rows but two bytes per pair, so an even x is the byte offset in both
    // planes. A region at (6, 4) starts at byte 6 of luma row 4 and at byte 6, the fourth pair, of
    // chroma row 2.
    convertNV12ToBGRA(source->baseAddressOfPlane(0) + size_t(region.y) * lumaRow + size_t(region.x), lumaRow,
                      source->baseAddressOfPlane(1) + size_t(region.y / 2) * chromaRow + size_t(region.x), chromaRow,
                      region.width, region.height, pixels.data(), size_t(region.width) * 4);
}

void uploadPixelSize(const GLProgram& program, const CVPixelBufferRef& source) {
    // These uniforms receive the frame's size in pixels, such as 1920 and 1080, and not the size
    // of one texel. The radial and square mosaic shaders do their arithmetic in pixels and rely on
    // this.
    uniform1f(program, "texelWidth", static_cast<double>(CVPixelBufferGetWidth(source)));
    uniform1f(program, "texelHeight", static_cast<double>(CVPixelBufferGetHeight(source)));
}

}  // namespace

QNMovePartBlurBaseFilter::QNMovePartBlurBaseFilter(const std::string& fragmentShaderString)
    : QNMovePartBlurBaseFilter(kMaskVertexShader, fragmentShaderString) {}

// The attribute list has to match the names declared in the vertex shader; the third one carries
// the mask's coordinates.
QNMovePartBlurBaseFilter::QNMovePartBlurBaseFilter(const std::string& vertexShaderString,
                                                   const std::string& fragmentShaderString)
    : QNTwoInputFilter(vertexShaderString, fragmentShaderString,
                       {"position", "inputTextureCoordinate", "inputTextureCoordinate2"}),
      transformMatrix_(kIdentity) {}

// Texture names belong to a context, so the deletion runs only once the filter's own context is
// current; in another one the same number could name a different texture.
QNMovePartBlurBaseFilter::~QNMovePartBlurBaseFilter() {
    if (!sourceTexture_) return;
    EAGLContextSection section(eaglContext());
    if (section.isCurrent()) glDeleteTextures(1, &sourceTexture_);
}

// The distance from a pixel, in pixels across and down, within which the effect samples the
// source. None means no limit is known, and the whole frame is then decoded.
std::optional<CGSize> QNMovePartBlurBaseFilter::sourceReach(CGSize) const { return std::nullopt; }

// A subclass that answers true also has to override drawBoxOnProcessor: the base version writes
// nothing, and the caller encodes the output buffer into the frame afterwards.
bool QNMovePartBlurBaseFilter::drawsBoxOnProcessor() const { return false; }

void QNMovePartBlurBaseFilter::drawBoxOnProcessor(const uint8_t*, size_t, const QNPixelBox&, const QNPixelBox&, CGSize,
                                                  const uint8_t*, size_t, uint8_t*, size_t) const {}

// The box drawing computes its own upright texture coordinates, so a filter whose quad is rotated
// or flipped is turned down here, as is one without a program or a mask.
bool QNMovePartBlurBaseFilter::drawsVideoRangeFrames() const {
    const GLfloat* upright = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
    return getFilterProgram() && image2Buffer() && std::equal(upright, upright + 8, quadTextureData());
}

QNMaskBox QNMovePartBlurBaseFilter::maskBox() {
    const CVPixelBufferRef mask = image2Buffer();
    std::lock_guard guard(maskBoxMutex_);
    // The box is kept together with the mask it was found from and worked out again only when the
    // mask reference changes. A new mask therefore has to arrive as another buffer, not as new
    // pixels in the same one.
    if (mask != maskBoxImage_) {
        maskBox_ = QNMaskBoxOfImage(mask);
        maskBoxImage_ = mask;
    }
    return maskBox_;
}

QNPixelBox QNMovePartBlurBaseFilter::changedPixels(int width, int height) {
    return QNFramePixelsOfMaskBox(maskBox(), transformMatrix(), width, height, 0, 0);
}

bool QNMovePartBlurBaseFilter::drawVideoRangePixelBuffer(const CVPixelBufferRef& destination,
                                                         const CVPixelBufferRef& source) {
    constexpr OSType kNV12 = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    // The null checks come first because the rest reads through both buffers. Both refusals, this
    // one and the one for odd sizes, happen before anything is written to the destination.
    if (!destination || !source || source->pixelFormatType() != kNV12 || destination->pixelFormatType() != kNV12 ||
        source->width() != destination->width() || source->height() != destination->height() ||
        !drawsVideoRangeFrames() || drawingScale() != 1.0) {
        return false;
    }
    const int width = int(source->width()), height = int(source->height());
    // One chroma pair covers 2 by 2 pixels, so an odd width or height would leave a last column or
    // row without a whole block.
    if (width % 2 || height % 2) return false;
    // Copying first means that pixels outside the box keep the source's exact bytes, with no loss
    // from a trip through BGRA, and that an empty box needs no further work.
    copyNV12(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0), source->baseAddressOfPlane(1),
             source->bytesPerRowOfPlane(1), width, height, destination->baseAddressOfPlane(0),
             destination->bytesPerRowOfPlane(0), destination->baseAddressOfPlane(1), destination->bytesPerRowOfPlane(1));
    const QNPixelBox box = changedPixels(width, height);
    if (box.empty()) return true;
    // The region is the box plus the margin the effect may sample, which keeps the decoding small
    // when the mask covers little of the frame.
    const std::optional<CGSize> reach = sourceReach(CGSizeMake(width, height));
    const QNPixelBox region = reach ? QNWidenedPixelBox(box, width, height, reach->width, reach->height)
                                    : QNPixelBox{0, 0, width, height};
    const size_t lumaRow = destination->bytesPerRowOfPlane(0), chromaRow = destination->bytesPerRowOfPlane(1);
    // A mask of the frame's size, not moved, samples its own texel at each pixel.
    const CVPixelBufferRef mask = image2Buffer();
    if (drawsBoxOnProcessor() && mask && mask->pixelFormatType() == kCVPixelFormatType_32BGRA &&
        int(mask->width()) == width && int(mask->height()) == height && transformMatrix() == kIdentity) {
        // Every filter that runs on this thread shares these two vectors, which keep their
        // capacity between frames. Both are resized before use, so nothing may depend on their
        // earlier contents.
        thread_local std::vector<uint8_t> regionPixels, boxPixels;
        convertRegionToBGRA(source, region, regionPixels);
        boxPixels.resize(size_t(box.width) * size_t(box.height) * 4);
        // The pointers have different origins: the region's pixels start at the region's corner
        // and the output at the box's corner, but the mask is passed from the frame's top left.
        drawBoxOnProcessor(regionPixels.data(), size_t(region.width) * 4, region, box, CGSizeMake(width, height),
                           mask->baseAddressOfPlane(0), mask->bytesPerRowOfPlane(0), boxPixels.data(),
                           size_t(box.width) * 4);
        // Needs an even box corner, like the decoding above: a box at (100, 60) is written from
        // byte 100 of luma row 60 and byte 100 of chroma row 30.
        convertBGRAToNV12(boxPixels.data(), size_t(box.width) * 4, box.width, box.height,
                          destination->baseAddressOfPlane(0) + size_t(box.y) * lumaRow + size_t(box.x), lumaRow,
                          destination->baseAddressOfPlane(1) + size_t(box.y / 2) * chromaRow + size_t(box.x), chromaRow);
        return true;
    }
    // The destination already holds the plain source here, and the box is encoded only after
    // drawBox succeeds, so a failed draw leaves the frame without the effect rather than with a
    // half-drawn box.
    return drawReportingFailure([&] {
        EAGLContextSection section(eaglContext());
        if (!section.isCurrent() || !drawBox(source, region, box)) {
            reportDrawFailure();
            return;
        }
        convertBGRAToNV12(boxPixels_->baseAddressOfPlane(0), boxPixels_->bytesPerRowOfPlane(0), box.width, box.height,
                          destination->baseAddressOfPlane(0) + size_t(box.y) * lumaRow + size_t(box.x), lumaRow,
                          destination->baseAddressOfPlane(1) + size_t(box.y / 2) * chromaRow + size_t(box.x), chromaRow);
    });
}

// Draws the effect into boxPixels_, which is only as large as the box, while the source texture
// keeps the frame's full size. Texture coordinates, offsets and tile sizes thus mean the same as
// in a draw of the whole frame. The filter's context has to be current.
bool QNMovePartBlurBaseFilter::drawBox(const CVPixelBufferRef& source, const QNPixelBox& region, const QNPixelBox& box) {
    const int width = int(source->width()), height = int(source->height());
    // This buffer gets no pixels here. It stands in as the source passed to renderInner, so that
    // uniforms derived from the source's size follow the frame and not the box.
    if (!frameSizeBuffer_ || int(frameSizeBuffer_->width()) != width || int(frameSizeBuffer_->height()) != height) {
        frameSizeBuffer_.reset();
        if (CVPixelBufferCreate(size_t(width), size_t(height), kCVPixelFormatType_32BGRA, &frameSizeBuffer_) !=
            kCVReturnSuccess) {
            return false;
        }
    }
    if (!boxPixels_ || int(boxPixels_->width()) != box.width || int(boxPixels_->height()) != box.height) {
        // Letting go of the old buffer first leaves the member null if creation fails, so the next
        // frame tries again.
        boxPixels_.reset();
        if (CVPixelBufferCreate(size_t(box.width), size_t(box.height), kCVPixelFormatType_32BGRA, &boxPixels_) !=
            kCVReturnSuccess) {
            return false;
        }
    }
    convertRegionToBGRA(source, region, regionPixels_);

    // GL errors stay queued until they are read; emptying the queue makes the check after the
    // upload speak for this upload alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Storage is allocated without pixels and kept while the frame size stays the same; each frame
    // then overwrites just its region.
    if (!sourceTexture_ || sourceTextureWidth_ != width || sourceTextureHeight_ != height) {
        if (!sourceTexture_) glGenTextures(1, &sourceTexture_);
        glBindTexture(GL_TEXTURE_2D, sourceTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
        sourceTextureWidth_ = width;
        sourceTextureHeight_ = height;
    }
    glBindTexture(GL_TEXTURE_2D, sourceTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Texels outside the region are undefined or left from an earlier frame. A sourceReach that is
    // too small would therefore show up as stale pixels along the edges of the box.
    glTexSubImage2D(GL_TEXTURE_2D, 0, region.x, region.y, region.width, region.height, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                    regionPixels_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // After a failed upload the name is dropped and zeroed, so the next call generates and
    // allocates the texture afresh.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &sourceTexture_);
        sourceTexture_ = 0;
        return false;
    }

    CVOpenGLESTextureRef target = PPOpenGLHandler::renderTargetForPixelBuffer(boxPixels_, videoTextureCache());
    bool drawn = false;
    if (target && PPOpenGLHandler::bindClearedRenderTarget(offscreenBufferHandle(), target, boxPixels_)) {
        const GLProgram& program = *getFilterProgram();
        // glUniform calls act on the current program, so this has to come before the sampler below
        // and before the uniforms set in renderInner.
        program.use();
        PPOpenGLHandler::bindTexture(sourceTexture_, 1);
        glUniform1i(program.uniformIndex("inputImageTexture"), 1);
        renderInner(boxPixels_, frameSizeBuffer_);
        // The box's own texture coordinates in the frame, at the corners of the position quad.
        const GLfloat* position = PPOpenGLHandler::positionQuad();
        GLfloat quad[8];
        // Maps the position range -1 to 1 onto the box's share of the frame. With box.x 480,
        // box.width 960 and a frame 1920 wide, the left corners get 480 / 1920 = 0.25 and the
        // right ones 1440 / 1920 = 0.75.
        for (int corner = 0; corner < 4; ++corner) {
            quad[2 * corner] = GLfloat((box.x + (position[2 * corner] + 1) / 2 * box.width) / double(width));
            quad[2 * corner + 1] = GLfloat((box.y + (position[2 * corner + 1] + 1) / 2 * box.height) / double(height));
        }
        // Set after renderInner, so that these arrays are the ones in force for the draw. The mask
        // takes the same frame coordinates as the source, and the vertex shader then applies the
        // matrix to them.
        PPOpenGLHandler::setupVertexAttribArray("position", position, program);
        PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate", quad, program);
        PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate2", quad, program);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFlush();
        drawn = glGetError() == GL_NO_ERROR;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The cache can only give up textures that nobody holds any more, so the target is released
    // before the flush.
    target.reset();
    CVOpenGLESTextureCacheFlush(videoTextureCache());
    return drawn;
}

QNMatrix4 QNMovePartBlurBaseFilter::transformMatrix() const {
    // Returns a copy made under the lock, so a draw never uploads a matrix that a setter has half
    // written.
    std::lock_guard guard(matrixMutex_);
    return transformMatrix_;
}

void QNMovePartBlurBaseFilter::setTransformMatrix(const QNMatrix4& matrix) {
    std::lock_guard guard(matrixMutex_);
    transformMatrix_ = matrix;
}

void QNMovePartBlurBaseFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // Without a mask neither the two-input setup nor the matrix is uploaded; the subclasses still
    // go on to set their own uniforms.
    if (!image2Buffer()) return;
    QNTwoInputFilter::renderInner(destination, source);
    const QNMatrix4 matrix = transformMatrix();
    // GL reads the array column by column, and ES 2 accepts only GL_FALSE for the transpose flag.
    // Elements 12 and 13 are thus the shift: with 0.1 in element 12 the pixel at 0.4 reads the
    // mask at 0.5, which moves the affected area to the left.
    glUniformMatrix4fv(getFilterProgram()->uniformIndex("transform"), 1, GL_FALSE, matrix.data());
}

QNPartBlurBaseFilter::QNPartBlurBaseFilter(const std::string& fragmentShaderString)
    : QNMovePartBlurBaseFilter(fragmentShaderString) {
    defineProperty("length", 0.0);
    // The length is the spacing of the grid's samples in texture units: 0.01 is 19.2 pixels across
    // a frame 1920 wide and 10.8 down one 1080 high.
    setLength(0.01);
}

bool QNPartBlurBaseFilter::setValue(const std::string& key, double value) {
    // Recomputes the grid whenever the length changes, so a draw only has to copy it. Sample 5 * i
    // + j lies i - 2 steps across and j - 2 down: at 0.01, sample 0 is at (-0.02, -0.02), sample
    // 12 at the pixel itself and sample 24 at (0.02, 0.02). The value itself is still stored by
    // the base, as for other keys.
    if (key == "length") {
        std::lock_guard guard(offsetsMutex_);
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                texCoordOffsets_[2 * (5 * i + j)] = static_cast<float>(value * (i - 2));
                texCoordOffsets_[2 * (5 * i + j) + 1] = static_cast<float>(value * (j - 2));
            }
        }
    }
    return QNMovePartBlurBaseFilter::setValue(key, value);
}

std::array<float, 50> QNPartBlurBaseFilter::texCoordOffsets() const {
    std::lock_guard guard(offsetsMutex_);
    return texCoordOffsets_;
}

void QNPartBlurBaseFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNMovePartBlurBaseFilter::renderInner(destination, source);
    const std::array<float, 50> offsets = texCoordOffsets();
    // The count is in vec2 elements: 25 of them take up the 50 floats.
    glUniform2fv(getFilterProgram()->uniformIndex("texCoordOffsets"), 25, offsets.data());
}

std::optional<CGSize> QNPartBlurBaseFilter::sourceReach(CGSize frame) const {
    // The outermost samples lie two steps away, and a negative length only mirrors the grid, hence
    // the absolute value. At 0.01 a 1920 by 1080 frame gives 38.4 by 21.6 pixels.
    const double reach = 2 * std::abs(length());
    return CGSizeMake(reach * frame.width, reach * frame.height);
}

// Dividing by the sum of the weights keeps an evenly coloured area as it was.
QNPartGaussianBlurFilter::QNPartGaussianBlurFilter()
    : QNPartBlurBaseFilter(kernelShader(
          [](int k) { return "        sum += " + std::to_string(gaussianWeight(k)) + ".0 * " + sample(k) + ";\n"; },
          "        vec4 sum = vec4(0.0);\n", "        result = sum / 273.0;\n")) {}

void QNPartGaussianBlurFilter::drawBoxOnProcessor(const uint8_t* region, size_t regionBytesPerRow,
                                                  const QNPixelBox& regionBox, const QNPixelBox& box, CGSize frame,
                                                  const uint8_t* mask, size_t maskBytesPerRow, uint8_t* out,
                                                  size_t outBytesPerRow) const {
    // The grid is built for each call from the current length and the full frame's size, not the
    // box's, because the length is a fraction of the frame.
    QNGaussianGridBlur(length(), int(frame.width), int(frame.height))
        .blur(region, regionBytesPerRow, regionBox, box, mask, maskBytesPerRow, out, outBytesPerRow);
}

QNPartMeanBlurFilter::QNPartMeanBlurFilter()
    : QNPartBlurBaseFilter(kernelShader([](int k) { return "        sum += " + sample(k) + ";\n"; },
                                        "        vec4 sum = vec4(0.0);\n", "        result = sum / 25.0;\n")) {}

// Takes the minimum of each channel on its own, so dark spots grow and a result can mix channels
// from different samples. It starts from 1.0, the highest value a texel can have.
QNPartErodeBlurFilter::QNPartErodeBlurFilter()
    : QNPartBlurBaseFilter(kernelShader([](int k) { return "        m = min(m, " + sample(k) + ");\n"; },
                                        "        vec4 m = vec4(1.0);\n", "        result = m;\n")) {}

// The counterpart of the erosion: the maximum of each channel, starting from 0.0, so bright spots
// grow.
QNPartDilateBlurFilter::QNPartDilateBlurFilter()
    : QNPartBlurBaseFilter(kernelShader([](int k) { return "        m = max(m, " + sample(k) + ");\n"; },
                                        "        vec4 m = vec4(0.0);\n", "        result = m;\n")) {}

QNPartSharpenFilter::QNPartSharpenFilter()
    : QNPartBlurBaseFilter(kernelShader(
          [](int k) {
              // The centre counts 25 times and the other 24 samples are subtracted once each, a
              // total weight of 1: flat areas stay unchanged while differences from the
              // surroundings are amplified.
              return k == 12 ? "        sum += 25.0 * " + sample(k) + ";\n" : "        sum -= " + sample(k) + ";\n";
          },
          "        vec4 sum = vec4(0.0);\n", "        result = sum;\n")) {}

// Averages samples on the way from the pixel to the centre, one unit of radius apart: with
// radialCount 40 and r = 100 it uses radii 100 down to 61. The radius stops at 0, so pixels near
// the centre repeat the centre sample. The loop has a fixed bound because ES 2 only guarantees
// constant ones, which caps the count at 256; a count of 0 or less keeps the source.
QNPartRadialBlurFilter::QNPartRadialBlurFilter()
    : QNMovePartBlurBaseFilter(maskedShader(R"(
uniform float radialLength;
uniform int radialCount;
uniform float texelWidth;
uniform float texelHeight;)",
                                            R"(
        vec2 size = vec2(min(texelWidth, texelHeight), max(texelWidth, texelHeight));
        float R = size.x;
        vec2 d = R * uv - vec2(R / 2.0);
        float r = length(d);
        if (r <= R * radialLength) {
            float angle = atan(d.y, d.x);
            vec2 direction = vec2(cos(angle), sin(angle));
            vec4 sum = vec4(0.0);
            float count = 0.0;
            for (int i = 0; i < 256; ++i) {
                if (i >= radialCount) break;
                vec2 q = clamp(max(r - float(i), 0.0) * direction + vec2(R / 2.0), 0.0, R - 1.0);
                sum += texture2D(inputImageTexture, q / size);
                count += 1.0;
            }
            result = count > 0.0 ? sum / count : source;
        })")) {
    // A corner lies about 0.71 R from the centre, so the starting radialLength of 1.0 leaves no
    // pixel out.
    defineProperty("radialLength", 1.0);
    defineProperty("radialCount", 40);
}

void QNPartRadialBlurFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNMovePartBlurBaseFilter::renderInner(destination, source);
    const GLProgram& program = *getFilterProgram();
    uniform1f(program, "radialLength", propertyValue("radialLength"));
    // The property is a double and is cut to a whole number here: 40.9 samples become 40.
    glUniform1i(program.uniformIndex("radialCount"), static_cast<GLint>(propertyValue("radialCount")));
    uploadPixelSize(program, source);
}

// The distance sampled depends on each pixel's place relative to the centre, so the whole frame is
// decoded.
std::optional<CGSize> QNPartRadialBlurFilter::sourceReach(CGSize) const { return std::nullopt; }

// scatter yields a value from 0 up to but not including 1, so a positive factor shifts samples
// towards higher coordinates only. It depends on nothing but the position, so the grain stays
// still from frame to frame.
QNPartFrostedGlassFilter::QNPartFrostedGlassFilter()
    : QNMovePartBlurBaseFilter(maskedShader(R"(
uniform float rnd_factor;
float scatter(vec2 q) { return fract(sin(dot(q, vec2(92.0, 80.0))) + cos(dot(q, vec2(41.0, 62.0))) * 5.1); })",
                                            R"(
        vec2 rnd = vec2(scatter(uv), scatter(uv.yx));
        result = vec4(texture2D(inputImageTexture, uv + rnd * rnd_factor).rgb, 1.0);)")) {
    defineProperty("factor", 0.05);
}

void QNPartFrostedGlassFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNMovePartBlurBaseFilter::renderInner(destination, source);
    // The property is called "factor" but the shader's uniform "rnd_factor"; the two names are not
    // interchangeable.
    uniform1f(*getFilterProgram(), "rnd_factor", propertyValue("factor"));
    uploadPixelSize(*getFilterProgram(), source);
}

std::optional<CGSize> QNPartFrostedGlassFilter::sourceReach(CGSize frame) const {
    // The shift stays below the factor on both axes: at 0.05, less than 96 pixels across a frame
    // 1920 wide.
    const double reach = std::abs(propertyValue("factor"));
    return CGSizeMake(reach * frame.width, reach * frame.height);
}

// Gives every pixel of a tile the colour at the tile's corner. With sizeFactor 15 the pixel centre
// 100.5 falls in tile 6, so pixels 90 to 104 all read position 90. Tiles are counted from the
// frame's origin, so they stay put when the mask moves.
QNPartSquareMosaicFilter::QNPartSquareMosaicFilter()
    : QNMovePartBlurBaseFilter(maskedShader(R"(
uniform float sizeFactor;
uniform float texelWidth;
uniform float texelHeight;)",
                                            R"(
        vec2 pixels = vec2(texelWidth, texelHeight);
        vec2 corner = floor(uv * pixels / sizeFactor) * sizeFactor;
        result = texture2D(inputImageTexture, corner / pixels);)")) {
    defineProperty("sizeFactor", 15.0);
}

void QNPartSquareMosaicFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNMovePartBlurBaseFilter::renderInner(destination, source);
    uniform1f(*getFilterProgram(), "sizeFactor", propertyValue("sizeFactor"));
    uploadPixelSize(*getFilterProgram(), source);
}

std::optional<CGSize> QNPartSquareMosaicFilter::sourceReach(CGSize) const {
    // sizeFactor is already in pixels here, so it is not multiplied by the frame's size as in the
    // other mosaic.
    const double reach = std::abs(propertyValue("sizeFactor"));
    return CGSizeMake(reach, reach);
}

// Cells of 1.5 n by 0.866 n carry hexagon centres on two opposite corners, and the parity of the
// cell decides which two; the nearer one gives the colour. With n = 0.03, uv (0.1, 0.1) is in cell
// (2, 3): the parities differ, so the choice is between (0.09, 0.104) and (0.135, 0.078), and the
// first wins. As n is in texture units, the hexagons stretch with the frame's shape.
QNPartHexagonalMosaicFilter::QNPartHexagonalMosaicFilter()
    : QNMovePartBlurBaseFilter(maskedShader("uniform float sizeFactor;", R"(
        float n = sizeFactor;
        const float T = 0.866025;
        float wx = floor(uv.x / 1.5 / n);
        float wy = floor(uv.y / T / n);
        float x1 = 1.5 * n * wx;
        float x2 = 1.5 * n * (wx + 1.0);
        float y1 = T * n * wy;
        float y2 = T * n * (wy + 1.0);
        vec2 v1;
        vec2 v2;
        if (mod(wx, 2.0) == mod(wy, 2.0)) {
            v1 = vec2(x1, y1);
            v2 = vec2(x2, y2);
        } else {
            v1 = vec2(x1, y2);
            v2 = vec2(x2, y1);
        }
        vec2 centre = distance(v1, uv) < distance(v2, uv) ? v1 : v2;
        result = texture2D(inputImageTexture, centre);)")) {
    defineProperty("sizeFactor", 0.03);
}

void QNPartHexagonalMosaicFilter::renderInner(const CVPixelBufferRef& destination,
                                              const CVPixelBufferRef& source) {
    QNMovePartBlurBaseFilter::renderInner(destination, source);
    uniform1f(*getFilterProgram(), "sizeFactor", propertyValue("sizeFactor"));
}

std::optional<CGSize> QNPartHexagonalMosaicFilter::sourceReach(CGSize frame) const {
    // A centre is a corner of the pixel's own cell, so it is at most 1.5 n across and 0.87 n down;
    // twice n covers both.
    const double reach = 2 * std::abs(propertyValue("sizeFactor"));
    return CGSizeMake(reach * frame.width, reach * frame.height);
}

// Inverts the edge magnitude, so flat areas turn white and edges dark; a higher edgeStrength
// darkens weaker edges too. The result is opaque grey whatever the source's colour.
QNPartSketchFilter::QNPartSketchFilter()
    : QNMovePartBlurBaseFilter(kSketchVertexShader,
                               maskedShader("uniform float edgeStrength;\n" QN_NEIGHBOUR_VARYINGS QN_EDGE_MAGNITUDE_FUNCTION,
                                            "        result = vec4(vec3(1.0 - edgeMagnitude() * edgeStrength), 1.0);")) {
    defineProperty("edgeStrength", 1.0);
    setTransformMatrix(kIdentity);
}

void QNPartSketchFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNMovePartBlurBaseFilter::renderInner(destination, source);
    uniform1f(*getFilterProgram(), "edgeStrength", propertyValue("edgeStrength"));
    // In a box draw `source` is the frame-sized buffer, so one step is one pixel of the frame and
    // not a fraction of the box.
    filtersupport::uploadTexelSize(*getFilterProgram(), source);
}

// Only the direct neighbours are read, so a margin of one pixel is enough at any frame size.
std::optional<CGSize> QNPartSketchFilter::sourceReach(CGSize) const { return CGSizeMake(1, 1); }
