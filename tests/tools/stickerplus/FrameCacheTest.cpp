// The decoded-frame store behind the panel and the preview: a frame comes
// back only for its own file, scale and file version, and memory stays
// within its bound.
#include "tests/tools/stickerplus/StickerPlusFixtures.h"

#include "shell/app/QNAppCommon.h"
#include "tools/overlay/stickerplus/QNStickerFrameCache.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// The default side of 32 keeps the shrunken widths in these tests whole: 32 x 0.3125 = 10 and 32 x
// 0.25 = 8.
std::string framePNG(std::array<uint8_t, 3> rgb, size_t side = 32) {
    return UIImagePNGRepresentation(solidImage(side, side, rgb));
}

// A null image counts as the wrong colour, so a missing frame fails the expectation instead of
// being dereferenced. The match is exact, which works because the tests here use only channels of
// 0 and 255.
bool hasColour(const UIImagePtr& image, std::array<uint8_t, 3> rgb) {
    if (!image) return false;
    const auto p = centreRGBA(image);
    return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2] && p[3] == 255;
}

TEST(StickerFrameCache, AFrameComesBackOnlyForItsOwnFileAndScale) {
    // Two folders with the same frame names, as two split stickers have.
    const auto root = makeScratchDir("frame-cache-folders");
    const std::array<uint8_t, 3> red{255, 0, 0}, blue{0, 0, 255};
    writeFile(root / "a" / "0.png", framePNG(red));
    writeFile(root / "b" / "0.png", framePNG(blue));
    // width is the expected pixel width, 32 times scale.
    struct Case {
        std::string folder;
        std::array<uint8_t, 3> colour;
        double scale;
        size_t width;
    };
    // Six different pairs of folder and scale, so the store should end up with six entries. A key
    // without the folder would mix up red and blue, and one without the scale would return the
    // wrong width.
    const std::vector<Case> cases = {
        {"a", red, 1, 32}, {"b", blue, 1, 32}, {"a", red, 0.5, 16},
        {"b", blue, 0.5, 16}, {"a", red, 0.25, 8}, {"b", blue, 0.3125, 10},
    };
    // One MiB is far more than the six frames need (about 11 KB at four bytes a pixel), so nothing
    // is dropped and the second round has to find every frame still kept.
    QNStickerFrameCache cache(1 << 20);
    std::vector<UIImagePtr> first;
    // Round 0 fills the store and round 1 must get the very same image objects back. Holding them
    // in first also keeps them alive, so a fresh decode cannot land at an old address and pass for
    // a hit.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.folder + " at " + std::to_string(c.scale) + ", round " + std::to_string(round));
            const auto image = cache.frame((root / c.folder / "0.png").string(), c.scale);
            // Stops the test here on a null image, before it is dereferenced below and before
            // first falls out of step with cases.
            ASSERT_TRUE(image);
            EXPECT_EQ(image->CGImage()->width(), c.width);
            EXPECT_TRUE(hasColour(image, c.colour));
            // The same shrink the panel made before frames were kept.
            const auto direct = c.scale == 1 ? UIImage::imageWithContentsOfFile(root / c.folder / "0.png")
                                             : PPImageUtils::scaleImage(
                                                   UIImage::imageWithContentsOfFile(root / c.folder / "0.png"), c.scale);
            // Compares the whole pixel buffer, since the centre colour alone would miss a
            // difference at the edges.
            EXPECT_EQ(PPImageUtils::requestImagePixel(image), PPImageUtils::requestImagePixel(direct));
            if (round == 0) first.push_back(image);
            else EXPECT_EQ(image, first[i]) << "decoded again";
        }
    }
    EXPECT_EQ(cache.frameCount(), cases.size());
    // Neither a missing file nor a folder gives an image.
    EXPECT_FALSE(cache.frame((root / "c" / "0.png").string(), 1));
    EXPECT_FALSE(cache.frame(root.string(), 1));
}

TEST(StickerFrameCache, AChangedFrameIsReadAfresh) {
    const auto root = makeScratchDir("frame-cache-changes");
    const std::array<uint8_t, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    QNStickerFrameCache cache(1 << 20);

    // Rewritten in place: same inode, same length, only the modification time tells.
    const fs::path inPlace = root / "inplace" / "0.png";
    writeFile(inPlace, framePNG(red));
    ASSERT_TRUE(hasColour(cache.frame(inPlace.string(), 0.5), red));
    const std::string bluePNG = framePNG(blue);
    // With different lengths the file size alone could give the change away, and the modification
    // time would go untested.
    ASSERT_EQ(bluePNG.size(), fs::file_size(inPlace)) << "the case needs frames of one length";
    const auto written = fs::last_write_time(inPlace);
    // Truncating keeps the inode, which writeFile would not as it replaces the file. The temporary
    // stream closes at the end of this statement, so its write cannot disturb the time set next.
    std::ofstream(inPlace, std::ios::binary | std::ios::trunc) << bluePNG;
    // Set by hand because two quick writes can fall within one tick of the file system's clock and
    // share a time.
    fs::last_write_time(inPlace, written + std::chrono::seconds(1));
    EXPECT_TRUE(hasColour(cache.frame(inPlace.string(), 0.5), blue));

    // Replaced through a temporary name, as the app writes recoloured frames.
    const fs::path renamed = root / "renamed" / "0.png";
    writeFile(renamed, framePNG(red));
    ASSERT_TRUE(hasColour(cache.frame(renamed.string(), 1), red));
    writeFile(renamed, framePNG(green));
    EXPECT_TRUE(hasColour(cache.frame(renamed.string(), 1), green));
    // The older version is not kept beside the new one.
    EXPECT_EQ(cache.frameCount(), 2u);

    // The green frame was kept a moment ago, so a null result shows that the file is checked on
    // each request.
    fs::remove(renamed);
    EXPECT_FALSE(cache.frame(renamed.string(), 1));
}

