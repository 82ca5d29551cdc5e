/*
 * Writes and reads GIF data through giflib. A GifStreamWriter needs begin(), then addFrame() per
 * frame, then finish(), and passes its bytes to a sink; encodeGif() drives one to build a string
 * in memory. Reading goes through GifAnimation::read(), which first collects frame records within
 * the limits and then decodes their colour indexes. frameImage() later composites those records
 * onto one canvas shared by its callers under a mutex, so stepping forward is cheap and stepping
 * back replays from the first frame.
 */
#include "platform/graphics/GifCoding.h"

#include "platform/foundation/DispatchApply.h"
#include "platform/graphics/GifPalette.h"
#include "platform/graphics/ImageCoding.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Read position that giflib hands back through UserData. It views the caller's bytes, which must
// stay alive while a decoder reads from it.
struct ReadCursor {
    std::string_view data;
    size_t offset = 0;
};

// Hands over at most what is left: with 3 bytes remaining and 10 asked for, 3 are copied and
// returned, and giflib treats the short count as a failed read. The offset cannot pass the end, so
// the subtraction does not wrap.
int readFromCursor(GifFileType* gif, GifByteType* bytes, int length) {
    auto* cursor = static_cast<ReadCursor*>(gif->UserData);
    const size_t count = std::min<size_t>(length, cursor->data.size() - cursor->offset);
    std::memcpy(bytes, cursor->data.data() + cursor->offset, count);
    cursor->offset += count;
    return static_cast<int>(count);
}

// Maps every frame to palette indexes, frames spread over a few threads.
std::vector<std::vector<uint8_t>> indexFrames(const GifPalette& palette, const std::vector<GifFrame>& frames,
                                              size_t width, size_t height) {
    // Sized before the parallel loop, so each iteration assigns its own element and needs no lock.
    std::vector<std::vector<uint8_t>> indexed(frames.size());
    dispatch_apply(frames.size(), dispatch_get_global_queue(),
                   [&](size_t i) { indexed[i] = palette.indexesForImage(frames[i].image, width, height); });
    return indexed;
}

}  // namespace

GifStreamWriter::GifStreamWriter(Sink sink) : sink_(std::move(sink)) {}

GifStreamWriter::~GifStreamWriter() {
    // Reached with gif_ set when finish() was not called. Closing still sends the trailer byte to
    // sink_, so whatever the sink refers to must outlive the writer.
    if (gif_) {
        int error = 0;
        EGifCloseFile(gif_, &error);
    }
}

namespace {

// giflib expects the number of bytes written; 0 for a refusing sink makes the current giflib call
// fail, which then clears ok_.
int writeToSink(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* sink = static_cast<GifStreamWriter::Sink*>(gif->UserData);
    return (*sink)(bytes, static_cast<size_t>(length)) ? length : 0;
}

}  // namespace

// Opens the stream once: a second call fails the writer, as does a side of 0 or one above 65535,
// the largest a GIF's 16-bit fields hold.
bool GifStreamWriter::begin(size_t width, size_t height, const GifPalette& palette, std::optional<int> loopCount) {
    if (gif_ || width == 0 || height == 0 || width > 65535 || height > 65535) return ok_ = false;
    int error = 0;
    // giflib keeps the address of sink_, so the writer must not move in memory while it is open.
    gif_ = EGifOpen(&sink_, writeToSink, &error);
    if (!gif_) return ok_ = false;
    EGifSetGifVersion(gif_, true);
    width_ = width;
    height_ = height;
    transparentIndex_ = palette.transparentIndex();

    GifColorType colors[GifPalette::kMaximumColorCount];
    for (int i = 0; i < GifPalette::kMaximumColorCount; ++i) {
        colors[i] = {palette.colors()[i][0], palette.colors()[i][1], palette.colors()[i][2]};
    }
    ColorMapObject* colorMap = GifMakeMapObject(GifPalette::kMaximumColorCount, colors);
    ok_ = colorMap &&
          EGifPutScreenDesc(gif_, static_cast<int>(width), static_cast<int>(height), 8, 0, colorMap) == GIF_OK;
    // EGifPutScreenDesc keeps its own copy of the map, so this one is freed whether or not the
    // write succeeded; giflib accepts null here.
    GifFreeMapObject(colorMap);

    if (ok_ && loopCount) {
        const int count = std::clamp(*loopCount, 0, 65535);
        // A sub-block id of 1, then the count with its low byte first: 300 is 0x012C and goes out
        // as 1, 0x2C, 0x01. read() reverses this.
        const GifByteType loopBlock[3] = {1, static_cast<GifByteType>(count & 0xFF),
                                          static_cast<GifByteType>(count >> 8)};
        ok_ = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
              EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
              EGifPutExtensionBlock(gif_, 3, loopBlock) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    }
    return ok_;
}

