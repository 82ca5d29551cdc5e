/*
 * Combines a second picture, either a video frame or a still, with each source frame. render()
 * copies the settings under their lock, draws the source into one buffer and the second picture at
 * its region into another, lets effectPass() join them, and writes the result to the destination.
 * renderOnProcessor() handles simple cases without those passes and returns false when the caller
 * has to use render(). A placed still is kept between frames, so both ways must keep track of what
 * the foreground buffer holds.
 */
#include "tools/common/QNSecondSourceFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "platform/gl/GLProgram.h"

#include <cmath>
#include <cstring>

QNSecondSourceFilter::QNSecondSourceFilter()
    : quadTextureDataOfBlendVideo_(PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone)) {}

QNSecondSourceFilter::~QNSecondSourceFilter() {
    // The textures and buffers need their GL context current while they are deleted. They are
    // released by hand because members are destroyed only after this body, when the section has
    // already ended.
    auto section = QNGLContext::useImageProcessingContext();
    maskImageTexture_.reset();
    swapBuffer_.reset();
    swapBuffer2_.reset();
    fgBuffer_.reset();
}

void QNSecondSourceFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
}

void QNSecondSourceFilter::initTextureBuffers() {
    const CGSize size = inputTextureSize();
    std::lock_guard guard(settingsMutex_);
    // Until a region is set, the second picture covers the whole frame. A region set by the caller
    // is left alone here.
    if (!regionSet_) region_ = CGRectMake(0, 0, size.width, size.height);
}

void QNSecondSourceFilter::setBlendAssetType(long kind) {
    std::lock_guard guard(settingsMutex_);
    blendAssetType_ = kind;
}

long QNSecondSourceFilter::blendAssetType() const {
    std::lock_guard guard(settingsMutex_);
    return blendAssetType_;
}

void QNSecondSourceFilter::setBlendImage(CVPixelBufferRef image) {
    std::lock_guard guard(settingsMutex_);
    // The cached still is recognised by its buffer, not its contents, so changed pixels need a new
    // buffer to show up.
    blendImage_ = std::move(image);
}

CVPixelBufferRef QNSecondSourceFilter::blendImage() const {
    std::lock_guard guard(settingsMutex_);
    return blendImage_;
}

void QNSecondSourceFilter::setMaskImage(CVPixelBufferRef mask) {
    std::lock_guard guard(settingsMutex_);
    maskImage_ = std::move(mask);
}

CVPixelBufferRef QNSecondSourceFilter::maskImage() const {
    std::lock_guard guard(settingsMutex_);
    return maskImage_;
}

void QNSecondSourceFilter::configQuadTextureOfBlendVideo(QNRotationMode rotationMode) {
    std::lock_guard guard(settingsMutex_);
    // Applies to video frames only; a still is always drawn without rotation.
    quadTextureDataOfBlendVideo_ = PPOpenGLHandler::textureCoordinatesForRotation(rotationMode);
}

void QNSecondSourceFilter::updateBlendRegion(CGRect region) {
    std::lock_guard guard(settingsMutex_);
    region_ = region;
    regionSet_ = true;
}

CGRect QNSecondSourceFilter::blendRegion() const {
    std::lock_guard guard(settingsMutex_);
    return region_;
}

