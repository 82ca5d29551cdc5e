#pragma once
// Animated GIF bytes to and from images, on giflib.
//
// Writing: every frame is a full canvas (the first frame's size; other frames
// are laid at the top-left) indexed into one global colour table (GifPalette).
// Delays are rounded to centiseconds. A loop count adds the NETSCAPE2.0
// extension (0 loops forever); without one the animation plays once. When any
// pixel is transparent, frames restore to the background after showing so
// transparent areas never keep the previous frame.
//
// Reading: GifAnimation reads the bytes once, record by record, and
// composites frame i onto the logical screen (transparent at start),
// honouring each frame's disposal (none, restore to background, restore to
// previous). The logical screen, every frame's descriptor and the totals
// are checked against the reader's limits in a first pass that skips the
// compressed data, before any frame is decoded or its pixels allocated, so a
// few bytes that declare a huge picture, or thousands of frames, cost little. Only the part of a frame inside the logical screen is
// kept. Its methods may be called from several threads; sequential access is
// cheapest.
#include "platform/graphics/CGImage.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GifFrame {
    CGImageRef image;
    double delaySeconds = 0;
};

// Empty when there is no frame or giflib fails.
std::string encodeGif(const std::vector<GifFrame>& frames, std::optional<int> loopCount);

class GifPalette;
struct GifFileType;

// The same bytes written piece by piece into a sink: the screen and the
// global colour table first, then each frame (palette indexes for the whole
// canvas) as it comes, so only one frame need be in memory. The sink returns
// false on a failed write, which fails every later call. One thread.
class GifStreamWriter {
public:
    using Sink = std::function<bool(const uint8_t* bytes, size_t count)>;
    explicit GifStreamWriter(Sink sink);
    ~GifStreamWriter();
    GifStreamWriter(const GifStreamWriter&) = delete;
    GifStreamWriter& operator=(const GifStreamWriter&) = delete;

    bool begin(size_t width, size_t height, const GifPalette& palette, std::optional<int> loopCount);
    bool addFrame(const std::vector<uint8_t>& indexes, double delaySeconds);
    // Writes the trailer; true when every write succeeded.
    bool finish();

private:
    Sink sink_;
    GifFileType* gif_ = nullptr;
    size_t width_ = 0, height_ = 0;
    int transparentIndex_ = -1;
    bool ok_ = true;
};

// What a reader allows a GIF before decoding it.
struct GifReadLimits {
    size_t maxSide = 0;    // of the logical screen and of each frame
    size_t maxPixels = 0;  // likewise, width x height
    size_t maxFrames = 0;
    // Every frame counts its own rectangle (one byte a pixel, as decoded)
    // plus the whole picture it becomes (four bytes a pixel of the screen).
    size_t maxDecodedBytes = 0;
    // true: a frame past a limit ends the animation (the frames before it
    // stay); false: the whole GIF is refused with the limit it broke.
    bool keepFramesBeforeALimit = false;

    // What every image source applies: isSensiblePictureSize, any number of
    // frames, frames kept up to 256 megapixels of decoded indexes.
    static GifReadLimits general();
};

enum class GifReadStatus {
    ok,
    notGif,              // no GIF signature, or the header does not read
    emptyPicture,        // the logical screen is 0 pixels wide or high
    noFrames,            // no frame reads (a header alone, a broken first frame)
    pictureTooLarge,     // the screen or a frame is over maxSide or maxPixels
    tooManyFrames,       // more than maxFrames
    tooManyDecodedBytes  // more than maxDecodedBytes
};

class GifAnimation;
struct GifReadResult {
    std::shared_ptr<GifAnimation> animation;  // null unless status is ok
    GifReadStatus status = GifReadStatus::notGif;
    // The size that broke pictureTooLarge (the screen's or a frame's);
    // otherwise the logical screen as declared.
    size_t width = 0, height = 0;
    // The decoded bytes (as GifReadLimits counts them) of the frames taken
    // before the verdict: the work the reader let the GIF cost.
    size_t decodedBytes = 0;
};

class GifAnimation {
public:
    // Null when the bytes are not a GIF that parses (general limits).
    static std::shared_ptr<GifAnimation> create(std::string_view data);
    static GifReadResult read(std::string_view data, const GifReadLimits& limits);
    ~GifAnimation();

    size_t frameCount() const { return frames_.size(); }
    size_t canvasWidth() const { return canvasWidth_; }
    size_t canvasHeight() const { return canvasHeight_; }
    // The delay stored with the frame (centiseconds / 100), or none when the
    // frame has no graphic control block.
    std::optional<double> delaySeconds(size_t index) const;
    // The NETSCAPE2.0 repetition count, or none when absent.
    std::optional<int> loopCount() const { return loopCount_; }
    // The composited canvas after frame `index`, or null past the end.
    CGImageRef frameImage(size_t index);

private:
    struct FrameRecord {
        size_t left = 0, top = 0, width = 0, height = 0;
        std::vector<uint8_t> indexes;
        std::vector<uint32_t> colors;  // premultiplied BGRA words by index
        int transparentIndex = -1;
        int disposal = 0;
        std::optional<double> delaySeconds;
    };
    GifAnimation() = default;
    struct Reader;
    void drawFrame(size_t index);

    size_t canvasWidth_ = 0;
    size_t canvasHeight_ = 0;
    std::optional<int> loopCount_;
    std::vector<FrameRecord> frames_;

    std::mutex mutex_;
    std::vector<uint32_t> canvas_;  // state before frame nextFrame_
    size_t nextFrame_ = 0;
};
