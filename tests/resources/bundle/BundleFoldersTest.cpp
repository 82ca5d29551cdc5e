// The bundle's listed folders, read the way the app reads them, with measured
// checks of their content.
#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/kit/XMLElement.h"
#include "shell/app/QNResHandler.h"
#include "shell/util/PPFileUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Looks the folder up as a resource of type "bundle", so "p_shapes" means p_shapes.bundle and the
// listings below depend on the same lookup as single files.
std::string bundleFolder(const std::string& name) {
    return NSBundle::mainBundle().pathForResource(name, "bundle");
}

// Gives null when the file can't be loaded as an image. Callers assert on the result before they
// dereference it.
CGImageRef imageAt(const std::string& path) {
    UIImagePtr image = UIImage::imageWithContentsOfFile(path);
    return image ? image->CGImage() : nullptr;
}

// Share of pixels with any alpha at all, from 0 to 1. The alpha is the top byte of a pixel, and
// each comparison adds 0 or 1, so a faint edge pixel counts as much as a solid one. The image must
// have at least one pixel.
double alphaCover(const CGImage& image) {
    size_t covered = 0;
    for (size_t y = 0; y < image.height(); ++y) {
        for (size_t x = 0; x < image.width(); ++x) covered += (image.pixelAt(x, y) >> 24) > 0;
    }
    return double(covered) / double(image.width() * image.height());
}

// Mean absolute difference of the colour channels of two pixels, 0...255.
double difference(uint32_t a, uint32_t b) {
    // The alpha byte is left out, and because the three channels are averaged their order doesn't
    // matter. Between 0xFF000000 and 0xFF030600 the result is (0 + 6 + 3) / 3 = 3. The bytes are
    // cast to int first so that the subtraction can go below zero.
    double sum = 0;
    for (int shift : {0, 8, 16}) sum += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
    return sum / 3;
}

TEST(BundleFolders, EveryNamedFileAndFolderResolves) {
    const NSBundle& bundle = NSBundle::mainBundle();
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"quirtSalve", "res"}, {"mordelquist", "res"}, {"mordelquist-test", "txt"}, {"trans-a", "jpg"},
             {"trans-b", "jpg"}, {"FontAliases", "conf"}, {"AppIcon", "png"}, {"AppIcon@2x", "png"},
             {"qn_stickers", "bundle"}, {"qn_d_stickers", "bundle"}, {"p_shapes", "bundle"}, {"b_images", "bundle"},
             {"bgResources", "bundle"}, {"particles", "bundle"}, {"sounds", "bundle"}}) {
        // The lookup reports a missing resource as an empty path. EXPECT rather than ASSERT lets
        // one run list every name that is missing.
        EXPECT_FALSE(bundle.pathForResource(name, type).empty()) << name << "." << type;
    }
    // The developer transition screen's one transition, in the clear.
    const auto test = nlohmann::json::parse(
        dataWithContentsOfFile(bundle.pathForResource("mordelquist-test", "txt")).value_or("null"), nullptr, false);
    // Exceptions are switched off in the parse, so bad JSON gives a discarded value, and an
    // unreadable file is replaced by the text "null". Neither is an object, so both cases stop
    // here before the fields are indexed.
    ASSERT_TRUE(test.is_object());
    EXPECT_TRUE(test["glsl"].is_string() && !test["glsl"].get<std::string>().empty());
    EXPECT_TRUE(test["uniforms"].is_object());
    // Nothing but bundle files: the generator, its build files and stamps live elsewhere.
    for (const auto& entry : fs::directory_iterator(bundle.bundlePath())) {
        // The iterator doesn't descend, so these name checks apply to the top level of the bundle.
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "CMakeFiles" && name != "quillon-resgen" && name.find("stamp") == std::string::npos &&
                    name.find("cmake") == std::string::npos)
            << name;
    }
}

