/*
 * Keeps only the inked boxes of a transparent picture and lays them over BGRA or NV12 frames. The
 * prepare() methods paint the picture band by band, cut the bands into runs of inked columns, pack
 * their pixels into one buffer and index the runs by row group. blend() passes those boxes to
 * blendBoxes() with a painter that finds its pixels through that index. blendBoxes() first copies
 * the whole frame, then rewrites the boxes. Both passes go through inParallel(), which returns
 * only when its work is finished, so the copy can't land on blended pixels.
 */
#include "platform/animation/CAOverlayBlend.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/PixelConversion.h"

#include <algorithm>
#include <cstring>

namespace {

// Even, so that the 32-row slices of the whole frame in blendBoxes() start on even rows and y0 / 2
// is their exact first chroma row.
constexpr int kBandRows = 16;
constexpr int kMergeGap = 32;

// One memcpy serves when both planes are packed. Otherwise rows go one at a time, and padding past
// rowBytes is neither read nor written.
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
    // Whole groups only: 600,000 pixels give 2 groups, and fewer than 524,288 give at most 1,
    // which runs on the calling thread.
    const size_t groups =
        std::min({bands.size(), pixels / kPixelsPerGroup, size_t(SystemInfo::usableCoreCount())});
    if (groups <= 1) {
        for (const Band& band : bands) work(band);
        return;
    }
    // Rounded up so that no band is left over: 10 bands in 4 groups go 3, 3, 3 and 1.
    const size_t perGroup = (bands.size() + groups - 1) / groups;
    const dispatch_group_t group = dispatch_group_create();
    for (size_t first = perGroup; first < bands.size(); first += perGroup) {
        const size_t end = std::min(bands.size(), first + perGroup);
        // bands and work are captured by reference, which holds because the wait below outlasts
        // every block. first and end change with each turn of the loop, so they are copied.
        dispatch_group_async(group, dispatch_get_global_queue(), [&, first, end] {
            for (size_t i = first; i < end; ++i) work(bands[i]);
        });
    }
    for (size_t i = 0; i < std::min(bands.size(), perGroup); ++i) work(bands[i]);
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}

}  // namespace

void CAOverlayBlend::prepare(const uint8_t* bgra, size_t bytesPerRow, int width, int height) {
    prepare(width, height, {{0, 0, std::max(0, width), std::max(0, height)}},
            [bgra, bytesPerRow](int y, int x0, int x1, uint8_t* row) {
                std::memcpy(row, bgra + bytesPerRow * size_t(y) + size_t(x0) * 4, size_t(x1 - x0) * 4);
            });
}

void CAOverlayBlend::prepare(int width, int height, const std::vector<Box>& regions, const RowPainter& paint) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    picture_.clear();
    bands_.clear();
    firstBoxOfBand_.clear();
    std::vector<uint8_t> block, inked;
    for (const Box& region : regions) {
        const int x0 = std::clamp(region.x0, 0, width_), x1 = std::clamp(region.x1, 0, width_);
        const int y0 = std::clamp(region.y0, 0, height_), y1 = std::clamp(region.y1, 0, height_);
        if (x0 >= x1 || y0 >= y1) continue;
        const size_t columns = size_t(x1 - x0), rowBytes = columns * 4;
        // Bands on the frame's grid of kBandRows rows, cut by the region's edges.
        for (int first = y0; first < y1; first = (first / kBandRows + 1) * kBandRows) {
            // Cuts fall on multiples of 16 whatever row the region starts at: rows 10 to 40 become
            // 10–16, 16–32 and 32–40. A band therefore lies in a single row group, which the index
            // below depends on.
            const int end = std::min(y1, (first / kBandRows + 1) * kBandRows);
            block.assign(rowBytes * size_t(end - first), 0);
            inked.assign(columns, 0);
            for (int y = first; y < end; ++y) {
                uint8_t* row = &block[rowBytes * size_t(y - first)];
                paint(y, x0, x1, row);
                const auto* pixels = reinterpret_cast<const uint32_t*>(row);
                // A pixel with any nonzero byte is ink, even with alpha 0, since premultiplied
                // colour without alpha still adds to the frame.
                for (size_t x = 0; x < columns; ++x) inked[x] |= pixels[x] != 0;
            }
            // Runs of columns with ink, a gap narrower than kMergeGap joined in.
            int x = x0;
            while (x < x1) {
                while (x < x1 && !inked[size_t(x - x0)]) ++x;
                if (x >= x1) break;
                int runEnd = x;
                // The scan stops after 32 clear columns in a row, so 31 are bridged and 32 split
                // the run. The loop after it takes the trailing clear columns off again.
                for (int gap = 0; runEnd < x1 && gap < kMergeGap; ++runEnd) gap = inked[size_t(runEnd - x0)] ? 0 : gap + 1;
                while (runEnd > x && !inked[size_t(runEnd - 1 - x0)]) --runEnd;
                Band band;
                band.firstRow = first;
                band.endRow = end;
                // Widened to whole chroma pairs unless the region's edge cuts it short: ink in
                // columns [5, 9) gives [4, 10). The next search starts at band.x1, so widening
                // doesn't make neighbouring runs overlap.
                band.x0 = std::max(x0, x & ~1);
                band.x1 = std::min(x1, runEnd + (runEnd & 1));
                band.offset = picture_.size();
                const size_t bandBytes = size_t(band.x1 - band.x0) * 4;
                for (int y = first; y < end; ++y) {
                    const uint8_t* from = &block[rowBytes * size_t(y - first) + size_t(band.x0 - x0) * 4];
                    picture_.insert(picture_.end(), from, from + bandBytes);
                }
                bands_.push_back(band);
                x = band.x1;
            }
        }
    }
    picture_.shrink_to_fit();
    // Each region appends its bands from top to bottom, so several regions leave the row groups
    // interleaved. The index needs each group's bands side by side.
    std::stable_sort(bands_.begin(), bands_.end(),
                     [](const Band& a, const Band& b) { return a.firstRow / kBandRows < b.firstRow / kBandRows; });
    const size_t groups = size_t((height_ + kBandRows - 1) / kBandRows);
    // Entries start at the band count, which also serves as the end mark. Walking backwards leaves
    // the first band of each group, and the last pass gives empty groups the start of the next
    // one. Bands in groups 0, 0 and 2 of 4 give 0, 3, 2, 3, 3 and then 0, 2, 2, 3, 3, so group 1
    // is the empty range 2 to 2.
    firstBoxOfBand_.assign(groups + 1, bands_.size());
    for (size_t i = bands_.size(); i-- > 0;) firstBoxOfBand_[size_t(bands_[i].firstRow / kBandRows)] = i;
    for (size_t g = groups; g-- > 0;) firstBoxOfBand_[g] = std::min(firstBoxOfBand_[g], firstBoxOfBand_[g + 1]);
}

