#include "engine/filters/QNColorCube.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/filters/QNColorCubeVideoRange.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/media/PixelConversion.h"

namespace {

constexpr int kSize = QNColorCube::kLatticeSize;
constexpr int kStep = QNColorCube::kLatticeStep;
// Tetrahedral weights are whole steps (0..kStep); scaled by this they sum to
// 255, so a weighted sum of 8-bit entries fits each 16-bit lane.
constexpr uint64_t kWeightScale = 255 / kStep;
static_assert(kWeightScale * kStep == 255, "the lattice step must divide 255");

// Where each byte falls in the lattice: the index of the cell below it along
// each axis (as an entry offset), and how far past that cell's near edge, in
// weight units (0..255).
struct ByteSplit {
    std::array<uint32_t, 256> red{}, green{}, blue{};
    std::array<uint32_t, 256> weight{};
};

const ByteSplit& byteSplit() {
    static const ByteSplit split = [] {
        ByteSplit s;
        for (uint32_t v = 0; v < 256; ++v) {
            // The top byte sits at the end of the last cell, so a cell's far
            // corner is always inside the lattice.
            const uint32_t cell = std::min<uint32_t>(v / kStep, kSize - 2);
            s.red[v] = cell;
            s.green[v] = cell * kSize;
            s.blue[v] = cell * kSize * kSize;
            s.weight[v] = (v - cell * kStep) * uint32_t(kWeightScale);
        }
        return s;
    }();
    return split;
}

uint64_t widen(const uint8_t* bgra) {
    return uint64_t(bgra[0]) | uint64_t(bgra[1]) << 16 | uint64_t(bgra[2]) << 32 | uint64_t(bgra[3]) << 48;
}

// Lanes holding sums of at most 255 * 255 back to bytes, each divided by 255
// with rounding: (x + 128 + ((x + 128) >> 8)) >> 8.
uint32_t narrow(uint64_t lanes) {
#ifdef __SSE2__
    __m128i v = _mm_add_epi16(_mm_cvtsi64_si128(int64_t(lanes)), _mm_set1_epi16(128));
    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
#else
    constexpr uint64_t lowBytes = 0x00FF00FF00FF00FFull;
    lanes += 0x0080008000800080ull;
    lanes += (lanes >> 8) & lowBytes;
    lanes = (lanes >> 8) & lowBytes;
    return uint32_t(lanes & 0xFF) | uint32_t((lanes >> 8) & 0xFF00) | uint32_t((lanes >> 16) & 0xFF0000) |
           uint32_t((lanes >> 24) & 0xFF000000);
#endif
}

}  // namespace

QNColorCube::QNColorCube() = default;

QNColorCube::QNColorCube(const std::vector<uint8_t>& outputs) : entries_(size_t(kSize) * kSize * kSize) {
    for (size_t i = 0; i < entries_.size() && i * 4 + 3 < outputs.size(); ++i) entries_[i] = widen(&outputs[i * 4]);
}

QNColorCube::~QNColorCube() = default;

const QNColorCubeVideoRange& QNColorCube::videoRange() const {
    std::call_once(videoRangeMade_, [this] { videoRange_ = std::make_unique<const QNColorCubeVideoRange>(*this); });
    return *videoRange_;
}

std::shared_ptr<const QNColorCube> QNColorCube::fromCurves(const std::vector<uint8_t>& rampOutputs) {
    if (rampOutputs.size() < 256 * 4) return nullptr;
    std::shared_ptr<QNColorCube> cube(new QNColorCube());
    cube->blueCurve_.resize(256), cube->greenCurve_.resize(256), cube->redCurve_.resize(256);
    for (size_t v = 0; v < 256; ++v) {
        const uint8_t* out = &rampOutputs[v * 4];
        cube->blueCurve_[v] = out[0];
        cube->greenCurve_[v] = uint32_t(out[1]) << 8;
        cube->redCurve_[v] = uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
    }
    return cube;
}

namespace {

CVPixelBufferRef newGreyRamp() {
    CVPixelBufferRef image;
    if (CVPixelBufferCreate(256, 1, kCVPixelFormatType_32BGRA, &image) != kCVReturnSuccess) return nullptr;
    CVPixelBufferLockBaseAddress(image, 0);
    auto* pixel = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(image));
    for (int v = 0; v < 256; ++v, pixel += 4) pixel[0] = pixel[1] = pixel[2] = uint8_t(v), pixel[3] = 255;
    CVPixelBufferUnlockBaseAddress(image, 0);
    return image;
}

