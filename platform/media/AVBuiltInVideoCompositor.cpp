#include "platform/media/AVBuiltInVideoCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/SystemInfo.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/media/PixelConversion.h"

namespace {

bool isIdentity(const CGAffineTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

uint8_t clampByte(double value) {
    return uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

template <class Body>
void parallelRows(size_t rows, Body body) {
    // No more bands than the cores this process may use: each waits for the slowest.
    const size_t workers = std::clamp<size_t>(SystemInfo::usableCoreCount(), 1, 8);
    if (rows < 64 || workers == 1) {
        body(size_t(0), rows);
        return;
    }
    const size_t chunk = (rows + workers - 1) / workers;
    const dispatch_group_t group = dispatch_group_create();
    for (size_t first = chunk; first < rows; first += chunk)
        dispatch_group_async(group, dispatch_get_global_queue(), [&body, first, rows, chunk] {
            body(first, std::min(rows, first + chunk));
        });
    body(0, std::min(rows, chunk));
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}

// The destination pixels an opaque layer draws over whole.
struct PixelSpan {
    size_t firstX = 0, endX = 0, firstY = 0, endY = 0;
};

// The background's colour in the rows [firstRow, endRow), except where one
// of `covered` lies (opaque layers draw every pixel there).
void fillBackgroundRows(const CVPixelBufferRef& destination, const AVVideoCompositionColor& color, size_t firstRow,
                        size_t endRow, const std::vector<PixelSpan>& covered) {
    const uint8_t pixel[4] = {clampByte(color.blue * 255), clampByte(color.green * 255), clampByte(color.red * 255),
                              255};
    const size_t width = destination->width();
    uint8_t* base = destination->baseAddressOfPlane(0);
    const size_t stride = destination->bytesPerRowOfPlane(0);
    if (firstRow >= endRow) return;
    uint8_t* first = base + firstRow * stride;
    for (size_t x = 0; x < width; ++x) std::memcpy(first + 4 * x, pixel, 4);
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t y = firstRow + 1; y < endRow; ++y) {
        runs.clear();
        for (const PixelSpan& span : covered)
            if (y >= span.firstY && y < span.endY) runs.emplace_back(span.firstX, span.endX);
        std::sort(runs.begin(), runs.end());
        size_t x = 0;
        for (const auto& [runStart, runEnd] : runs) {
            if (runStart > x) std::memcpy(base + y * stride + 4 * x, first + 4 * x, 4 * (runStart - x));
            x = std::max(x, runEnd);
        }
        if (x < width) std::memcpy(base + y * stride + 4 * x, first + 4 * x, 4 * (width - x));
    }
}

// A half-size copy of a BGRA frame, each pixel the mean of a 2x2 block (the
// odd last row or column averaged with itself).
CVPixelBufferRef halvedCopy(const CVPixelBufferRef& source) {
    const size_t width = std::max<size_t>(1, (source->width() + 1) / 2);
    const size_t height = std::max<size_t>(1, (source->height() + 1) / 2);
    CVPixelBufferRef half;
    if (CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &half) != kCVReturnSuccess) return nullptr;
    const uint8_t* in = source->baseAddressOfPlane(0);
    const size_t inStride = source->bytesPerRowOfPlane(0);
    uint8_t* out = half->baseAddressOfPlane(0);
    const size_t outStride = half->bytesPerRowOfPlane(0);
    const size_t lastX = source->width() - 1, lastY = source->height() - 1;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row0 = in + std::min(2 * y, lastY) * inStride;
        const uint8_t* row1 = in + std::min(2 * y + 1, lastY) * inStride;
        uint8_t* pixel = out + y * outStride;
        for (size_t x = 0; x < width; ++x, pixel += 4) {
            const size_t x0 = 4 * std::min(2 * x, lastX), x1 = 4 * std::min(2 * x + 1, lastX);
            for (int k = 0; k < 4; ++k)
                pixel[k] = uint8_t((row0[x0 + k] + row0[x1 + k] + row1[x0 + k] + row1[x1 + k] + 2) >> 2);
        }
    }
    return half;
}

// Where a layer shrinks its frame more than twofold, bilinear sampling skips
// source pixels and moving pictures shimmer: the frame is halved (a box
// filter) until each step is at most twofold, the transform and crop
// following the smaller frame.
void averageWhereShrunk(CVPixelBufferRef& frame, CGAffineTransform& transform, CGRect& crop) {
    for (;;) {
        const double scaleX = std::hypot(transform.a, transform.b);
        const double scaleY = std::hypot(transform.c, transform.d);
        if (!(scaleX < 0.5 && scaleY < 0.5) || frame->width() < 2 || frame->height() < 2) return;
        CVPixelBufferRef half = halvedCopy(frame);
        if (!half) return;
        const double fx = double(frame->width()) / double(half->width());
        const double fy = double(frame->height()) / double(half->height());
        transform = CGAffineTransformConcat(CGAffineTransformMakeScale(fx, fy), transform);
        crop = CGRectMake(crop.origin.x / fx, crop.origin.y / fy, crop.size.width / fx, crop.size.height / fy);
        frame = std::move(half);
    }
}

