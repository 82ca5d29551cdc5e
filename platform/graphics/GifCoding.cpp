#include "platform/graphics/GifCoding.h"

#include "platform/graphics/GifPalette.h"
#include "platform/graphics/ImageCoding.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

struct ReadCursor {
    std::string_view data;
    size_t offset = 0;
};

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
    std::vector<std::vector<uint8_t>> indexed(frames.size());
    const size_t threadCount = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> workers;
    for (size_t worker = 0; worker < std::min(threadCount, frames.size()); ++worker) {
        workers.emplace_back([&, worker] {
            for (size_t i = worker; i < frames.size(); i += threadCount) {
                indexed[i] = palette.indexesForImage(frames[i].image, width, height);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return indexed;
}

}  // namespace

GifStreamWriter::GifStreamWriter(Sink sink) : sink_(std::move(sink)) {}

GifStreamWriter::~GifStreamWriter() {
    if (gif_) {
        int error = 0;
        EGifCloseFile(gif_, &error);
    }
}

namespace {

int writeToSink(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* sink = static_cast<GifStreamWriter::Sink*>(gif->UserData);
    return (*sink)(bytes, static_cast<size_t>(length)) ? length : 0;
}

}  // namespace

bool GifStreamWriter::begin(size_t width, size_t height, const GifPalette& palette, std::optional<int> loopCount) {
    if (gif_ || width == 0 || height == 0 || width > 65535 || height > 65535) return ok_ = false;
    int error = 0;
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
    GifFreeMapObject(colorMap);

    if (ok_ && loopCount) {
        const int count = std::clamp(*loopCount, 0, 65535);
        const GifByteType loopBlock[3] = {1, static_cast<GifByteType>(count & 0xFF),
                                          static_cast<GifByteType>(count >> 8)};
        ok_ = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
              EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
              EGifPutExtensionBlock(gif_, 3, loopBlock) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    }
    return ok_;
}

bool GifStreamWriter::addFrame(const std::vector<uint8_t>& indexes, double delaySeconds) {
    if (!ok_ || !gif_ || indexes.size() != width_ * height_) return ok_ = false;
    GraphicsControlBlock control;
    control.DisposalMode = transparentIndex_ >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(std::clamp(std::lround(delaySeconds * 100), 0L, 65535L));
    control.TransparentColor = transparentIndex_ >= 0 ? transparentIndex_ : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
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
    gif_ = nullptr;
    return ok_;
}

std::string encodeGif(const std::vector<GifFrame>& frames, std::optional<int> loopCount) {
    if (frames.empty() || !frames.front().image) return {};
    const size_t width = frames.front().image->width();
    const size_t height = frames.front().image->height();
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
    ok = writer.finish() && ok;
    return ok ? bytes : std::string();
}

std::shared_ptr<GifAnimation> GifAnimation::create(std::string_view data) {
    if (data.size() < 6 || (data.substr(0, 6) != "GIF87a" && data.substr(0, 6) != "GIF89a")) return nullptr;
    ReadCursor cursor{data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, readFromCursor, &error);
    if (!gif) return nullptr;
    if (!isSensiblePictureSize(size_t(std::max(0, gif->SWidth)), size_t(std::max(0, gif->SHeight)))) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    // A damaged tail still leaves the frames read before it.
    DGifSlurp(gif);
    if (gif->ImageCount <= 0 || gif->SWidth <= 0 || gif->SHeight <= 0) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }

    std::shared_ptr<GifAnimation> animation(new GifAnimation());
    animation->canvasWidth_ = static_cast<size_t>(gif->SWidth);
    animation->canvasHeight_ = static_cast<size_t>(gif->SHeight);

    auto findLoopCount = [&](const ExtensionBlock* blocks, int count) {
        for (int i = 0; i + 1 < count; ++i) {
            if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount >= 11 &&
                std::memcmp(blocks[i].Bytes, "NETSCAPE2.0", 11) == 0 && blocks[i + 1].ByteCount >= 3 &&
                blocks[i + 1].Bytes[0] == 1) {
                animation->loopCount_ = blocks[i + 1].Bytes[1] | (blocks[i + 1].Bytes[2] << 8);
            }
        }
    };
    findLoopCount(gif->ExtensionBlocks, gif->ExtensionBlockCount);

    // Frames declare their own sizes: one that is not sensible, or frames
    // adding up to more than a few hundred megapixels, end the animation there.
    constexpr size_t kMaxTotalFramePixels = size_t(256) << 20;
    size_t totalFramePixels = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        if (!saved.RasterBits) break;
        const size_t frameWidth = static_cast<size_t>(std::max(0, saved.ImageDesc.Width));
        const size_t frameHeight = static_cast<size_t>(std::max(0, saved.ImageDesc.Height));
        if (!isSensiblePictureSize(frameWidth, frameHeight)) break;
        totalFramePixels += frameWidth * frameHeight;
        if (totalFramePixels > kMaxTotalFramePixels) break;
        findLoopCount(saved.ExtensionBlocks, saved.ExtensionBlockCount);
        FrameRecord record;
        record.left = static_cast<size_t>(std::max(0, saved.ImageDesc.Left));
        record.top = static_cast<size_t>(std::max(0, saved.ImageDesc.Top));
        record.width = static_cast<size_t>(std::max(0, saved.ImageDesc.Width));
        record.height = static_cast<size_t>(std::max(0, saved.ImageDesc.Height));
        record.indexes.assign(saved.RasterBits, saved.RasterBits + record.width * record.height);
        GraphicsControlBlock control;
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
            record.transparentIndex = control.TransparentColor;
            record.disposal = control.DisposalMode;
            record.delaySeconds = control.DelayTime / 100.0;
        }
        const ColorMapObject* map = saved.ImageDesc.ColorMap ? saved.ImageDesc.ColorMap : gif->SColorMap;
        record.colors.assign(256, 0xFF000000u);
        for (int c = 0; map && c < map->ColorCount && c < 256; ++c) {
            const GifColorType& color = map->Colors[c];
            record.colors[c] = 0xFF000000u | uint32_t(color.Red) << 16 | uint32_t(color.Green) << 8 | color.Blue;
        }
        animation->frames_.push_back(std::move(record));
    }
    DGifCloseFile(gif, &error);
    if (animation->frames_.empty()) return nullptr;
    animation->canvas_.assign(animation->canvasWidth_ * animation->canvasHeight_, 0);
    return animation;
}

GifAnimation::~GifAnimation() = default;

std::optional<double> GifAnimation::delaySeconds(size_t index) const {
    if (index >= frames_.size()) return std::nullopt;
    return frames_[index].delaySeconds;
}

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
    return CGImage::createWithBGRAPixels(canvasWidth_, canvasHeight_, std::move(pixels),
                                         kCGImageAlphaPremultipliedFirst);
}