TEST(StickerFrameCache, AStickerSplitAgainShowsItsNewFrames) {
    // The panel's and the preview's reads go through the shared store.
    const auto sources = makeScratchDir("frame-cache-split");
    const std::string parent = QNAppCommon::getImagesDirForStickersFromApp();
    const auto gif = makeColourGif(sources / "recoloured.gif", 3, 16);
    const std::string folder = QNStickerHandler::parseImagesFromDynStickerFile(gif.string(), parent, true);
    // Reading at both scales leaves the old frames in the store, ready to show up below if they
    // were wrongly reused.
    for (double scale : {1.0, 0.5}) {
        const auto frames = QNStickerHandler::getImagesByDir(folder, scale);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_TRUE(hasColour(UIImage::imageWithCGImage(frames[1]), frameColours()[1]));
    }
    // The same file recoloured: frame i now has colour i + 3.
    {
        const auto made = makeScratchDir("frame-cache-recoloured-frames");
        std::vector<std::string> paths;
        for (size_t i = 0; i < 3; ++i) {
            paths.push_back((made / (std::to_string(i) + ".png")).string());
            writeFile(paths.back(), UIImagePNGRepresentation(solidImage(16, 16, frameColours()[i + 3])));
        }
        ASSERT_EQ(PPImageUtils::createGif(gif, paths, 0.1, 0), 3u);
    }
    // The same folder means the same frame paths as before, so a store keyed by path and scale
    // alone would return the old colours.
    EXPECT_EQ(QNStickerHandler::parseImagesFromDynStickerFile(gif.string(), parent, true), folder);
    for (double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        const auto frames = QNStickerHandler::getImagesByDir(folder, scale);
        ASSERT_EQ(frames.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(hasColour(UIImage::imageWithCGImage(frames[i]), frameColours()[i + 3])) << i;
    }
    EXPECT_TRUE(hasColour(QNStickerHandler::getCoverImageFromImageDir(folder), frameColours()[3]));
}

TEST(StickerFrameCache, BoundedByBytesLeastRecentlyUsedFirst) {
    const auto root = makeScratchDir("frame-cache-bound");
    std::vector<std::string> paths;
    for (size_t i = 0; i < 5; ++i) {
        paths.push_back((root / (std::to_string(i) + ".png")).string());
        writeFile(paths.back(), framePNG(frameColours()[i], 16));
    }
    // Four bytes a pixel makes 1024 bytes a frame, and the bound below is 3072.
    const size_t frameBytes = 16 * 16 * 4;
    QNStickerFrameCache cache(3 * frameBytes);
    // zero and one are held to the end so that the comparisons by pointer further down stay
    // meaningful after a frame is dropped.
    const auto zero = cache.frame(paths[0], 1);
    const auto one = cache.frame(paths[1], 1);
    cache.frame(paths[2], 1);
    EXPECT_EQ(cache.frame(paths[0], 1), zero);  // now the most recently used
    cache.frame(paths[3], 1);                   // the fourth drops frame 1, the least recently used
    EXPECT_EQ(cache.frameCount(), 3u);
    EXPECT_EQ(cache.byteCount(), 3 * frameBytes);
    EXPECT_EQ(cache.frame(paths[0], 1), zero);
    // From least to most recent the store now holds 2, 3, 0, so bringing frame 1 back drops frame
    // 2.
    const auto oneAgain = cache.frame(paths[1], 1);
    EXPECT_NE(oneAgain, one);
    EXPECT_TRUE(hasColour(oneAgain, frameColours()[1]));
    EXPECT_LE(cache.byteCount(), cache.byteLimit());

    // A frame larger than the whole bound is shown but not kept.
    const fs::path large = root / "large.png";
    // 64 x 64 x 4 is 16384 bytes against a bound of 3072. The count below stays at three, so the
    // large frame must not push out the kept ones either.
    writeFile(large, framePNG(frameColours()[4], 64));
    EXPECT_TRUE(hasColour(cache.frame(large.string(), 1), frameColours()[4]));
    EXPECT_EQ(cache.frameCount(), 3u);
    EXPECT_LE(cache.byteCount(), cache.byteLimit());

    // Every frame read here lies under root, so both the entries and the byte total must return to
    // zero.
    cache.forgetFolder(root.string());
    EXPECT_EQ(cache.frameCount(), 0u);
    EXPECT_EQ(cache.byteCount(), 0u);
}

}  // namespace
}  // namespace quillon::test