// The destination pixels whose centres can map into the crop: the bounding
// box of the crop's transformed corners, a pixel wider each way, cut to the
// destination. Empty when nothing of the layer lands on it.
PixelSpan destinationSpan(CGAffineTransform transform, double minX, double minY, double maxX, double maxY,
                          size_t width, size_t height) {
    double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
    for (const double u : {minX, maxX})
        for (const double v : {minY, maxY}) {
            const double x = transform.a * u + transform.c * v + transform.tx;
            const double y = transform.b * u + transform.d * v + transform.ty;
            lowX = std::min(lowX, x), highX = std::max(highX, x);
            lowY = std::min(lowY, y), highY = std::max(highY, y);
        }
    PixelSpan span;
    if (!std::isfinite(lowX) || !std::isfinite(lowY) || !std::isfinite(highX) || !std::isfinite(highY)) return span;
    span.firstX = size_t(std::clamp(std::floor(lowX) - 1, 0.0, double(width)));
    span.endX = size_t(std::clamp(std::ceil(highX) + 1, 0.0, double(width)));
    span.firstY = size_t(std::clamp(std::floor(lowY) - 1, 0.0, double(height)));
    span.endY = size_t(std::clamp(std::ceil(highY) + 1, 0.0, double(height)));
    return span;
}

// Whether a video-range NV12 frame is drawn straight from its planes, each
// source row converted to BGRA where the taps read it as a row is drawn:
// upright (unturned), of even size, and not shrunk more than twofold both
// ways (that is averaged in BGRA first).
bool samplesInItsPlanes(const CVPixelBuffer& frame, const CGAffineTransform& transform) {
    return frame.pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange && transform.b == 0 &&
           transform.c == 0 && frame.width() % 2 == 0 && frame.height() % 2 == 0 &&
           !(std::fabs(transform.a) < 0.5 && std::fabs(transform.d) < 0.5);
}

// One layer ready to draw: `source` into `destination` through the
// transform (source pixels to destination pixels), limited to `crop` in
// source pixels, with the opacity; rows are drawn by drawRows.
struct PreparedLayer {
    CVPixelBufferRef source;
    CGAffineTransform inverse{};
    double cropMinX = 0, cropMinY = 0, cropMaxX = 0, cropMaxY = 0;
    PixelSpan span;
    int alphaScale = 0;
    bool wholePixels = false;
    bool visible = false;
    bool videoRange = false;  // an upright NV12 source, its rows converted as they are sampled

