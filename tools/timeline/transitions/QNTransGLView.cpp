/*
 * Animates a shader that blends two pictures, redrawing on a timer into a renderbuffer backed by
 * the view's own layer. The owner sets the shader text, uniforms, pictures and pixel size, then
 * calls startPlay; each tick moves progress on and display builds whatever GL objects are still
 * absent before drawing. GL work needs the shared context to be current, so those methods first
 * open a section on it. Reset drops the buffers and program but keeps the picture textures, so a
 * refilled view only has to prepare its new effect.
 */
#include "tools/timeline/transitions/QNTransGLView.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "platform/animation/CAEAGLLayer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/gl/GLProgram.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIScreen.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

#include <cstdio>
#include <mutex>
#include <vector>

QNTransGLView::QNTransGLView(CGRect frame) : UIView(frame) {
    vertexShaderStr = kQNTransitionVertexShaderString;
    setContentScaleFactor(UIScreen::mainScreen()->scale());
    glLayer_ = CAEAGLLayer::layer();
    // The sublayer's frame is in this view's own coordinates, so its origin is zero wherever the
    // view itself sits.
    glLayer_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
    glLayer_->setContentsScale(contentScaleFactor());
    layer()->addSublayer(glLayer_);
}

QNTransGLView::~QNTransGLView() {
    reset();
    {
        // The textures are released while the context is current, and the section closes before
        // the cache is cleared.
        auto section = QNGLContext::useImageProcessingContext();
        fromTexture_.reset();
        toTexture_.reset();
    }
    QNGLContext::sharedImageProcessingContext()->clearCache();
}

void QNTransGLView::startPlay() {
    // An earlier timer is cancelled first, otherwise two would advance the same progress and the
    // effect would run at double speed.
    if (transTimer_) transTimer_->invalidate();
    // The timer holds the view weakly, so it can't keep a discarded view alive; a tick that finds
    // the view gone cancels the timer.
    std::weak_ptr<UIView> weak = weak_from_this();
    // At 30 fps a tick comes every 2/30 s, so a sweep of 31 steps lasts about 2.07 s. The interval
    // is fixed here, while play reads fps on each step, so a changed fps needs another startPlay
    // to take full effect.
    transTimer_ = NSTimer::scheduledTimerWithTimeInterval(framesPerTick_ / (fps > 0 ? fps : 30), true, [weak](NSTimer& timer) {
        if (auto self = std::static_pointer_cast<QNTransGLView>(weak.lock())) self->play();
        else timer.invalidate();
    });
}

void QNTransGLView::play() {
    if (progress > 1) progress = 0;
    progress += 1.0 / (fps > 0 ? fps : 30);
    display();
}

// Draws nothing, so the last presented frame stays on screen; the next start begins from progress
// 0.
void QNTransGLView::stop() {
    if (transTimer_) transTimer_->invalidate();
    transTimer_.reset();
    progress = 0;
}

void QNTransGLView::reset() {
    stop();
    program_.reset();
    // A view that was never displayed has no GL names to delete, so it returns without touching
    // the context.
    if (!frameBufferHandle_ && !colorBufferHandle_) return;
    auto section = QNGLContext::useImageProcessingContext();
    if (frameBufferHandle_) glDeleteFramebuffers(1, &frameBufferHandle_);
    if (colorBufferHandle_) glDeleteRenderbuffers(1, &colorBufferHandle_);
    frameBufferHandle_ = colorBufferHandle_ = 0;
}

bool QNTransGLView::initializeBuffers() {
    const auto& shared = QNGLContext::sharedImageProcessingContext();
    auto section = shared->useAsCurrentContext();
    if (!section.isCurrent()) return false;
    glGenFramebuffers(1, &frameBufferHandle_);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
    glGenRenderbuffers(1, &colorBufferHandle_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorBufferHandle_);
    // The layer supplies the storage, so this must come after the renderbuffer is bound and before
    // its size is read or the framebuffer is checked for completeness.
    shared->context()->renderbufferStorage(GL_RENDERBUFFER, glLayer_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBufferHandle_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "Failure with framebuffer generation\n");
        reset();
        return false;
    }
    textureCache_ = shared->coreVideoTextureCache();
    // A program that fails to link doesn't fail the buffers: this still returns true, and display
    // then presents plain black. As the framebuffer now exists, the effect isn't tried again until
    // a reset.
    initProgramWithVerShaderString(vertexShaderStr, fragmentShaderStr);
    return true;
}

void QNTransGLView::initProgramWithVerShaderString(const std::string& vertexShaderString,
                                                   const std::string& fragmentShaderString) {
    // An existing program wins over the strings passed in, so new shader text takes effect only
    // after reset.
    if (program_) return;
    const auto& shared = QNGLContext::sharedImageProcessingContext();
    auto section = shared->useAsCurrentContext();
    auto program = shared->programForVertexShaderString(vertexShaderString, fragmentShaderString);
    // The shared context may hand back a program that is already linked. Attributes are added only
    // to a fresh one, because GL applies attribute bindings at link time.
    if (program && !program->initialized()) {
        for (const auto& name : attributeNames_) program->addAttribute(name);
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            program.reset();
        }
    }
    program_ = std::move(program);
}

