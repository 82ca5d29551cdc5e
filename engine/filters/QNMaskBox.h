#pragma once
// Where a masked effect can change a frame: the box of a mask image's
// non-clear pixels, and that box carried into the pixels of a frame whose
// texture coordinates reach the mask through a 4x4 matrix (the shape's
// place), widened by how far the effect reads around a pixel.
//
// A side of the mask's box that touches the mask's edge reaches on for ever
// (the mask is sampled clamped, so its edge repeats beyond it). Boxes in frame
// pixels have even corners, so they cut NV12 frames along whole chroma
// pairs. Pure functions: any thread.
#include <array>
#include <optional>

#include "platform/media/CVPixelBuffer.h"

struct QNMaskBox {
    // In the mask's texture coordinates (0..1); infinite where the side
    // touches the mask's edge. Empty (x0 >= x1) when the mask is clear.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x0 < x1 && y0 < y1); }
};

struct QNPixelBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The box of the BGRA mask's pixels whose alpha is not 0, one mask pixel
// wider each way (a linear sample between pixels sees its neighbour).
QNMaskBox QNMaskBoxOfImage(const CVPixelBufferRef& mask);

// The frame pixels whose texture coordinate t (0..1 across a width x height
// frame) has matrix * t inside `box`, widened by `reachX` and `reachY`
// pixels and two more, with even corners, within the frame. The whole frame
// when the matrix cannot be inverted.
QNPixelBox QNFramePixelsOfMaskBox(const QNMaskBox& box, const std::array<float, 16>& matrix, int width, int height,
                                  double reachX, double reachY);

// `box` widened by `reachX` and `reachY` pixels each way and two more, with
// even corners, within the frame.
QNPixelBox QNWidenedPixelBox(const QNPixelBox& box, int width, int height, double reachX, double reachY);
