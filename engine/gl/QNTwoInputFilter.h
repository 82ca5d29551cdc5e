#pragma once
// A one-pass filter with a second input image (a lookup map, a texture, a
// mask) bound on unit 2 as "inputImageTexture2", sampled at
// "inputTextureCoordinate2", which follows the frame's rotation.
//
// The image arrives as a BGRA pixel buffer; the image classes of the graphics
// stand-in hand theirs over the same way. Its texture is made on the first
// frame after the image is set and kept until the image changes or the filter
// goes. Without an image only the frame is bound.
#include <mutex>

#include "engine/gl/QNGLBaseFilter.h"

class QNTwoInputFilter : public QNGLBaseFilter {
public:
    explicit QNTwoInputFilter(const std::string& fragmentShaderString);

    void setImage2Buffer(CVPixelBufferRef image);
    CVPixelBufferRef image2Buffer() const;

protected:
    QNTwoInputFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString,
                     std::vector<std::string> attributeNames);
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Makes the texture of an input when its image changed, then binds it.
    void bindInput(const CVPixelBufferRef& image, CVOpenGLESTextureRef& texture, CVPixelBufferRef& textureImage,
                   GLuint unit, const char* samplerName, const char* coordinateName);

private:
    mutable std::mutex imageMutex_;
    CVPixelBufferRef image2_;
    // Touched only by frames, under the renderer context's lock.
    CVPixelBufferRef image2TextureImage_;
    CVOpenGLESTextureRef image2Texture_;
};
