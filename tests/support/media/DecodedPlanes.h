#pragma once
// The 4:2:0 planes of every frame of a file's first video stream, decoded with
// FFmpeg in the test process (none of the project's media code); variants of
// such planes (the colour a sample off, the picture mirrored or upside down,
// as ffmpeg's chromashift, hflip and vflip filters make them); and planes made
// into the BGRA picture the project's reader makes of a decoded frame (swscale,
// nearest sample, BT.601 unless tagged BT.709, to full range). A variant read
// this way is the picture a file holding it, losslessly coded, reads back as,
// without a child ffmpeg and an encode for each variant.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/media/CVPixelBuffer.h"

namespace quillon::test {

struct DecodedPlanes {
    int width = 0, height = 0;        // of the luma plane; the chroma planes are half of each, rounded up
    std::vector<uint8_t> y, cb, cr;   // rows packed without padding
    bool fullRange = false;
    bool bt709 = false;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};

// Frames in presentation order; empty when the file cannot be decoded or its
// frames are not 8-bit 4:2:0 of square pixels (the project's reader scales
// other pixels to their shown shape, which bgraOf does not).
std::vector<DecodedPlanes> decodeYuv420Frames(const std::filesystem::path& path);

// Both chroma planes moved by whole chroma samples (right and down for
// positive amounts), their edge samples repeated into the gap (chromashift's
// default edge mode).
DecodedPlanes chromaShifted(const DecodedPlanes& planes, int right, int down);
DecodedPlanes mirrored(const DecodedPlanes& planes);
DecodedPlanes upsideDown(const DecodedPlanes& planes);

// Null when swscale refuses the conversion.
CVPixelBufferRef bgraOf(const DecodedPlanes& planes);

}  // namespace quillon::test
