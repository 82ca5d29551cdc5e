/*
 * Recolours an image with one GL drawing pass. renderImage copies the picture into a source pixel
 * buffer, makes a destination of the same size, stores the colour, has render draw one into the
 * other and turns the result back into an image. render relies on imageSize_ and the shared colour
 * being set beforehand, as renderImage does.
 */
#include "tools/overlay/stickerplus/QNStickerBlendColorFilter.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "platform/gl/GLProgram.h"
#include "platform/media/CVPixelBuffer.h"

#include <cmath>

namespace {
// One value for the whole process: the last updateBlendColor on any instance decides what the next
// render uses.
std::array<float, 4> colorToReplace = {0, 1, 0, 1};

// The buffers hold premultiplied colour: burn the straight colour, keep alpha.
const char* const kBlendColorFragmentShader =
    "precision highp float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture; "
    "uniform vec4 colorToReplace; "
    "void main() { vec4 base = texture2D(inputImageTexture, textureCoordinate); "
    "  if (base.a <= 0.0) { gl_FragColor = vec4(0.0); return; } "
    "  vec3 straight = base.rgb / base.a; "
    "  vec3 burnt = max(straight + colorToReplace.rgb - vec3(1.0), vec3(0.0)); "
    "  gl_FragColor = vec4(burnt * base.a, base.a); }";
}  // namespace

QNStickerBlendColorFilter::QNStickerBlendColorFilter() { initProgram(); }

void QNStickerBlendColorFilter::initProgram() {
    // Building the program needs a current GL context, so the section is held until the function
    // ends.
    auto section = QNGLContext::useImageProcessingContext();
    blendProgram_ = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, kBlendColorFragmentShader);
}

std::array<float, 4> QNStickerBlendColorFilter::sharedColorToReplace() { return colorToReplace; }

void QNStickerBlendColorFilter::updateBlendColor(const UIColorPtr& color) {
    blendColor_ = color;
    // A null colour clears blendColor_ but leaves the shared components alone, so the next drawing
    // uses the previous colour.
    if (!color) return;
    colorToReplace = {static_cast<float>(color->red()), static_cast<float>(color->green()),
                      static_cast<float>(color->blue()), static_cast<float>(color->alpha())};
}

UIImagePtr QNStickerBlendColorFilter::renderImage(const UIImagePtr& image, const UIColorPtr& color) {
    if (!image || !image->CGImage()) return nullptr;
    const CGImageRef pixels = image->CGImage();
    // Measured in pixels from the CGImage, because the same size is used for the destination
    // buffer and the render target.
    imageSize_ = CGSizeMake(static_cast<double>(pixels->width()), static_cast<double>(pixels->height()));
    updateBlendColor(color);
    auto source = PPImageUtils::pixelBufferFromCGImage(pixels);
    auto destination = PPOpenGLHandler::createPixelBufferWithSize(imageSize_);
    if (!source || !destination) return nullptr;
    render(destination, source);
    return PPImageUtils::imageWithImageBuffer(destination);
}

void QNStickerBlendColorFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent() || !blendProgram_) return;
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (sourceTexture && destinationTexture) {
        beginRenderTexture(destinationTexture, imageSize_.width, imageSize_.height, true);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        QNGLContext::setActiveShaderProgram(blendProgram_);
        PPOpenGLHandler::addTexture(sourceTexture, 0);
        glUniform1i(blendProgram_->uniformIndex("inputImageTexture"), 0);
        // The shader adds the colour and subtracts 1 per channel: 0.8 with 0.5 gives 0.3, while
        // 0.4 with 0.5 is held at 0. The fourth component is sent but not used by the shader.
        glUniform4fv(blendProgram_->uniformIndex("colorToReplace"), 1, colorToReplace.data());
        PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), *blendProgram_);
        PPOpenGLHandler::setupVertexAttribArray(
            "inputTextureCoordinate", PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone),
            *blendProgram_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Submits the drawing commands before the textures are let go.
        glFlush();
    }
    // Both textures are released before the cache is cleared, so no reference from this pass is
    // still held at that point.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