// The lattice drawn through the filter, row after row; empty when it could
// not draw.
std::vector<uint8_t> drawnThrough(QNBaseFilter& filter, const CVPixelBufferRef& lattice) {
    CVPixelBufferRef drawn;
    if (!lattice || CVPixelBufferCreate(CVPixelBufferGetWidth(lattice), CVPixelBufferGetHeight(lattice),
                                        kCVPixelFormatType_32BGRA, &drawn) != kCVReturnSuccess) {
        return {};
    }
    if (!filter.drawUnturnedPixelBuffer(drawn, lattice)) return {};
    const size_t rowBytes = CVPixelBufferGetWidth(drawn) * 4, rows = CVPixelBufferGetHeight(drawn);
    std::vector<uint8_t> outputs(rowBytes * rows);
    CVPixelBufferLockBaseAddress(drawn, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(drawn));
    const size_t stride = CVPixelBufferGetBytesPerRow(drawn);
    for (size_t row = 0; row < rows; ++row) std::memcpy(&outputs[row * rowBytes], base + row * stride, rowBytes);
    CVPixelBufferUnlockBaseAddress(drawn, kCVPixelBufferLock_ReadOnly);
    return outputs;
}

}  // namespace

CVPixelBufferRef QNColorCube::newLatticeImage() {
    CVPixelBufferRef image;
    if (CVPixelBufferCreate(size_t(kSize) * kSize, kSize, kCVPixelFormatType_32BGRA, &image) != kCVReturnSuccess) {
        return nullptr;
    }
    CVPixelBufferLockBaseAddress(image, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(image));
    const size_t stride = CVPixelBufferGetBytesPerRow(image);
    for (int b = 0; b < kSize; ++b) {
        uint8_t* row = base + size_t(b) * stride;
        for (int g = 0; g < kSize; ++g) {
            for (int r = 0; r < kSize; ++r) {
                uint8_t* pixel = row + size_t(r + kSize * g) * 4;
                pixel[0] = uint8_t(b * kStep);
                pixel[1] = uint8_t(g * kStep);
                pixel[2] = uint8_t(r * kStep);
                pixel[3] = 255;
            }
        }
    }
    CVPixelBufferUnlockBaseAddress(image, 0);
    return image;
}

std::shared_ptr<const QNColorCube> QNColorCube::sampleFilter(QNBaseFilter& filter) {
    if (filter.isChannelwise()) {
        const std::vector<uint8_t> ramp = drawnThrough(filter, newGreyRamp());
        return ramp.empty() ? nullptr : fromCurves(ramp);
    }
    const std::vector<uint8_t> outputs = drawnThrough(filter, newLatticeImage());
    return outputs.empty() ? nullptr : std::make_shared<const QNColorCube>(outputs);
}

std::array<uint8_t, 4> QNColorCube::mapColor(uint8_t blue, uint8_t green, uint8_t red) const {
    const uint8_t in[4] = {blue, green, red, 255};
    uint8_t out[4];
    applyRows(in, 4, 0, out, 4, 1, 0, 1);
    return {out[0], out[1], out[2], out[3]};
}

bool QNColorCube::walkPixels(const CVPixelBufferRef& source, size_t width, size_t height, const float* quad,
                             PixelWalk* walk) {
    static constexpr float upright[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    if (!quad) quad = upright;
    if (!source) return false;
    for (int i = 0; i < 8; ++i) {
        if (quad[i] != 0 && quad[i] != 1) return false;
    }
    // Corners 0, 1 and 2 fix the map: along a destination row the source
    // coordinate moves by (quad[2] - quad[0], quad[3] - quad[1]), down the
    // rows by (quad[4] - quad[0], quad[5] - quad[1]).
    const int rowS = int(quad[2] - quad[0]), rowT = int(quad[3] - quad[1]);
    const int columnS = int(quad[4] - quad[0]), columnT = int(quad[5] - quad[1]);
    const size_t sourceWidth = CVPixelBufferGetWidth(source), sourceHeight = CVPixelBufferGetHeight(source);
    const bool turned = rowS == 0;
    if (turned ? (sourceWidth != height || sourceHeight != width || rowT == 0 || columnS == 0)
               : (sourceWidth != width || sourceHeight != height || columnT == 0)) {
        return false;
    }
    // Destination pixel (0, 0) reads the source at corner 0's coordinate.
    walk->x = quad[0] == 1 ? int(sourceWidth - 1) : 0;
    walk->y = quad[1] == 1 ? int(sourceHeight - 1) : 0;
    walk->stepXx = rowS, walk->stepXy = rowT;
    walk->stepYx = columnS, walk->stepYy = columnT;
    return true;
}

bool QNColorCube::walkSource(const CVPixelBufferRef& source, size_t width, size_t height, const float* quad,
                             SourceWalk* walk) {
    PixelWalk pixels;
    if (CVPixelBufferGetPixelFormatType(source) != kCVPixelFormatType_32BGRA ||
        !walkPixels(source, width, height, quad, &pixels)) {
        return false;
    }
    const auto* from = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(source));
    const ptrdiff_t pixel = 4, row = ptrdiff_t(CVPixelBufferGetBytesPerRow(source));
    walk->origin = from + pixels.x * pixel + pixels.y * row;
    walk->stepX = pixels.stepXx * pixel + pixels.stepXy * row;
    walk->stepY = pixels.stepYx * pixel + pixels.stepYy * row;
    return true;
}