// Takes one index per pixel, rows packed without padding. A wrong size or failed write clears ok_
// for good, so later frames are refused as well.
bool GifStreamWriter::addFrame(const std::vector<uint8_t>& indexes, double delaySeconds) {
    if (!ok_ || !gif_ || indexes.size() != width_ * height_) return ok_ = false;
    GraphicsControlBlock control;
    // Where a frame can have transparent pixels, the one before it must be cleared first or it
    // would show through. Opaque frames cover the whole screen and can be left in place.
    control.DisposalMode = transparentIndex_ >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    // Hundredths of a second in 16 bits: 0.125 s rounds to 13, a negative delay becomes 0 and 700
    // s is held at 65535.
    control.DelayTime = static_cast<int>(std::clamp(std::lround(delaySeconds * 100), 0L, 65535L));
    control.TransparentColor = transparentIndex_ >= 0 ? transparentIndex_ : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    // The control extension has to come before the image descriptor it applies to. The picture
    // then goes out as one long line, since giflib only counts the frame's pixels.
    ok_ = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
          EGifPutImageDesc(gif_, 0, 0, static_cast<int>(width_), static_cast<int>(height_), false, nullptr) ==
              GIF_OK &&
          EGifPutLine(gif_, const_cast<GifPixelType*>(indexes.data()), static_cast<int>(width_ * height_)) == GIF_OK;
    return ok_;
}

bool GifStreamWriter::finish() {
    if (!gif_) return false;
    int error = 0;
    if (EGifCloseFile(gif_, &error) != GIF_OK) ok_ = false;
    // Cleared even when closing failed, so the destructor does not close the encoder a second
    // time.
    gif_ = nullptr;
    return ok_;
}

// The first frame sets the size for the whole file, and the other images are mapped to palette
// indexes at that size. An empty string reports failure.
std::string encodeGif(const std::vector<GifFrame>& frames, std::optional<int> loopCount) {
    if (frames.empty() || !frames.front().image) return {};
    const size_t width = frames.front().image->width();
    const size_t height = frames.front().image->height();
    // begin() would refuse this too, but checking here saves building the palette and the indexes
    // first.
    if (width > 65535 || height > 65535) return {};

    std::vector<CGImageRef> images;
    for (const GifFrame& frame : frames) images.push_back(frame.image);
    const GifPalette palette(images);
    const std::vector<std::vector<uint8_t>> indexed = indexFrames(palette, frames, width, height);

    std::string bytes;
    GifStreamWriter writer([&bytes](const uint8_t* data, size_t count) {
        bytes.append(reinterpret_cast<const char*>(data), count);
        return true;
    });
    bool ok = writer.begin(width, height, palette, loopCount);
    for (size_t i = 0; ok && i < frames.size(); ++i) ok = writer.addFrame(indexed[i], frames[i].delaySeconds);
    // finish() stands on the left so that it runs after a failed frame too; the other order would
    // skip it.
    ok = writer.finish() && ok;
    return ok ? bytes : std::string();
}

