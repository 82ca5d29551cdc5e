/*
 * Draws the second video inside a shape cut out of the first, with a shader that picks one of two
 * textures by a mask's alpha. The screen sets up a filter and publishes it through setCurrFilter;
 * the renderer fetches it with getCurrFilter for each frame and ends up in renderInner. Setters
 * and frames can meet on different threads, so the settings pass through settingsMutex_.
 */
#include "tools/overlay/pip/QNPIPFilter.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLProgram.h"

namespace {

// The transform acts on the foreground's coordinates alone, so moving or scaling the shape leaves
// the background and the mask in place.
const char* const kPIPVertexShader =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; attribute vec4 inputTextureCoordinate2; "
    "attribute vec4 inputTextureCoordinate3; varying vec2 textureCoordinate; varying vec2 textureCoordinate2; "
    "varying vec2 textureCoordinate3; uniform mat4 transform; void main() { gl_Position = position; "
    "textureCoordinate = inputTextureCoordinate.xy; textureCoordinate2 = (transform*inputTextureCoordinate2).xy; "
    "textureCoordinate3 = inputTextureCoordinate3.xy; }";

// Alpha 0 gives the background and anything above it, even 0.01, gives the foreground in full.
const char* const kPIPFragmentShader =
    "precision highp float; varying highp vec2 textureCoordinate; varying highp vec2 textureCoordinate2; "
    "varying highp vec2 textureCoordinate3; uniform sampler2D inputImageTexture; uniform sampler2D "
    "inputImageTexture2; uniform sampler2D inputImageTexture3; void main() { float alphaOfShape = "
    "texture2D(inputImageTexture3, textureCoordinate3).a; if (alphaOfShape > 0.0) { gl_FragColor = "
    "texture2D(inputImageTexture2, textureCoordinate2); } else { gl_FragColor = texture2D(inputImageTexture, "
    "textureCoordinate); } }";

}  // namespace

QNSharedSlot<QNPIPFilter> QNPIPFilter::currentFilter_;

QNPIPFilter::QNPIPFilter()
    : QNTwoInputFilter(kPIPVertexShader, kPIPFragmentShader,
                       {"position", "inputTextureCoordinate", "inputTextureCoordinate2", "inputTextureCoordinate3"}),
      pipQuadVertexData_(PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone)) {}

// The mask texture belongs to the filter's GL context, so it is released inside a section that
// holds that context.
QNPIPFilter::~QNPIPFilter() {
    EAGLContextSection section(eaglContext());
    maskImageTexture_.reset();
}

void QNPIPFilter::setCurrFilter(std::shared_ptr<QNPIPFilter> filter) { currentFilter_.store(std::move(filter)); }

// The caller gets shared ownership, so a filter replaced during a frame lives until that frame
// lets go of it.
std::shared_ptr<QNPIPFilter> QNPIPFilter::getCurrFilter() { return currentFilter_.load(); }

// Only the pointer to the coordinates is stored; the filter neither copies nor frees them.
void QNPIPFilter::setPIPRotationMode(QNRotationMode rotationMode) {
    std::lock_guard guard(settingsMutex_);
    pipQuadVertexData_ = PPOpenGLHandler::textureCoordinatesForRotation(rotationMode);
}

void QNPIPFilter::setMaskImage(CVPixelBufferRef mask) {
    std::lock_guard guard(settingsMutex_);
    maskImage_ = std::move(mask);
}

CVPixelBufferRef QNPIPFilter::maskImage() const {
    std::lock_guard guard(settingsMutex_);
    return maskImage_;
}

void QNPIPFilter::setTransformMatrix(const GLKMatrix4& matrix) {
    std::lock_guard guard(settingsMutex_);
    transformMatrix_ = matrix;
}

GLKMatrix4 QNPIPFilter::transformMatrix() const {
    std::lock_guard guard(settingsMutex_);
    return transformMatrix_;
}

const GLfloat* QNPIPFilter::pipQuadVertexData() const {
    std::lock_guard guard(settingsMutex_);
    return pipQuadVertexData_;
}

// Supplies the inputs that the base filter does not: foreground on texture unit 2 and mask on unit
// 3, each with its own coordinates.
void QNPIPFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    CVPixelBufferRef mask;
    GLKMatrix4 matrix;
    const GLfloat* quad;
    {
        // The lock covers just the copies. All three values come from one moment, and no setter
        // has to wait for the GL calls.
        std::lock_guard guard(settingsMutex_);
        mask = maskImage_;
        matrix = transformMatrix_;
        quad = pipQuadVertexData_;
    }
    if (!mask || !foregroundTexture_) {
        // The background's own frame then shows instead of a half-drawn one.
        reportDrawFailure();
        return;
    }
    const GLProgram& program = *getFilterProgram();
    // GL_FALSE means the matrix is taken column by column, as GLKMatrix4 stores it, so m30 and m31
    // act as the shift.
    glUniformMatrix4fv(program.uniformIndex("transform"), 1, GL_FALSE, matrix.m);
    PPOpenGLHandler::addTexture(foregroundTexture_, 2);
    // The number has to equal the unit given to addTexture on the line before.
    glUniform1i(program.uniformIndex("inputImageTexture2"), 2);
    PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate2", quad, program);
    bindInput(mask, maskImageTexture_, maskTextureImage_, 3, "inputImageTexture3", "inputTextureCoordinate3");
    // A mask that could not become a texture counts as a failed frame, like a missing one.
    if (!maskImageTexture_) reportDrawFailure();
}