// Pins the size of each collection twice over, through the plain folder listing and through the
// handler calls. Adding or removing an item means changing its number here.
TEST(BundleFolders, EveryListedFolderHoldsItsCount) {
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(bundleFolder("p_shapes")).size(), 16u);
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(bundleFolder("b_images")).size(), 12u);
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(bundleFolder("qn_stickers")).size(), 36u);
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(bundleFolder("qn_d_stickers")).size(), 16u);
    EXPECT_EQ(QNResHandler::getAllGradientImagePath().size(), 12u);
    EXPECT_EQ(QNResHandler::getAllTextureImagePath().size(), 12u);
    EXPECT_EQ(QNResHandler::getAllParticleInfos().size(), 12u);
    EXPECT_EQ(QNResHandler::getAllParticleTexImgs().size(), 20u);
    // Nothing but the items: a listing takes every entry.
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(bundleFolder("bgResources")).size(), 2u);
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(bundleFolder("particles")).size(), 2u);
    // The two background lists share one info type, and imageType is what tells them apart.
    for (const auto& info : QNResHandler::getAllGradientImagePath()) EXPECT_EQ(info->imageType, 1);
    for (const auto& info : QNResHandler::getAllTextureImagePath()) EXPECT_EQ(info->imageType, 2);
}

TEST(BundleFolders, StickersAre512PixelDrawingsOnATransparentCanvas) {
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(bundleFolder("qn_stickers"))) {
        CGImageRef image = imageAt(path);
        ASSERT_TRUE(image) << path;
        // The longer side is measured, so a tall or wide drawing may be narrower than 512 the
        // other way.
        EXPECT_EQ(std::max(image->width(), image->height()), 512u) << path;
        const double cover = alphaCover(*image);
        // The lower bound catches an almost empty drawing, the upper one a canvas that was filled
        // in.
        EXPECT_GT(cover, 0.15) << path;
        EXPECT_LT(cover, 0.9) << path;
        EXPECT_EQ(image->pixelAt(0, 0) >> 24, 0u) << path;
    }
}

TEST(BundleFolders, AnimatedStickersReadBackAsLoopsOfAtLeast12TransparentFrames) {
    std::set<std::string> baseNames;
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(bundleFolder("qn_d_stickers"))) {
        // Names are compared without folder or extension, so two files that differ only in their
        // extension count as a clash. The second member of the insert result is false for a name
        // already present.
        EXPECT_TRUE(baseNames.insert(fs::path(path).stem().string()).second) << path;
        const auto frames = PPImageUtils::parseGIFToImageArray(path);
        // This must stop the test when it fails, since the first frame is dereferenced right
        // after.
        ASSERT_GE(frames.size(), 12u) << path;
        EXPECT_LE(frames.size(), 16u) << path;
        const CGImage& first = *frames.front()->CGImage();
        EXPECT_EQ(first.width(), 320u) << path;
        EXPECT_EQ(first.pixelAt(0, 0) >> 24, 0u) << path;
        // It moves: some frame differs from the first.
        bool moves = false;
        // The first frame is compared with itself too, which is harmless because it is equal. Once
        // a difference is found, the short circuit skips the remaining pixel comparisons.
        for (const auto& frame : frames) moves = moves || frame->CGImage()->pixels() != first.pixels();
        EXPECT_TRUE(moves) << path;
    }
}

TEST(BundleFolders, ShapesAreWhiteMasksCoveringPartOfTheirCanvas) {
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(bundleFolder("p_shapes"))) {
        CGImageRef image = imageAt(path);
        ASSERT_TRUE(image) << path;
        EXPECT_EQ(std::max(image->width(), image->height()), 512u) << path;
        const double cover = alphaCover(*image);
        EXPECT_GT(cover, 0.10) << path;
        EXPECT_LT(cover, 0.95) << path;
        // The centre is inside every shape, and drawn white.
        const uint32_t centre = image->pixelAt(image->width() / 2, image->height() / 2);
        // The whole pixel is compared, so the centre has to be fully opaque as well as white.
        EXPECT_EQ(centre, 0xFFFFFFFFu) << path;
    }
}

