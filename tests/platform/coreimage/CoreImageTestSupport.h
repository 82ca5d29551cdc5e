/*
 * Builds small pixel buffers from a per-pixel function and reads single pixels back as values that
 * can be compared and printed. makeBuffer does the filling, makeSolid passes it a constant
 * function, and makeEmpty leaves a recognisable byte pattern for code under test to overwrite.
 * pixelOf then turns a position into a BGRA whose equality and stream operator serve the test
 * assertions.
 */
#pragma once
// Small BGRA buffers with known pixels for the Core Image tests.
#include "platform/media/CVPixelBuffer.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace coreimage_test {

struct BGRA {
    uint8_t b = 0, g = 0, r = 0, a = 0;
    bool operator==(const BGRA& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

// Gives nullptr when creation fails. Rows start at multiples of bytesPerRowOfPlane, not 4 * width,
// because rows may carry padding. A format other than 32ARGB gets the BGRA byte order.
inline CVPixelBufferRef makeBuffer(size_t width, size_t height, const std::function<BGRA(size_t, size_t)>& fill,
                                   OSType format = kCVPixelFormatType_32BGRA) {
    CVPixelBufferRef buffer;
    if (CVPixelBufferCreate(width, height, format, &buffer) != kCVReturnSuccess) return nullptr;
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < width; ++x) {
            const BGRA p = fill(x, y);
            if (format == kCVPixelFormatType_32ARGB) {
                row[4 * x] = p.a, row[4 * x + 1] = p.r, row[4 * x + 2] = p.g, row[4 * x + 3] = p.b;
            } else {
                row[4 * x] = p.b, row[4 * x + 1] = p.g, row[4 * x + 2] = p.r, row[4 * x + 3] = p.a;
            }
        }
    }
    return buffer;
}

inline CVPixelBufferRef makeSolid(size_t width, size_t height, BGRA colour) {
    return makeBuffer(width, height, [colour](size_t, size_t) { return colour; });
}

// (x, y) counted from the buffer's top-left pixel.
inline BGRA pixelOf(const CVPixelBufferRef& buffer, size_t x, size_t y) {
    // Takes bytes in memory order, so the field names fit a 32BGRA buffer; in a 32ARGB one, b
    // would hold alpha.
    const uint8_t* p = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

inline CVPixelBufferRef makeEmpty(size_t width, size_t height) {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &buffer);
    // A pixel left untouched reads back as BGRA(90,90,90,90).
    std::memset(buffer->data(), 0x5A, buffer->dataSize());  // neither black nor clear
    return buffer;
}

// Beside its type, where GoogleTest's messages and printers look it up.
inline std::ostream& operator<<(std::ostream& out, const BGRA& p) {
    return out << "BGRA(" << int(p.b) << "," << int(p.g) << "," << int(p.r) << "," << int(p.a) << ")";
}

}  // namespace coreimage_test
