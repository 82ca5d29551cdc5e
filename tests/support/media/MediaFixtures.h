#pragma once
// Media fixtures made by the tests with the `ffmpeg` command, into a cache
// folder below the test home; each distinct file is encoded once for the whole
// suite (QUILLON_FIXTURE_CACHE) and copied from there.
//
// Every stamped clip draws the same upright picture (scaled to the clip's size):
// a dark grey background; a red block in the top-left corner and a green block in
// the bottom-left corner (orientation markers); and across the middle a row of
// eight cells, white for a one bit, black for a zero bit, that spell the frame
// number (cell 0 = least significant bit). Rotated clips store the picture turned
// the opposite way and carry a display matrix that turns it back upright.
#include <filesystem>
#include <string>

#include "platform/media/CVPixelBuffer.h"

namespace quillon::test {

struct StampedClipOptions {
    int width = 160;
    int height = 90;
    int frameCount = 25;
    int framesPerSecond = 25;
    int frameRateDivisor = 1;             // 1001 with 30000 frames per second makes 29.97 fps
    bool withAudio = false;               // a 440 Hz sine, AAC 44.1 kHz stereo, as long as the video
    int audioFrequencyHz = 440;           // the sine's frequency
    int videoTrackTimescale = 0;          // 0 = FFmpeg's choice
    int displayRotationDegrees = 0;       // 0, 90, 180, 270: clockwise turn needed to show upright
    int keyFrameInterval = 0;             // 0 = FFmpeg's choice
    bool variableFrameRate = false;       // frames 0-9 at 1/25 s, then 1/10 s each (no B-frames)
    std::string extension = "mp4";        // mp4, mov, m4v, mkv
    std::string codec = "libx264";
    bool greenScreen = false;             // pure green behind a grey figure moving right, the stamp on a grey strip
    bool fullRange = false;               // libx264 in full (JPEG) range, yuvj420p, as many phones record
};

// Writes a stamped clip to `path` (if it does not already exist). Fails the
// current test with the ffmpeg log when ffmpeg does.
void makeStampedClip(const std::filesystem::path& path, const StampedClipOptions& options);

// Writes `path` with ffmpeg from `arguments` (everything before the output
// file), or copies it from the build's shared cache when the same arguments
// made it before. False, with the current test failed and the ffmpeg log
// given, when ffmpeg fails.
bool makeCachedClip(const std::filesystem::path& path, const std::string& arguments);

// Writes `path` with `ffmpeg inputOptions -i input outputOptions`, cached as
// makeCachedClip is, under the input's bytes rather than its name: a copy of
// the same input elsewhere finds the same result.
bool makeCachedConversion(const std::filesystem::path& input, const std::string& inputOptions,
                          const std::string& outputOptions, const std::filesystem::path& path);

enum class MediaFixture {
    Stamped,           // 160x90, 25 frames at 25 fps, H.264, key frame every 10
    StampedWithAudio,  // as Stamped plus a 1 s AAC sine
    Rotated90,         // 160x90 upright picture stored as 90x160, display matrix 90 degrees
    Rotated180,
    Rotated270,
    OddSize,           // 63x35, 10 frames
    Timescale600,      // video track timescales 600, 1000, 90000; 25 frames
    Timescale1000,
    Timescale90000,
    VariableFrameRate, // 20 frames: 0-9 every 40 ms, 10-19 every 100 ms; the muxer stores 20 ms for the last (1.32 s)
    WithMetadata,      // Stamped in mp4 with title "Fixture Title" and comment "Fixture comment"
    QuickTimeMetadata, // .mov with com.apple.quicktime.title "Keyed Title" and .software "Quillon Tests"
    StillImage,        // PNG of frame 0, 160x90
    Gif,               // 10-frame stamped GIF, 160x90, 10 fps
    AudioOnly,         // 1 s AAC sine in .m4a
    CorruptFrame,      // Stamped with garbage written over the middle of its sample data
    TruncatedFastStart,// fast-start Stamped clip cut after 60 % of its samples (index complete)
    // Bad inputs.
    Missing,           // a path with no file
    ZeroBytes,
    Truncated,         // first half of a clip whose index is at the end
    TextFile,
    UnknownCodec,      // Stamped with its sample entry renamed 'qxyz': a movie whose video no decoder knows
};

// The fixture's path, made on first use (safe from several threads).
std::filesystem::path mediaFixture(MediaFixture which);

// The frame number stamped into an upright BGRA frame, or -1 when the cells
// cannot be read.
int readFrameStamp(const CVPixelBufferRef& bgraFrame);

// True when the red marker is in the top-left and the green one in the bottom-left
// of a BGRA frame, i.e. the picture is upright and not mirrored.
bool isUpright(const CVPixelBufferRef& bgraFrame);

// BGRA of the pixel at (x, y); the buffer must be BGRA.
struct BGRAPixel {
    int blue = 0, green = 0, red = 0, alpha = 0;
};
BGRAPixel pixelAt(const CVPixelBufferRef& bgraFrame, size_t x, size_t y);

// Mean difference of the colour channels (0 to 255) over the top-left
// width x height pixels of two BGRA frames; the caller picks the area both cover.
double meanColourDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b, size_t width, size_t height);

// Peak signal-to-noise ratio of the luma of two BGRA frames of one size, in
// dB (99 for equal frames). Of the luma: 4:2:0 keeps one chroma sample per
// 2 x 2 pixels, so colour edges differ in every coded copy.
double lumaPSNR(const CVPixelBufferRef& a, const CVPixelBufferRef& b);

}  // namespace quillon::test
