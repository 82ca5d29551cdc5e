#pragma once
// Small GIFs for the reader's limits: written by the app's own writer, then
// edited byte by byte where a test needs a header that lies (a huge screen,
// huge frame descriptors, an interlaced flag, no frames at all). The pixels
// stay those the writer wrote, so every file is a few hundred bytes or a few
// hundred kilobytes whatever size it declares.
#include "platform/graphics/CGImage.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/GifPalette.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillon::test {

// `count` frames of width x height, frame i filled with colour i mod 4
// (red, green, blue, white), 0.04 s each, looping.
inline std::string smallGif(size_t width, size_t height, size_t count) {
    static const std::array<std::array<uint8_t, 3>, 4> kColours = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    std::vector<CGImageRef> images;
    for (const auto& rgb : kColours) {
        std::vector<uint8_t> bgra(width * height * 4);
        for (size_t i = 0; i < width * height; ++i) {
            bgra[i * 4] = rgb[2];
            bgra[i * 4 + 1] = rgb[1];
            bgra[i * 4 + 2] = rgb[0];
            bgra[i * 4 + 3] = 255;
        }
        images.push_back(CGImage::createWithBGRAPixels(width, height, std::move(bgra)));
    }
    const GifPalette palette(images);
    std::vector<std::vector<uint8_t>> indexes;
    for (const auto& image : images) indexes.push_back(palette.indexesForImage(image, width, height));
    std::string bytes;
    GifStreamWriter writer([&bytes](const uint8_t* data, size_t size) {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    writer.begin(width, height, palette, 0);
    for (size_t i = 0; i < count; ++i) writer.addFrame(indexes[i % indexes.size()], 0.04);
    writer.finish();
    return bytes;
}

inline void putWord(std::string& bytes, size_t at, size_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The logical screen set to width x height.
inline std::string withScreen(std::string gif, size_t width, size_t height) {
    putWord(gif, 6, width);
    putWord(gif, 8, height);
    return gif;
}

// Calls `edit` with each frame's index and the offset of its image
// descriptor (the 0x2C byte), walking the blocks as a reader does.
inline std::string editFrameDescriptors(std::string gif, const std::function<void(size_t, std::string&, size_t)>& edit) {
    auto skipSubBlocks = [&](size_t at) {
        while (at < gif.size() && gif[at] != 0) at += uint8_t(gif[at]) + 1;
        return at + 1;
    };
    auto tableBytes = [](uint8_t flags) { return flags & 0x80 ? 3 * (size_t(1) << ((flags & 7) + 1)) : 0; };
    size_t at = 13 + tableBytes(uint8_t(gif[10]));
    for (size_t frame = 0; at < gif.size() && gif[at] != 0x3B;) {
        if (gif[at] == 0x21) {
            at = skipSubBlocks(at + 2);
        } else if (gif[at] == 0x2C) {
            edit(frame++, gif, at);
            at = skipSubBlocks(at + 10 + tableBytes(uint8_t(gif[at + 9])) + 1);
        } else {
            break;
        }
    }
    return gif;
}

// Frames from `first` on declare width x height; their data stays small.
inline std::string withFrameSize(std::string gif, size_t first, size_t width, size_t height) {
    return editFrameDescriptors(std::move(gif), [&](size_t frame, std::string& bytes, size_t at) {
        if (frame < first) return;
        putWord(bytes, at + 5, width);
        putWord(bytes, at + 7, height);
    });
}

// The screen and its colour table, then the trailer: no frame at all.
inline std::string headerOnly(const std::string& gif) {
    const uint8_t flags = uint8_t(gif[10]);
    const size_t table = flags & 0x80 ? 3 * (size_t(1) << ((flags & 7) + 1)) : 0;
    return gif.substr(0, 13 + table) + ";";
}

}  // namespace quillon::test
