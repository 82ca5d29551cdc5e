#pragma once
// Runs rows(first, end) over the rows [0, height) of a frame in slices of an
// even number of rows (whole NV12 chroma rows), one per usable core, on the
// global queue and the calling thread. Returns when all are done.
#include <algorithm>

#include "platform/foundation/DispatchApply.h"
#include "platform/foundation/SystemInfo.h"

template <class Rows>
void QNInEvenRowSlices(int height, const Rows& rows) {
    const int slices = std::clamp<int>(height / 32, 1, int(SystemInfo::usableCoreCount()));
    const int rowsPerSlice = ((height + slices - 1) / slices + 1) / 2 * 2;
    dispatch_apply(size_t(slices), dispatch_get_global_queue(), [&](size_t slice) {
        const int first = int(slice) * rowsPerSlice;
        if (first < height) rows(first, std::min(height, first + rowsPerSlice));
    });
}
