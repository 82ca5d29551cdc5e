#pragma once
// A two-input filter with a third image on unit 3 ("inputImageTexture3",
// "inputTextureCoordinate3"), handled like the second.
#include "engine/gl/QNTwoInputFilter.h"

class QNThreeInputFilter : public QNTwoInputFilter {
public:
    explicit QNThreeInputFilter(const std::string& fragmentShaderString);

    void setImage3Buffer(CVPixelBufferRef image);
    CVPixelBufferRef image3Buffer() const;

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    mutable std::mutex imageMutex_;
    CVPixelBufferRef image3_;
    CVPixelBufferRef image3TextureImage_;
    CVOpenGLESTextureRef image3Texture_;
};
