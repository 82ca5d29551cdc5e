/*
 * Finds which frame pixels a mask can affect, so that work can be limited to them. The mask's
 * alpha is scanned into a box in mask coordinates, which is carried back through the inverse of
 * the placing matrix into frame pixels and then widened. An empty box passes through each step as
 * empty.
 */
#include "engine/filters/QNMaskBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kEndless = std::numeric_limits<double>::infinity();

}  // namespace

QNMaskBox QNMaskBoxOfImage(const CVPixelBufferRef& mask) {
    QNMaskBox box;
    // A null mask or one of another pixel format gives the empty box, as a clear mask does.
    if (!mask || mask->pixelFormatType() != kCVPixelFormatType_32BGRA) return box;
    const int width = int(CVPixelBufferGetWidth(mask)), height = int(CVPixelBufferGetHeight(mask));
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = mask->baseAddressOfPlane(0) + size_t(y) * mask->bytesPerRowOfPlane(0);
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x) {
            if (row[4 * x + 3]) {
                first = x;
                break;
            }
        }
        if (first < 0) continue;
        // The scan from the right stops at `first`, which is known to be set, so `last` is always
        // found.
        for (int x = width - 1; x >= first; --x) {
            if (row[4 * x + 3]) {
                last = x;
                break;
            }
        }
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return box;
    // With a width of 100 and set pixels 10 to 20, the sides are 0.09 and 0.22: right + 1 is the
    // far edge of pixel 20, and one more is the margin.
    box.x0 = left == 0 ? -kEndless : double(left - 1) / width;
    box.x1 = right == width - 1 ? kEndless : double(right + 2) / width;
    box.y0 = top == 0 ? -kEndless : double(top - 1) / height;
    box.y1 = bottom == height - 1 ? kEndless : double(bottom + 2) / height;
    return box;
}

QNPixelBox QNWidenedPixelBox(const QNPixelBox& box, int width, int height, double reachX, double reachY) {
    if (box.empty()) return {};
    const double marginX = std::ceil(std::max(0.0, reachX)) + 2, marginY = std::ceil(std::max(0.0, reachY)) + 2;
    auto clampTo = [](double value, int limit) { return int(std::clamp(value, 0.0, double(limit))); };
    // Corners are rounded outward to even: x 11, width 5 and reach 3 give 6 to 21, then 6 to 22.
    // In a frame 21 wide the end stays at 21, since the frame's edge wins over evenness.
    int x0 = clampTo(box.x - marginX, width) & ~1, y0 = clampTo(box.y - marginY, height) & ~1;
    int x1 = clampTo(double(box.x) + box.width + marginX, width), y1 = clampTo(double(box.y) + box.height + marginY, height);
    x1 = std::min(width, (x1 + 1) & ~1);
    y1 = std::min(height, (y1 + 1) & ~1);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

QNPixelBox QNFramePixelsOfMaskBox(const QNMaskBox& box, const std::array<float, 16>& matrix, int width, int height,
                                  double reachX, double reachY) {
    if (box.empty() || width <= 0 || height <= 0) return {};
    // The matrix takes (s, t, 0, 1) to the mask's (s', t'): s' = a s + c t + e, t' = b s + d t + f.
    const double a = matrix[0], b = matrix[1], c = matrix[4], d = matrix[5], e = matrix[12], f = matrix[13];
    const double determinant = a * d - b * c;
    const QNPixelBox whole{0, 0, width, height};
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-12) return whole;
    // Far enough beyond the frame that a side reaching on for ever is clipped.
    const double far = 1e6;
    // An infinite side times a zero matrix entry would give NaN below, so the sides are made
    // finite first.
    const double xs[2] = {std::max(box.x0, -far), std::min(box.x1, far)};
    const double ys[2] = {std::max(box.y0, -far), std::min(box.y1, far)};
    // A rotation or flip can make any corner the outermost, so all four are carried over and their
    // extremes taken.
    double s0 = kEndless, s1 = -kEndless, t0 = kEndless, t1 = -kEndless;
    for (double x : xs) {
        for (double y : ys) {
            const double u = x - e, v = y - f;
            const double s = (d * u - c * v) / determinant, t = (a * v - b * u) / determinant;
            s0 = std::min(s0, s);
            s1 = std::max(s1, s);
            t0 = std::min(t0, t);
            t1 = std::max(t1, t);
        }
    }
    const double left = std::floor(std::clamp(s0, -1.0, 2.0) * width), right = std::ceil(std::clamp(s1, -1.0, 2.0) * width);
    const double top = std::floor(std::clamp(t0, -1.0, 2.0) * height), bottom = std::ceil(std::clamp(t1, -1.0, 2.0) * height);
    // Tested before widening: a box wholly outside the frame stays empty however far the effect
    // reads.
    if (right <= 0 || bottom <= 0 || left >= width || top >= height) return {};
    const int x0 = int(std::max(0.0, left)), y0 = int(std::max(0.0, top));
    const int x1 = int(std::min(double(width), right)), y1 = int(std::min(double(height), bottom));
    return QNWidenedPixelBox({x0, y0, x1 - x0, y1 - y0}, width, height, reachX, reachY);
}
