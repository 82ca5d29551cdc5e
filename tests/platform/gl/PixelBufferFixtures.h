/*
 * Builders and readers share one addressing rule, row times bytes per row plus four times column,
 * so row padding is neither filled nor compared. Solid frames go through the general builder, and
 * the frame comparison goes through the single-pixel reader.
 */
#pragma once
// Small BGRA frames for GL tests: made from a colour function, read pixel by
// pixel.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>

#include "platform/media/CVPixelBuffer.h"

// Fields follow the byte order in memory, so a literal such as {10, 20, 30, 255} is blue first.
struct BGRAPixel {
    uint8_t b = 0, g = 0, r = 0, a = 0;
    bool operator==(const BGRAPixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BGRAPixel& p) {
    // Widened to int because a uint8_t would be streamed as a character. The operator lets failed
    // checks print readable pixels.
    return out << "BGRA(" << int(p.b) << ", " << int(p.g) << ", " << int(p.r) << ", " << int(p.a) << ")";
}

// Returns null if the buffer cannot be created. Otherwise colourAt is called once for each pixel,
// row by row from the start of memory.
inline CVPixelBufferRef makeBGRABuffer(size_t width, size_t height,
                                       const std::function<BGRAPixel(size_t x, size_t y)>& colourAt) {
    CVPixelBufferRef buffer;
    if (CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &buffer) != kCVReturnSuccess) {
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    const size_t bytesPerRow = CVPixelBufferGetBytesPerRow(buffer);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const BGRAPixel pixel = colourAt(x, y);
            // Pixel (2, 1) starts at bytesPerRow + 8, which is not 4 * width + 8 when rows are
            // padded.
            uint8_t* at = bytes + y * bytesPerRow + 4 * x;
            at[0] = pixel.b;
            at[1] = pixel.g;
            at[2] = pixel.r;
            at[3] = pixel.a;
        }
    }
    return buffer;
}

inline CVPixelBufferRef makeSolidBuffer(size_t width, size_t height, BGRAPixel colour) {
    return makeBGRABuffer(width, height, [colour](size_t, size_t) { return colour; });
}

// x and y must lie inside the frame; they go straight into the address.
inline BGRAPixel bufferPixelAt(const CVPixelBufferRef& buffer, size_t x, size_t y) {
    const auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    const uint8_t* at = bytes + y * CVPixelBufferGetBytesPerRow(buffer) + 4 * x;
    return {at[0], at[1], at[2], at[3]};
}

// Largest difference of any channel of any pixel between two frames of one size.
inline int largestDifference(const CVPixelBufferRef& left, const CVPixelBufferRef& right) {
    int largest = 0;
    for (size_t y = 0; y < CVPixelBufferGetHeight(left); ++y) {
        for (size_t x = 0; x < CVPixelBufferGetWidth(left); ++x) {
            const BGRAPixel l = bufferPixelAt(left, x, y), r = bufferPixelAt(right, x, y);
            // The channels are promoted to int before subtracting, so 10 - 30 is -20 and counts as
            // 20 instead of wrapping.
            for (int d : {l.b - r.b, l.g - r.g, l.r - r.r, l.a - r.a}) largest = std::max(largest, std::abs(d));
        }
    }
    return largest;
}
