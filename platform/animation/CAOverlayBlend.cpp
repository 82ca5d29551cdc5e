#include "platform/animation/CAOverlayBlend.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/PixelConversion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBandRows = 16;
constexpr int kMergeGap = 32;

// d × (255 − a) / 255, rounded as an 8-bit framebuffer rounds the blend.
inline uint8_t fade(uint8_t d, uint8_t a) {
    const unsigned t = unsigned(d) * unsigned(255 - a) + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

void copyPlane(const uint8_t* from, size_t fromBytesPerRow, uint8_t* to, size_t toBytesPerRow, size_t rowBytes,
               size_t rows) {
    if (fromBytesPerRow == toBytesPerRow && fromBytesPerRow == rowBytes) {
        std::memcpy(to, from, rowBytes * rows);
        return;
    }
    for (size_t y = 0; y < rows; ++y) std::memcpy(to + y * toBytesPerRow, from + y * fromBytesPerRow, rowBytes);
}

// Runs work(band) over the bands, on the global queue in a few groups when
// there are more than kPixelsPerGroup pixels to go through (the calling
// thread takes the first group), and returns when all are done. A small
// overlay stays on the calling thread: on a busy machine waiting for other
// threads to be scheduled costs more than its blend. Bands never share an
// output byte.
constexpr size_t kPixelsPerGroup = 1 << 18;

template <class Band, class Work>
void inParallel(const std::vector<Band>& bands, size_t pixels, const Work& work) {
    const size_t groups =
        std::min({bands.size(), pixels / kPixelsPerGroup, size_t(SystemInfo::usableCoreCount())});
    if (groups <= 1) {
        for (const Band& band : bands) work(band);
        return;
    }
    const size_t perGroup = (bands.size() + groups - 1) / groups;
    const dispatch_group_t group = dispatch_group_create();
    for (size_t first = perGroup; first < bands.size(); first += perGroup) {
        const size_t end = std::min(bands.size(), first + perGroup);
        dispatch_group_async(group, dispatch_get_global_queue(), [&, first, end] {
            for (size_t i = first; i < end; ++i) work(bands[i]);
        });
    }
    for (size_t i = 0; i < std::min(bands.size(), perGroup); ++i) work(bands[i]);
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}

}  // namespace

void CAOverlayBlend::prepare(const uint8_t* bgra, size_t bytesPerRow, int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    const size_t rowBytes = size_t(width_) * 4;
    picture_.resize(rowBytes * size_t(height_));
    bands_.clear();
    slices_.clear();
    for (int first = 0; first < height_; first += 2 * kBandRows)
        slices_.push_back({first, std::min(height_, first + 2 * kBandRows), 0, width_});
    std::vector<uint8_t> inked(static_cast<size_t>(width_));
    firstBoxOfBand_.clear();
    for (int first = 0; first < height_; first += kBandRows) {
        firstBoxOfBand_.push_back(bands_.size());
        const int end = std::min(height_, first + kBandRows);
        std::fill(inked.begin(), inked.end(), uint8_t(0));
        for (int y = first; y < end; ++y) {
            std::memcpy(&picture_[rowBytes * size_t(y)], bgra + bytesPerRow * size_t(y), rowBytes);
            const auto* pixels = reinterpret_cast<const uint32_t*>(&picture_[rowBytes * size_t(y)]);
            for (int x = 0; x < width_; ++x) inked[size_t(x)] |= pixels[x] != 0;
        }
        // Runs of columns with ink, a gap narrower than kMergeGap joined in.
        int x = 0;
        while (x < width_) {
            while (x < width_ && !inked[size_t(x)]) ++x;
            if (x >= width_) break;
            int runEnd = x;
            for (int gap = 0; runEnd < width_ && gap < kMergeGap; ++runEnd) gap = inked[size_t(runEnd)] ? 0 : gap + 1;
            while (runEnd > x && !inked[size_t(runEnd - 1)]) --runEnd;
            Band band;
            band.firstRow = first;
            band.endRow = end;
            band.x0 = x & ~1;
            band.x1 = std::min(width_, runEnd + (runEnd & 1));
            bands_.push_back(band);
            x = band.x1;
        }
    }
    firstBoxOfBand_.push_back(bands_.size());
}

size_t CAOverlayBlend::boxedPixelCount() const {
    size_t count = 0;
    for (const Band& band : bands_) count += size_t(band.endRow - band.firstRow) * size_t(band.x1 - band.x0);
    return count;
}

