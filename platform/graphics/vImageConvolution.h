#pragma once
// The Accelerate convolution the system uses: an 8-bit four-channel image
// convolved with an integer kernel, a divisor and a bias. Each output channel
// is (sum of kernel x neighbours + bias) / divisor, rounded to nearest and
// clamped to 0...255. Pixels closer to an edge than half the kernel are
// copied from the source unchanged (kvImageCopyInPlace). Source and
// destination must not overlap. Safe on any thread.
#include <cstddef>
#include <cstdint>

struct vImage_Buffer {
    void* data = nullptr;
    size_t height = 0;
    size_t width = 0;
    size_t rowBytes = 0;
};

using vImage_Error = long;
using vImage_Flags = uint32_t;
inline constexpr vImage_Error kvImageNoError = 0;
inline constexpr vImage_Error kvImageInvalidParameter = -21773;
inline constexpr vImage_Error kvImageBufferSizeMismatch = -21766;
inline constexpr vImage_Flags kvImageCopyInPlace = 2;

// The kernel has odd width and height; any flags other than copy-in-place are
// refused with kvImageInvalidParameter.
vImage_Error vImageConvolveWithBias_ARGB8888(const vImage_Buffer* source, const vImage_Buffer* destination,
                                             const int16_t* kernel, uint32_t kernelHeight, uint32_t kernelWidth,
                                             int32_t divisor, int32_t bias, vImage_Flags flags);
