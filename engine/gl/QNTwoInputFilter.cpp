/*
 * Gives a one-pass filter a second image, which any thread may replace while frames are drawn. The
 * setter stores the image under a lock, and renderInner takes its own reference to it and passes
 * that to bindInput. bindInput wraps the image as a texture, then sets the sampler and texture
 * coordinates for its unit. It takes the image, cached texture, unit and names as arguments, so a
 * subclass can reuse it for further inputs.
 */
#include "engine/gl/QNTwoInputFilter.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "platform/gl/GLProgram.h"

QNTwoInputFilter::QNTwoInputFilter(const std::string& fragmentShaderString)
    : QNTwoInputFilter(kQNTwoInputFilterVertexShaderString, fragmentShaderString,
                       {"position", "inputTextureCoordinate", "inputTextureCoordinate2"}) {}

QNTwoInputFilter::QNTwoInputFilter(const std::string& vertexShaderString,
                                   const std::string& fragmentShaderString,
                                   std::vector<std::string> attributeNames)
    : QNGLBaseFilter(vertexShaderString, fragmentShaderString, std::move(attributeNames)) {}

void QNTwoInputFilter::setImage2Buffer(CVPixelBufferRef image) {
    std::lock_guard guard(imageMutex_);
    image2_ = std::move(image);
    parametersChanged();
}

CVPixelBufferRef QNTwoInputFilter::image2Buffer() const {
    std::lock_guard guard(imageMutex_);
    return image2_;
}

void QNTwoInputFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    bindInput(image2Buffer(), image2Texture_, image2TextureImage_, 2, "inputImageTexture2",
              "inputTextureCoordinate2");
}

void QNTwoInputFilter::bindInput(const CVPixelBufferRef& image, CVOpenGLESTextureRef& texture,
                                 CVPixelBufferRef& textureImage, GLuint unit, const char* samplerName,
                                 const char* coordinateName) {
    // With no image set, the unit, sampler and coordinates are left as they are.
    if (!image) return;
    // The texture is kept between frames and made again when a different image is set or when the
    // last attempt gave none, so a failed wrap is retried on the next frame.
    if (!texture || textureImage != image) {
        // Without a flush: the frame's own textures are live in the cache.
        texture = PPOpenGLHandler::textureForPixelBuffer(image, videoTextureCache(), false);
        // Remembers which image the texture was made from, for the comparison on the next frame.
        textureImage = image;
    }
    if (!texture) return;
    const GLProgram& program = *getFilterProgram();
    PPOpenGLHandler::addTexture(texture, unit);
    glUniform1i(program.uniformIndex(samplerName), static_cast<GLint>(unit));
    // The input gets the filter's own texture-coordinate quad, so a rotation that changes that
    // quad turns this image too.
    PPOpenGLHandler::setupVertexAttribArray(coordinateName, quadTextureData(), program);
}
