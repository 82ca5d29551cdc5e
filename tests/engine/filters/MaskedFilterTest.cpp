#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "engine/filters/QNMoveHelper.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

const char* const kMaskedClasses[] = {"QNPartGaussianBlurFilter", "QNPartMeanBlurFilter",
                                      "QNPartErodeBlurFilter",    "QNPartDilateBlurFilter",
                                      "QNPartSharpenFilter",      "QNPartRadialBlurFilter",
                                      "QNPartFrostedGlassFilter", "QNPartSquareMosaicFilter",
                                      "QNPartHexagonalMosaicFilter", "QNPartSketchFilter"};

// Black and white squares of 4 pixels with a colour ramp, so every member
// changes it.
CVPixelBufferRef checkerFrame() {
    return makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        const uint8_t v = ((x / 4 + y / 4) % 2) ? 230 : 20;
        return BGRAPixel{v, static_cast<uint8_t>(v / 2 + 3 * y), static_cast<uint8_t>(255 - v), 255};
    });
}

// Opaque in the columns [first, last], clear elsewhere.
CVPixelBufferRef bandMask(size_t first, size_t last) {
    return makeBGRABuffer(kWidth, kHeight, [=](size_t x, size_t) {
        return x >= first && x <= last ? BGRAPixel{255, 255, 255, 255} : BGRAPixel{0, 0, 0, 0};
    });
}

std::shared_ptr<QNMovePartBlurBaseFilter> makeMasked(const char* name) {
    return std::dynamic_pointer_cast<QNMovePartBlurBaseFilter>(make(name));
}

// The largest change in the columns [first, last].
int changeInColumns(const CVPixelBufferRef& output, const CVPixelBufferRef& source, size_t first, size_t last) {
    int largest = 0;
    for (size_t y = 0; y < kHeight; ++y) {
        for (size_t x = first; x <= last; ++x) {
            largest = std::max(largest, channelDifference(bufferPixelAt(output, x, y), bufferPixelAt(source, x, y)));
        }
    }
    return largest;
}

TEST(MaskedFilters, ChangeOnlyThePixelsUnderTheMask) {
    CVPixelBufferRef source = checkerFrame();
    for (const char* name : kMaskedClasses) {
        auto filter = makeMasked(name);
        ASSERT_TRUE(filter) << name;
        ASSERT_TRUE(filter->getFilterProgram()) << name;
        filter->setImage2Buffer(bandMask(16, 47));
        CVPixelBufferRef output = render(*filter, source);
        EXPECT_EQ(changeInColumns(output, source, 0, 14), 0) << name;
        EXPECT_EQ(changeInColumns(output, source, 49, 63), 0) << name;
        EXPECT_GT(changeInColumns(output, source, 18, 45), 10) << name;

        auto clear = makeMasked(name);
        clear->setImage2Buffer(makeSolidBuffer(kWidth, kHeight, {0, 0, 0, 0}));
        EXPECT_EQ(largestDifference(render(*clear, source), source), 0) << name << " under a clear mask";
    }
}

TEST(MaskedFilters, TheMaskFollowsTheRecordedPath) {
    QNMoveHelper::clearMoveData();
    QNMatrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    QNMatrix4 shifted = identity;
    shifted[12] = 0.25f;  // mask sampled a quarter to the right: the shape moves left
    QNMoveHelper::addMoveDataWithTime(std::vector<double>(identity.begin(), identity.end()), 0.0f);
    QNMoveHelper::addMoveDataWithTime(std::vector<double>(shifted.begin(), shifted.end()), 1.0f);

    CVPixelBufferRef source = checkerFrame();
    auto filter = makeMasked("QNPartMeanBlurFilter");
    filter->setImage2Buffer(bandMask(16, 47));
    for (float time : {0.0f, 0.5f}) {
        auto sample = QNMoveHelper::getMoveDataByTime(time);
        ASSERT_TRUE(sample);
        ASSERT_EQ(sample->size(), 17u);
        QNMatrix4 matrix;
        for (size_t i = 0; i < 16; ++i) matrix[i] = static_cast<float>((*sample)[i + 1]);
        filter->setTransformMatrix(matrix);
        EXPECT_EQ(filter->transformMatrix(), matrix);
        CVPixelBufferRef output = render(*filter, source);
        if (time == 0.0f) {
            EXPECT_EQ(changeInColumns(output, source, 0, 14), 0);
            EXPECT_GT(changeInColumns(output, source, 36, 45), 10);
        } else {
            EXPECT_GT(changeInColumns(output, source, 2, 13), 10);
            EXPECT_EQ(changeInColumns(output, source, 33, 63), 0);
        }
    }
}

