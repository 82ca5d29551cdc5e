#pragma once
// A colour cube re-indexed by the decoder's own colours, so that a decoded
// video-range NV12 frame maps straight into the encoder's video-range NV12
// without going through BGRA: for every luma byte and a lattice of chroma
// pairs, the encoder's Y, Cb and Cr (BT.601 video range, unrounded) of what
// the cube gives for the BGRA the decoder shows for that colour
// (convertNV12PixelsToBGRA).
//
// Luma is exact along its own axis; chroma is interpolated bilinearly
// between lattice pairs kChromaStep apart, so a frame differs from mapping
// its decoded BGRA and converting (convertBGRAToNV12) by rounding, and near
// the colours where the decoder or the look clips a channel by a little
// more. Output chroma weighs the mapped colours of the pixels it covers as
// convertBGRAToNV12 does (a pair across, 1-3-3-1 down).
//
// Built once from a cube (a few milliseconds, about 2 MB); never changes
// after, so any number of threads may map slices of frames through it.
#include "platform/foundation/ProcessorKernel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QNColorCube;

class QNColorCubeVideoRange {
public:
    static constexpr int kChromaStep = 16;

    explicit QNColorCubeVideoRange(const QNColorCube& cube);

    // Whether the table stands for the cube: within one level on average
    // halfway between lattice pairs (where interpolation strays furthest),
    // over every luma byte whose colour the decoder does not clip. A look
    // with steps or steep curves (a posterize, a strong exposure) is not, and
    // is mapped through BGRA instead. Measured when the table is made.
    bool faithful() const { return faithful_; }

    // A video-range NV12 source read along a walk: the source pixel of
    // destination pixel (x, y) is (x0 + x * stepXx + y * stepYx, y0 + x *
    // stepXy + y * stepYy), so that each 2 x 2 block of the destination
    // reads one 2 x 2 block of the source (the source's sizes are even).
    struct Source {
        const uint8_t* luma = nullptr;
        size_t lumaBytesPerRow = 0;
        const uint8_t* chroma = nullptr;
        size_t chromaBytesPerRow = 0;
        int x0 = 0, y0 = 0;
        int stepXx = 1, stepXy = 0, stepYx = 0, stepYy = 1;
    };
    struct Destination {
        uint8_t* luma = nullptr;
        size_t lumaBytesPerRow = 0;
        uint8_t* chroma = nullptr;
        size_t chromaBytesPerRow = 0;
        int width = 0, height = 0;  // even
    };

    // Destination luma rows [firstRow, endRow) and the chroma rows of their
    // pairs (both even): slices of one frame may run on several threads and
    // give the whole frame's values. Rows next to the slice are read, never
    // written.
    void mapRows(const Source& source, const Destination& destination, int firstRow, int endRow) const;

    // The same on a named kernel (tests compare them; every kernel gives the
    // same bytes); the one above runs the widest the processor has.
    void mapRows(const Source& source, const Destination& destination, int firstRow, int endRow,
                 ProcessorKernel kernel) const;

private:
    bool measureFaithfulness(const QNColorCube& cube) const;

    // For each chroma cell (Cb cell fastest) and luma byte, the cell's four
    // corners' Y, Cb, Cr times 64 as 16-bit pairs ready for a multiply-add:
    // corners 0 and 1 (along Cb) then corners 2 and 3 (one Cr step up).
    std::vector<int16_t> entries_;
    bool faithful_ = false;
};
