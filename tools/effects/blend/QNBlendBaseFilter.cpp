/*
 * Blends two pictures either with a shader pass or, for modes that allow it, with a lookup table
 * applied on the processor. The setters and the drawing methods meet under modeMutex_: a draw
 * copies the program, opacity and swap flag it needs and then works without the lock. The table is
 * sampled by running the mode's own program on known inputs, and it is cached under a second
 * mutex.
 */
#include "tools/effects/blend/QNBlendBaseFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "platform/gl/GLProgram.h"

QNBlendBaseFilter::QNBlendBaseFilter() = default;

void QNBlendBaseFilter::setBlendMode(const QNBlendMode& mode) {
    std::shared_ptr<GLProgram> plain, masked;
    {
        // Programs are built before modeMutex_ is taken, so a slow compile does not hold up a
        // frame that needs the lock. The mode and both programs are then replaced together, and no
        // draw sees a mixture.
        auto section = QNGLContext::useImageProcessingContext();
        plain = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, mode.glsl);
        masked = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, mode.glslWithMask);
    }
    std::lock_guard guard(modeMutex_);
    blendMode_ = mode;
    blendProgram_ = std::move(plain);
    blendWithMaskProgram_ = std::move(masked);
}

QNBlendMode QNBlendBaseFilter::blendMode() const {
    std::lock_guard guard(modeMutex_);
    return blendMode_;
}

void QNBlendBaseFilter::setOpacity(double opacity) {
    std::lock_guard guard(modeMutex_);
    opacity_ = opacity;
}

double QNBlendBaseFilter::opacity() const {
    std::lock_guard guard(modeMutex_);
    return opacity_;
}

void QNBlendBaseFilter::setInvertBlend(bool invert) {
    std::lock_guard guard(modeMutex_);
    invertBlend_ = invert;
}

bool QNBlendBaseFilter::invertBlend() const {
    std::lock_guard guard(modeMutex_);
    return invertBlend_;
}

namespace {

// One full-frame pass of the mode's program; the target is active.
void drawMode(const GLProgram& program, GLuint baseTexture, GLuint blendTexture, GLuint maskTexture, double opacity) {
    PPOpenGLHandler::bindTexture(baseTexture, 0);
    glUniform1i(program.uniformIndex("baseTex"), 0);
    PPOpenGLHandler::bindTexture(blendTexture, 1);
    glUniform1i(program.uniformIndex("blendTex"), 1);
    // The plain program is drawn with a mask texture of 0, so unit 2 and its uniform are left
    // alone.
    if (maskTexture) {
        PPOpenGLHandler::bindTexture(maskTexture, 2);
        glUniform1i(program.uniformIndex("maskTex"), 2);
    }
    glUniform1f(program.uniformIndex("opacity"), static_cast<float>(opacity));
    glUniform1i(program.uniformIndex("avoidBlendAlpha"), 1);
    multipass::drawQuad(program, PPOpenGLHandler::positionQuad(),
                        PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone));
}

}  // namespace

// Draws with the masked program when a mask texture is given and the plain one otherwise. It
// returns false, drawing nothing, if that program was not built.
bool QNBlendBaseFilter::effectPass(GLuint sourceTexture, GLuint secondTexture, GLuint maskTexture) {
    std::shared_ptr<GLProgram> program;
    double opacity;
    bool invert;
    {
        std::lock_guard guard(modeMutex_);
        // The copied shared pointer keeps the program alive for this pass even if setBlendMode
        // replaces it meanwhile.
        program = maskTexture ? blendWithMaskProgram_ : blendProgram_;
        opacity = opacity_;
        invert = invertBlend_;
    }
    if (!program) return false;
    QNGLContext::setActiveShaderProgram(program);
    drawMode(*program, invert ? secondTexture : sourceTexture, invert ? sourceTexture : secondTexture, maskTexture,
             opacity);
    return true;
}

// Returns the lookup table for a program and opacity, sampling it on the first request. The lock
// is held throughout, so a second caller waits for the result instead of sampling again. Null
// means that no table is available.
std::shared_ptr<const QNChannelBlendTable> QNBlendBaseFilter::tableFor(const std::shared_ptr<GLProgram>& program,
                                                                       double opacity) {
    std::lock_guard guard(tableMutex_);
    // Opacity is compared exactly, so going from 0.9 to 0.8 samples again, and so does going back,
    // because only the latest table is kept.
    if (tableProgram_ == program && tableOpacity_ == opacity) return table_;
    table_.reset();
    auto section = QNGLContext::useImageProcessingContext();
    // Nothing is recorded without a current context, so a later call for the same program and
    // opacity tries again.
    if (!section.isCurrent()) return nullptr;
    const CGSize gridSize = CGSizeMake(QNChannelBlendTable::kGridSize, QNChannelBlendTable::kGridSize);
    std::vector<CVPixelBufferRef> outputs;
    for (const auto& [base, blend] : QNChannelBlendTable::sampleInputs()) {
        QNGLFbo target(gridSize);
        CVOpenGLESTextureRef baseTexture = PPOpenGLHandler::textureForPixelBuffer(base, textureCache(), false);
        CVOpenGLESTextureRef blendTexture = PPOpenGLHandler::textureForPixelBuffer(blend, textureCache(), false);
        if (!baseTexture || !blendTexture) break;
        // The target is made active and cleared before each sample, so the result comes from this
        // pair of inputs alone.
        target.activateFramebuffer();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        QNGLContext::setActiveShaderProgram(program);
        drawMode(*program, CVOpenGLESTextureGetName(baseTexture), CVOpenGLESTextureGetName(blendTexture), 0, opacity);
        glBindTexture(GL_TEXTURE_2D, 0);
        outputs.push_back(target.getCVPixelBuffer());
    }
    clearTextureCache();
    if (auto table = QNChannelBlendTable::fromDrawnSamples(outputs))
        table_ = std::make_shared<const QNChannelBlendTable>(std::move(*table));
    // Kept even when empty: a mode that is not channelwise is not sampled again.
    tableProgram_ = program;
    tableOpacity_ = opacity;
    return table_;
}

bool QNBlendBaseFilter::drawOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                        const CVPixelBufferRef& second, int originX, int originY) {
    std::shared_ptr<GLProgram> program;
    double opacity;
    bool invert;
    {
        std::lock_guard guard(modeMutex_);
        program = blendProgram_;
        opacity = opacity_;
        invert = invertBlend_;
    }
    // Sampling happens after modeMutex_ is released, so setters are not blocked by it.
    const auto table = program ? tableFor(program, opacity) : nullptr;
    // The table is sampled with the inputs unswapped and the swap is passed to draw, so one table
    // serves both settings.
    return table && table->draw(destination, source, second, originX, originY, invert);
}