size_t CAOverlayBlend::boxedPixelCount() const {
    size_t count = 0;
    for (const Band& band : bands_) count += size_t(band.endRow - band.firstRow) * size_t(band.x1 - band.x0);
    return count;
}

// Row y and columns [x0, x1) must lie inside the band, because the offset into picture_ isn't
// checked. bgra points at the pixel of column x0, not at the start of the frame's row.
void CAOverlayBlend::blendRow(const Band& band, int y, int x0, int x1, uint8_t* bgra) const {
    const size_t stride = size_t(band.x1 - band.x0) * 4;
    const uint8_t* over = &picture_[band.offset + size_t(y - band.firstRow) * stride + size_t(x0 - band.x0) * 4];
    for (int x = x0; x < x1; ++x, over += 4, bgra += 4) {
        // Only a shortcut: blending an all-zero pixel would give back the frame's value.
        if ((over[3] | over[0] | over[1] | over[2]) == 0) continue;
        blendPixel(over, bgra);
    }
}

bool CAOverlayBlend::blend(const std::shared_ptr<CVPixelBuffer>& source,
                           const std::shared_ptr<CVPixelBuffer>& destination) const {
    if (!source || int(source->width()) != width_ || int(source->height()) != height_) return false;
    std::vector<Box> boxes;
    boxes.reserve(bands_.size());
    for (const Band& band : bands_) boxes.push_back({band.x0, band.firstRow, band.x1, band.endRow});
    return blendBoxes(source, destination, boxes, [this](int y, int x0, int x1, uint8_t* bgra) {
        // The NV12 route can ask for a row next to a box, and one outside the frame would index
        // past the row groups.
        if (y < 0 || y >= height_) return;
        const size_t group = size_t(y / kBandRows);
        for (size_t i = firstBoxOfBand_[group]; i < firstBoxOfBand_[group + 1]; ++i) {
            const Band& band = bands_[i];
            // Bands of one group can come from different regions and cover different rows of it.
            if (y < band.firstRow || y >= band.endRow) continue;
            const int from = std::max(x0, band.x0), to = std::min(x1, band.x1);
            if (from < to) blendRow(band, y, from, to, bgra + size_t(from - x0) * 4);
        }
    });
}

