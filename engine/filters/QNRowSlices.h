#pragma once
// Runs rows(first, end) over the rows [0, height) of a frame in slices of an
// even number of rows (whole NV12 chroma rows), one per usable core, on the
// global queue and the calling thread. Returns when all are done. Work that
// gathers in some rows (particles drawn over a frame) takes several slices
// per core: a core done with its slice takes the next one left.
#include <algorithm>

#include "platform/foundation/DispatchApply.h"
#include "platform/foundation/SystemInfo.h"

template <class Rows>
void QNInEvenRowSlices(int height, const Rows& rows, int slicesPerCore = 1) {
    const int slices = std::clamp<int>(height / 32, 1, int(SystemInfo::usableCoreCount()) * std::max(1, slicesPerCore));
    const int rowsPerSlice = ((height + slices - 1) / slices + 1) / 2 * 2;
    dispatch_apply(size_t(slices), dispatch_get_global_queue(), [&](size_t slice) {
        const int first = int(slice) * rowsPerSlice;
        if (first < height) rows(first, std::min(height, first + rowsPerSlice));
    });
}
