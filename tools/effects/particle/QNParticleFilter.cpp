/*
 * Draws a video frame with the emitter's particles over it, choosing the cheapest route that gives
 * the whole frame. render first offers the frame to drawOverCopy, which copies rows on the
 * processor and adds the particles there or through a small GL box; if it declines, the frame
 * passes through tempBuffer_ by GL. Whichever route draws, the emitter is stepped once before its
 * particles are drawn. The emitter pointer is shared between threads under a mutex, while the rate
 * and step count are atomics.
 */
#include "tools/effects/particle/QNParticleFilter.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "engine/filters/QNRowSlices.h"
#include "tools/effects/particle/ParticleSprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

QNParticleFilter::QNParticleFilter() {
    auto section = QNGLContext::useImageProcessingContext();
}

void QNParticleFilter::resetParticleEmitter(const std::string& path, CGSize renderSize) {
    auto emitter = ParticleEmitter::initParticleEmitterWithFile(path, renderSize, true);
    emitter->setSourcePosition(GLKVector2Make(static_cast<float>(renderSize.width * 0.5),
                                              static_cast<float>(renderSize.height * 0.5)));
    // The emitter is published only after its source is placed, so a frame drawn meanwhile on
    // another thread sees either the old emitter or the finished new one.
    setParticleEmitter(std::move(emitter));
}

std::shared_ptr<ParticleEmitter> QNParticleFilter::particleEmitter() const {
    std::lock_guard<std::mutex> lock(emitterMutex_);
    return particleEmitter_;
}

void QNParticleFilter::setParticleEmitter(std::shared_ptr<ParticleEmitter> emitter) {
    std::shared_ptr<ParticleEmitter> previous;
    {
        std::lock_guard<std::mutex> lock(emitterMutex_);
        previous = std::exchange(particleEmitter_, std::move(emitter));
    }
    // The old emitter goes here, outside the lock, or with the frame that holds it.
}

void QNParticleFilter::setFrameRate(float framesPerSecond) {
    // A rate of 0, a negative one or NaN becomes 30, which keeps the later 1 / frameRate() from
    // dividing by zero or running time backwards.
    frameRate_.store(std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : 30.0f);
}

void QNParticleFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
}

void QNParticleFilter::initTextureBuffers() {
    const CGSize size = inputTextureSize();
    // A size below one pixel leaves tempBuffer_ as it was; if none was ever made, render reports a
    // failure instead of drawing.
    if (size.width < 1 || size.height < 1) return;
    if (!tempBuffer_ || tempBuffer_->size().width != size.width || tempBuffer_->size().height != size.height)
        tempBuffer_ = std::make_shared<QNGLFbo>(size);
}

void QNParticleFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    // This check must come before drawOverCopy, which dereferences tempBuffer_ without testing it.
    if (!section.isCurrent() || !tempBuffer_) {
        reportDrawFailure();
        return;
    }
    const auto emitter = particleEmitter();
    // drawOverCopy returns false only before it has stepped the emitter, so the step below is the
    // frame's first and not a second one.
    if (drawOverCopy(destination, source, emitter)) return;
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::textureForPixelBuffer(destination, textureCache(), false);
    if (sourceTexture && destinationTexture) {
        preHandler(sourceTexture, *tempBuffer_);
        if (emitter) {
            emitter->updateWithDelta(1.0f / frameRate());
            stepCount_.fetch_add(1);
            emitter->renderParticles(*tempBuffer_);
        }
        renderFbo(*tempBuffer_, destinationTexture);
        glFlush();
    } else {
        reportDrawFailure();
    }
    // The textures are let go before the cache is cleared, so this frame no longer holds them at
    // that point.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}

