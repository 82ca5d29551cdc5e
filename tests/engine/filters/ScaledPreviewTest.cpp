// Frames drawn at the size a preview is seen: every catalogue entry whose
// filter draws scaled gives the full-size frame scaled down; the others, and
// every frame whose filter changes while it is drawn, keep a size that
// matches the filter that drew them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/composition/PPFilterVideoCompositor.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/foundation/NSDate.h"
#include "platform/media/AVVideoComposition.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/engine/filters/CatalogueLists.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

constexpr size_t kFullWidth = 320;
constexpr size_t kFullHeight = 180;
constexpr float kScale = 0.5f;

// Smooth shapes a few dozen pixels across, so that a frame drawn small and a
// big one scaled down can agree, while a measure left in full-size pixels
// (a blur, an offset, a cell) moves them apart.
CVPixelBufferRef sourceFrame() {
    return makeBGRABuffer(kFullWidth, kFullHeight, [](size_t x, size_t y) {
        const double u = static_cast<double>(x), v = static_cast<double>(y);
        auto byte = [](double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); };
        return BGRAPixel{byte(128 + 90 * std::sin(u / 19.0) * std::cos(v / 23.0)), byte(40 + 0.6 * u),
                         byte(30 + 1.1 * v), 255};
    });
}

// Each output pixel the mean of its 2x2 block.
CVPixelBufferRef halved(const CVPixelBufferRef& frame) {
    return makeBGRABuffer(CVPixelBufferGetWidth(frame) / 2, CVPixelBufferGetHeight(frame) / 2, [&](size_t x, size_t y) {
        int sum[4] = {0, 0, 0, 0};
        for (size_t dy = 0; dy < 2; ++dy) {
            for (size_t dx = 0; dx < 2; ++dx) {
                const BGRAPixel p = bufferPixelAt(frame, 2 * x + dx, 2 * y + dy);
                sum[0] += p.b, sum[1] += p.g, sum[2] += p.r, sum[3] += p.a;
            }
        }
        auto mean = [](int total) { return static_cast<uint8_t>((total + 2) / 4); };
        return BGRAPixel{mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
    });
}

double meanAbsoluteDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    const size_t width = CVPixelBufferGetWidth(a), height = CVPixelBufferGetHeight(a);
    double total = 0;
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const BGRAPixel p = bufferPixelAt(a, x, y), q = bufferPixelAt(b, x, y);
            total += std::abs(p.b - q.b) + std::abs(p.g - q.g) + std::abs(p.r - q.r) + std::abs(p.a - q.a);
        }
    }
    return total / static_cast<double>(width * height * 4);
}

std::shared_ptr<AVMutableVideoComposition> fullSizeComposition() {
    auto composition = AVMutableVideoComposition::videoComposition();
    composition->setRenderSize(CGSizeMake(kFullWidth, kFullHeight));
    composition->setFrameDuration(CMTimeMake(1, 30));
    return composition;
}

AVVideoCompositionRenderContextPtr contextAtScale(float scale) {
    const CGSize size = CGSizeMake(std::round(kFullWidth * scale), std::round(kFullHeight * scale));
    return std::make_shared<AVVideoCompositionRenderContext>(size, fullSizeComposition(), true, false, scale);
}

// One frame of the filter compositor with the filter current; empty when the
// request does not compose.
CVPixelBufferRef compose(PPFilterVideoCompositor& compositor, const std::shared_ptr<QNBaseFilter>& filter,
                         const CVPixelBufferRef& source) {
    QNBaseFilter::setCurrFilter(filter);
    auto request = makeRequest(compositor.renderContext(), backgroundInstruction(), {{kBackgroundTrack, source}});
    compositor.startVideoCompositionRequest(request);
    if (!request->waitUntilFinished(120) ||
        request->status() != AVAsynchronousVideoCompositionRequest::Status::Composed)
        return nullptr;
    return request->composedVideoFrame();
}