void QNSecondSourceFilter::regionQuad(CGRect region, CGSize frameSize, GLfloat quad[8]) {
    // A missing width or height counts as 1 to avoid dividing by zero.
    const double w = frameSize.width > 0 ? frameSize.width : 1, h = frameSize.height > 0 ? frameSize.height : 1;
    // Maps pixels to GL's range of -1 to 1. In a frame of 200 by 100, the region at (50, 25) sized
    // 100 by 50 runs from -0.5 to 0.5 on both axes.
    const auto x0 = static_cast<GLfloat>(2 * region.origin.x / w - 1);
    const auto y0 = static_cast<GLfloat>(2 * region.origin.y / h - 1);
    const auto x1 = static_cast<GLfloat>(x0 + 2 * region.size.width / w);
    const auto y1 = static_cast<GLfloat>(y0 + 2 * region.size.height / h);
    // Corner order of a triangle strip: the two corners at y0 first, then the two at y1.
    const GLfloat strip[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    std::copy(strip, strip + 8, quad);
}

void QNSecondSourceFilter::placeSecondPicture(const CVOpenGLESTextureRef& texture,
                                              const GLfloat* textureCoordinates, const GLfloat* positions) {
    // The caller must have the context current and have called ensureFramebuffers().
    fgBuffer_->activateFramebuffer();
    // Clearing to transparent leaves alpha 0 outside the region and removes the picture placed
    // before.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    QNGLContext::setActiveShaderProgram(commonProgram());
    PPOpenGLHandler::addTexture(texture, 1);
    glUniform1i(commonProgram()->uniformIndex("inputImageTexture"), 1);
    multipass::drawQuad(*commonProgram(), positions, textureCoordinates);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFlush();
}

void QNSecondSourceFilter::ensureFramebuffers(CGSize size) {
    multipass::ensureFbo(swapBuffer_, size);
    multipass::ensureFbo(swapBuffer2_, size);
    if (!fgBuffer_ || fgBuffer_->size().width != size.width || fgBuffer_->size().height != size.height) {
        fgBuffer_ = std::make_unique<QNGLFbo>(size);
        // A new buffer holds no picture yet. Keeping the marker would make render() skip placing
        // the still and blend an empty foreground.
        placedImage_.reset();
    }
}

void QNSecondSourceFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // Without a second frame only a still can be drawn; the video kind ends in a reported failure.
    render(destination, source, nullptr);
}

CVPixelBufferRef QNSecondSourceFilter::placedStillPixels(const CVPixelBufferRef& image, CGRect region) {
    // Held until the pixels are ready, so a second thread waits for them instead of drawing the
    // same still again. This lock is taken before the GL context, and that order must stay the
    // same wherever both are needed.
    std::lock_guard guard(placedStillMutex_);
    if (placedStillImage_ == image && CGRectEqualToRect(placedStillRegion_, region)) return placedStillPixels_;
    // The key is stored before the work, so a failed attempt is remembered too: the same image and
    // region give an empty result without another try.
    placedStillImage_ = image;
    placedStillRegion_ = region;
    placedStillPixels_.reset();
    auto section = QNGLContext::useImageProcessingContext();
    const CGSize size = inputTextureSize();
    if (!section.isCurrent() || !commonProgram()) return nullptr;
    ensureFramebuffers(size);
    CVOpenGLESTextureRef still = PPOpenGLHandler::textureForPixelBuffer(image, textureCache(), false);
    if (!still) return nullptr;
    GLfloat positions[8];
    regionQuad(region, size, positions);
    placeSecondPicture(still, PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone), positions);
    // Tells render() that the foreground buffer now holds this still, so it need not place it
    // again.
    placedImage_ = image;
    placedRegion_ = region;
    const CVPixelBufferRef placed = fgBuffer_->getCVPixelBuffer();
    // The foreground buffer is drawn over by later frames, so the kept pixels need a buffer of
    // their own.
    CVPixelBufferRef copy;
    if (placed && CVPixelBufferCreate(placed->width(), placed->height(), kCVPixelFormatType_32BGRA, &copy) ==
                      kCVReturnSuccess) {
        // Copied row by row because the two buffers may pad their rows differently; a BGRA pixel
        // takes 4 bytes.
        for (size_t y = 0; y < placed->height(); ++y)
            std::memcpy(copy->baseAddressOfPlane(0) + copy->bytesPerRowOfPlane(0) * y,
                        placed->baseAddressOfPlane(0) + placed->bytesPerRowOfPlane(0) * y, 4 * placed->width());
        placedStillPixels_ = copy;
    }
    still.reset();
    clearTextureCache();
    return placedStillPixels_;
}

bool QNSecondSourceFilter::renderOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                             const CVPixelBufferRef& secondVideoFrame) {
    long kind;
    CVPixelBufferRef image;
    bool masked, uprightVideo;
    CGRect region;
    {
        std::lock_guard guard(settingsMutex_);
        kind = blendAssetType_;
        image = blendImage_;
        masked = maskImage_ != nullptr;
        // Compares pointers, not values, so it relies on textureCoordinatesForRotation() returning
        // the same table for the same rotation.
        uprightVideo = quadTextureDataOfBlendVideo_ == PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
        region = region_;
    }
    const CGSize size = inputTextureSize();
    // A mask, a turned quad or any difference in size needs sampling or blending that is left to
    // GL.
    if (masked || !destination || !source || !quadIsUpright() || double(source->width()) != size.width ||
        double(source->height()) != size.height || double(destination->width()) != size.width ||
        double(destination->height()) != size.height)
        return false;
    if (kind == 2 && secondVideoFrame) {
        // Only a frame that lands texel for pixel: anything else is sampled between texels by GL.
        const CGRect whole = CGRectMake(std::round(region.origin.x), std::round(region.origin.y),
                                        double(secondVideoFrame->width()), double(secondVideoFrame->height()));
        // A 640 by 360 frame at x 10.4 rounds to 10, no longer equals the region and is refused;
        // at x 10 it passes. A region of another size than the frame fails as well.
        if (!uprightVideo || !CGRectEqualToRect(whole, region)) return false;
        return drawOnProcessor(destination, source, secondVideoFrame, int(whole.origin.x), int(whole.origin.y));
    }
    if (kind != 1 || !image) return false;
    const CVPixelBufferRef placed = placedStillPixels(image, region);
    // The placed still is already as large as the whole frame, with the picture at its region, so
    // it is drawn from the origin.
    return placed && drawOnProcessor(destination, source, placed, 0, 0);
}

void QNSecondSourceFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                  const CVPixelBufferRef& secondVideoFrame) {
    auto section = QNGLContext::useImageProcessingContext();
    long kind;
    CVPixelBufferRef image, mask;
    const GLfloat* videoCoordinates;
    CGRect region;
    {
        // The copies keep their buffers alive if a setter replaces them during the draw, and the
        // lock is not held through the GL work.
        std::lock_guard guard(settingsMutex_);
        kind = blendAssetType_;
        image = blendImage_;
        mask = maskImage_;
        videoCoordinates = quadTextureDataOfBlendVideo_;
        region = region_;
    }
    const CGSize size = inputTextureSize();
    // Kind 2 takes the second video frame, kind 1 the still; any other kind has nothing to blend
    // and counts as a failure.
    const bool hasSecond = (kind == 2 && secondVideoFrame) || (kind == 1 && image);
    if (!section.isCurrent() || !destination || !source || !hasSecond || !commonProgram() || size.width < 1 ||
        size.height < 1) {
        reportDrawFailure();
        return;
    }
    ensureFramebuffers(size);
    GLfloat positions[8];
    regionQuad(region, size, positions);

    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::textureForPixelBuffer(destination, textureCache(), false);
    // Carries success from stage to stage: once it turns false the later stages are skipped, and
    // the failure is reported once at the end.
    bool drawn = sourceTexture && destinationTexture;
    if (drawn) preHandler(sourceTexture, *swapBuffer_);
    if (drawn && kind == 2) {
        CVOpenGLESTextureRef second = PPOpenGLHandler::textureForPixelBuffer(secondVideoFrame, textureCache(), false);
        drawn = second != nullptr;
        if (drawn) placeSecondPicture(second, videoCoordinates, positions);
        // The video frame has overwritten the foreground buffer. If the marker stayed, going back
        // to the same still and region would show the last video frame instead.
        placedImage_.reset();
    } else if (drawn && (placedImage_ != image || !CGRectEqualToRect(placedRegion_, region))) {
        // Reached only when the image or the region changed; otherwise the still placed for an
        // earlier frame is used again.
        CVOpenGLESTextureRef still = PPOpenGLHandler::textureForPixelBuffer(image, textureCache(), false);
        drawn = still != nullptr;
        if (drawn) {
            placeSecondPicture(still, PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone), positions);
            placedImage_ = image;
            placedRegion_ = region;
        }
    }
    // Zero tells effectPass() that there is no mask.
    GLuint maskTexture = 0;
    if (drawn && mask) {
        // The mask's texture is kept across frames and made anew only for another mask or after a
        // failed attempt.
        if (!maskImageTexture_ || maskTextureImage_ != mask) {
            maskImageTexture_ = PPOpenGLHandler::textureForPixelBuffer(mask, textureCache(), false);
            maskTextureImage_ = mask;
        }
        drawn = maskImageTexture_ != nullptr;
        if (drawn) maskTexture = CVOpenGLESTextureGetName(maskImageTexture_);
    }
    if (drawn) {
        swapBuffer2_->activateFramebuffer();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        drawn = effectPass(swapBuffer_->texture(), fgBuffer_->texture(), maskTexture);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (drawn) {
        // The destination is drawn to only here, after every earlier stage has succeeded.
        renderFbo(*swapBuffer2_, destinationTexture);
        glFlush();
    } else {
        reportDrawFailure();
    }
    // Released before the cache is cleared, since a texture cache can only let go of textures that
    // nobody still holds.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