void CAOverlayBlend::blendRow(int y, int x0, int x1, uint8_t* bgra) const {
    const uint8_t* over = &picture_[(size_t(y) * size_t(width_) + size_t(x0)) * 4];
    for (int x = x0; x < x1; ++x, over += 4, bgra += 4) {
        const uint8_t a = over[3];
        if (a == 0 && (over[0] | over[1] | over[2]) == 0) continue;
        if (a == 255) {
            std::memcpy(bgra, over, 4);
            continue;
        }
        for (int c = 0; c < 4; ++c) bgra[c] = static_cast<uint8_t>(std::min(255, over[c] + fade(bgra[c], a)));
    }
}

bool CAOverlayBlend::blend(const std::shared_ptr<CVPixelBuffer>& source,
                           const std::shared_ptr<CVPixelBuffer>& destination) const {
    if (!source || !destination || source == destination) return false;
    const OSType format = source->pixelFormatType();
    if (destination->pixelFormatType() != format) return false;
    if (int(source->width()) != width_ || int(source->height()) != height_ || int(destination->width()) != width_ ||
        int(destination->height()) != height_) {
        return false;
    }
    if (format == kCVPixelFormatType_32BGRA) {
        blendBGRA(*source, *destination);
        return true;
    }
    if (format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange && width_ % 2 == 0 && height_ % 2 == 0) {
        blendNV12(*source, *destination);
        return true;
    }
    return false;
}

void CAOverlayBlend::blendBGRA(const CVPixelBuffer& source, CVPixelBuffer& destination) const {
    const CVPixelBuffer& from = source;
    copyPlane(from.baseAddressOfPlane(0), from.bytesPerRowOfPlane(0), destination.baseAddressOfPlane(0),
              destination.bytesPerRowOfPlane(0), size_t(width_) * 4, size_t(height_));
    uint8_t* to = destination.baseAddressOfPlane(0);
    const size_t stride = destination.bytesPerRowOfPlane(0);
    inParallel(bands_, boxedPixelCount(), [&](const Band& band) {
        for (int y = band.firstRow; y < band.endRow; ++y)
            blendRow(y, band.x0, band.x1, to + stride * size_t(y) + size_t(band.x0) * 4);
    });
}

void CAOverlayBlend::blendNV12(const CVPixelBuffer& source, CVPixelBuffer& destination) const {
    const CVPixelBuffer& from = source;
    const uint8_t* luma = from.baseAddressOfPlane(0);
    const uint8_t* chroma = from.baseAddressOfPlane(1);
    const size_t lumaStride = from.bytesPerRowOfPlane(0), chromaStride = from.bytesPerRowOfPlane(1);
    uint8_t* toLuma = destination.baseAddressOfPlane(0);
    uint8_t* toChroma = destination.baseAddressOfPlane(1);
    const size_t toLumaStride = destination.bytesPerRowOfPlane(0), toChromaStride = destination.bytesPerRowOfPlane(1);
    // Where the overlay has no ink the frame is kept as decoded, as the plain
    // export keeps it. Each box goes through BGRA and back as the encoder's
    // converter takes it, so inside it the frame has the very bytes of the
    // route through BGRA: its columns are read from a row above to a row
    // below, each row blended with its own band's ink.
    inParallel(slices_, size_t(width_) * size_t(height_) / 16, [&](const Band& slice) {
        copyPlane(luma + lumaStride * size_t(slice.firstRow), lumaStride, toLuma + toLumaStride * size_t(slice.firstRow),
                  toLumaStride, size_t(width_), size_t(slice.endRow - slice.firstRow));
        copyPlane(chroma + chromaStride * size_t(slice.firstRow / 2), chromaStride,
                  toChroma + toChromaStride * size_t(slice.firstRow / 2), toChromaStride, size_t(width_),
                  size_t(slice.endRow - slice.firstRow) / 2);
    });
    inParallel(bands_, boxedPixelCount(), [&](const Band& box) {
        const int columns = box.x1 - box.x0;
        if (columns < 2) return;
        thread_local std::vector<uint8_t> row;
        row.resize(size_t(columns) * 4);
        auto rowAt = [&](int y) -> const uint8_t* {
            convertNV12PixelsToBGRA(luma, lumaStride, chroma, chromaStride, box.x0, y, 1, 0, columns, row.data());
            const size_t band = size_t(y / kBandRows);
            for (size_t i = firstBoxOfBand_[band]; i < firstBoxOfBand_[band + 1]; ++i) {
                const int x0 = std::max(box.x0, bands_[i].x0), x1 = std::min(box.x1, bands_[i].x1);
                if (x0 < x1) blendRow(y, x0, x1, row.data() + size_t(x0 - box.x0) * 4);
            }
            return row.data();
        };
        convertBGRARowsToNV12(rowAt, columns, height_, box.firstRow, box.endRow, toLuma + size_t(box.x0),
                              toLumaStride, toChroma + size_t(box.x0), toChromaStride);
    });
}