    PreparedLayer(CVPixelBufferRef frame, CGAffineTransform transform, float opacity, CGRect crop, size_t width,
                  size_t height)
        : source(std::move(frame)) {
        const double determinant = transform.a * transform.d - transform.b * transform.c;
        if (std::fabs(determinant) < 1e-12 || opacity <= 0) return;
        inverse = CGAffineTransformInvert(transform);
        cropMinX = std::max(0.0, crop.origin.x);
        cropMinY = std::max(0.0, crop.origin.y);
        cropMaxX = std::min(double(source->width()), crop.origin.x + crop.size.width);
        cropMaxY = std::min(double(source->height()), crop.origin.y + crop.size.height);
        if (cropMaxX <= cropMinX || cropMaxY <= cropMinY) return;
        span = destinationSpan(transform, cropMinX, cropMinY, cropMaxX, cropMaxY, width, height);
        if (span.endX <= span.firstX || span.endY <= span.firstY) return;
        alphaScale = int(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 256));
        wholePixels = transform.a == 1 && transform.b == 0 && transform.c == 0 && transform.d == 1 &&
                      transform.tx == std::floor(transform.tx) && transform.ty == std::floor(transform.ty);
        visible = true;
        videoRange = source->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        if (videoRange && !samplesInItsPlanes(*source, transform)) {
            visible = false;
            return;
        }
        if (transform.b != 0 || transform.c != 0 || (wholePixels && !videoRange)) return;
        // Upright and scaled: a column's taps are the same on every row, worked out once.
        const int sourceWidth = int(source->width());
        columns.reserve(span.endX - span.firstX);
        for (size_t x = span.firstX; x < span.endX; ++x) {
            const double u = inverse.a * (double(x) + 0.5) + inverse.tx;
            Column column;
            column.inside = !(u < cropMinX || u >= cropMaxX);
            const double fx = std::clamp(u - 0.5, 0.0, double(sourceWidth - 1));
            const int x0 = int(fx);
            const int x1 = std::min(x0 + 1, sourceWidth - 1);
            column.offset0 = 4 * x0;
            column.offset1 = 4 * x1;
            column.weight = int((fx - x0) * 256);
            columns.push_back(column);
            if (!videoRange || !column.inside) continue;
            // The taps of the NV12 planes: the columns inside the crop are one run.
            if (insideColumns == 0) firstInside = x - span.firstX;
            ++insideColumns;
            firstTap = std::min(firstTap, x0 & ~1);
            endTap = std::max(endTap, (x1 | 1) + 1);
        }
        // An NV12 source's taps read rows converted from firstTap on.
        if (videoRange && insideColumns > 0)
            for (Column& column : columns) column.offset0 -= 4 * firstTap, column.offset1 -= 4 * firstTap;
        if (!videoRange || alphaScale < 256 || insideColumns == 0) return;
        // The rows inside the crop are one run too: there the layer covers what lies under it.
        covered.firstX = span.firstX + firstInside;
        covered.endX = covered.firstX + insideColumns;
        covered.firstY = span.endY;
        for (size_t y = span.firstY; y < span.endY; ++y) {
            const double v = inverse.d * (double(y) + 0.5) + inverse.ty;
            if (v < cropMinY || v >= cropMaxY) continue;
            covered.firstY = std::min(covered.firstY, y);
            covered.endY = y + 1;
        }
    }

    struct Column {
        int offset0 = 0, offset1 = 0, weight = 0;
        bool inside = false;
    };
    std::vector<Column> columns;  // upright layers: one per destination column of the span
    // NV12 sources: the run of columns inside the crop, and the source columns
    // [firstTap, endTap) their taps read (whole chroma pairs); the columns'
    // offsets count from firstTap.
    size_t firstInside = 0, insideColumns = 0;
    int firstTap = INT32_MAX, endTap = 0;
    PixelSpan covered;  // what an opaque NV12 layer draws over whole; empty otherwise

    // Per band of rows: the NV12 source's last two rows converted to BGRA
    // over the columns the taps read, kept while the next rows use them.
    struct ConvertedRows {
        std::vector<uint8_t> rows[2];
        int sourceRow[2] = {-1, -1};
    };

    const uint8_t* convertedRow(int y, int keep, ConvertedRows& converted) const {
        for (int slot : {0, 1})
            if (converted.sourceRow[slot] == y) return converted.rows[slot].data();
        const int slot = converted.sourceRow[0] == keep ? 1 : 0;
        std::vector<uint8_t>& row = converted.rows[slot];
        row.resize(4 * size_t(endTap - firstTap));
        convertNV12PixelsToBGRA(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0),
                                source->baseAddressOfPlane(1), source->bytesPerRowOfPlane(1), firstTap, y, 1, 0,
                                endTap - firstTap, row.data());
        converted.sourceRow[slot] = y;
        return row.data();
    }

    // An upright NV12 layer's row: its two source rows converted (each
    // once per band) where the taps read them, then sampled as a BGRA frame
    // is: the very values of converting the frame first.
    void drawUprightVideoRangeRow(uint8_t* out, double v, ConvertedRows& converted) const {
        if (v < cropMinY || v >= cropMaxY || insideColumns == 0) return;
        const int sourceHeight = int(source->height());
        const double fy = std::clamp(v - 0.5, 0.0, double(sourceHeight - 1));
        const int y0 = int(fy);
        const int y1 = std::min(y0 + 1, sourceHeight - 1);
        const uint8_t* row0 = convertedRow(y0, y1, converted);
        const uint8_t* row1 = convertedRow(y1, y0, converted);
        sampleUprightRow(out, row0, row1, int((fy - y0) * 256));
    }

    // An upright layer's row: the taps of each column from the table.
    void drawUprightRow(uint8_t* out, double v) const {
        if (v < cropMinY || v >= cropMaxY) return;
        const uint8_t* sourceBase = source->baseAddressOfPlane(0);
        const size_t sourceStride = source->bytesPerRowOfPlane(0);
        const int sourceHeight = int(source->height());
        const double fy = std::clamp(v - 0.5, 0.0, double(sourceHeight - 1));
        const int y0 = int(fy);
        const int y1 = std::min(y0 + 1, sourceHeight - 1);
        sampleUprightRow(out, sourceBase + size_t(y0) * sourceStride, sourceBase + size_t(y1) * sourceStride,
                         int((fy - y0) * 256));
    }

    // A row sampled from the BGRA rows above and below it, `wy` (of 256) of the way down.
    void sampleUprightRow(uint8_t* out, const uint8_t* row0, const uint8_t* row1, int wy) const {
#if defined(__SSE2__)
        const __m128 upper = _mm_set1_ps(float(256 - wy)), lower = _mm_set1_ps(float(wy));
        const __m128 half = _mm_set1_ps(float(1 << 15));
#endif
        uint8_t* pixel = out + 4 * span.firstX;
        for (const Column& column : columns) {
            if (column.inside) {
                const int wx = column.weight;
                const uint8_t* p00 = row0 + column.offset0;
                const uint8_t* p01 = row0 + column.offset1;
                const uint8_t* p10 = row1 + column.offset0;
                const uint8_t* p11 = row1 + column.offset1;
                int sample[4];
#if defined(__SSE2__)
                // The four channels at once. Every product and sum is a whole
                // number below 2^24, which floats hold exactly: the same values
                // as the integer arithmetic below.
                const __m128i zero = _mm_setzero_si128();
                auto channels = [&](const uint8_t* p) {
                    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(
                        _mm_unpacklo_epi8(_mm_cvtsi32_si128(*reinterpret_cast<const int32_t*>(p)), zero), zero));
                };
                const __m128 left = _mm_set1_ps(float(256 - wx)), right = _mm_set1_ps(float(wx));
                const __m128 top = _mm_add_ps(_mm_mul_ps(channels(p00), left), _mm_mul_ps(channels(p01), right));
                const __m128 bottom = _mm_add_ps(_mm_mul_ps(channels(p10), left), _mm_mul_ps(channels(p11), right));
                const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, upper), _mm_mul_ps(bottom, lower)), half);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sample), _mm_srai_epi32(_mm_cvttps_epi32(sum), 16));
