// Inputs the fuzz targets (fuzz/) found harmful, kept under
// tests/fixtures/fuzz/<target>/ and replayed here through the same calls.
// Pictures that declare an absurd size (the whole picture or one GIF frame)
// must be refused before their pixels are allocated; a GIF frame placed
// outside its canvas must draw and clear nothing outside it (ASan checks).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/graphics/GifCoding.h"
#include "platform/graphics/ImageCoding.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, std::string>> inputsOf(const std::string& target) {
    const char* source = std::getenv("QUILLON_SOURCE_DIR");
    std::vector<std::pair<std::string, std::string>> inputs;
    if (!source) return inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(source) / "tests" / "fixtures" / "fuzz" / target)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(entry.path().filename().string(),
                            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return inputs;
}

}  // namespace

TEST(FuzzRegression, ImagesDeclaringAbsurdSizesAreRefused) {
    const auto inputs = inputsOf("image_decode");
    ASSERT_FALSE(inputs.empty());
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(imageTypeIdentifierForData(bytes).empty());
        EXPECT_FALSE(decodePNG(bytes));
        EXPECT_FALSE(decodeJPEG(bytes));
    }
}

// A canvas or a frame of absurd size ends reading there, and frames outside
// the canvas stay outside it; whatever frames come back are of sensible size.
TEST(FuzzRegression, GifsWithAbsurdSizesOrPlacesStayInBounds) {
    const auto inputs = inputsOf("gif_reader");
    ASSERT_FALSE(inputs.empty());
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        auto animation = GifAnimation::create(bytes);
        if (!animation) continue;
        EXPECT_TRUE(isSensiblePictureSize(animation->canvasWidth(), animation->canvasHeight()));
        for (size_t i = 0; i < animation->frameCount(); ++i) EXPECT_TRUE(animation->frameImage(i));
    }
}

TEST(FuzzRegression, SensiblePictureSizes) {
    EXPECT_TRUE(isSensiblePictureSize(1, 1));
    EXPECT_TRUE(isSensiblePictureSize(16384, 16));
    EXPECT_TRUE(isSensiblePictureSize(8192, 8192));
    EXPECT_FALSE(isSensiblePictureSize(16385, 16));
    EXPECT_FALSE(isSensiblePictureSize(8193, 8192));
    EXPECT_FALSE(isSensiblePictureSize(0, 10));
}
