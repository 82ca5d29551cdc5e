#pragma once
// The mean and largest byte difference of one plane of two frames of one
// size and format: plane 0 of a BGRA frame (every byte of a pixel), or the
// luma (0) or interleaved chroma (1) plane of an NV12 frame.
#include <algorithm>
#include <cstdlib>

#include "platform/media/CVPixelBuffer.h"

struct PlaneDifference {
    double mean = 0;
    int max = 0;
};

inline PlaneDifference planeDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b, size_t plane) {
    PlaneDifference d;
    const bool packed = a->planeCount() == 0;
    const size_t bytes = packed ? a->width() * 4 : a->widthOfPlane(plane) * (plane + 1);
    const size_t rows = packed ? a->height() : a->heightOfPlane(plane);
    double total = 0;
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* rowA = a->baseAddressOfPlane(plane) + a->bytesPerRowOfPlane(plane) * y;
        const uint8_t* rowB = b->baseAddressOfPlane(plane) + b->bytesPerRowOfPlane(plane) * y;
        for (size_t x = 0; x < bytes; ++x) {
            const int difference = std::abs(int(rowA[x]) - int(rowB[x]));
            total += difference;
            d.max = std::max(d.max, difference);
        }
    }
    d.mean = total / double(bytes * rows);
    return d;
}