namespace {

// Corners in triangle-strip order, so four vertices make the two triangles of the quad.
constexpr GLfloat kQuadCoordinates[8] = {0, 0, 1, 0, 0, 1, 1, 1};

CVOpenGLESTextureRef textureOfImage(const std::shared_ptr<const UIImage>& image, const CVOpenGLESTextureCacheRef& cache,
                                    bool flipped) {
    if (!image || !cache) return nullptr;
    const auto picture = flipped ? PPImageUtils::flipImage(image) : image;
    if (!picture) return nullptr;
    const auto buffer = PPImageUtils::pixelBufferFromCGImage(picture->CGImage());
    return buffer ? PPOpenGLHandler::textureForPixelBuffer(buffer, cache) : nullptr;
}

// Every cell of a picker shows the same two pictures: while any view holds a
// picture's texture, the other views draw with it instead of flipping,
// copying and uploading the picture again (four frame-sized blocks each).
// Nothing draws into these textures, so sharing them is safe.
struct SharedPicture {
    // These pointers are weak so that the list keeps nothing alive; a record goes stale once the
    // last view lets go of its texture.
    std::weak_ptr<const UIImage> image;
    std::weak_ptr<CVOpenGLESTextureCache> cache;
    bool flipped = false;
    std::weak_ptr<CVOpenGLESTexture> texture;
};

CVOpenGLESTextureRef sharedTextureOfImage(const std::shared_ptr<const UIImage>& image,
                                          const CVOpenGLESTextureCacheRef& cache, bool flipped) {
    if (!image || !cache) return nullptr;
    static std::mutex mutex;
    static std::vector<SharedPicture> pictures;
    {
        std::lock_guard lock(mutex);
        // Stale records are swept on every lookup, which keeps the list from growing as pickers
        // come and go.
        std::erase_if(pictures, [](const SharedPicture& p) { return p.texture.expired() || p.image.expired(); });
        for (const SharedPicture& p : pictures)
            if (p.flipped == flipped && p.image.lock() == image && p.cache.lock() == cache)
                if (auto texture = p.texture.lock()) return texture;
    }
    // The upload runs outside the lock so that it doesn't hold up other lookups. Two simultaneous
    // misses would each make and record a texture, which costs memory but still draws correctly.
    CVOpenGLESTextureRef texture = textureOfImage(image, cache, flipped);
    if (texture) {
        std::lock_guard lock(mutex);
        pictures.push_back({image, cache, flipped, texture});
    }
    return texture;
}

}  // namespace

void QNTransGLView::display() {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return;
    if (!frameBufferHandle_ && !initializeBuffers()) {
        std::fprintf(stderr, "Problem initializing OpenGL buffers.\n");
        return;
    }
    // A texture is fetched once and survives reset, so the pictures must be set before the first
    // display. One that couldn't be made stays empty and is tried again on the next frame.
    if (!fromTexture_) fromTexture_ = sharedTextureOfImage(fromImage, textureCache_, flipsPictures_);
    if (!toTexture_) toTexture_ = sharedTextureOfImage(toImage, textureCache_, flipsPictures_);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
    // The viewport and the "resolution" uniform use the same pixel size, so that gl_FragCoord.xy /
    // resolution runs from 0 to 1 across the view.
    glViewport(0, 0, static_cast<GLsizei>(pixelWidth), static_cast<GLsizei>(pixelHeight));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (program_ && fromTexture_ && toTexture_) {
        QNGLContext::setActiveShaderProgram(program_);
        PPOpenGLHandler::bindTexture(CVOpenGLESTextureGetName(fromTexture_), 0);
        glUniform1i(program_->uniformIndex("from"), 0);
        PPOpenGLHandler::bindTexture(CVOpenGLESTextureGetName(toTexture_), 1);
        glUniform1i(program_->uniformIndex("to"), 1);
        glUniform1f(program_->uniformIndex("progress"), static_cast<GLfloat>(progress));
        glUniform2f(program_->uniformIndex("resolution"), static_cast<GLfloat>(pixelWidth),
                    static_cast<GLfloat>(pixelHeight));
        if (!otherUniforms.is_null()) PPOpenGLHandler::addUniforms(otherUniforms, *program_);
        PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), *program_);
        // Starts at 1 because "position" has just been given the quad itself.
        for (size_t i = 1; i < attributeNames_.size(); ++i)
            PPOpenGLHandler::setupVertexAttribArray(attributeNames_[i], kQuadCoordinates, *program_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Presenting shows whichever renderbuffer is bound, so this view's own is bound again first.
    // This also happens when nothing was drawn, which puts the cleared black frame on screen.
    glBindRenderbuffer(GL_RENDERBUFFER, colorBufferHandle_);
    if (QNGLContext::sharedImageProcessingContext()->context()->presentRenderbuffer(GL_RENDERBUFFER)) ++displayedFrames_;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    flushPixelBufferCache();
}

void QNTransGLView::flushPixelBufferCache() {
    if (textureCache_) CVOpenGLESTextureCacheFlush(textureCache_);
}