#else
                for (int k = 0; k < 4; ++k) {
                    const int top = p00[k] * (256 - wx) + p01[k] * wx;
                    const int bottom = p10[k] * (256 - wx) + p11[k] * wx;
                    sample[k] = (top * (256 - wy) + bottom * wy + (1 << 15)) >> 16;
                }
#endif
                const int alpha = ((sample[3] + (sample[3] >> 7)) * alphaScale) >> 8;  // 0..256
                if (alpha == 256) {
                    // Opaque: the blend below gives the sample itself.
                    for (int k = 0; k < 3; ++k) pixel[k] = uint8_t(sample[k]);
                    pixel[3] = 255;
                } else {
                    for (int k = 0; k < 3; ++k)
                        pixel[k] = uint8_t((sample[k] * alpha + pixel[k] * (256 - alpha) + 128) >> 8);
                    pixel[3] = uint8_t(std::min(255, alpha + ((pixel[3] * (256 - alpha)) >> 8)));
                }
            }
            pixel += 4;
        }
    }

    // The rows [firstRow, endRow) of the destination, where the layer reaches them.
    void drawRows(const CVPixelBufferRef& destination, size_t firstRow, size_t endRow) const {
        if (!visible) return;
        const uint8_t* sourceBase = source->baseAddressOfPlane(0);
        const size_t sourceStride = source->bytesPerRowOfPlane(0);
        const int sourceWidth = int(source->width());
        const int sourceHeight = int(source->height());
        uint8_t* destinationBase = destination->baseAddressOfPlane(0);
        const size_t destinationStride = destination->bytesPerRowOfPlane(0);
        ConvertedRows converted;
        for (size_t y = std::max(firstRow, span.firstY); y < std::min(endRow, span.endY); ++y) {
            uint8_t* out = destinationBase + y * destinationStride;
            const double centreY = double(y) + 0.5;
            if (videoRange) {
                drawUprightVideoRangeRow(out, inverse.d * centreY + inverse.ty, converted);
                continue;
            }
            if (!columns.empty()) {
                drawUprightRow(out, inverse.d * centreY + inverse.ty);
                continue;
            }
            for (size_t x = span.firstX; x < span.endX; ++x) {
                const double centreX = double(x) + 0.5;
                const double u = inverse.a * centreX + inverse.c * centreY + inverse.tx;
                const double v = inverse.b * centreX + inverse.d * centreY + inverse.ty;
                if (u < cropMinX || u >= cropMaxX || v < cropMinY || v >= cropMaxY) continue;
                int sample[4];
                if (wholePixels) {
                    const uint8_t* in = sourceBase + size_t(int(v)) * sourceStride + size_t(int(u)) * 4;
                    for (int k = 0; k < 4; ++k) sample[k] = in[k];
                } else {
                    const double fx = std::clamp(u - 0.5, 0.0, double(sourceWidth - 1));
                    const double fy = std::clamp(v - 0.5, 0.0, double(sourceHeight - 1));
                    const int x0 = int(fx);
                    const int y0 = int(fy);
                    const int x1 = std::min(x0 + 1, sourceWidth - 1);
                    const int y1 = std::min(y0 + 1, sourceHeight - 1);
                    const int wx = int((fx - x0) * 256);
                    const int wy = int((fy - y0) * 256);
                    const uint8_t* p00 = sourceBase + size_t(y0) * sourceStride + size_t(x0) * 4;
                    const uint8_t* p01 = sourceBase + size_t(y0) * sourceStride + size_t(x1) * 4;
                    const uint8_t* p10 = sourceBase + size_t(y1) * sourceStride + size_t(x0) * 4;
                    const uint8_t* p11 = sourceBase + size_t(y1) * sourceStride + size_t(x1) * 4;
                    for (int k = 0; k < 4; ++k) {
                        const int top = p00[k] * (256 - wx) + p01[k] * wx;
                        const int bottom = p10[k] * (256 - wx) + p11[k] * wx;
                        sample[k] = (top * (256 - wy) + bottom * wy + (1 << 15)) >> 16;
                    }
                }
                const int alpha = ((sample[3] + (sample[3] >> 7)) * alphaScale) >> 8;  // 0..256
                uint8_t* pixel = out + 4 * x;
                for (int k = 0; k < 3; ++k) {
                    pixel[k] = uint8_t((sample[k] * alpha + pixel[k] * (256 - alpha) + 128) >> 8);
                }
                pixel[3] = uint8_t(std::min(255, alpha + ((pixel[3] * (256 - alpha)) >> 8)));
            }
        }
    }
};

