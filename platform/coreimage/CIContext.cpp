/*
 * Evaluates image recipes into memory by giving renderTo a pixel rectangle, a destination, its row
 * stride and the settings derived from the context's options. BGRA buffers are written in place,
 * while ARGB buffers are filled from a temporary BGRA copy. Bitmaps are rendered into a fresh
 * array that is then moved into the CGImage.
 */
#include "platform/coreimage/CIContext.h"

#include "platform/media/CVPixelBuffer.h"

#include <cstring>
#include <vector>

std::shared_ptr<CIContext> CIContext::contextWithOptions(const CIContextOptions& options) {
    return std::make_shared<CIContext>(options);
}

std::shared_ptr<CIContext> CIContext::contextWithEAGLContext(const std::shared_ptr<EAGLContext>& glContext,
                                                             const CIContextOptions& options) {
    return std::make_shared<CIContext>(options, glContext);
}

CIRenderSettings CIContext::renderSettings() const {
    CIRenderSettings settings;
    settings.linearWorkingSpace = !options_.workingColorSpaceNone;
    return settings;
}

void CIContext::render(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer) const {
    if (!image || !buffer) return;
    const OSType format = buffer->pixelFormatType();
    if (format != kCVPixelFormatType_32BGRA && format != kCVPixelFormatType_32ARGB) return;
    const CIPixelRect rect{0, 0, static_cast<long>(buffer->width()), static_cast<long>(buffer->height())};
    // The base address is used only between this lock and the unlock at the end, so an early
    // return added in between would leave the buffer locked.
    buffer->lock(0);
    if (format == kCVPixelFormatType_32BGRA) {
        image->renderTo(rect, buffer->baseAddressOfPlane(0), buffer->bytesPerRowOfPlane(0), renderSettings());
    } else {
        // The temporary rows are tightly packed, whereas the buffer may pad its rows, so the copy
        // below steps each side by its own stride.
        std::vector<uint8_t> bgra(static_cast<size_t>(rect.width * rect.height) * 4);
        image->renderTo(rect, bgra.data(), rect.width * 4, renderSettings());
        for (long row = 0; row < rect.height; ++row) {
            const uint8_t* in = bgra.data() + row * rect.width * 4;
            uint8_t* out = buffer->baseAddressOfPlane(0) + row * buffer->bytesPerRowOfPlane(0);
            for (long x = 0; x < rect.width; ++x) {
                // Reverses the four bytes: B, G, R, A of 10, 20, 30, 255 become A, R, G, B of 255,
                // 30, 20, 10.
                out[4 * x + 0] = in[4 * x + 3];
                out[4 * x + 1] = in[4 * x + 2];
                out[4 * x + 2] = in[4 * x + 1];
                out[4 * x + 3] = in[4 * x + 0];
            }
        }
    }
    buffer->unlock(0);
}

CGImageRef CIContext::createCGImage(const CIImageRef& image, CGRect fromRect) const {
    if (!image || CGRectIsEmpty(fromRect) || CGRectIsInfinite(fromRect)) return nullptr;
    const CIPixelRect rect = CIPixelRect::enclosing(fromRect);
    // The cap on each side bounds the allocation below at 32768 x 32768 x 4 bytes, or 4 GiB.
    if (rect.isEmpty() || rect.width > 32768 || rect.height > 32768) return nullptr;
    std::vector<uint8_t> pixels(static_cast<size_t>(rect.width * rect.height) * 4);
    image->renderTo(rect, pixels.data(), rect.width * 4, renderSettings());
    return CGImage::createWithBGRAPixels(rect.width, rect.height, std::move(pixels));
}
