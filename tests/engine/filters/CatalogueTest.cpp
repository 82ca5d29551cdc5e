/*
 * Checks the filter lists of QNFilterResHandler from the catalogue entry to the finished picture:
 * ids, slider ranges, the filters made from entries, and the preview images kept on disk. The
 * rendering tests turn an entry into a filter, give it a size with setRotationMode and install it
 * through QNBaseFilter::setCurrFilter, then draw a ramp either by the filter's own call or by a
 * PPFilterVideoCompositor request. The current filter is shared state, so these tests set it back
 * to null when they end. The preview tests share one folder and delete what they are about to look
 * for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/composition/PPFilterVideoCompositor.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/engine/filters/CatalogueLists.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

// Fetches the lists afresh on each call, so an entry changed by one test does not reach the next.
std::vector<std::vector<QNFilterEffectPtr>> allLists() {
    return {QNFilterResHandler::getFilterEffectListOfColor(), QNFilterResHandler::getFilterEffectListOfEffect(),
            QNFilterResHandler::getFilterEffectListOfDistortion(), QNFilterResHandler::getFilterEffectListOfMirror()};
}

// An id is the filter class, a dash and the entry's index within its own list, so numbering starts
// again at 0 in each list and the 25 colour entries end at 24. Inserting or moving an entry
// renumbers those behind it. The preview tests below look for file names of the same pattern, so
// they would need changing too.
TEST(QNFilterResHandler, ListsHaveTheirSizesOrdersAndIds) {
    auto colour = QNFilterResHandler::getFilterEffectListOfColor();
    auto effect = QNFilterResHandler::getFilterEffectListOfEffect();
    auto distortion = QNFilterResHandler::getFilterEffectListOfDistortion();
    auto mirror = QNFilterResHandler::getFilterEffectListOfMirror();
    ASSERT_EQ(colour.size(), 25u);
    ASSERT_EQ(effect.size(), 27u);
    ASSERT_EQ(distortion.size(), 6u);
    ASSERT_EQ(mirror.size(), 6u);
    EXPECT_EQ(colour.front()->effectId, "QNBrightnessFilter-0");
    EXPECT_EQ(colour.back()->effectId, "QN1977Filter-24");
    EXPECT_EQ(effect.front()->effectId, "QNSketchFilter-0");
    EXPECT_EQ(effect.back()->effectId, "QNGLSnowflakeFilter-26");
    EXPECT_EQ(effect[13]->effectId, "QNGLWaveFilter-13");
    EXPECT_EQ(distortion[4]->effectId, "QNWaveDistortFilter-4");
    EXPECT_EQ(mirror[5]->effectId, "QNInvertColorFilter-5");
    EXPECT_EQ(colour[7]->filterClass, "QNColorInvertFilter");

    // Types 0 and 1 are the colour and effect lists. The numbers on either side give a null
    // result, not an empty list, so a caller has to test it before dereferencing.
    EXPECT_EQ(QNFilterResHandler::getFilterEffectListByType(0)->size(), 25u);
    EXPECT_EQ(QNFilterResHandler::getFilterEffectListByType(1)->size(), 27u);
    EXPECT_FALSE(QNFilterResHandler::getFilterEffectListByType(2));
    EXPECT_FALSE(QNFilterResHandler::getFilterEffectListByType(-1));
    EXPECT_EQ(QNFilterResHandler::getFilterTypes().size(), 2u);
    // Each call builds new entries.
    EXPECT_NE(QNFilterResHandler::getFilterEffectListOfColor().front(), colour.front());
}

TEST(QNFilterResHandler, SlidersAreReadInSinglePrecision) {
    auto colour = QNFilterResHandler::getFilterEffectListOfColor();
    const auto& temperature = colour[4]->adjustProperty;
    ASSERT_TRUE(temperature);
    EXPECT_EQ(temperature->propertyName, "temperature");
    // Whole numbers of this size are exact in a float, so plain literals can be compared. The
    // current value starts out equal to the default.
    EXPECT_EQ(temperature->minVal, 0);
    EXPECT_EQ(temperature->maxVal, 20000);
    EXPECT_EQ(temperature->defaultVal, 5000);
    EXPECT_EQ(temperature->currVal, 5000);
    const auto& hue = colour[5]->adjustProperty;
    ASSERT_TRUE(hue);
    // The bound is read as a float and then widened, which keeps the float's rounding: 3.14f
    // becomes about 3.1400001 and so is not equal to the double 3.14 checked two lines down.
    EXPECT_EQ(hue->minVal, static_cast<double>(-3.14f));
    EXPECT_EQ(hue->maxVal, static_cast<double>(3.14f));
    EXPECT_NE(hue->maxVal, 3.14);
    EXPECT_FALSE(colour[6]->adjustProperty);  // CGA
    EXPECT_FALSE(QNFilterResHandler::getFilterEffectListOfEffect()[25]->adjustProperty);  // Snowdot
    // Minimum, default and maximum have to be in order in all four lists; entries without a slider
    // are passed over.
    for (const auto& list : allLists()) {
        for (const auto& entry : list) {
            if (entry->adjustProperty) {
                EXPECT_LE(entry->adjustProperty->minVal, entry->adjustProperty->defaultVal) << entry->effectId;
                EXPECT_LE(entry->adjustProperty->defaultVal, entry->adjustProperty->maxVal) << entry->effectId;
            }
        }
    }
    // The minimum and the default are both 0.1 here, the case where mixed precision would hurt.
    // 0.1f widens to about 0.1000000015, which is above the double 0.1, so a default kept as a
    // double would fall below its own minimum.
    auto built = QNFilterResHandler::getFilterEffectList(nlohmann::json::array(
        {{{"class", "QNBrightnessFilter"}, {"title", "Brightness"}, {"prop", "brightness"}, {"propMin", 0.1},
          {"propMax", 0.9}, {"propDefault", 0.1}}}));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0]->adjustProperty->defaultVal, static_cast<double>(0.1f));
}

TEST(QNFilterResHandler, NewFiltersKeepTheirOwnInitialValuesAndTakePresets) {
    auto colour = QNFilterResHandler::getFilterEffectListOfColor();
    // Nothing was written to this entry's properties, so the value read back is the one the new
    // filter came with.
    auto exposure = QNFilterResHandler::getFilterByFilterEffect(colour[1]);
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->valueForKey("exposure"), 2.0);
    // Presets in the entry's properties are handed to the new filter by key. A key the filter does
    // not know leaves no value behind, and it does not stop the known key next to it from taking
    // effect.
    colour[0]->properties = {{"brightness", -0.3}, {"noSuchKey", 4}};
    auto brightness = QNFilterResHandler::getFilterByFilterEffect(colour[0]);
    EXPECT_EQ(brightness->valueForKey("brightness"), -0.3);
    EXPECT_FALSE(brightness->valueForKey("noSuchKey"));
    // A class name that cannot be made into a filter yields null, and the preview call follows
    // suit, so callers must expect both.
    auto unknown = std::make_shared<QNFilterEffect>();
    unknown->filterClass = "QNNoSuchFilter";
    EXPECT_FALSE(QNFilterResHandler::getFilterByFilterEffect(unknown));
    EXPECT_FALSE(QNFilterResHandler::getFilterPreviewImage(unknown));
}

// Every entry is made, given a slider value, bound, installed as the current
// filter and rendered through the slot, as a compositor reads it.
TEST(QNFilterResHandler, EveryEntryRendersAsTheCurrentFilter) {
    CVPixelBufferRef source = makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(3 * x), static_cast<uint8_t>(5 * y), 120, 255};
    });
    size_t rendered = 0;
    for (const auto& list : allLists()) {
        for (const auto& entry : list) {
            auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
            ASSERT_TRUE(filter) << entry->effectId;
            // The middle of the range is valid whatever the bounds are: temperature's 0 to 20000
            // gives 10000. The property must be readable beforehand, or the slider would be tied
            // to a name the filter does not have.
            if (const auto& slider = entry->adjustProperty) {
                ASSERT_TRUE(filter->valueForKey(slider->propertyName)) << entry->effectId;
                EXPECT_TRUE(filter->setValue(slider->propertyName, (slider->minVal + slider->maxVal) / 2));
            }
            filter->setRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 5.0f);
            QNBaseFilter::setCurrFilter(filter);
            auto current = QNBaseFilter::getCurrFilter();
            ASSERT_EQ(current, filter);
            // The filler colour tells a drawn frame from an untouched one. The two points lie well
            // apart, so a filter that covers just part of the frame is noticed as well.
            CVPixelBufferRef destination = makeSolidBuffer(kWidth, kHeight, {1, 2, 3, 4});
            current->renderPixelBuffer(destination, source);
            EXPECT_NE(bufferPixelAt(destination, 32, 18), (BGRAPixel{1, 2, 3, 4})) << entry->effectId << " drew nothing";
            EXPECT_NE(bufferPixelAt(destination, 5, 30), (BGRAPixel{1, 2, 3, 4})) << entry->effectId << " drew nothing";
            ++rendered;
        }
    }
    QNBaseFilter::setCurrFilter(nullptr);
    // 25 + 27 + 6 + 6 entries. Without this count a list that came back short would pass with
    // fewer turns of the loop.
    EXPECT_EQ(rendered, 64u);
}

// The same through the filter tools' compositor, on its rendering queue.
class EveryEntryOfTheList : public ::testing::TestWithParam<CatalogueList> {};

TEST_P(EveryEntryOfTheList, RendersThroughTheFilterCompositor) {
    auto compositor = std::make_shared<PPFilterVideoCompositor>();
    compositor->renderContextChanged(renderContextOfSize(kFrameWidth, kFrameHeight));
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(3 * x), static_cast<uint8_t>(5 * y), 120, 255};
    });
    size_t changed = 0, total = 0;
    for (const auto& entry : catalogueList(GetParam())) {
        auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
        ASSERT_TRUE(filter) << entry->effectId;
        filter->setRotationMode(QNRotationModeNone, CGSizeMake(kFrameWidth, kFrameHeight), 5.0f);
        // The filter has to be in the slot before the request starts, because the request itself
        // does not carry it. The wait below must end before the next turn replaces the filter, as
        // rendering runs on another queue.
        QNBaseFilter::setCurrFilter(filter);
        auto request = makeRequest(compositor->renderContext(), backgroundInstruction(), {{kBackgroundTrack, source}});
        compositor->startVideoCompositionRequest(request);
        ASSERT_TRUE(request->waitUntilFinished(120)) << entry->effectId;
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed) << entry->effectId;
        const CVPixelBufferRef frame = request->composedVideoFrame();
        ASSERT_EQ(CVPixelBufferGetWidth(frame), kFrameWidth);
        // Unchanged frames are counted, not failed on the spot, since some entries may leave the
        // ramp alone; the sum is judged after the loop.
        if (largestDifference(frame, source) > 0) ++changed;
        ++total;
    }
    QNBaseFilter::setCurrFilter(nullptr);
    EXPECT_EQ(total, catalogueListSize(GetParam()));
    // A few entries may leave this ramp as it is at their first instant or
    // initial values (a white balance at its neutral default; the snow dots
    // start at time 0), two of a list at most; every other one changes it.
    const bool fewMayNotChange = GetParam() == CatalogueList::Colour || GetParam() == CatalogueList::Effect;
    // With 25 colour entries at least 23 must alter the frame. The distortion and mirror lists get
    // no allowance, so there all 6 have to.
    EXPECT_GE(changed + (fewMayNotChange ? 2 : 0), total);
}

INSTANTIATE_TEST_SUITE_P(Lists, EveryEntryOfTheList, ::testing::ValuesIn(kCatalogueLists), catalogueListRowName);

TEST(QNFilterResHandler, PreviewsAreRenderedOnceAndReadBackFromDisk) {
    const std::filesystem::path folder = QNFilterResHandler::getPreviewImageDir();
    EXPECT_EQ(folder.filename(), "filterPreview");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    auto entry = QNFilterResHandler::getFilterEffectListOfColor()[7];  // Invert
    const std::filesystem::path file = folder / "QNColorInvertFilter-7.png";
    // Clears a file left by an earlier run, which would otherwise be served and the rendering
    // never tried. Removing a file that does not exist is no error.
    std::filesystem::remove(file);

    UIImagePtr sample = UIImage::imageNamed("f_sample");
    ASSERT_TRUE(sample);
    UIImagePtr preview = QNFilterResHandler::getFilterPreviewImage(entry);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(preview->CGImage()->width(), sample->CGImage()->width());
    EXPECT_EQ(preview->CGImage()->height(), sample->CGImage()->height());
    // Inverted pixels of the sample.
    const uint32_t original = sample->CGImage()->pixelAt(40, 40);
    const uint32_t inverted = preview->CGImage()->pixelAt(40, 40);
    // Looks at the lowest byte of one pixel: an original of 200 has to come out as exactly 55.
    EXPECT_EQ(inverted & 0xff, 255 - (original & 0xff));

    // A file in place is what is served: replace it by a marker image.
    UIImagePtr marker = PPImageUtils::createPureColorImage(CGSizeMake(8, 8), UIColor::colorWithRed(0, 1, 0, 1));
    {
        // The stream lives in a block of its own so that it is flushed and closed before the
        // handler opens the file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << UIImagePNGRepresentation(marker);
    }
    UIImagePtr served = QNFilterResHandler::getFilterPreviewImage(entry);
    ASSERT_TRUE(served);
    // The marker's width of 8 shows that the file was read; a fresh rendering would have the
    // sample's width.
    EXPECT_EQ(served->CGImage()->width(), 8u);

    // Deleted, it is rendered and written again.
    std::filesystem::remove(file);
    UIImagePtr again = QNFilterResHandler::getFilterPreviewImage(entry);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->CGImage()->width(), sample->CGImage()->width());
    EXPECT_TRUE(std::filesystem::exists(file));
    // Writing a preview may leave nothing but .png files in the folder, so a helper file with
    // another extension must be gone by now.
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(item.path().extension(), ".png") << item.path() << " left behind";
    }
}

TEST(QNFilterResHandler, PreCreatesTheTwelveDistortionAndMirrorPreviews) {
    const std::filesystem::path folder = QNFilterResHandler::getPreviewImageDir();
    // Removes the folder itself, so the call below must bring it back, and the files counted
    // afterwards are those it wrote: six distortion and six mirror previews.
    std::filesystem::remove_all(folder);
    QNFilterResHandler::preCreatePreviewImages();
    size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(item.path().extension(), ".png");
        ++files;
    }
    EXPECT_EQ(files, 12u);
    // The common mirror's preview shows the right half reflected onto the left.
    UIImagePtr mirror = UIImage::imageWithContentsOfFile(folder / "QNCommonMirrorFilter-0.png");
    ASSERT_TRUE(mirror);
    const CGImageRef& image = mirror->CGImage();
    const size_t width = image->width();
    int worst = 0;
    // Samples a grid instead of each pixel. Column x is paired with width - 1 - x, so column 0
    // meets the last one.
    for (size_t y = 0; y < image->height(); y += 7) {
        for (size_t x = 0; x < width / 2; x += 5) {
            const uint32_t left = image->pixelAt(x, y), right = image->pixelAt(width - 1 - x, y);
            // The three low bytes are compared one by one, since a difference of whole pixel
            // values would mix the channels; the top byte is left out.
            for (int shift : {0, 8, 16}) {
                worst = std::max(worst, std::abs(int((left >> shift) & 0xff) - int((right >> shift) & 0xff)));
            }
        }
    }
    // One level is allowed for rounding between the two halves.
    EXPECT_LE(worst, 1);
}

}  // namespace
