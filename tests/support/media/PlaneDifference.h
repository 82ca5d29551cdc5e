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

// The difference of `a` from `reference` where `reference` lies more than
// `near` from `alternative` (something was drawn there), and elsewhere from
// whichever of the two is nearer: a route that keeps the frame's own bytes
// where nothing is drawn, against one that changed them slightly everywhere.
inline PlaneDifference planeDifferenceFromEither(const CVPixelBufferRef& a, const CVPixelBufferRef& reference,
                                                 const CVPixelBufferRef& alternative, size_t plane, int near) {
    PlaneDifference d;
    const bool packed = a->planeCount() == 0;
    const size_t bytes = packed ? a->width() * 4 : a->widthOfPlane(plane) * (plane + 1);
    const size_t rows = packed ? a->height() : a->heightOfPlane(plane);
    double total = 0;
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* rowA = a->baseAddressOfPlane(plane) + a->bytesPerRowOfPlane(plane) * y;
        const uint8_t* rowR = reference->baseAddressOfPlane(plane) + reference->bytesPerRowOfPlane(plane) * y;
        const uint8_t* rowB = alternative->baseAddressOfPlane(plane) + alternative->bytesPerRowOfPlane(plane) * y;
        for (size_t x = 0; x < bytes; ++x) {
            const int fromReference = std::abs(int(rowA[x]) - int(rowR[x]));
            const bool drawn = std::abs(int(rowR[x]) - int(rowB[x])) > near;
            const int difference = drawn ? fromReference : std::min(fromReference, std::abs(int(rowA[x]) - int(rowB[x])));
            total += difference;
            d.max = std::max(d.max, difference);
        }
    }
    d.mean = total / double(bytes * rows);
    return d;
}

// The difference of `a` from `b` at every byte.
inline PlaneDifference planeDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b, size_t plane) {
    return planeDifferenceFromEither(a, b, b, plane, 255);
}
