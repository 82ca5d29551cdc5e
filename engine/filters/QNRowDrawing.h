#pragma once
// A frame drawn row by row on the processor, over the cores, in the two
// formats the compositors hand out: BGRA and the decoder's NV12.
//
// - QNIsBGRA / QNIsEvenNV12 name the buffers the row routes take (an NV12
//   frame of even size holds whole chroma samples).
// - QNBGRAPixelsOfRow gives pixels [x0, x0 + count) of row y as BGRA: the
//   buffer's own row, or converted into `scratch` (room for count pixels).
// - QNDrawRowsInto fills `destination` (BGRA or even NV12) from
//   drawRow(y, out, scratch), which returns row y's BGRA: drawn into `out`
//   when given (the destination's own row), else wherever it likes, its slice's
//   `scratch` (12 x width + 64 bytes) included.
#include <cstdint>
#include <vector>

#include "engine/filters/QNRowSlices.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/PixelConversion.h"

inline bool QNIsBGRA(const CVPixelBufferRef& buffer) {
    return buffer && buffer->pixelFormatType() == kCVPixelFormatType_32BGRA;
}

inline bool QNIsEvenNV12(const CVPixelBufferRef& buffer) {
    return buffer && buffer->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
           buffer->width() % 2 == 0 && buffer->height() % 2 == 0;
}

inline const uint8_t* QNBGRAPixelsOfRow(const CVPixelBufferRef& buffer, int y, int x0, int count, uint8_t* scratch) {
    if (QNIsBGRA(buffer)) return buffer->baseAddressOfPlane(0) + buffer->bytesPerRowOfPlane(0) * size_t(y) + 4 * size_t(x0);
    convertNV12PixelsToBGRA(buffer->baseAddressOfPlane(0), buffer->bytesPerRowOfPlane(0), buffer->baseAddressOfPlane(1),
                            buffer->bytesPerRowOfPlane(1), x0, y, 1, 0, count, scratch);
    return scratch;
}

template <class DrawRow>
void QNDrawRowsInto(const CVPixelBufferRef& destination, int width, int height, const DrawRow& drawRow) {
    const bool toNV12 = !QNIsBGRA(destination);
    QNInEvenRowSlices(height, [&](int first, int end) {
        std::vector<uint8_t> scratch(12 * size_t(width) + 64);
        if (!toNV12) {
            for (int y = first; y < end; ++y)
                drawRow(y, destination->baseAddressOfPlane(0) + destination->bytesPerRowOfPlane(0) * size_t(y), scratch);
            return;
        }
        convertBGRARowsToNV12([&](int y) { return drawRow(y, nullptr, scratch); }, width, height, first, end,
                              destination->baseAddressOfPlane(0), destination->bytesPerRowOfPlane(0),
                              destination->baseAddressOfPlane(1), destination->bytesPerRowOfPlane(1));
    });
}
