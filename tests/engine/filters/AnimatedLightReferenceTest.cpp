#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/filters/QNAnimatedFilters.h"
#include "platform/foundation/NSDate.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCoding.h"
#include "tests/engine/filters/FilterTestSupport.h"

// The costliest animated effects are drawn with shortcuts (per-frame values
// computed once on the CPU, light drawn at a lower resolution). Their frames
// must stay what the plain per-pixel formulas drew: each is compared, at fixed
// moments, with a stored frame those formulas drew (within a mean difference
// of 2), or, for a shortcut taken later, with its frame from before that
// shortcut (within 1). Setting QUILLON_WRITE_ANIMATED_REFERENCES=1 writes the
// stored frames from the code as it is instead; only worth doing for a change
// of look made on purpose.
using namespace filtertest;

namespace {

constexpr size_t kReferenceWidth = 320;
constexpr size_t kReferenceHeight = 180;
constexpr double kStart = 1'800'000'000.0;

// The largest mean difference from the stored frame: 2 for the plain
// formulas, 1 for a frame from before a later shortcut and for a formula
// rewritten since its frame was stored (the starry sky's). A frame of 180
// rows has layers of its own size; at 360 rows the starry sky's nebula has a
// layer of half its rows.
struct Reference {
    const char* filter;
    double largestMeanDifference;
    size_t width = kReferenceWidth;
    size_t height = kReferenceHeight;
};
const Reference kReferences[] = {
    {"QNGLNeonLightFilter", 2.0},  {"QNGLStarryskyFilter", 1.0},  {"QNGLPointLightFilter", 2.0},
    {"QNGLBonfireFilter", 2.0},    {"QNGLSpiralFireFilter", 2.0}, {"QNGLBottomFireFilter", 1.0},
    {"QNGLLowFogFilter", 1.0},     {"QNGLFogFilter", 1.0},        {"QNGLRainFilter", 1.0},
    {"QNGLStarryskyFilter", 1.0, 320, 360},
};
const double kElapsedSeconds[] = {1.7, 4.3};

std::filesystem::path referencePath(const Reference& reference, double elapsedSeconds) {
    const char* source = std::getenv("QUILLON_SOURCE_DIR");
    std::ostringstream name;
    name << reference.filter << "-";
    if (reference.width != kReferenceWidth || reference.height != kReferenceHeight)
        name << reference.width << "x" << reference.height << "-";
    name << std::lround(elapsedSeconds * 1000) << "ms.png";
    return std::filesystem::path(source ? source : ".") / "tests/fixtures/animated_filters" / name.str();
}

CVPixelBufferRef rampFrame(size_t width, size_t height) {
    return makeBGRABuffer(width, height, [=](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(30 + 60 * x / width), static_cast<uint8_t>(40 + 60 * y / height), 50,
                         255};
    });
}

void setStartTime(QNBaseFilter& filter, double secondsSince1970) {
    if (auto* forwards = dynamic_cast<QNGLBaseTimeFilter*>(&filter)) forwards->setStartTime(secondsSince1970);
    if (auto* backwards = dynamic_cast<QNGLOwnClockFilter*>(&filter)) backwards->setStartTime(secondsSince1970);
}

// The filter's frame `elapsedSeconds` after its clock started, drawn as its
// first frame; a second drawing of the same moment must match it exactly.
CVPixelBufferRef renderAt(const std::string& filterName, double elapsedSeconds, const CVPixelBufferRef& source) {
    const double now = kStart + elapsedSeconds;
    NSDate::setClockForTesting([now] { return now; });
    auto filter = make(filterName);
    CVPixelBufferRef frame;
    if (filter) {
        filter->setRotationMode(QNRotationModeNone,
                                CGSizeMake(CVPixelBufferGetWidth(source), CVPixelBufferGetHeight(source)), 10.0f);
        setStartTime(*filter, kStart);
        frame = render(*filter, source);
        EXPECT_EQ(largestDifference(render(*filter, source), frame), 0);
    }
    NSDate::setClockForTesting(nullptr);
    return frame;
}

double meanAbsoluteDifference(const CVPixelBufferRef& frame, const CGImageRef& reference) {
    const size_t width = CVPixelBufferGetWidth(frame), height = CVPixelBufferGetHeight(frame);
    double sum = 0;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = reference->data() + y * reference->bytesPerRow();
        for (size_t x = 0; x < width; ++x) {
            const BGRAPixel p = bufferPixelAt(frame, x, y);
            const uint8_t* q = row + 4 * x;
            sum += std::abs(p.b - q[0]) + std::abs(p.g - q[1]) + std::abs(p.r - q[2]);
        }
    }
    return sum / (3.0 * static_cast<double>(width * height));
}

TEST(AnimatedLightReference, FramesStayWithinAMeanDifferenceOfTheirStoredFrames) {
    const bool writing = std::getenv("QUILLON_WRITE_ANIMATED_REFERENCES") != nullptr;
    for (const Reference& stored : kReferences) {
        const CVPixelBufferRef source = rampFrame(stored.width, stored.height);
        const std::string name = stored.filter + std::string(" ") + std::to_string(stored.width) + "x" +
                                 std::to_string(stored.height);
        for (double elapsed : kElapsedSeconds) {
            SCOPED_TRACE(name + " at " + std::to_string(elapsed) + " s");
            const CVPixelBufferRef frame = renderAt(stored.filter, elapsed, source);
            ASSERT_TRUE(frame);
            // The layer is really drawn over the ramp, and opaque.
            EXPECT_GT(largestDifference(frame, source), 40);
            EXPECT_EQ(bufferPixelAt(frame, 17, 23).a, 255);
            const std::filesystem::path path = referencePath(stored, elapsed);
            if (writing) {
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << encodePNG(CGImage::createWithPixelBuffer(frame));
                continue;
            }
            std::ifstream file(path, std::ios::binary);
            ASSERT_TRUE(file) << path;
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const CGImageRef reference = decodePNG(bytes);
            ASSERT_TRUE(reference);
            ASSERT_EQ(reference->width(), stored.width);
            ASSERT_EQ(reference->height(), stored.height);
            const double difference = meanAbsoluteDifference(frame, reference);
            EXPECT_LE(difference, stored.largestMeanDifference);
            std::printf("%s at %.1f s: mean difference %.3f\n", name.c_str(), elapsed, difference);
        }
    }
}

}  // namespace
