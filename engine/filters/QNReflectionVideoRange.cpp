/*
 * Writes a mirrored copy of one NV12 frame into another through a single BGRA row. For each output
 * row, sourceRow picks the source row to show and rowAt converts it, walking backwards over the
 * reflected half when the mirror is across columns. convertBGRARowsToNV12 takes its rows from
 * rowAt, which reuses one buffer, so a returned row holds only until the next call.
 */
#include "engine/filters/QNReflectionVideoRange.h"

#include <vector>

#include "engine/gl/QNVideoRangeWarp.h"
#include "platform/media/PixelConversion.h"

bool QNReflectVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                         int64_t mirrorLocation) {
    if (!QNIsEvenVideoRangeFrame(destination) || !QNIsEvenVideoRangeFrame(source) || destination->width() != source->width() ||
        destination->height() != source->height()) {
        return false;
    }
    const int width = int(source->width()), height = int(source->height());
    const bool acrossColumns = mirrorLocation == 2 || mirrorLocation == 3;
    // The source row that row y of the reflected frame shows.
    auto sourceRow = [&](int y) {
        bool reflected = !acrossColumns;
        // At height 8, location 0 shows source rows 7 to 4 in rows 0 to 3 and leaves rows 4 to 7
        // as they are.
        if (mirrorLocation == 0) reflected = y < height / 2;
        if (mirrorLocation == 1) reflected = y >= height / 2;
        return reflected ? height - 1 - y : y;
    };
    const uint8_t* luma = source->baseAddressOfPlane(0);
    const uint8_t* chroma = source->baseAddressOfPlane(1);
    const size_t lumaBytesPerRow = source->bytesPerRowOfPlane(0), chromaBytesPerRow = source->bytesPerRowOfPlane(1);
    // Row y of the reflected frame as the decoder's BGRA shows it, read across
    // or, in the reflected half, backwards.
    thread_local std::vector<uint8_t> bgra;
    // A lambda does not capture a thread_local: rowAt uses the vector of the thread that runs it,
    // and only the calling thread's is sized here.
    bgra.resize(4 * size_t(width));
    auto rowAt = [&](int y) -> const uint8_t* {
        const int row = sourceRow(y), half = width / 2;
        if (!acrossColumns) {
            convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, 0, row, 1, 0, width, bgra.data());
        } else if (mirrorLocation == 2) {
            // At width 8, columns 0 to 3 read source columns 7 down to 4.
            convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, width - 1, row, -1, 0, half,
                                    bgra.data());
            convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, half, row, 1, 0, width - half,
                                    bgra.data() + 4 * size_t(half));
        } else {
            convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, 0, row, 1, 0, half,
                                    bgra.data());
            // At width 8, the right half starts at source column 3 and steps back to 0.
            convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, width - 1 - half, row, -1, 0,
                                    width - half, bgra.data() + 4 * size_t(half));
        }
        return bgra.data();
    };
    convertBGRARowsToNV12(rowAt, width, height, 0, height, destination->baseAddressOfPlane(0),
                          destination->bytesPerRowOfPlane(0), destination->baseAddressOfPlane(1),
                          destination->bytesPerRowOfPlane(1));
    return true;
}