// The part of a video-range NV12 frame that a layer's crop can sample (a
// pixel more each way, from even coordinates so each chroma pair stays
// whole) as BGRA, with the values a whole-frame conversion gives there; the
// transform and crop follow the part. `reuse` is taken when it has the
// part's size. False when the crop holds nothing of the frame.
bool convertVisiblePart(CVPixelBufferRef& frame, CGAffineTransform& transform, CGRect& crop, CVPixelBufferRef& reuse) {
    const double width = double(frame->width()), height = double(frame->height());
    const double minX = std::max(0.0, crop.origin.x), minY = std::max(0.0, crop.origin.y);
    const double maxX = std::min(width, crop.origin.x + crop.size.width);
    const double maxY = std::min(height, crop.origin.y + crop.size.height);
    if (!(maxX > minX) || !(maxY > minY)) return false;
    // A picture shrunk past half is averaged in blocks of 2^k pixels next: the
    // part holds whole blocks of the frame's (and a block more each way), so
    // that its edges average as the whole frame's do.
    double block = 2, scaleX = std::hypot(transform.a, transform.b), scaleY = std::hypot(transform.c, transform.d);
    for (; scaleX < 0.5 && scaleY < 0.5 && block < 1024; scaleX *= 2, scaleY *= 2) block *= 2;
    const double margin = block > 2 ? block : 1;
    const size_t firstX = size_t(std::max(0.0, std::floor((std::floor(minX) - margin) / block) * block));
    const size_t firstY = size_t(std::max(0.0, std::floor((std::floor(minY) - margin) / block) * block));
    const size_t endX = size_t(std::min(width, std::ceil((std::floor(maxX) + 1 + margin) / block) * block));
    const size_t endY = size_t(std::min(height, std::ceil((std::floor(maxY) + 1 + margin) / block) * block));
    const size_t partWidth = endX - firstX, partHeight = endY - firstY;
    if (!reuse || reuse->width() != partWidth || reuse->height() != partHeight) {
        reuse.reset();
        if (CVPixelBufferCreate(partWidth, partHeight, kCVPixelFormatType_32BGRA, &reuse) != kCVReturnSuccess)
            return false;
    }
    const uint8_t* luma = frame->baseAddressOfPlane(0);
    const uint8_t* chroma = frame->baseAddressOfPlane(1);
    const size_t lumaStride = frame->bytesPerRowOfPlane(0), chromaStride = frame->bytesPerRowOfPlane(1);
    uint8_t* out = reuse->baseAddressOfPlane(0);
    const size_t outStride = reuse->bytesPerRowOfPlane(0);
    parallelRows(partHeight, [&](size_t first, size_t end) {
        for (size_t row = first; row < end; ++row)
            convertNV12PixelsToBGRA(luma, lumaStride, chroma, chromaStride, int(firstX), int(firstY + row), 1, 0,
                                    int(partWidth), out + row * outStride);
    });
    transform = CGAffineTransformConcat(CGAffineTransformMakeTranslation(double(firstX), double(firstY)), transform);
    crop = CGRectMake(crop.origin.x - double(firstX), crop.origin.y - double(firstY), crop.size.width,
                      crop.size.height);
    frame = reuse;
    return true;
}

// Scalers between NV12 pictures of given sizes (bicubic, or area averaging
// where they shrink more than twofold), each cutting its picture in
// bands over the usable cores. One is lent to a single caller at a time; a
// few idle ones are kept for the next frames.
class PlaneScalers {
public:
    struct Key {
        int sourceWidth, sourceHeight, width, height;
        bool operator==(const Key&) const = default;
    };
    struct Lent {
        Key key;
        SwsContext* context;
    };

    static PlaneScalers& shared() {
        static PlaneScalers scalers;
        return scalers;
    }

    std::optional<Lent> borrow(const Key& key) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->key == key) {
                    Lent lent = *it;
                    idle_.erase(it);
                    return lent;
                }
            }
        }
        SwsContext* context = sws_alloc_context();
        if (!context) return std::nullopt;
        const int threads = int(std::clamp(SystemInfo::usableCoreCount(), 1u, 8u));
        av_opt_set_int(context, "srcw", key.sourceWidth, 0);
        av_opt_set_int(context, "srch", key.sourceHeight, 0);
        av_opt_set_int(context, "src_format", AV_PIX_FMT_NV12, 0);
        av_opt_set_int(context, "dstw", key.width, 0);
        av_opt_set_int(context, "dsth", key.height, 0);
        av_opt_set_int(context, "dst_format", AV_PIX_FMT_NV12, 0);
        // Shrunk more than twofold, a picture is averaged, as in BGRA.
        const bool averaged = 2 * key.width < key.sourceWidth && 2 * key.height < key.sourceHeight;
        av_opt_set_int(context, "sws_flags", averaged ? SWS_AREA : SWS_BICUBIC, 0);
        av_opt_set_int(context, "threads", threads, 0);
        if (sws_init_context(context, nullptr, nullptr) < 0) {
            sws_freeContext(context);
            return std::nullopt;
        }
        return Lent{key, context};
    }

    void giveBack(Lent lent) {
        std::lock_guard lock(mutex_);
        idle_.push_back(lent);
        if (idle_.size() > kIdleKept) {
            sws_freeContext(idle_.front().context);
            idle_.erase(idle_.begin());
        }
    }

private:
    static constexpr size_t kIdleKept = 4;
    std::mutex mutex_;
    std::vector<Lent> idle_;
};

