#include "engine/filters/QNReflectionVideoRange.h"

#include <cstring>
#include <vector>

#include "platform/media/PixelConversion.h"

namespace {

bool isVideoRange(const CVPixelBufferRef& buffer) {
    return buffer && buffer->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
           buffer->width() % 2 == 0 && buffer->height() % 2 == 0;
}

// One row of `count` elements (a luma byte, a chroma pair), the left half
// (location 2) or the right half (location 3) replaced by the other half
// reversed.
template <typename Element>
void reflectRow(const uint8_t* in, uint8_t* out, size_t count, int64_t location) {
    std::memcpy(out, in, count * sizeof(Element));
    if (location != 2 && location != 3) return;
    const size_t half = count / 2, first = location == 2 ? 0 : half;
    for (size_t i = first; i < first + half; ++i)
        std::memcpy(out + i * sizeof(Element), in + (count - 1 - i) * sizeof(Element), sizeof(Element));
}

}  // namespace

bool QNReflectVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                         int64_t mirrorLocation) {
    if (!isVideoRange(destination) || !isVideoRange(source) || destination->width() != source->width() ||
        destination->height() != source->height()) {
        return false;
    }
    const size_t width = source->width(), height = source->height();
    const bool acrossRows = mirrorLocation == 0 || mirrorLocation == 1;
    const bool acrossColumns = mirrorLocation == 2 || mirrorLocation == 3;
    if ((acrossRows && height % 4 != 0) || (acrossColumns && width % 4 != 0)) return false;

    // The source row that row y of the reflected frame shows; pairs of rows map onto pairs.
    auto sourceRow = [&](size_t y) {
        bool reflected = !acrossColumns;
        if (mirrorLocation == 0) reflected = y < height / 2;
        if (mirrorLocation == 1) reflected = y >= height / 2;
        return reflected ? height - 1 - y : y;
    };
    for (size_t y = 0; y < height; ++y) {
        reflectRow<uint8_t>(source->baseAddressOfPlane(0) + sourceRow(y) * source->bytesPerRowOfPlane(0),
                            destination->baseAddressOfPlane(0) + y * destination->bytesPerRowOfPlane(0), width,
                            mirrorLocation);
    }

    // The reflected frame's chroma rows, then weighted as the encoder weighs them.
    const size_t rows = height / 2, rowBytes = width;
    thread_local std::vector<uint8_t> reflected;
    reflected.resize(rows * rowBytes);
    for (size_t j = 0; j < rows; ++j) {
        reflectRow<uint16_t>(source->baseAddressOfPlane(1) + sourceRow(2 * j) / 2 * source->bytesPerRowOfPlane(1),
                             reflected.data() + j * rowBytes, width / 2, mirrorLocation);
    }
    passLumaThroughBGRA(destination->baseAddressOfPlane(0), destination->bytesPerRowOfPlane(0), reflected.data(),
                        rowBytes, int(width), int(height));
    weighChromaRowsAsEncoder(reflected.data(), rowBytes, rowBytes, rows, destination->baseAddressOfPlane(1),
                             destination->bytesPerRowOfPlane(1));
    return true;
}