TEST(BundleFolders, BordersAreOpaqueFramesAroundAHoleOfHalfThePicture) {
    // Square, landscape and portrait, each with even sides. The sampling below relies on the even
    // sides for its total.
    const std::set<std::pair<size_t, size_t>> sizes = {{1080, 1080}, {1920, 1080}, {1080, 1920}};
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(bundleFolder("b_images"))) {
        CGImageRef image = imageAt(path);
        ASSERT_TRUE(image) << path;
        const size_t w = image->width(), h = image->height();
        EXPECT_TRUE(sizes.contains({w, h})) << path << " " << w << " x " << h;
        size_t clear = 0, opaque = 0;
        // Every second pixel in both directions is enough for a ratio and costs a quarter of the
        // reads: 540 x 540 = 291600 for the square picture.
        for (size_t y = 0; y < h; y += 2) {
            for (size_t x = 0; x < w; x += 2) {
                const uint32_t alpha = image->pixelAt(x, y) >> 24;
                clear += alpha == 0;
                opaque += alpha == 255;
            }
        }
        // With even sides the loops visit exactly w / 2 by h / 2 pixels, so this is the number of
        // samples taken.
        const double samples = double((w / 2) * (h / 2));
        EXPECT_GE(clear / samples, 0.5) << path;
        // Leaves less than a tenth of the samples for partial alpha, such as softened edges.
        EXPECT_GT((clear + opaque) / samples, 0.9) << path;
        // The corners are taken two pixels in from each edge, for 1920 x 1080 at (2, 2), (1917,
        // 2), (2, 1077) and (1917, 1077). The first pair spells out its type so that the bare
        // pairs after it can be deduced.
        for (auto [x, y] : {std::pair{size_t{2}, size_t{2}}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}}) {
            EXPECT_EQ(image->pixelAt(x, y) >> 24, 255u) << path << " corner " << x << "," << y;
        }
        EXPECT_EQ(image->pixelAt(w / 2, h / 2) >> 24, 0u) << path;
    }
}

TEST(BundleFolders, GradientsVarySmoothlyAndTexturesTileWithoutSeams) {
    for (const auto& info : QNResHandler::getAllGradientImagePath()) {
        CGImageRef image = imageAt(info->imagePath);
        ASSERT_TRUE(image) << info->imagePath;
        EXPECT_EQ(image->width(), 1080u);
        EXPECT_EQ(image->height(), 1080u);
        // Across the picture the colour changes a lot; pixel to neighbour, hardly.
        double largestStep = 0;
        // The neighbours compared are 8 pixels apart, to the right and below. The loop conditions
        // keep the farther one inside: at 1080 the last start is 1064, which reads 1072.
        for (size_t y = 0; y + 8 < image->height(); y += 8) {
            for (size_t x = 0; x + 8 < image->width(); x += 8) {
                largestStep = std::max({largestStep, difference(image->pixelAt(x, y), image->pixelAt(x + 8, y)),
                                        difference(image->pixelAt(x, y), image->pixelAt(x, y + 8))});
            }
        }
        double range = 0;
        // Both indices run over a 3 x 3 grid at 2, 539 and 1076 in each direction. Index 5, for
        // example, is column 5 % 3 = 2 and row 5 / 3 = 1, the point (1076, 539). The largest
        // difference between two of these points is the range.
        for (size_t a = 0; a < 9; ++a) {
            for (size_t b = 0; b < 9; ++b) {
                range = std::max(range, difference(image->pixelAt(2 + (a % 3) * 537, 2 + (a / 3) * 537),
                                                   image->pixelAt(2 + (b % 3) * 537, 2 + (b / 3) * 537)));
            }
        }
        // The two limits work together: a flat picture fails the first, and a hard edge between
        // sampled neighbours fails the second.
        EXPECT_GT(range, 30) << info->imagePath;
        EXPECT_LT(largestStep, 12) << info->imagePath;
    }
    for (const auto& info : QNResHandler::getAllTextureImagePath()) {
        CGImageRef image = imageAt(info->imagePath);
        ASSERT_TRUE(image) << info->imagePath;
        const size_t w = image->width(), h = image->height();
        EXPECT_EQ(w, 256u);
        // Across the wrap edge the picture changes no more than between two inner neighbours.
        double wrap = 0, inner = 0;
        // When tiled, the last column meets the first, so that pair is measured against the two
        // columns in the middle. The second loop does the same for rows.
        for (size_t i = 0; i < h; ++i) {
            wrap += difference(image->pixelAt(w - 1, i), image->pixelAt(0, i));
            inner += difference(image->pixelAt(w / 2 - 1, i), image->pixelAt(w / 2, i));
        }
        for (size_t i = 0; i < w; ++i) {
            wrap += difference(image->pixelAt(i, h - 1), image->pixelAt(i, 0));
            inner += difference(image->pixelAt(i, h / 2 - 1), image->pixelAt(i, h / 2));
        }
        // Each sum holds w + h differences, so the last term allows 2 levels per pair and keeps a
        // nearly flat texture from failing on tiny numbers. At 256 x 256 with an inner average of
        // 5, the sum is 2560 and the limit 4096 + 1024 = 5120, an average of 10 at the edge.
        EXPECT_LT(wrap, inner * 1.6 + 2 * (w + h)) << info->imagePath;
    }
}