void fill(const CVPixelBufferRef& buffer, BGRAPixel colour) {
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    for (size_t y = 0; y < CVPixelBufferGetHeight(buffer); ++y)
        for (size_t x = 0; x < CVPixelBufferGetWidth(buffer); ++x)
            std::memcpy(bytes + y * CVPixelBufferGetBytesPerRow(buffer) + 4 * x, &colour, 4);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}

// Draws nothing and says so.
class FailingFilter : public QNBaseFilter {
public:
    explicit FailingFilter(bool scaled) : scaled_(scaled) {}
    bool drawsScaled() const override { return scaled_; }
    void renderPixelBuffer(const CVPixelBufferRef&, const CVPixelBufferRef&) override { reportDrawFailure(); }

private:
    bool scaled_;
};

// Fills the destination with one colour, and installs its successor as the
// current filter while it draws (the user picking another look mid-frame).
class HandingOverFilter : public QNBaseFilter {
public:
    HandingOverFilter(bool scaled, BGRAPixel colour) : scaled_(scaled), colour_(colour) {}
    bool drawsScaled() const override { return scaled_; }
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef&) override {
        if (auto next = successor.lock()) setCurrFilter(next);
        fill(destination, colour_);
    }
    std::weak_ptr<QNBaseFilter> successor;

private:
    bool scaled_;
    BGRAPixel colour_;
};