bool QNParticleFilter::drawOverCopy(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                    const std::shared_ptr<ParticleEmitter>& emitter) {
    const CGSize size = tempBuffer_->size();
    const size_t width = size_t(size.width), height = size_t(size.height);
    // Rows are copied byte for byte, which is right only when both buffers have four-byte BGRA
    // pixels and exactly the off-screen size.
    auto fits = [&](const CVPixelBufferRef& buffer) {
        return buffer && buffer->pixelFormatType() == kCVPixelFormatType_32BGRA && buffer->width() == width &&
               buffer->height() == height;
    };
    // Every reason to decline is tested here, before any pixel is written or the emitter moves. A
    // new condition that returns false belongs here too, or the frame would be stepped twice.
    if (!quadIsUpright() || !fits(source) || !fits(destination) || tempBuffer_->missingFramebuffer()) return false;
    const uint8_t* in = source->baseAddressOfPlane(0);
    uint8_t* out = destination->baseAddressOfPlane(0);
    const size_t inStride = source->bytesPerRowOfPlane(0), outStride = destination->bytesPerRowOfPlane(0);
    auto copyRows = [&](size_t first, size_t end) {
        // Each row is copied on its own because the two strides may differ through padding: a
        // 640-pixel row is 2560 bytes of picture whatever its stride.
        for (size_t y = first; y < end; ++y) std::memcpy(out + y * outStride, in + y * inStride, width * 4);
    };
    // The step comes before drawing() and filledBounds() are asked for, so both describe this
    // frame's particles.
    if (emitter) {
        emitter->updateWithDelta(1.0f / frameRate());
        stepCount_.fetch_add(1);
    }
    // The processor draws the particles where it can, band by band with the copy;
    // the particles gather in some bands (smoke rises), so the bands are many.
    if (const ParticleSprites sprites(emitter ? emitter->drawing() : ParticleDrawing{}, int(width), int(height));
        sprites.drawable()) {
        QNInEvenRowSlices(
            int(height),
            [&](int first, int end) {
                // A band is copied before its particles are blended, since they blend with the
                // pixels already in `out`. Each call touches only its own rows, so bands need no
                // lock between them.
                copyRows(size_t(first), size_t(end));
                sprites.drawRows(out, outStride, first, end);
            },
            8);
        return true;
    }
    // From here the destination holds the complete source picture, so each early return below
    // still leaves a full frame.
    copyRows(0, height);
    if (!emitter) return true;
    const auto bounds = emitter->filledBounds();
    if (!bounds) return true;

    // The box in the buffer's pixels, whose first row is the top of the picture.
    const GLKMatrix4 projection = emitter->projectionMatrix();
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const double x : {CGRectGetMinX(*bounds), CGRectGetMaxX(*bounds)})
        for (const double y : {CGRectGetMinY(*bounds), CGRectGetMaxY(*bounds)}) {
            // The projection gives -1 to 1 across the picture, mapped here to pixels: in a
            // 640-pixel width, 0 becomes (0 + 1) / 2 * 640 = 320. All four corners are taken
            // because the projection may flip an axis.
            const double column = (projection.m[0] * x + projection.m[4] * y + projection.m[12] + 1) / 2 * size.width;
            const double row = (projection.m[1] * x + projection.m[5] * y + projection.m[13] + 1) / 2 * size.height;
            left = std::min(left, column), right = std::max(right, column);
            top = std::min(top, row), bottom = std::max(bottom, row);
        }
    // An infinite edge has no integer pixel, so the particles are left out and the copied frame
    // stands.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return true;
    // The box is widened to whole pixels plus one on each side, then held inside the picture:
    // edges 10.3 and 20.2 give columns 9 up to, but not including, 22.
    const auto x0 = GLint(std::clamp(std::floor(left) - 1, 0.0, size.width));
    const auto x1 = GLint(std::clamp(std::ceil(right) + 1, 0.0, size.width));
    const auto y0 = GLint(std::clamp(std::floor(top) - 1, 0.0, size.height));
    const auto y1 = GLint(std::clamp(std::ceil(bottom) + 1, 0.0, size.height));
    // A box wholly outside the picture is clamped to one edge, as -50 to -20 becomes 0 to 0, and
    // there is nothing to draw.
    if (x1 <= x0 || y1 <= y0) return true;
    const size_t boxWidth = size_t(x1 - x0), boxHeight = size_t(y1 - y0), rowBytes = boxWidth * 4;
    // Box rows are packed without padding; at four bytes a pixel they always meet GL's default row
    // alignment of 4.
    boxPixels_.resize(rowBytes * boxHeight);
    for (size_t y = 0; y < boxHeight; ++y)
        std::memcpy(boxPixels_.data() + y * rowBytes, in + (size_t(y0) + y) * inStride + size_t(x0) * 4, rowBytes);

    // The rest of the buffer is stale: nothing outside the box is drawn or read.
    glBindTexture(GL_TEXTURE_2D, tempBuffer_->texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, GLsizei(boxWidth), GLsizei(boxHeight), GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                    boxPixels_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    emitter->renderParticles(*tempBuffer_);
    // This reads whichever framebuffer is bound after renderParticles, so it relies on that call
    // leaving the off-screen buffer bound.
    glReadPixels(x0, y0, GLsizei(boxWidth), GLsizei(boxHeight), GL_BGRA_EXT, GL_UNSIGNED_BYTE, boxPixels_.data());
    // On an error the box is not copied back and the destination keeps the plain source. The
    // result is still true, because false would make render step the emitter again.
    if (glGetError() != GL_NO_ERROR) {
        reportDrawFailure();
        return true;
    }
    for (size_t y = 0; y < boxHeight; ++y)
        std::memcpy(out + (size_t(y0) + y) * outStride + size_t(x0) * 4, boxPixels_.data() + y * rowBytes, rowBytes);
    return true;
}