namespace {

// Runs rows(first, end) over [0, height) in slices of at least 16 rows, each
// a multiple of `multiple`, on the global queue; the calling thread takes the
// first. Returns when every slice is done.
template <class Rows>
void inSlices(size_t height, size_t multiple, const Rows& rows) {
    const size_t slices = std::clamp<size_t>(height / 16, 1, SystemInfo::usableCoreCount());
    const size_t rowsPerSlice = ((height + slices - 1) / slices + multiple - 1) / multiple * multiple;
    const dispatch_group_t group = dispatch_group_create();
    for (size_t first = rowsPerSlice; first < height; first += rowsPerSlice) {
        const size_t end = std::min(height, first + rowsPerSlice);
        dispatch_group_async(group, dispatch_get_global_queue(), [=] { rows(first, end); });
    }
    rows(0, std::min(height, rowsPerSlice));
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}

}  // namespace

bool QNColorCube::apply(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                        const float* quad) const {
    if (!destination || CVPixelBufferGetPixelFormatType(destination) != kCVPixelFormatType_32BGRA) return false;
    const size_t width = CVPixelBufferGetWidth(destination), height = CVPixelBufferGetHeight(destination);
    SourceWalk walk;
    if (!walkSource(source, width, height, quad, &walk)) return applyScaled(destination, source, quad);
    CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferLockBaseAddress(destination, 0);
    auto* to = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(destination));
    const size_t toStride = CVPixelBufferGetBytesPerRow(destination);
    inSlices(height, 1, [&, to, toStride](size_t first, size_t end) {
        applyRows(walk.origin, walk.stepX, walk.stepY, to, toStride, width, first, end);
    });
    CVPixelBufferUnlockBaseAddress(destination, 0);
    CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    return true;
}

namespace {

// Where the destination pixels along one of its axes read the source: for
// each, the byte offset of the source pixel at or before its centre along the
// source axis it runs on, the step to the next source pixel (0 at the edge),
// and that one's weight (0..256).
struct AxisSamples {
    std::vector<ptrdiff_t> offset, step;
    std::vector<uint32_t> weight;
};

// `count` destination pixels whose texture coordinate runs from `from` (0 or
// 1) to the other end, over `sourceCount` source pixels `sourceStep` bytes
// apart; GL's rule: the centre of pixel i reads the texture at (i + 0.5) /
// count, and texel j's centre is at (j + 0.5) / sourceCount.
AxisSamples samplesAlong(size_t count, float from, size_t sourceCount, ptrdiff_t sourceStep) {
    AxisSamples samples;
    samples.offset.resize(count), samples.step.resize(count), samples.weight.resize(count);
    const double last = double(sourceCount - 1);
    for (size_t i = 0; i < count; ++i) {
        const double along = (double(i) + 0.5) / double(count);
        const double at = std::clamp((from == 0 ? along : 1 - along) * double(sourceCount) - 0.5, 0.0, last);
        auto below = size_t(at);
        auto weight = uint32_t(std::lround((at - double(below)) * 256));
        if (weight == 256) ++below, weight = 0;
        samples.offset[i] = ptrdiff_t(below) * sourceStep;
        samples.step[i] = below + 1 < sourceCount ? sourceStep : 0;
        samples.weight[i] = weight;
    }
    return samples;
}

}  // namespace

