/*
 * Draws a frame in two layers on one render target: the background image over the whole frame with
 * the common program, then the source quad with the rotate program. The constructor makes the
 * programs; the binding, transform and background image are set afterwards, and render only reads
 * them, apart from making the background texture on first use. One size sets both the quad's
 * height and the projection, so with the identity transform the picture fills the frame exactly.
 * The constructor, the destructor and render each enter the image-processing context before
 * touching GL objects.
 */
#include "tools/timeline/rotate3d/QNRotate3DFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "platform/gl/GLProgram.h"

namespace {

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Both matrices go in untransposed: `transform * v` is the row vector v times
// the Core Animation matrix, and `* orthographicMatrix` applies the row-major
// projection to the result.
const char* const kRotateVertexShader = R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
uniform mat4 transform;
uniform mat4 orthographicMatrix;
varying vec2 textureCoordinate;
void main() {
    gl_Position = transform * vec4(position.xyz, 1.0) * orthographicMatrix;
    textureCoordinate = inputTextureCoordinate.xy;
}
)";

}  // namespace

QNRotate3DFilter::QNRotate3DFilter() : transformMatrix_(kIdentity), orthographicMatrix_(kIdentity) {
    auto section = QNGLContext::useImageProcessingContext();
    initPrograms();
}

// The GL objects are released by hand here, because the members' own destructors run only after
// `section` has ended.
QNRotate3DFilter::~QNRotate3DFilter() {
    auto section = QNGLContext::useImageProcessingContext();
    bgImageTexture_.reset();
    rotateProgram_.reset();
}

void QNRotate3DFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
    if (!rotateProgram_) rotateProgram_ = setupProgramWithVsh(kRotateVertexShader, kKKGLBaseFilterPassThroughFragmentShaderString);
}

// The base runs first, because inputTextureSize() is read after it has taken the new binding. A
// 1920 by 1080 input gives a height of 0.5625; a zero width gives 1.
void QNRotate3DFilter::configByRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds) {
    KKGLBaseFilter::configByRotationMode(rotationMode, displaySize, durationSeconds);
    const CGSize size = inputTextureSize();
    normalizedHeight_ = size.width > 0 ? static_cast<float>(size.height / size.width) : 1;
    setupOrthoMatrixForSize(size);
}

void QNRotate3DFilter::setupMatrixBy3DTransform(const CATransform3D& transform) {
    // Walks from m11 to m44 in memory, so it relies on the sixteen fields lying in a row as
    // CGFloat.
    const CGFloat* m = &transform.m11;
    for (size_t i = 0; i < 16; ++i) transformMatrix_[i] = static_cast<float>(m[i]);
}

void QNRotate3DFilter::setupOrthoMatrixForSize(CGSize size) {
    // For 1920 by 1080, top is 0.5625 and y is multiplied by about 1.78, which takes the quad's
    // edge from 0.5625 back to 1.
    const float top = size.width > 0 && size.height > 0 ? static_cast<float>(size.height / size.width) : 1;
    orthographicMatrix_ = {1, 0, 0, 0, 0, 1 / top, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1};
}

void QNRotate3DFilter::setBgImage(const std::shared_ptr<const UIImage>& image) {
    bgImageBuffer_ = image && image->CGImage() ? PPImageUtils::pixelBufferFromCGImage(image->uprightCGImage()) : nullptr;
}

void QNRotate3DFilter::renderBgImage() {
    if (!bgImageBuffer_) return;
    // Made once and then reused, which is why the image has to be set before the first frame.
    if (!bgImageTexture_) bgImageTexture_ = PPOpenGLHandler::textureForPixelBuffer(bgImageBuffer_, textureCache(), false);
    // A failure here costs only the background: render still goes on to draw the picture.
    if (!bgImageTexture_ || !commonProgram()) {
        reportDrawFailure();
        return;
    }
    QNGLContext::setActiveShaderProgram(commonProgram());
    PPOpenGLHandler::addTexture(bgImageTexture_, 0);
    glUniform1i(commonProgram()->uniformIndex("inputImageTexture"), 0);
    multipass::drawQuad(*commonProgram(), PPOpenGLHandler::positionQuad(),
                        PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone));
    glBindTexture(GL_TEXTURE_2D, 0);
}

void QNRotate3DFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent() || !destination || !source || !rotateProgram_) {
        reportDrawFailure();
        return;
    }
    const float nh = normalizedHeight_;
    const GLfloat positions[8] = {-1, -nh, 1, -nh, -1, nh, 1, nh};
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (sourceTexture && destinationTexture) {
        beginRenderTexture(destinationTexture, static_cast<double>(CVPixelBufferGetWidth(destination)),
                           static_cast<double>(CVPixelBufferGetHeight(destination)), true);
        renderBgImage();
        QNGLContext::setActiveShaderProgram(rotateProgram_);
        PPOpenGLHandler::addTexture(sourceTexture, 1);
        glUniform1i(rotateProgram_->uniformIndex("inputImageTexture"), 1);
        glUniformMatrix4fv(rotateProgram_->uniformIndex("transform"), 1, GL_FALSE, transformMatrix_.data());
        glUniformMatrix4fv(rotateProgram_->uniformIndex("orthographicMatrix"), 1, GL_FALSE, orthographicMatrix_.data());
        multipass::drawQuad(*rotateProgram_, positions, quadTextureData());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Waits for the GPU, so the destination buffer is complete when render returns.
        glFinish();
    } else {
        reportDrawFailure();
    }
    // Both references are dropped before the cache is cleared, so this frame no longer holds its
    // textures then.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
