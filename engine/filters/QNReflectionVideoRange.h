#pragma once
// A plain mirror that reflects whole pixels (its cut halfway, the frame
// upright) drawn between video-range NV12 frames on the CPU, as its BGRA
// drawing looks once the encoder converts it: every luma byte is the
// source's at the reflected pixel passed through BGRA with its chroma
// (passLumaThroughBGRA), and the reflected chroma rows are weighed as the
// encoder weighs that BGRA (weighChromaRowsAsEncoder). Copies of rows cost a
// fraction of drawing the same through GL.
//
// `mirrorLocation` as QNMirrorBaseFilter's: 0 rows above the cut, 1 rows
// below, 2 columns left, 3 columns right, anything else the whole frame
// flipped vertically. False, with nothing written, unless both frames are
// video-range NV12 of one size and the cut falls between chroma pairs (a
// width, or for rows a height, that is a multiple of 4). A pure function:
// any thread.
#include <cstdint>

#include "platform/media/CVPixelBuffer.h"

bool QNReflectVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                         int64_t mirrorLocation);
