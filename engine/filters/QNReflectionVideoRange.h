#pragma once
// A plain mirror that reflects whole pixels (its cut halfway, the frame
// upright) drawn between video-range NV12 frames on the CPU, with the very
// bytes its BGRA drawing gives once the encoder converts it: each row of the
// reflected frame is converted to BGRA as the decoder would show it
// (convertNV12PixelsToBGRA, read backwards in the reflected half) and the
// rows go to NV12 as the encoder takes them (convertBGRARowsToNV12), one row
// of BGRA at a time. That costs a fraction of drawing the same through GL.
//
// `mirrorLocation` as QNMirrorBaseFilter's: 0 rows above the cut, 1 rows
// below, 2 columns left, 3 columns right, anything else the whole frame
// flipped vertically. False, with nothing written, unless both frames are
// video-range NV12 of one size. A pure function: any thread.
#include <cstdint>

#include "platform/media/CVPixelBuffer.h"

bool QNReflectVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                         int64_t mirrorLocation);