// An AVFrame over a rectangle of an NV12 buffer (x, y and the size even),
// holding the buffer while the frame lives.
AVFrame* nv12FrameOver(const CVPixelBufferRef& buffer, int x, int y, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    auto* holder = new CVPixelBufferRef(buffer);
    frame->buf[0] = av_buffer_create(
        buffer->data(), buffer->dataSize(), [](void* opaque, uint8_t*) { delete static_cast<CVPixelBufferRef*>(opaque); },
        holder, 0);
    if (!frame->buf[0]) {
        delete holder;
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_NV12;
    frame->width = width;
    frame->height = height;
    frame->data[0] = buffer->baseAddressOfPlane(0) + size_t(y) * buffer->bytesPerRowOfPlane(0) + size_t(x);
    frame->data[1] = buffer->baseAddressOfPlane(1) + size_t(y / 2) * buffer->bytesPerRowOfPlane(1) + size_t(x);
    frame->linesize[0] = int(buffer->bytesPerRowOfPlane(0));
    frame->linesize[1] = int(buffer->bytesPerRowOfPlane(1));
    return frame;
}

// Where a layer's picture lands in a video-range frame: the whole picture
// at even pixels (it may reach past the frame's edges), and the part of it
// inside the frame.
struct PlacedPicture {
    int x = 0, y = 0, width = 0, height = 0;
    int visibleX = 0, visibleY = 0, visibleWidth = 0, visibleHeight = 0;
    bool whole() const { return visibleX == x && visibleY == y && visibleWidth == width && visibleHeight == height; }
};

// The even rectangle an NV12 layer fills when it is opaque, unturned and
// unflipped and uncut; a picture reaching past the frame is cut at its edges
// (one enlarged far beyond the frame is drawn in BGRA, where only what shows
// is sampled). None otherwise (it is then drawn in BGRA).
std::optional<PlacedPicture> placedPicture(const CVPixelBufferRef& frame, const CGAffineTransform& t, float opacity,
                                           const CGRect& crop, size_t frameWidth, size_t frameHeight) {
    if (frame->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange || opacity < 1.0f) return {};
    if (t.b != 0 || t.c != 0 || !(t.a > 0) || !(t.d > 0)) return {};
    const double width = double(frame->width()), height = double(frame->height());
    const bool whole = crop.origin.x <= 0 && crop.origin.y <= 0 && crop.origin.x + crop.size.width >= width &&
                       crop.origin.y + crop.size.height >= height;
    if (!whole) return {};
    const double left = t.tx, top = t.ty, right = t.tx + t.a * width, bottom = t.ty + t.d * height;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return {};
    auto even = [](double v) { return int(std::lround(std::clamp(v, -1e8, 1e8) / 2)) * 2; };
    PlacedPicture placed;
    placed.x = even(left);
    placed.y = even(top);
    placed.width = even(right) - placed.x;
    placed.height = even(bottom) - placed.y;
    placed.visibleX = std::max(0, placed.x);
    placed.visibleY = std::max(0, placed.y);
    placed.visibleWidth = std::min(int(frameWidth), placed.x + placed.width) - placed.visibleX;
    placed.visibleHeight = std::min(int(frameHeight), placed.y + placed.height) - placed.visibleY;
    if (placed.visibleWidth < 2 || placed.visibleHeight < 2) return {};
    const bool scaled = (int(frame->width()) & ~1) != placed.width || (int(frame->height()) & ~1) != placed.height;
    if (!placed.whole() && scaled && double(placed.width) * placed.height > 4.0 * double(frameWidth) * double(frameHeight))
        return {};
    return placed;
}

void fillVideoRange(const CVPixelBufferRef& destination, const AVVideoCompositionColor& color) {
    uint8_t bgra[16];
    for (int i = 0; i < 4; ++i) {
        bgra[4 * i] = clampByte(color.blue * 255);
        bgra[4 * i + 1] = clampByte(color.green * 255);
        bgra[4 * i + 2] = clampByte(color.red * 255);
        bgra[4 * i + 3] = 255;
    }
    uint8_t luma[4], chroma[4];
    convertBGRAToNV12(bgra, 8, 2, 2, luma, 2, chroma, 2);
    const size_t width = destination->width(), height = destination->height();
    for (size_t y = 0; y < height; ++y)
        std::memset(destination->baseAddressOfPlane(0) + y * destination->bytesPerRowOfPlane(0), luma[0], width);
    for (size_t y = 0; y < height / 2; ++y) {
        uint8_t* row = destination->baseAddressOfPlane(1) + y * destination->bytesPerRowOfPlane(1);
        for (size_t x = 0; x + 1 < width; x += 2) row[x] = chroma[0], row[x + 1] = chroma[1];
    }
}

// Copies or scales an NV12 picture into its rectangle of the destination; a
// picture cut by the frame's edges is scaled whole into `scratch` (kept
// between frames) and its visible part copied.
bool drawPicture(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, const PlacedPicture& placed,
                 CVPixelBufferRef& scratch) {
    const int sourceWidth = int(source->width()) & ~1, sourceHeight = int(source->height()) & ~1;
    auto copyVisible = [&](const CVPixelBufferRef& from) {
        const size_t fromX = size_t(placed.visibleX - placed.x), fromY = size_t(placed.visibleY - placed.y);
        copyNV12(from->baseAddressOfPlane(0) + fromY * from->bytesPerRowOfPlane(0) + fromX,
                 from->bytesPerRowOfPlane(0),
                 from->baseAddressOfPlane(1) + fromY / 2 * from->bytesPerRowOfPlane(1) + fromX,
                 from->bytesPerRowOfPlane(1), placed.visibleWidth, placed.visibleHeight,
                 destination->baseAddressOfPlane(0) + size_t(placed.visibleY) * destination->bytesPerRowOfPlane(0) +
                     size_t(placed.visibleX),
                 destination->bytesPerRowOfPlane(0),
                 destination->baseAddressOfPlane(1) + size_t(placed.visibleY / 2) * destination->bytesPerRowOfPlane(1) +
                     size_t(placed.visibleX),
                 destination->bytesPerRowOfPlane(1));
    };
    if (sourceWidth == placed.width && sourceHeight == placed.height) {
        copyVisible(source);
        return true;
    }
    CVPixelBufferRef target = destination;
    if (!placed.whole()) {
        if (!scratch || int(scratch->width()) != placed.width || int(scratch->height()) != placed.height) {
            scratch.reset();
            if (CVPixelBufferCreate(size_t(placed.width), size_t(placed.height),
                                    kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &scratch) != kCVReturnSuccess)
                return false;
        }
        target = scratch;
    }
    const PlaneScalers::Key key{sourceWidth, sourceHeight, placed.width, placed.height};
    auto lent = PlaneScalers::shared().borrow(key);
    if (!lent) return false;
    AVFrame* in = nv12FrameOver(source, 0, 0, sourceWidth, sourceHeight);
    AVFrame* out = placed.whole() ? nv12FrameOver(destination, placed.x, placed.y, placed.width, placed.height)
                                  : nv12FrameOver(scratch, 0, 0, placed.width, placed.height);
    const bool scaled = in && out && sws_scale_frame(lent->context, out, in) >= 0;
    av_frame_free(&in);
    av_frame_free(&out);
    PlaneScalers::shared().giveBack(*lent);
    if (scaled && !placed.whole()) copyVisible(target);
    return scaled;
}

}  // namespace

