#pragma once
// Sticker files for the animated-sticker tests: GIFs whose frames are
// distinct solid colours (so a frame is known by the colour at its centre),
// written by the app's own GIF writer, and still pictures in other formats.
#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"
#include "tools/common/QNOverlayItemsVC.h"
#include "widgets/overlay/QNStickerView.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

// Opaque colours far apart, in frame order.
inline const std::vector<std::array<uint8_t, 3>>& frameColours() {
    static const std::vector<std::array<uint8_t, 3>> colours = {
        {255, 0, 0}, {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {255, 0, 255}, {0, 255, 255},
        {255, 255, 255}, {0, 0, 0}, {128, 0, 0},   {0, 128, 0},   {0, 0, 128},   {128, 128, 0},
        {128, 0, 128}, {0, 128, 128}, {255, 128, 0}, {128, 255, 0},
    };
    return colours;
}

// Premultiplied BGRA, as the platform's images hold their pixels.
inline UIImagePtr solidImage(size_t w, size_t h, std::array<uint8_t, 3> rgb, uint8_t alpha = 255) {
    std::vector<uint8_t> bgra(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
        bgra[i * 4 + 0] = static_cast<uint8_t>(rgb[2] * alpha / 255);
        bgra[i * 4 + 1] = static_cast<uint8_t>(rgb[1] * alpha / 255);
        bgra[i * 4 + 2] = static_cast<uint8_t>(rgb[0] * alpha / 255);
        bgra[i * 4 + 3] = alpha;
    }
    return UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(w, h, std::move(bgra)));
}

// A GIF of `count` frames, `side` wide and `height` high (square when 0),
// frame i the colour frameColours()[i].
inline std::filesystem::path makeColourGif(const std::filesystem::path& path, size_t count, size_t side = 64,
                                           size_t height = 0) {
    const auto frames = makeScratchDir("gif-frames");
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        const auto file = frames / (std::to_string(i) + ".png");
        const auto colour = frameColours()[i % frameColours().size()];
        writeDataAtomically(file, UIImagePNGRepresentation(solidImage(side, height ? height : side, colour)));
        paths.push_back(file.string());
    }
    std::filesystem::create_directories(path.parent_path());
    PPImageUtils::createGif(path, paths, 0.1, 0);
    return path;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    writeDataAtomically(path, bytes);
}

// The colour of the image's centre pixel, straight RGB.
inline std::array<int, 4> centreRGBA(const UIImagePtr& image) {
    const auto pixels = PPImageUtils::requestImagePixel(image);
    const size_t w = static_cast<size_t>(image->size().width), h = static_cast<size_t>(image->size().height);
    const uint8_t* p = &pixels[((h / 2) * w + w / 2) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// An exported pixel within `tolerance` of the colour, channel by channel.
inline bool near(BGRAPixel p, int r, int g, int b, int tolerance = 48) {
    return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance && std::abs(p.blue - b) <= tolerance;
}

// Where a point of the item (fractions of its own bounds, the centre unless
// told) lands in the exported picture, in pixels, its turn and size included.
inline CGPoint exportedPoint(QNOverlayItemsVC& screen, QNStickerView& item, CGPoint fraction = {0.5, 0.5}) {
    const CGSize s = item.bounds().size;
    const CGPoint onCover =
        item.convertPointToView({s.width * fraction.x, s.height * fraction.y}, screen.coverView().get());
    return {onCover.x * screen.ratioOfPixel2Point(), onCover.y * screen.ratioOfPixel2Point()};
}

}  // namespace quillon::test
