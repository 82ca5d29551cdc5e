#pragma once
// Runs rows(first, end) over the rows [0, height) of a frame in slices of an
// even number of rows (whole NV12 chroma rows), one per usable core, on the
// global queue; the calling thread takes the first. Returns when all are done.
#include <algorithm>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SystemInfo.h"

template <class Rows>
void QNInEvenRowSlices(int height, const Rows& rows) {
    const int slices = std::clamp<int>(height / 32, 1, int(SystemInfo::usableCoreCount()));
    const int rowsPerSlice = ((height + slices - 1) / slices + 1) / 2 * 2;
    const dispatch_group_t group = dispatch_group_create();
    for (int first = rowsPerSlice; first < height; first += rowsPerSlice) {
        const int end = std::min(height, first + rowsPerSlice);
        dispatch_group_async(group, dispatch_get_global_queue(), [=] { rows(first, end); });
    }
    rows(0, std::min(height, rowsPerSlice));
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}