AVBuiltInVideoCompositor::AVBuiltInVideoCompositor()
    : queue_(dispatch_queue_create("AVBuiltInVideoCompositor")), buffers_(std::make_unique<Buffers>()) {}

AVBuiltInVideoCompositor::~AVBuiltInVideoCompositor() = default;

void AVBuiltInVideoCompositor::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!AVVideoCompositingRegistry::create(kAVBuiltInVideoCompositorClassName)) {
            AVVideoCompositingRegistry::registerClass(kAVBuiltInVideoCompositorClassName,
                                                      [] { return std::make_shared<AVBuiltInVideoCompositor>(); });
        }
    });
}

AVPixelBufferAttributes AVBuiltInVideoCompositor::sourcePixelBufferAttributes() const {
    return {{kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}, true};
}

void AVBuiltInVideoCompositor::renderContextChanged(AVVideoCompositionRenderContextPtr) {}

void AVBuiltInVideoCompositor::startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) {
    const uint64_t generation = cancelGeneration_.load();
    dispatch_async(queue_, [this, request, generation] {
        if (generation != cancelGeneration_.load()) {
            request->finishCancelledRequest();
            return;
        }
        NSErrorPtr error;
        CVPixelBufferRef frame = compose(*request, &error);
        if (frame) {
            request->finishWithComposedVideoFrame(std::move(frame));
        } else {
            request->finishWithError(std::move(error));
        }
    });
}

void AVBuiltInVideoCompositor::cancelAllPendingVideoCompositionRequests() {
    ++cancelGeneration_;
}

// What a compositor keeps between frames: the BGRA parts of its NV12
// sources and an output pool whose buffers are not cleared (every pixel is
// drawn). Used by one frame at a time.
struct AVBuiltInVideoCompositor::Buffers {
    std::vector<CVPixelBufferRef> visibleParts;
    CVPixelBufferRef scaledPicture;  // a picture cut by the frame's edges, scaled whole
    CVPixelBufferPoolRef output;
};

CVPixelBufferRef AVBuiltInVideoCompositor::composeFrame(const AVAsynchronousVideoCompositionRequest& request,
                                                        NSErrorPtr* error) {
    return composeFrame(request, nullptr, error);
}

CVPixelBufferRef AVBuiltInVideoCompositor::compose(const AVAsynchronousVideoCompositionRequest& request,
                                                   NSErrorPtr* error) {
    return composeFrame(request, buffers_.get(), error);
}

