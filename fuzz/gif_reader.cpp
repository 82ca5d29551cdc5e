// The GIF reader, record by record: frames composited on the canvas, their
// delays and the loop count, under the general limits and under tight ones
// (as a sticker's, scaled down so that fuzzed inputs reach every limit). A
// verdict that lets through more than its limits allow is a crash.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/graphics/GifCoding.h"

namespace {

void readFrames(GifAnimation& animation) {
    (void)animation.loopCount();
    const size_t frames = std::min<size_t>(animation.frameCount(), 32);
    for (size_t i = 0; i < frames; ++i) {
        (void)animation.delaySeconds(i);
        (void)animation.frameImage(i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto animation = GifAnimation::create(bytes)) readFrames(*animation);

    GifReadLimits tight;
    tight.maxSide = 64;
    tight.maxPixels = 48 * 48;
    tight.maxFrames = 6;
    tight.maxDecodedBytes = 40000;
    tight.keepFramesBeforeALimit = (size & 1) != 0;
    const GifReadResult result = GifAnimation::read(bytes, tight);
    if (result.decodedBytes > tight.maxDecodedBytes) std::abort();
    if ((result.status == GifReadStatus::ok) != (result.animation != nullptr)) std::abort();
    if (result.animation) {
        const GifAnimation& animation = *result.animation;
        if (animation.frameCount() == 0 || animation.frameCount() > tight.maxFrames) std::abort();
        if (animation.canvasWidth() > tight.maxSide || animation.canvasHeight() > tight.maxSide ||
            animation.canvasWidth() * animation.canvasHeight() > tight.maxPixels)
            std::abort();
        readFrames(*result.animation);
    }
    return 0;
}