TEST(BundleFolders, EveryEmitterParsesNamesItsTextureAndStaysInTheSettingsRanges) {
    const std::string imgs = QNResHandler::getParticleResDir() + "/imgs/";
    for (const std::string& path : QNResHandler::getAllParticleInfos()) {
        auto root = XMLElement::parseFile(path);
        ASSERT_TRUE(root) << path;
        // Reads a number from an attribute of a child element. A missing element is recorded as a
        // failure, and a missing element or attribute gives NAN, for which each range check below
        // is false as well. The checks are written as "inside the range" for that reason; a
        // negated form would let NAN through.
        auto number = [&](const char* name, const char* attribute = "value") {
            const XMLElement* element = root->childNamed(name);
            EXPECT_TRUE(element) << path << " lacks " << name;
            return element && element->attribute(attribute) ? std::stod(*element->attribute(attribute)) : NAN;
        };
        const XMLElement* texture = root->childNamed("texture");
        ASSERT_TRUE(texture) << path;
        EXPECT_EQ(*texture->attribute("data"), "") << path;
        const std::string textureName = *texture->attribute("name");
        // The texture takes the emitter's own file name with .png in place of the extension, and
        // is then loaded from the shared imgs folder.
        EXPECT_EQ(textureName, fs::path(path).stem().string() + ".png");
        CGImageRef textureImage = imageAt(imgs + textureName);
        ASSERT_TRUE(textureImage) << imgs + textureName;
        EXPECT_EQ(textureImage->width(), 64u);

        EXPECT_EQ(number("duration"), -1) << path;
        const double maxParticles = number("maxParticles");
        EXPECT_TRUE(maxParticles >= 1 && maxParticles <= 2000) << path;
        const double life = number("particleLifeSpan");
        EXPECT_TRUE(life >= 0.5 && life <= 10) << path;
        for (const char* angle : {"angle", "angleVariance", "rotatePerSecond", "rotationStart", "rotationEnd"}) {
            const double v = number(angle);
            EXPECT_TRUE(v >= 0 && v <= 360) << path << " " << angle << " " << v;
        }
        const double speed = number("speed");
        EXPECT_TRUE(speed >= 0 && speed <= 1000) << path;
        for (const char* colour : {"startColor", "finishColor"}) {
            // A colour is one element with four attributes, unlike the other settings, which hold
            // a single value each.
            for (const char* channel : {"red", "green", "blue", "alpha"}) {
                const double v = number(colour, channel);
                EXPECT_TRUE(v >= 0 && v <= 1) << path << " " << colour << " " << channel;
            }
        }
        for (const char* blend : {"blendFuncSource", "blendFuncDestination"}) {
            const double v = number(blend);
            // Exact comparison of doubles is sound here, since small whole numbers are represented
            // exactly.
            EXPECT_TRUE(v == 1 || v == 770 || v == 771) << path << " " << blend;
        }
    }
}

}  // namespace
