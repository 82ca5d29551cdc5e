#pragma once
// A plain mirror that reflects whole pixels (its cut halfway, the frame
// upright) drawn between video-range NV12 frames on the CPU: every luma
// byte is the source's at the reflected pixel, and each chroma pair is the
// reflected frame's pair weighted 1-6-1 with the pairs above and below,
// which is the encoder's 1-3-3-1 over the BGRA it would have been given. A
// copy of rows costs a fraction of drawing the same through GL.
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
