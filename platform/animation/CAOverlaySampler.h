#pragma once
// The arithmetic of painting a layer's picture over a row of the frame:
// pixel i of a run takes the picture's bilinear sample at texel position
// (u + i stepU, v + i stepV) (32.32, less half a texel), times alpha (of
// 65536), over the BGRA pixel below as CAOverlayBlend::blendPacked blends
// it. Weights are the position's 8 bits below the texel; each step is
// rounded as the renderer's 8-bit pipeline rounds it.
//
// Kernels: the baseline, and AVX2 where the processor has it (ProcessorKernel);
// on AVX2 a picture only moved (one texel a step across, none down) is read
// eight texels at a time rather than tap by tap.
#include "platform/foundation/ProcessorKernel.h"

#include <cstdint>

class CAOverlaySampler {
public:
    // Premultiplied BGRA, rows packed.
    struct Picture {
        const uint8_t* texels = nullptr;
        int width = 0, height = 0;
    };
    struct Walk {
        int64_t u = 0, v = 0, stepU = 0, stepV = 0;
        uint32_t alpha = 65536;
    };
    // Pixels [0, count) of `bgra`, the taps clamped to the picture's edge texels.
    static void paintClamped(const Picture& picture, const Walk& walk, int count, uint8_t* bgra);
    // The same for a run whose positions all lie in [0, width - 1) x [0,
    // height - 1) texels, so that no tap needs clamping.
    static void paintInside(const Picture& picture, const Walk& walk, int count, uint8_t* bgra, ProcessorKernel kernel);
};