CVPixelBufferRef AVBuiltInVideoCompositor::composeFrame(const AVAsynchronousVideoCompositionRequest& request,
                                                        Buffers* buffers, NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) -> CVPixelBufferRef {
        if (error) {
            *error = NSError::make("AVFoundationErrorDomain", AVErrorVideoCompositorFailed,
                                   "The video could not be composed.", reason);
        }
        return nullptr;
    };
    auto instruction =
        std::dynamic_pointer_cast<AVMutableVideoCompositionInstruction>(request.videoCompositionInstruction());
    if (!instruction) return fail("The built-in compositor draws only layer instructions.");
    const AVVideoCompositionRenderContextPtr& context = request.renderContext();
    if (!context) return fail("There is no render context.");
    const CMTime time = request.compositionTime();

    struct Layer {
        CVPixelBufferRef frame;
        CGAffineTransform transform;
        float opacity;
        CGRect crop;
    };
    std::vector<Layer> layers;
    for (const auto& layerInstruction : instruction->layerInstructions()) {
        if (!layerInstruction) continue;
        CVPixelBufferRef frame = request.sourceFrameByTrackID(layerInstruction->trackID());
        if (!frame || (frame->pixelFormatType() != kCVPixelFormatType_32BGRA &&
                       frame->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange))
            continue;
        const auto crop = layerInstruction->cropRectangleAtTime(time);
        layers.push_back({frame, layerInstruction->transformAtTime(time), layerInstruction->opacityAtTime(time),
                          crop ? *crop : CGRectMake(0, 0, double(frame->width()), double(frame->height()))});
    }

    const CGSize size = context->size();
    // A preview seen smaller than the render size is drawn at the size it is seen.
    if (context->renderScale() < 1.0f) {
        const CGSize full = context->videoComposition() ? context->videoComposition()->renderSize() : size;
        const double across = std::floor(full.width) >= 1 ? std::floor(size.width) / std::floor(full.width) : 1;
        const double down = std::floor(full.height) >= 1 ? std::floor(size.height) / std::floor(full.height) : 1;
        for (Layer& layer : layers)
            layer.transform = CGAffineTransformConcat(layer.transform, CGAffineTransformMakeScale(across, down));
    }
    if (layers.size() == 1) {
        const Layer& only = layers.front();
        const bool consumerTakesIt =
            only.frame->pixelFormatType() == kCVPixelFormatType_32BGRA || context->acceptsVideoRangeFrames();
        if (consumerTakesIt && isIdentity(only.transform) && only.opacity >= 1.0f &&
            only.frame->width() == size_t(size.width) && only.frame->height() == size_t(size.height) &&
            only.crop.origin.x <= 0 && only.crop.origin.y <= 0 &&
            only.crop.size.width + only.crop.origin.x >= size.width &&
            only.crop.size.height + only.crop.origin.y >= size.height) {
            return only.frame;  // decoded frames are opaque
        }
    }

    // Pictures that are only placed and scaled stay in the decoder's planes.
    if (context->acceptsVideoRangeFrames() && !layers.empty()) {
        std::vector<PlacedPicture> placed;
        for (const Layer& layer : layers) {
            auto picture = placedPicture(layer.frame, layer.transform, layer.opacity, layer.crop,
                                         size_t(size.width), size_t(size.height));
            if (!picture) break;
            placed.push_back(*picture);
        }
        if (placed.size() == layers.size()) {
            CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
            const PlacedPicture& bottom = placed.back();
            if (frame && !(layers.size() == 1 && bottom.visibleX == 0 && bottom.visibleY == 0 &&
                           size_t(bottom.visibleWidth) == frame->width() &&
                           size_t(bottom.visibleHeight) == frame->height()))
                fillVideoRange(frame, instruction->backgroundColor());
            bool drawn = bool(frame);
            CVPixelBufferRef freshScratch;
            CVPixelBufferRef& scratch = buffers ? buffers->scaledPicture : freshScratch;
            for (size_t i = layers.size(); drawn && i-- > 0;)
                drawn = drawPicture(frame, layers[i].frame, placed[i], scratch);
            if (drawn) return frame;
        }
    }

    CVPixelBufferRef destination;
    if (buffers) {
        const size_t width = size_t(std::floor(size.width)), height = size_t(std::floor(size.height));
        destination = CVPixelBufferPoolTake(buffers->output, width, height, kCVPixelFormatType_32BGRA, 0);
    } else {
        destination = context->newPixelBuffer();
    }
    if (!destination) return fail("No destination buffer could be made for the frame.");
    std::vector<CVPixelBufferRef> freshParts;
    std::vector<CVPixelBufferRef>& parts = buffers ? buffers->visibleParts : freshParts;
    parts.resize(std::max(parts.size(), layers.size()));
    std::vector<PreparedLayer> prepared;
    prepared.reserve(layers.size());
    for (size_t i = layers.size(); i-- > 0;) {
        Layer& layer = layers[i];
        // An upright NV12 picture is converted row by row as it is drawn; otherwise
        // only what the crop shows is converted from NV12, into a buffer kept for the next frame.
        if (layer.frame->pixelFormatType() != kCVPixelFormatType_32BGRA &&
            !samplesInItsPlanes(*layer.frame, layer.transform) &&
            !convertVisiblePart(layer.frame, layer.transform, layer.crop, parts[i]))
            continue;
        averageWhereShrunk(layer.frame, layer.transform, layer.crop);
        prepared.emplace_back(layer.frame, layer.transform, layer.opacity, layer.crop, destination->width(),
                              destination->height());
    }
    // One pass down the rows: the background, then every layer from the bottom up.
    const AVVideoCompositionColor background = instruction->backgroundColor();
    std::vector<PixelSpan> covered;
    for (const PreparedLayer& layer : prepared)
        if (layer.covered.endY > layer.covered.firstY) covered.push_back(layer.covered);
    parallelRows(destination->height(), [&](size_t firstRow, size_t endRow) {
        fillBackgroundRows(destination, background, firstRow, endRow, covered);
        for (const PreparedLayer& layer : prepared) layer.drawRows(destination, firstRow, endRow);
    });
    return destination;
}