bool CAOverlayBlend::blendBoxes(const std::shared_ptr<CVPixelBuffer>& source,
                                const std::shared_ptr<CVPixelBuffer>& destination, const std::vector<Box>& boxes,
                                const RowPainter& paint) {
    // The NV12 pass reads source rows around a slice while other threads write theirs, so the two
    // buffers must differ.
    if (!source || !destination || source == destination) return false;
    const OSType format = source->pixelFormatType();
    if (destination->pixelFormatType() != format) return false;
    const int width = int(source->width()), height = int(source->height());
    if (int(destination->width()) != width || int(destination->height()) != height) return false;
    const bool nv12 = format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    if (format != kCVPixelFormatType_32BGRA && !(nv12 && width % 2 == 0 && height % 2 == 0)) return false;
    // Tall boxes in slices, so that one large overlay spreads over the cores.
    std::vector<Box> slices;
    size_t pixels = 0;
    for (const Box& box : boxes) {
        const int x0 = std::clamp(box.x0, 0, width), x1 = std::clamp(box.x1, 0, width);
        if (x1 - x0 < (nv12 ? 2 : 1)) continue;
        // A box on rows 10 to 100 becomes 10–42, 42–74 and 74–100. The even step keeps every slice
        // on the parity of the box's first row.
        for (int y = std::max(0, box.y0); y < std::min(height, box.y1); y += 2 * kBandRows)
            slices.push_back({x0, y, x1, std::min({height, box.y1, y + 2 * kBandRows})});
        pixels += size_t(x1 - x0) * size_t(std::max(0, std::min(height, box.y1) - std::max(0, box.y0)));
    }
    std::vector<Box> whole;
    for (int y = 0; y < height; y += 2 * kBandRows) whole.push_back({0, y, width, std::min(height, y + 2 * kBandRows)});
    const CVPixelBuffer& from = *source;
    CVPixelBuffer& to = *destination;
    if (!nv12) {
        // A copied pixel counts as a sixteenth of a blended one: a 3840 x 2160 frame counts as
        // 518,400, under two groups, and is copied on the calling thread.
        inParallel(whole, size_t(width) * size_t(height) / 16, [&](const Box& slice) {
            copyPlane(from.baseAddressOfPlane(0) + from.bytesPerRowOfPlane(0) * size_t(slice.y0),
                      from.bytesPerRowOfPlane(0),
                      to.baseAddressOfPlane(0) + to.bytesPerRowOfPlane(0) * size_t(slice.y0), to.bytesPerRowOfPlane(0),
                      size_t(width) * 4, size_t(slice.y1 - slice.y0));
        });
        uint8_t* out = to.baseAddressOfPlane(0);
        const size_t stride = to.bytesPerRowOfPlane(0);
        // Paints in place over the copy made above, so the frame's pixels are already there to
        // blend with.
        inParallel(slices, pixels, [&](const Box& box) {
            for (int y = box.y0; y < box.y1; ++y) paint(y, box.x0, box.x1, out + stride * size_t(y) + size_t(box.x0) * 4);
        });
        return true;
    }
    const uint8_t* luma = from.baseAddressOfPlane(0);
    const uint8_t* chroma = from.baseAddressOfPlane(1);
    const size_t lumaStride = from.bytesPerRowOfPlane(0), chromaStride = from.bytesPerRowOfPlane(1);
    uint8_t* toLuma = to.baseAddressOfPlane(0);
    uint8_t* toChroma = to.baseAddressOfPlane(1);
    const size_t toLumaStride = to.bytesPerRowOfPlane(0), toChromaStride = to.bytesPerRowOfPlane(1);
    // Where the overlay has no ink the frame is kept as decoded, as the plain
    // export keeps it. Each box goes through BGRA and back as the encoder's
    // converter takes it, so inside it the frame has the very bytes of the
    // route through BGRA: its columns are read from a row above to a row
    // below, each row painted with its own ink.
    inParallel(whole, size_t(width) * size_t(height) / 16, [&](const Box& slice) {
        copyPlane(luma + lumaStride * size_t(slice.y0), lumaStride, toLuma + toLumaStride * size_t(slice.y0),
                  toLumaStride, size_t(width), size_t(slice.y1 - slice.y0));
        // Chroma has half the rows but the same bytes per row, as each two-byte CbCr pair spans
        // two columns.
        copyPlane(chroma + chromaStride * size_t(slice.y0 / 2), chromaStride,
                  toChroma + toChromaStride * size_t(slice.y0 / 2), toChromaStride, size_t(width),
                  size_t(slice.y1 - slice.y0) / 2);
    });
    inParallel(slices, pixels, [&](const Box& box) {
        const int columns = box.x1 - box.x0;
        // One buffer per thread, reused from slice to slice. Each rowAt call overwrites it, so a
        // returned row is good only until the next call.
        thread_local std::vector<uint8_t> row;
        row.resize(size_t(columns) * 4);
        auto rowAt = [&](int y) -> const uint8_t* {
            // Reads the source rather than the destination, so a row shared with a neighbouring
            // slice comes out the same whether or not that slice is finished.
            convertNV12PixelsToBGRA(luma, lumaStride, chroma, chromaStride, box.x0, y, 1, 0, columns, row.data());
            paint(y, box.x0, box.x1, row.data());
            return row.data();
        };
        // The chroma offset is also box.x0 bytes: column 6 is pair 3, which starts at byte 6. This
        // holds for even columns only.
        convertBGRARowsToNV12(rowAt, columns, height, box.y0, box.y1, toLuma + size_t(box.x0), toLumaStride,
                              toChroma + size_t(box.x0), toChromaStride);
    });
    return true;
}