bool QNColorCube::applyScaled(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                              const float* quad) const {
    static constexpr float upright[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    if (!quad) quad = upright;
    if (!source || CVPixelBufferGetPixelFormatType(source) != kCVPixelFormatType_32BGRA) return false;
    for (int i = 0; i < 8; ++i) {
        if (quad[i] != 0 && quad[i] != 1) return false;
    }
    const size_t width = CVPixelBufferGetWidth(destination), height = CVPixelBufferGetHeight(destination);
    const size_t sourceWidth = CVPixelBufferGetWidth(source), sourceHeight = CVPixelBufferGetHeight(source);
    const ptrdiff_t sourceStride = ptrdiff_t(CVPixelBufferGetBytesPerRow(source));
    // As in walkPixels: a turned quad runs destination rows down the source's columns.
    const bool turned = quad[2] == quad[0];
    if (turned ? quad[3] == quad[1] || quad[4] == quad[0] : quad[5] == quad[1]) return false;
    const size_t acrossCount = turned ? sourceHeight : sourceWidth, downCount = turned ? sourceWidth : sourceHeight;
    if (width == 0 || height == 0 || width > acrossCount || height > downCount) return false;
    const AxisSamples columns = turned ? samplesAlong(width, quad[1], sourceHeight, sourceStride)
                                       : samplesAlong(width, quad[0], sourceWidth, 4);
    const AxisSamples rows = turned ? samplesAlong(height, quad[0], sourceWidth, 4)
                                    : samplesAlong(height, quad[1], sourceHeight, sourceStride);
    CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferLockBaseAddress(destination, 0);
    const auto* from = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(source));
    auto* to = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(destination));
    const size_t toStride = CVPixelBufferGetBytesPerRow(destination);
    inSlices(height, 1, [&, from, to, toStride](size_t first, size_t end) {
        // Each row is sampled into here, then mapped into the destination.
        std::vector<uint8_t> sampled(width * 4);
        for (size_t y = first; y < end; ++y) {
            const uint8_t* line = from + rows.offset[y];
            const ptrdiff_t rowStep = rows.step[y];
            const uint32_t rowNext = rows.weight[y], rowNear = 256 - rowNext;
            uint8_t* out = sampled.data();
            for (size_t x = 0; x < width; ++x, out += 4) {
                const uint8_t* near = line + columns.offset[x];
                const uint8_t* next = near + rowStep;
                const ptrdiff_t columnStep = columns.step[x];
                const uint32_t columnNext = columns.weight[x], columnNear = 256 - columnNext;
                for (int channel = 0; channel < 3; ++channel) {
                    const uint32_t nearRow = near[channel] * columnNear + near[columnStep + channel] * columnNext;
                    const uint32_t nextRow = next[channel] * columnNear + next[columnStep + channel] * columnNext;
                    out[channel] = uint8_t((nearRow * rowNear + nextRow * rowNext + 32768) >> 16);
                }
                out[3] = 255;
            }
            applyRows(sampled.data(), 4, 0, to + y * toStride, 0, width, 0, 1);
        }
    });
    CVPixelBufferUnlockBaseAddress(destination, 0);
    CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    return true;
}

bool QNColorCube::applyToVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                    const float* quad) const {
    if (!destination || CVPixelBufferGetPixelFormatType(destination) != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) {
        return false;
    }
    const size_t width = CVPixelBufferGetWidth(destination), height = CVPixelBufferGetHeight(destination);
    if (width % 2 != 0 || height % 2 != 0 || width < 2 || height < 2) return false;
    // A source row as the cube reads it: BGRA as it lies, or NV12 converted
    // to BGRA along the walk into the row that is then mapped in place. An
    // NV12 source whose look the cube's video-range table holds faithfully
    // never leaves video range.
    std::function<void(int, uint8_t*)> mapRow;
    SourceWalk walk;
    PixelWalk pixels;
    if (walkSource(source, width, height, quad, &walk)) {
        mapRow = [&](int y, uint8_t* mapped) {
            applyRows(walk.origin + ptrdiff_t(y) * walk.stepY, walk.stepX, 0, mapped, 0, width, 0, 1);
        };
    } else if (CVPixelBufferGetPixelFormatType(source) == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
               walkPixels(source, width, height, quad, &pixels)) {
        if (videoRange().faithful()) return applyVideoRangeToVideoRange(destination, source, pixels);
        mapRow = [&](int y, uint8_t* mapped) {
            convertNV12PixelsToBGRA(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0),
                                    source->baseAddressOfPlane(1), source->bytesPerRowOfPlane(1),
                                    pixels.x + y * pixels.stepYx, pixels.y + y * pixels.stepYy, pixels.stepXx,
                                    pixels.stepXy, int(width), mapped);
            // applyRows reads each pixel before it writes it.
            applyRows(mapped, 4, 0, mapped, 0, width, 0, 1);
        };
    } else {
        return false;
    }
    CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferLockBaseAddress(destination, 0);
    auto* luma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 0));
    auto* chroma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 1));
    const size_t lumaStride = CVPixelBufferGetBytesPerRowOfPlane(destination, 0);
    const size_t chromaStride = CVPixelBufferGetBytesPerRowOfPlane(destination, 1);
    // Each slice maps its rows (and the one above and below that its chroma
    // weighs) into one row of its own, which the conversion reads at once:
    // the mapped frame never exists whole.
    inSlices(height, 2, [&, luma, chroma, lumaStride, chromaStride](size_t first, size_t end) {
        std::vector<uint8_t> mapped(width * 4);
        convertBGRARowsToNV12(
            [&](int y) {
                mapRow(y, mapped.data());
                return mapped.data();
            },
            int(width), int(height), int(first), int(end), luma, lumaStride, chroma, chromaStride);
    });
    CVPixelBufferUnlockBaseAddress(destination, 0);
    CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    return true;
}

