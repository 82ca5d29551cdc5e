#pragma once
// A pool kept to the size of the frames its holder makes now.
//
// A holder whose frames change size or format keeps one CVPixelBufferPoolRef
// and asks for buffers through these: the pool held is kept while it hands out
// width x height buffers of the format asked (whatever its minimum count and
// clearing), and is otherwise let go (its buffers still out are freed when
// released) for a new one made with the minimum count given, not clearing.
// The reference itself is not guarded: holders that share one serialise their
// calls, as they would any other change to it.
#include "platform/media/CVPixelBuffer.h"

// Returns kCVReturnSuccess with the pool ready, or CVPixelBufferPoolCreate's
// error with `pool` empty. `remade`, when given, tells whether the pool was
// (to be) made anew: then no buffer handed out before comes back from `pool`.
CVReturn CVPixelBufferPoolEnsure(CVPixelBufferPoolRef& pool, size_t width, size_t height, OSType pixelFormatType,
                                 size_t minimumBufferCount, bool* remade = nullptr);

// CVPixelBufferPoolEnsure, then one buffer from the pool; null when either fails.
CVPixelBufferRef CVPixelBufferPoolTake(CVPixelBufferPoolRef& pool, size_t width, size_t height,
                                       OSType pixelFormatType, size_t minimumBufferCount, bool* remade = nullptr);
