#pragma once
// Helpers for the filter tests: 64x36 frames, rendering through a filter,
// colours as floats, video-range NV12 frames of BGRA ones and their
// differences, and the bundle images sampled on the CPU the way GL's
// linear filter with clamped edges does.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "engine/filters/QNFilterLibrary.h"
#include "engine/filters/QNFilterSupport.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/media/PixelConversion.h"
#include "tests/platform/gl/PixelBufferFixtures.h"
#include "tests/support/media/PlaneDifference.h"

namespace filtertest {

constexpr size_t kWidth = 64;
constexpr size_t kHeight = 36;

using RGBA = std::array<double, 4>;

inline BGRAPixel toPixel(const RGBA& c) {
    auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return {byte(c[2]), byte(c[1]), byte(c[0]), byte(c[3])};
}

inline RGBA toColour(const BGRAPixel& p) { return {p.r / 255.0, p.g / 255.0, p.b / 255.0, p.a / 255.0}; }

inline CVPixelBufferRef render(QNBaseFilter& filter, const CVPixelBufferRef& source) {
    CVPixelBufferRef destination =
        makeSolidBuffer(CVPixelBufferGetWidth(source), CVPixelBufferGetHeight(source), {1, 2, 3, 4});
    filter.renderPixelBuffer(destination, source);
    return destination;
}

// A decoder's NV12 frame of the BGRA image (as an encoder would code it).
inline CVPixelBufferRef videoRangeFrame(const CVPixelBufferRef& bgra) {
    CVPixelBufferRef frame;
    EXPECT_EQ(CVPixelBufferCreate(CVPixelBufferGetWidth(bgra), CVPixelBufferGetHeight(bgra),
                                  kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame),
              0);
    convertBGRAToNV12(bgra->data(), bgra->bytesPerRowOfPlane(0), int(CVPixelBufferGetWidth(bgra)),
                      int(CVPixelBufferGetHeight(bgra)), frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0),
                      frame->baseAddressOfPlane(1), frame->bytesPerRowOfPlane(1));
    return frame;
}

using ::PlaneDifference;
using ::planeDifference;

inline std::shared_ptr<QNBaseFilter> make(const std::string& className) {
    static const bool registered = (registerFilterLibraryClasses(), true);
    (void)registered;
    return ClassRegistry<QNBaseFilter>::create(className);
}

inline int channelDifference(const BGRAPixel& a, const BGRAPixel& b) {
    return std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r), std::abs(a.a - b.a)});
}

// The bundle image at texture coordinates (s, t), bilinear, clamped.
inline RGBA sampleBundleImage(const std::string& name, double s, double t) {
    CVPixelBufferRef image = filtersupport::bundleImageBuffer(name);
    if (!image) return {0, 0, 0, 0};
    const double w = static_cast<double>(CVPixelBufferGetWidth(image));
    const double h = static_cast<double>(CVPixelBufferGetHeight(image));
    const double x = s * w - 0.5, y = t * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](double px, double py) {
        const size_t cx = static_cast<size_t>(std::clamp(px, 0.0, w - 1));
        const size_t cy = static_cast<size_t>(std::clamp(py, 0.0, h - 1));
        return toColour(bufferPixelAt(image, cx, cy));
    };
    RGBA out{};
    const RGBA a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    for (int i = 0; i < 4; ++i) {
        out[i] = (a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy;
    }
    return out;
}

// The three channel curves of a strip at the rows the filters read.
inline std::array<double, 3> curves(const std::string& name, const RGBA& c) {
    return {sampleBundleImage(name, c[0], 0.16666)[0], sampleBundleImage(name, c[1], 0.5)[1],
            sampleBundleImage(name, c[2], 0.83333)[2]};
}

}  // namespace filtertest