bool QNColorCube::applyVideoRangeToVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                              const PixelWalk& pixels) const {
    const QNColorCubeVideoRange& table = videoRange();
    CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferLockBaseAddress(destination, 0);
    QNColorCubeVideoRange::Source from;
    from.luma = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(source, 0));
    from.lumaBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(source, 0);
    from.chroma = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(source, 1));
    from.chromaBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(source, 1);
    from.x0 = pixels.x, from.y0 = pixels.y;
    from.stepXx = pixels.stepXx, from.stepXy = pixels.stepXy, from.stepYx = pixels.stepYx, from.stepYy = pixels.stepYy;
    QNColorCubeVideoRange::Destination to;
    to.luma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 0));
    to.lumaBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(destination, 0);
    to.chroma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 1));
    to.chromaBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(destination, 1);
    to.width = int(CVPixelBufferGetWidth(destination)), to.height = int(CVPixelBufferGetHeight(destination));
    inSlices(size_t(to.height), 2, [&](size_t first, size_t end) { table.mapRows(from, to, int(first), int(end)); });
    CVPixelBufferUnlockBaseAddress(destination, 0);
    CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    return true;
}

void QNColorCube::applyRows(const uint8_t* sourceOrigin, ptrdiff_t sourceStepX, ptrdiff_t sourceStepY,
                            uint8_t* destination, size_t destinationStride, size_t width, size_t firstRow,
                            size_t endRow) const {
    if (!redCurve_.empty()) {
        for (size_t y = firstRow; y < endRow; ++y) {
            const uint8_t* in = sourceOrigin + ptrdiff_t(y) * sourceStepY;
            auto* out = reinterpret_cast<uint32_t*>(destination + y * destinationStride);
            for (size_t x = 0; x < width; ++x, in += sourceStepX) {
                out[x] = blueCurve_[in[0]] | greenCurve_[in[1]] | redCurve_[in[2]];
            }
        }
        return;
    }
    const ByteSplit& split = byteSplit();
    const uint64_t* cube = entries_.data();
    constexpr uint32_t strideR = 1, strideG = kSize, strideB = kSize * kSize;
    // The cell's tetrahedron walks from the near corner along the axes in the
    // order of the colour's offsets along them, largest first. Indexed by
    // (r >= g) | (g >= b) << 1 | (r >= b) << 2: the stride of the first axis,
    // and of the first two together (two of the eight orders cannot occur).
    static constexpr uint32_t firstAxis[8] = {strideB, strideB, strideG, strideG,
                                              strideB, strideR, strideG, strideR};
    static constexpr uint32_t firstTwoAxes[8] = {strideB + strideG, strideB + strideR, strideG + strideB,
                                                 strideG + strideR, strideB + strideR, strideR + strideB,
                                                 strideG + strideR, strideR + strideG};
    for (size_t y = firstRow; y < endRow; ++y) {
        const uint8_t* in = sourceOrigin + ptrdiff_t(y) * sourceStepY;
        auto* out = reinterpret_cast<uint32_t*>(destination + y * destinationStride);
        for (size_t x = 0; x < width; ++x, in += sourceStepX) {
            const uint32_t fr = split.weight[in[2]], fg = split.weight[in[1]], fb = split.weight[in[0]];
            const uint64_t* c = cube + split.red[in[2]] + split.green[in[1]] + split.blue[in[0]];
            const uint32_t order = uint32_t(fr >= fg) | uint32_t(fg >= fb) << 1 | uint32_t(fr >= fb) << 2;
            const uint32_t f1 = std::max(fr, std::max(fg, fb)), f3 = std::min(fr, std::min(fg, fb));
            const uint32_t f2 = fr + fg + fb - f1 - f3;
            const uint64_t sum = (255 - f1) * c[0] + uint64_t(f1 - f2) * c[firstAxis[order]] +
                                 uint64_t(f2 - f3) * c[firstTwoAxes[order]] + uint64_t(f3) * c[strideR + strideG + strideB];
            out[x] = narrow(sum);
        }
    }
}