class ScaledPreview : public ::testing::Test {
protected:
    void SetUp() override {
        NSDate::setClockForTesting([] { return 1'800'000'000.0; });
        full->renderContextChanged(contextAtScale(1.0f));
        scaled->renderContextChanged(contextAtScale(kScale));
    }
    void TearDown() override {
        QNBaseFilter::setCurrFilter(nullptr);
        NSDate::setClockForTesting(nullptr);
    }
    std::shared_ptr<PPFilterVideoCompositor> full = std::make_shared<PPFilterVideoCompositor>();
    std::shared_ptr<PPFilterVideoCompositor> scaled = std::make_shared<PPFilterVideoCompositor>();
    CVPixelBufferRef source = sourceFrame();
};

TEST(ScaledPreviewCatalogue, HoldsEveryEntry) {
    size_t entries = 0;
    for (const CatalogueList list : kCatalogueLists) entries += catalogueList(list).size();
    EXPECT_EQ(entries, 64u);
}

class ScaledPreviewOfList : public ScaledPreview, public ::testing::WithParamInterface<CatalogueList> {};

TEST_P(ScaledPreviewOfList, EveryCatalogueEntryDrawsAtViewSizeAsItsFullFrameScaledDownOrAtFullSize) {
    size_t entries = 0, optedIn = 0;
    std::string optedOut;
    for (const auto& entry : catalogueList(GetParam())) {
        SCOPED_TRACE(entry->effectId);
        auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
        ASSERT_TRUE(filter);
        if (const auto& slider = entry->adjustProperty)
            filter->setValue(slider->propertyName, (slider->minVal + slider->maxVal) / 2);
        filter->setRotationMode(QNRotationModeNone, CGSizeMake(kFullWidth, kFullHeight), 5.0f);
        const CVPixelBufferRef big = compose(*full, filter, source);
        const CVPixelBufferRef small = compose(*scaled, filter, source);
        ASSERT_TRUE(big && small);
        ASSERT_EQ(CVPixelBufferGetWidth(big), kFullWidth);
        ++entries;
        if (!filter->drawsScaled()) {
            optedOut += " " + entry->effectId;
            EXPECT_EQ(CVPixelBufferGetWidth(small), kFullWidth);
            EXPECT_EQ(CVPixelBufferGetHeight(small), kFullHeight);
            EXPECT_LE(meanAbsoluteDifference(small, big), 0.5) << "the same frame at full size";
            continue;
        }
        ++optedIn;
        ASSERT_EQ(CVPixelBufferGetWidth(small), kFullWidth / 2);
        ASSERT_EQ(CVPixelBufferGetHeight(small), kFullHeight / 2);
        EXPECT_LE(meanAbsoluteDifference(small, halved(big)), 2.0);
    }
    EXPECT_GT(entries, 0u);
    std::printf("%zu of %zu entries draw scaled; full size:%s\n", optedIn, entries, optedOut.c_str());
}

INSTANTIATE_TEST_SUITE_P(Lists, ScaledPreviewOfList, ::testing::ValuesIn(kCatalogueLists), catalogueListRowName);

// The starry sky's stars are single pixels of its full-size light: drawn
// small, it shows the same stars, over black (nothing saturates) and over a
// bright frame (most stars saturate).
TEST_F(ScaledPreview, TheStarrySkyDrawnSmallShowsTheStarsOfItsFullSizeFrame) {
    const struct {
        const char* source;
        BGRAPixel colour;
        double largestMeanDifference;
    } cases[] = {{"black", {0, 0, 0, 255}, 0.3}, {"bright", {235, 240, 245, 255}, 0.3}};
    for (const auto& [name, colour, largestMeanDifference] : cases) {
        SCOPED_TRACE(name);
        const CVPixelBufferRef plain = makeSolidBuffer(kFullWidth, kFullHeight, colour);
        auto filter = make("QNGLStarryskyFilter");
        ASSERT_TRUE(filter);
        filter->setRotationMode(QNRotationModeNone, CGSizeMake(kFullWidth, kFullHeight), 5.0f);
        const CVPixelBufferRef big = compose(*full, filter, plain);
        const CVPixelBufferRef small = compose(*scaled, filter, plain);
        ASSERT_TRUE(big && small);
        ASSERT_EQ(CVPixelBufferGetWidth(small), kFullWidth / 2);
        EXPECT_LE(meanAbsoluteDifference(small, halved(big)), largestMeanDifference);
    }
}

// A filter that cannot draw leaves the source, upright and whole, at the
// size the frame was to have.
TEST_F(ScaledPreview, AFilterThatFailsPassesTheSourceThroughAtTheFramesSize) {
    for (const bool drawsScaled : {true, false}) {
        SCOPED_TRACE(drawsScaled ? "draws scaled" : "full size only");
        const CVPixelBufferRef frame = compose(*scaled, std::make_shared<FailingFilter>(drawsScaled), source);
        ASSERT_TRUE(frame);
        if (drawsScaled) {
            ASSERT_EQ(CVPixelBufferGetWidth(frame), kFullWidth / 2);
            EXPECT_LE(meanAbsoluteDifference(frame, halved(source)), 1.0);
        } else {
            ASSERT_EQ(CVPixelBufferGetWidth(frame), kFullWidth);
            EXPECT_LE(meanAbsoluteDifference(frame, source), 0.5);
        }
    }
}

// The size of a frame follows the filter that draws it, even when the user
// switches filters while that frame is drawn.
TEST_F(ScaledPreview, AFrameTakesTheSizeRuleOfTheFilterThatDrawsIt) {
    const BGRAPixel red{0, 0, 255, 255}, blue{255, 0, 0, 255};
    auto first = std::make_shared<HandingOverFilter>(true, red);
    auto second = std::make_shared<HandingOverFilter>(false, blue);
    first->successor = second;
    second->successor = first;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Each frame installs the other filter: the next frame is the other's.
        const auto current = frame == 0 ? first : QNBaseFilter::getCurrFilter();
        const CVPixelBufferRef composed = compose(*scaled, current, source);
        ASSERT_TRUE(composed);
        const bool byFirst = frame % 2 == 0;
        EXPECT_EQ(CVPixelBufferGetWidth(composed), byFirst ? kFullWidth / 2 : kFullWidth);
        EXPECT_EQ(bufferPixelAt(composed, 3, 3), byFirst ? red : blue);
    }
}

}  // namespace
