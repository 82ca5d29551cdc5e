// The GIF reader: frames composited on the canvas, their delays and the loop count.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/graphics/GifCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto animation = GifAnimation::create(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!animation) return 0;
    (void)animation->loopCount();
    const size_t frames = std::min<size_t>(animation->frameCount(), 32);
    for (size_t i = 0; i < frames; ++i) {
        (void)animation->delaySeconds(i);
        (void)animation->frameImage(i);
    }
    return 0;
}
