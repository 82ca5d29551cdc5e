/*
 * Convolves a four-channel 8-bit image in one pass over the destination, after checking arguments
 * and then sizes. Pixels whose kernel would reach outside the image are copied; the others sum
 * weighted neighbours per channel, then divide, round and clamp.
 */
#include "platform/graphics/vImageConvolution.h"

#include <algorithm>
#include <cstring>

vImage_Error vImageConvolveWithBias_ARGB8888(const vImage_Buffer* source, const vImage_Buffer* destination,
                                             const int16_t* kernel, uint32_t kernelHeight, uint32_t kernelWidth,
                                             int32_t divisor, int32_t bias, vImage_Flags flags) {
    // An even kernel side has no centre pixel, so it is refused. Flags of 0 are accepted and edges
    // are copied all the same.
    if (!source || !destination || !kernel || !source->data || !destination->data || divisor == 0 ||
        kernelHeight % 2 == 0 || kernelWidth % 2 == 0 || (flags & ~kvImageCopyInPlace) != 0) {
        return kvImageInvalidParameter;
    }
    if (source->width != destination->width || source->height != destination->height ||
        source->rowBytes < source->width * 4 || destination->rowBytes < destination->width * 4) {
        return kvImageBufferSizeMismatch;
    }
    const size_t width = source->width;
    const size_t height = source->height;
    const size_t halfWidth = kernelWidth / 2;
    const size_t halfHeight = kernelHeight / 2;
    const auto* in = static_cast<const uint8_t*>(source->data);
    auto* out = static_cast<uint8_t*>(destination->data);
    const int64_t roundingOffset = (divisor > 0 ? divisor : -divisor) / 2;

    for (size_t y = 0; y < height; ++y) {
        const uint8_t* sourceRow = in + y * source->rowBytes;
        uint8_t* destinationRow = out + y * destination->rowBytes;
        const bool edgeRow = y < halfHeight || y + halfHeight >= height;
        for (size_t x = 0; x < width; ++x) {
            // Adding the half size instead of subtracting it from width avoids unsigned wraparound
            // on images smaller than the kernel.
            if (edgeRow || x < halfWidth || x + halfWidth >= width) {
                std::memcpy(destinationRow + x * 4, sourceRow + x * 4, 4);
                continue;
            }
            // The bias joins the sum before the division, so it is scaled by the divisor too.
            int64_t sums[4] = {bias, bias, bias, bias};
            for (size_t ky = 0; ky < kernelHeight; ++ky) {
                // The subtractions cannot go below zero, as edge pixels were copied above. The
                // kernel is not flipped: its first weight applies to the top-left neighbour.
                const uint8_t* neighbours = in + (y + ky - halfHeight) * source->rowBytes + (x - halfWidth) * 4;
                const int16_t* weights = kernel + ky * kernelWidth;
                for (size_t kx = 0; kx < kernelWidth; ++kx) {
                    for (int channel = 0; channel < 4; ++channel) sums[channel] += weights[kx] * neighbours[kx * 4 + channel];
                }
            }
            for (int channel = 0; channel < 4; ++channel) {
                const int64_t sum = sums[channel];
                // Integer division cuts toward zero, so half the divisor is added away from zero.
                // With divisor 9 the offset is 4: sum 14 gives 18 / 9 = 2, and 13 gives 17 / 9 =
                // 1.
                const int64_t value = sum >= 0 ? (sum + roundingOffset) / divisor : (sum - roundingOffset) / divisor;
                destinationRow[x * 4 + channel] = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
            }
        }
    }
    return kvImageNoError;
}