GifReadLimits GifReadLimits::general() {
    GifReadLimits limits;
    limits.maxSide = 16384;
    // Tighter than the side limit alone: 16384 by 4096 is exactly this many pixels and passes,
    // 16384 by 4097 does not.
    limits.maxPixels = size_t(8192) * 8192;
    limits.maxFrames = SIZE_MAX;
    // 256 megapixels of frame indexes, each frame counting its picture too.
    limits.maxDecodedBytes = (size_t(256) << 20) * 5;
    limits.keepFramesBeforeALimit = true;
    return limits;
}

namespace {

bool withinLimits(size_t width, size_t height, const GifReadLimits& limits) {
    return width <= limits.maxSide && height <= limits.maxSide && width * height <= limits.maxPixels;
}

// The rows of an interlaced frame arrive in four passes: every 8th row from
// 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<size_t> rowOrder(size_t height, bool interlaced) {
    std::vector<size_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (size_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // For a height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so each row
    // comes up exactly once.
    constexpr size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (size_t y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

}  // namespace

std::shared_ptr<GifAnimation> GifAnimation::create(std::string_view data) {
    return read(data, GifReadLimits::general()).animation;
}

namespace {

using GifHandle = std::unique_ptr<GifFileType, void (*)(GifFileType*)>;

// The decoder holds the cursor by address, so the cursor must stay in scope while the handle is
// read from.
GifHandle openGif(ReadCursor& cursor) {
    int error = 0;
    return GifHandle(DGifOpen(&cursor, readFromCursor, &error), [](GifFileType* file) {
        if (!file) return;
        int ignored = 0;
        DGifCloseFile(file, &ignored);
    });
}

// Calls `onBlock` with each sub-block of an extension (first: the first
// one); false when the extension does not read.
template <class OnBlock>
bool readExtension(GifFileType* gif, OnBlock onBlock) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    // giflib gives each sub-block with its length in byte 0 and its data from byte 1; a null block
    // marks the end of the extension.
    for (bool first = true; block; first = false) {
        onBlock(code, block, first);
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

}  // namespace

// Two passes: the first reads every record but skips the frames' compressed
// data, so the verdict on the screen, each descriptor and the totals comes
// before any pixel is decoded; the second decodes the frames let through.
GifReadResult GifAnimation::read(std::string_view data, const GifReadLimits& limits) {
    GifReadResult result;
    if (data.size() < 6 || (data.substr(0, 6) != "GIF87a" && data.substr(0, 6) != "GIF89a")) return result;
    ReadCursor cursor{data, 0};
    GifHandle gif = openGif(cursor);
    if (!gif) return result;
    const size_t screenWidth = size_t(std::max(0, gif->SWidth)), screenHeight = size_t(std::max(0, gif->SHeight));
    result.width = screenWidth;
    result.height = screenHeight;
    if (screenWidth == 0 || screenHeight == 0) {
        result.status = GifReadStatus::emptyPicture;
        return result;
    }
    if (!withinLimits(screenWidth, screenHeight, limits)) {
        result.status = GifReadStatus::pictureTooLarge;
        return result;
    }

    std::shared_ptr<GifAnimation> animation(new GifAnimation());
    animation->canvasWidth_ = screenWidth;
    animation->canvasHeight_ = screenHeight;
    const size_t pictureBytes = screenWidth * screenHeight * 4;
    size_t decodedBytes = 0;
    // Holds the latest graphics control until an image uses it; it is reset there so its delay,
    // disposal and transparency do not leak into later frames.
    std::optional<GraphicsControlBlock> control;  // for the next frame
    GifReadStatus stop = GifReadStatus::ok;
    std::vector<size_t> rectangleHeights;  // as declared, for the rows to decode

    // A damaged record ends the reading; the frames before it stay.
    for (bool reading = true; reading;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            bool netscape = false;
            reading = readExtension(gif.get(), [&](int code, const GifByteType* block, bool first) {
                if (code == GRAPHICS_EXT_FUNC_CODE && first) {
                    GraphicsControlBlock read;
                    if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) control = read;
                } else if (code == APPLICATION_EXT_FUNC_CODE && first) {
                    netscape = block[0] >= 11 && std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
                } else if (netscape && block[0] >= 3 && block[1] == 1) {
                    // Low byte first, so 0x2C and 0x01 give 44 + 256 = 300. The netscape flag was
                    // set by the first sub-block of this same extension.
                    animation->loopCount_ = block[2] | (block[3] << 8);
                }
            });
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) break;
        // Tested only once another image has turned up, so a file with exactly maxFrames images
        // does not count as too many.
        if (animation->frames_.size() >= limits.maxFrames) {
            stop = GifReadStatus::tooManyFrames;
            break;
        }
        if (DGifGetImageDesc(gif.get()) != GIF_OK) break;
        const GifImageDesc& desc = gif->Image;
        const size_t width = size_t(std::max(0, desc.Width)), height = size_t(std::max(0, desc.Height));
        if (width == 0 || height == 0) break;
        if (!withinLimits(width, height, limits)) {
            stop = GifReadStatus::pictureTooLarge;
            result.width = width;
            result.height = height;
            break;
        }
        // One byte per index plus four per screen pixel for the finished picture. A full-screen
        // frame of 1000 by 1000 costs 5,000,000 bytes, so 268 of them fit the general limit.
        const size_t frameBytes = width * height + pictureBytes;
        if (decodedBytes + frameBytes > limits.maxDecodedBytes) {
            stop = GifReadStatus::tooManyDecodedBytes;
            break;
        }
        // The compressed data, skipped undecoded; a frame cut short is not taken.
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif.get(), &codeSize, &block) != GIF_OK) break;
        while (block && DGifGetCodeNext(gif.get(), &block) == GIF_OK) {}
        // giflib sets the block to null after the last sub-block; one still set here means a read
        // failed midway.
        if (block) break;
        decodedBytes += frameBytes;