TEST(MaskedFilters, SamplingGridAndParameters) {
    QNPartGaussianBlurFilter blur;
    EXPECT_DOUBLE_EQ(blur.length(), 0.01);
    const auto offsets = blur.texCoordOffsets();
    EXPECT_FLOAT_EQ(offsets[0], -0.02f);
    EXPECT_FLOAT_EQ(offsets[1], -0.02f);
    EXPECT_FLOAT_EQ(offsets[2], -0.02f);
    EXPECT_FLOAT_EQ(offsets[3], -0.01f);
    EXPECT_FLOAT_EQ(offsets[24], 0.0f);
    EXPECT_FLOAT_EQ(offsets[25], 0.0f);
    EXPECT_FLOAT_EQ(offsets[48], 0.02f);
    EXPECT_FLOAT_EQ(offsets[49], 0.02f);
    blur.setValue("length", 0.03);
    EXPECT_FLOAT_EQ(blur.texCoordOffsets()[0], -0.06f);

    struct Initial {
        const char* name;
        const char* key;
        double value;
    };
    for (const Initial& initial : {Initial{"QNPartRadialBlurFilter", "radialCount", 40},
                                   Initial{"QNPartRadialBlurFilter", "radialLength", 1.0},
                                   Initial{"QNPartFrostedGlassFilter", "factor", 0.05},
                                   Initial{"QNPartSquareMosaicFilter", "sizeFactor", 15},
                                   Initial{"QNPartHexagonalMosaicFilter", "sizeFactor", 0.03},
                                   Initial{"QNPartSketchFilter", "edgeStrength", 1.0},
                                   Initial{"QNPartErodeBlurFilter", "length", 0.01}}) {
        EXPECT_EQ(make(initial.name)->valueForKey(initial.key), initial.value) << initial.name;
    }
}

TEST(MaskedFilters, SquareMosaicMakes128CellsAcrossAFullHDRow) {
    constexpr size_t width = 1920, height = 2;
    CVPixelBufferRef source = makeBGRABuffer(width, height, [](size_t x, size_t) {
        return BGRAPixel{static_cast<uint8_t>(x % 256), static_cast<uint8_t>(x / 256 * 30), 0, 255};
    });
    QNPartSquareMosaicFilter mosaic;
    mosaic.setImage2Buffer(makeSolidBuffer(4, 4, {255, 255, 255, 255}));
    CVPixelBufferRef output = render(mosaic, source);
    size_t runs = 1;
    for (size_t x = 1; x < width; ++x) {
        if (bufferPixelAt(output, x, 0) != bufferPixelAt(output, x - 1, 0)) ++runs;
    }
    EXPECT_EQ(runs, 128u);
}

TEST(QNMoveHelper, LooksUpTheFirstSampleAtOrAfterATime) {
    EXPECT_FALSE(QNMoveHelper::getAllMoveData());
    EXPECT_FALSE(QNMoveHelper::getMoveDataByTime(0));
    QNMoveHelper::addMoveDataWithTime({10, 20}, 0.00f);
    QNMoveHelper::addMoveDataWithTime({11, 21}, 0.04f);
    QNMoveHelper::addMoveDataWithTime({12, 22}, 0.08f);
    auto sample = QNMoveHelper::getMoveDataByTime(0.01f);
    ASSERT_TRUE(sample);
    EXPECT_EQ(*sample, (std::vector<double>{static_cast<double>(0.04f), 11, 21}));
    EXPECT_EQ((*QNMoveHelper::getMoveDataByTime(0.0f))[1], 10);
    EXPECT_EQ((*QNMoveHelper::getMoveDataByTime(0.08f))[1], 12);
    EXPECT_FALSE(QNMoveHelper::getMoveDataByTime(0.09f));
    EXPECT_EQ(QNMoveHelper::getAllMoveData()->size(), 3u);
    QNMoveHelper::clearMoveData();
    ASSERT_TRUE(QNMoveHelper::getAllMoveData());
    EXPECT_TRUE(QNMoveHelper::getAllMoveData()->empty());
}

TEST(QNMoveHelper, AppendsWhileAnotherThreadLooksUp) {
    QNMoveHelper::clearMoveData();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            if (auto sample = QNMoveHelper::getMoveDataByTime(0.5f)) {
                EXPECT_EQ(sample->size(), 3u);
            }
            auto all = QNMoveHelper::getAllMoveData();
            (void)all;
        }
    });
    for (int i = 0; i < 2000; ++i) QNMoveHelper::addMoveDataWithTime({1.0, 2.0}, static_cast<float>(i) * 0.04f);
    done.store(true);
    reader.join();
    EXPECT_EQ(QNMoveHelper::getAllMoveData()->size(), 2000u);
}

}  // namespace
