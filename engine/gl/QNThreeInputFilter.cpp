/*
 * Adds a third image to the two-input draw, kept under a lock of its own and bound through the
 * base class's bindInput.
 */
#include "engine/gl/QNThreeInputFilter.h"

// This list replaces the two-input one instead of extending it, so the shared names are repeated.
QNThreeInputFilter::QNThreeInputFilter(const std::string& fragmentShaderString)
    : QNTwoInputFilter(kQNThreeInputFilterVertexShaderString, fragmentShaderString,
                       {"position", "inputTextureCoordinate", "inputTextureCoordinate2",
                        "inputTextureCoordinate3"}) {}

void QNThreeInputFilter::setImage3Buffer(CVPixelBufferRef image) {
    std::lock_guard guard(imageMutex_);
    image3_ = std::move(image);
    parametersChanged();
}

CVPixelBufferRef QNThreeInputFilter::image3Buffer() const {
    std::lock_guard guard(imageMutex_);
    return image3_;
}

void QNThreeInputFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // The override hides the base version, so without this call the second image would not be
    // bound.
    QNTwoInputFilter::renderInner(destination, source);
    // image3Buffer returns its own reference taken under the lock, so a setter running meanwhile
    // affects a later frame.
    bindInput(image3Buffer(), image3Texture_, image3TextureImage_, 3, "inputImageTexture3",
              "inputTextureCoordinate3");
}