        // Only the part inside the logical screen is kept.
        FrameRecord record;
        record.left = size_t(std::max(0, desc.Left));
        record.top = size_t(std::max(0, desc.Top));
        // On a screen 100 wide, a frame at left 90 and 30 wide keeps 10 columns. At left 120 the
        // inner min gives 100 - 100 = 0, where a plain subtraction would wrap around.
        record.width = std::min(width, screenWidth - std::min(record.left, screenWidth));
        record.height = std::min(height, screenHeight - std::min(record.top, screenHeight));
        if (control) {
            record.transparentIndex = control->TransparentColor;
            record.disposal = control->DisposalMode;
            record.delaySeconds = control->DelayTime / 100.0;
        }
        control.reset();
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        // Filling all 256 entries with opaque black keeps lookup by any index byte in range when
        // the map is shorter or absent.
        record.colors.assign(256, 0xFF000000u);
        for (int c = 0; map && c < map->ColorCount && c < 256; ++c) {
            const GifColorType& color = map->Colors[c];
            record.colors[c] = 0xFF000000u | uint32_t(color.Red) << 16 | uint32_t(color.Green) << 8 | color.Blue;
        }
        animation->frames_.push_back(std::move(record));
        // The uncropped height is kept apart because decoding must go through the rows outside the
        // screen too.
        rectangleHeights.push_back(height);
    }
    if (stop != GifReadStatus::ok && !limits.keepFramesBeforeALimit) {
        result.status = stop;
        return result;
    }

    // The frames let through, decoded; one that does not decode ends them.
    ReadCursor again{data, 0};
    // giflib reads forward only, so the second pass opens the data afresh. It meets the images in
    // the same order, which lets `decoded` index both the records and their heights.
    gif = openGif(again);
    size_t decoded = 0;
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; gif && decoded < animation->frames_.size();) {
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif.get(), [](int, const GifByteType*, bool) {})) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) != GIF_OK) break;
        FrameRecord& record = animation->frames_[decoded];
        const size_t width = size_t(gif->Image.Width);
        record.indexes.resize(record.width * record.height);
        // A full declared row, since DGifGetLine decodes whole lines; the copy below takes the
        // leading record.width bytes, and rows below the screen are decoded and dropped.
        std::vector<GifPixelType> row(width);
        bool ok = true;
        for (const size_t y : rowOrder(rectangleHeights[decoded], gif->Image.Interlace)) {
            if (DGifGetLine(gif.get(), row.data(), static_cast<int>(width)) != GIF_OK) {
                ok = false;
                break;
            }
            if (y < record.height && record.width > 0)
                std::memcpy(record.indexes.data() + y * record.width, row.data(), record.width);
        }
        if (!ok) break;
        ++decoded;
    }
    // Drops records without complete pixels: if the fourth of ten fails to decode, three remain.
    animation->frames_.resize(decoded);
    if (decoded == 0) {
        result.status = stop != GifReadStatus::ok ? stop : GifReadStatus::noFrames;
        return result;
    }
    result.decodedBytes = decodedBytes;
    animation->canvas_.assign(screenWidth * screenHeight, 0);
    result.animation = std::move(animation);
    result.status = GifReadStatus::ok;
    return result;
}

