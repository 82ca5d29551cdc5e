#pragma once
// Colour conversions between the decoder's, the compositors' and the encoder's
// frame layouts, in the encoder's colour space (ITU-R BT.601, video range).
//
// convertNV12PixelsToBGRA goes the other way, from video-range NV12 to
// opaque BGRA, with the very values swscale gives VideoTrackDecoder's BGRA
// frames for the same decoded picture (its BT.601 conversion of 4:2:0 at
// 13-bit coefficients, each chroma sample shown on its 2 x 2 pixels): a
// frame kept as NV12 and converted here reads as if decoded to BGRA.
//
// convertBGRAToNV12 gives the same values as swscale's BGRA to 4:2:0 path
// with bilinear filtering, to within one step of rounding: luma per pixel,
// chroma from the two pixels of a pair across and a 1-3-3-1 weighting of four
// rows down (sited between the two rows of its pair). It is several times
// cheaper, which matters because it runs once per exported frame.
// Sizes must be even; rows are read from the top-left corner, so a larger
// source is cut at its right and bottom edges. Pure functions: any thread.
//
// Kernels (ProcessorKernel): the baseline (SSE2 where built for it), and AVX2
// where the processor has it; the functions without a kernel run the widest.
#include "platform/foundation/ProcessorKernel.h"

#include <cstddef>
#include <cstdint>
#include <functional>

void convertBGRAToNV12(const uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, uint8_t* luma,
                       size_t lumaBytesPerRow, uint8_t* chroma, size_t chromaBytesPerRow);

// `count` pixels of a video-range NV12 frame as BGRA, from pixel (x, y) on,
// each the last one's (stepX, stepY) pixels over: a row read across, or a
// column read down for a frame drawn turned. Every pixel read lies in the frame.
void convertNV12PixelsToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma,
                             size_t chromaBytesPerRow, int x, int y, int stepX, int stepY, int count, uint8_t* bgra);
void convertNV12PixelsToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma,
                             size_t chromaBytesPerRow, int x, int y, int stepX, int stepY, int count, uint8_t* bgra,
                             ProcessorKernel kernel);
// A whole frame of even or odd size.
void convertNV12ToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                       int width, int height, uint8_t* bgra, size_t bgraBytesPerRow);

// The same conversion for the luma rows [firstRow, endRow) and the chroma rows
// of their pairs (firstRow even), so that slices of one frame can run on
// several threads and give the whole frame's values. The BGRA rows come from
// rowAt(y), called once per row, in order, from firstRow - 1 to endRow (within
// the frame); the row it returns is read before the next call.
void convertBGRARowsToNV12(const std::function<const uint8_t*(int)>& rowAt, int width, int height, int firstRow,
                           int endRow, uint8_t* luma, size_t lumaBytesPerRow, uint8_t* chroma,
                           size_t chromaBytesPerRow);
void convertBGRARowsToNV12(const std::function<const uint8_t*(int)>& rowAt, int width, int height, int firstRow,
                           int endRow, uint8_t* luma, size_t lumaBytesPerRow, uint8_t* chroma,
                           size_t chromaBytesPerRow, ProcessorKernel kernel);

// The encoder's chroma weighting (convertBGRAToNV12's 1-3-3-1 down) of a
// frame already in 4:2:0 whose every pair shows on its 2 x 2 pixels: pair row
// j becomes (row j - 1 + 6 row j + row j + 1 + 4) / 8, the rows beyond the
// edges taken as the edge rows. `rows` holds `count` rows of `rowBytes`
// bytes; the output must not overlap them.
void weighChromaRowsAsEncoder(const uint8_t* rows, size_t rowsBytesPerRow, size_t rowBytes, size_t count,
                              uint8_t* chroma, size_t chromaBytesPerRow);

// Each luma byte as the route through BGRA gives it back: converted with its
// pair's chroma (the chroma plane given, each pair shown on its 2 x 2 pixels)
// by convertNV12PixelsToBGRA, and that BGRA's luma taken as
// convertBGRAToNV12 takes it. Both truncate or clip on the way, so the bytes
// come back about a level lower; a frame drawn straight in NV12 passes
// through this to look as its BGRA drawing would.
void passLumaThroughBGRA(uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                         int width, int height);

// A video-range NV12 frame copied as it is (even sizes).
void copyNV12(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow, int width,
              int height, uint8_t* toLuma, size_t toLumaBytesPerRow, uint8_t* toChroma, size_t toChromaBytesPerRow);

// A 4:2:0 frame coded with the BT.709 or the BT.601 matrix, in video or
// full (JPEG) range, re-coded into NV12 with the encoder's BT.601 matrix in
// video range without a trip through RGB (each chroma sample's correction
// added to the luma of its 2 x 2 pixels, as the BGRA route shows each chroma
// sample on them; full-range samples scaled into video range, rounded once).
// Chroma comes as two planes or interleaved: sample i of a row is
// cb[i * chromaStep], cr[i * chromaStep] (step 1 for separate planes, 2 for
// NV12 with cr = cb + 1). Even sizes.
void recodeAsVideoRangeBT601(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* cb, const uint8_t* cr,
                             size_t chromaBytesPerRow, size_t chromaStep, int width, int height, bool fromBT709,
                             bool fromFullRange, uint8_t* toLuma, size_t toLumaBytesPerRow, uint8_t* toChroma,
                             size_t toChromaBytesPerRow);