GifAnimation::~GifAnimation() = default;

std::optional<double> GifAnimation::delaySeconds(size_t index) const {
    if (index >= frames_.size()) return std::nullopt;
    return frames_[index].delaySeconds;
}

// Draws over what the canvas holds, leaving it visible under transparent pixels. It changes
// canvas_, so the caller must hold mutex_.
void GifAnimation::drawFrame(size_t index) {
    const FrameRecord& frame = frames_[index];
    const size_t right = std::min(canvasWidth_, frame.left + frame.width);
    const size_t bottom = std::min(canvasHeight_, frame.top + frame.height);
    for (size_t y = frame.top; y < bottom; ++y) {
        const uint8_t* in = frame.indexes.data() + (y - frame.top) * frame.width;
        uint32_t* out = canvas_.data() + y * canvasWidth_;
        for (size_t x = frame.left; x < right; ++x) {
            const uint8_t colorIndex = in[x - frame.left];
            if (colorIndex != frame.transparentIndex) out[x] = frame.colors[colorIndex];
        }
    }
}

CGImageRef GifAnimation::frameImage(size_t index) {
    if (index >= frames_.size()) return nullptr;
    std::lock_guard lock(mutex_);
    // canvas_ holds the state after the frames before nextFrame_ were drawn and disposed of. After
    // frame 4, nextFrame_ is 5: asking for 6 draws 5 and 6, while asking for 4 again clears the
    // canvas and replays from 0.
    if (index < nextFrame_) {
        std::fill(canvas_.begin(), canvas_.end(), 0u);
        nextFrame_ = 0;
    }
    std::vector<uint8_t> pixels;
    for (; nextFrame_ <= index; ++nextFrame_) {
        const FrameRecord& frame = frames_[nextFrame_];
        std::vector<uint32_t> previous;
        if (frame.disposal == DISPOSE_PREVIOUS) previous = canvas_;
        drawFrame(nextFrame_);
        // Copied before the disposal below, which prepares the canvas for the following frame and
        // may erase this one.
        if (nextFrame_ == index) {
            pixels.resize(canvas_.size() * 4);
            std::memcpy(pixels.data(), canvas_.data(), pixels.size());
        }
        if (frame.disposal == DISPOSE_BACKGROUND) {
            const size_t right = std::min(canvasWidth_, frame.left + frame.width);
            const size_t bottom = std::min(canvasHeight_, frame.top + frame.height);
            // A frame that starts right of the canvas has nothing on it to clear.
            for (size_t y = frame.top; frame.left < right && y < bottom; ++y) {
                std::fill(canvas_.begin() + y * canvasWidth_ + frame.left, canvas_.begin() + y * canvasWidth_ + right,
                          0u);
            }
        } else if (frame.disposal == DISPOSE_PREVIOUS) {
            canvas_ = std::move(previous);
        }
    }
    // Canvas pixels are either fully opaque or all zero, so they already satisfy the premultiplied
    // format without conversion.
    return CGImage::createWithBGRAPixels(canvasWidth_, canvasHeight_, std::move(pixels),
                                         kCGImageAlphaPremultipliedFirst);
}
