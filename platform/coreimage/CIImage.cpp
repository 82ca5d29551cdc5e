/*
 * Builds images as trees of small immutable nodes and turns a tree into premultiplied BGRA bytes
 * on request. The factories and imageBy... methods create nodes and work out extents; pixel work
 * starts when renderTo or rasterFor is called on the top node, which then asks its inputs. The
 * base versions of those two methods call each other, so a node class has to override at least one
 * of them: buffer and bitmap leaves hand out rasters, the other nodes fill a destination. Rendered
 * pixels are not cached in the nodes, so a later render evaluates the tree again.
 */
#include "platform/coreimage/CIImage.h"

#include "platform/foundation/DispatchApply.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/media/CVPixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bounds coordinates so that infinite extents become finite pixel rectangles. A width between the
// two limits reaches 2^31, which needs a long wider than 32 bits.
constexpr long kMaxCoordinate = 1L << 30;

// Clamps while the value is still a double, because converting an out-of-range double to long is
// undefined.
long clampCoordinate(double value) {
    return static_cast<long>(std::clamp(value, static_cast<double>(-kMaxCoordinate), static_cast<double>(kMaxCoordinate)));
}

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The recipe leaves. Their pixels are read in place.
class PixelBufferImage final : public CIImage {
public:
    // The base class is initialised before buffer_, so the size is read from the pointer before it
    // is moved away. The buffer must not be null; imageWithCVPixelBuffer checks that.
    explicit PixelBufferImage(std::shared_ptr<CVPixelBuffer> buffer)
        : CIImage(CGRectMake(0, 0, static_cast<double>(buffer->width()), static_cast<double>(buffer->height()))),
          buffer_(std::move(buffer)) {}

    // Ignores the requested rectangle and returns the whole buffer, so callers must go by the
    // returned raster's rect, which can be larger or smaller than what they asked for.
    CIRaster rasterFor(const CIPixelRect&, const CIRenderSettings&) const override {
        const long width = static_cast<long>(buffer_->width());
        const long height = static_cast<long>(buffer_->height());
        // BGRA already has the raster's layout, so the result is a view of the buffer's memory,
        // with the buffer itself as owner to keep that memory alive.
        if (buffer_->pixelFormatType() == kCVPixelFormatType_32BGRA) {
            CIRaster raster;
            raster.rect = {0, 0, width, height};
            raster.data = buffer_->baseAddressOfPlane(0);
            raster.bytesPerRow = buffer_->bytesPerRowOfPlane(0);
            raster.owner = buffer_;
            return raster;
        }
        // The other formats are converted in full into new storage at each call, even when a small
        // rectangle was asked for.
        CIRaster raster = CIRaster::allocate({0, 0, width, height});
        uint8_t* out = raster.mutableData();
        if (buffer_->pixelFormatType() == kCVPixelFormatType_32ARGB) {
            for (long row = 0; row < height; ++row) {
                const uint8_t* in = buffer_->baseAddressOfPlane(0) + row * buffer_->bytesPerRowOfPlane(0);
                uint8_t* dst = out + row * raster.bytesPerRow;
                for (long x = 0; x < width; ++x) {
                    // Reverses the four bytes: A R G B = 255 16 32 48 becomes B G R A = 48 32 16
                    // 255.
                    dst[4 * x + 0] = in[4 * x + 3];
                    dst[4 * x + 1] = in[4 * x + 2];
                    dst[4 * x + 2] = in[4 * x + 1];
                    dst[4 * x + 3] = in[4 * x + 0];
                }
            }
            return raster;
        }
        // 4:2:0 bi-planar, BT.601, full or video range.
        const bool videoRange = buffer_->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        const uint8_t* luma = buffer_->baseAddressOfPlane(0);
        const uint8_t* chroma = buffer_->baseAddressOfPlane(1);
        const size_t lumaStride = buffer_->bytesPerRowOfPlane(0);
        const size_t chromaStride = buffer_->bytesPerRowOfPlane(1);
        for (long row = 0; row < height; ++row) {
            uint8_t* dst = out + row * raster.bytesPerRow;
            for (long x = 0; x < width; ++x) {
                double y = luma[row * lumaStride + x];
                // One Cb/Cr byte pair serves a 2 by 2 block of pixels. Row 5, column 7 reads
                // chroma row 2, bytes 6 and 7. Subtracting 128 centres the values on zero, so grey
                // has no colour offset.
                const double cb = chroma[(row / 2) * chromaStride + (x / 2) * 2] - 128.0;
                const double cr = chroma[(row / 2) * chromaStride + (x / 2) * 2 + 1] - 128.0;
                double scale = 1.0;
                if (videoRange) {
                    // Video range stores luma in 16 to 235 and chroma over 224 steps; both are
                    // stretched to the full range here, so 235 becomes 219 * 255 / 219 = 255.
                    y = (y - 16) * 255.0 / 219.0;
                    scale = 255.0 / 224.0;
                }
                // The sum can leave the byte range: y = 255 with cr = 127 gives 433, which has to
                // saturate to 255 rather than wrap round.
                dst[4 * x + 2] = clampByte(static_cast<int>(std::lround(y + 1.402 * cr * scale)));
                dst[4 * x + 1] = clampByte(static_cast<int>(std::lround(y - (0.344136 * cb + 0.714136 * cr) * scale)));
                dst[4 * x + 0] = clampByte(static_cast<int>(std::lround(y + 1.772 * cb * scale)));
                dst[4 * x + 3] = 255;
            }
        }
        return raster;
    }

private:
    std::shared_ptr<CVPixelBuffer> buffer_;
};

// Leaf over a bitmap image. It hands out the bitmap's bytes unconverted, so they must already be
// premultiplied BGRA with the top row first.
class BitmapImage final : public CIImage {
public:
    explicit BitmapImage(CGImageRef image)
        : CIImage(CGRectMake(0, 0, static_cast<double>(image->width()), static_cast<double>(image->height()))),
          image_(std::move(image)) {}

    CIRaster rasterFor(const CIPixelRect&, const CIRenderSettings&) const override {
        CIRaster raster;
        raster.rect = {0, 0, static_cast<long>(image_->width()), static_cast<long>(image_->height())};
        raster.data = image_->data();
        raster.bytesPerRow = image_->bytesPerRow();
        raster.owner = image_;
        return raster;
    }

private:
    CGImageRef image_;
};

class ColorImage final : public CIImage {
public:
    // Clamps and premultiplies once, so that rendering is a plain fill. Red 1 with alpha 0.5
    // stores 128 in both the red and the alpha byte; a component never exceeds alpha.
    explicit ColorImage(const CIColor& color) : CIImage(CGRectInfinite) {
        const double alpha = std::clamp(color.alpha, 0.0, 1.0);
        auto component = [alpha](double value) {
            return clampByte(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * alpha * 255)));
        };
        pixel_[0] = component(color.blue);
        pixel_[1] = component(color.green);
        pixel_[2] = component(color.red);
        pixel_[3] = clampByte(static_cast<int>(std::lround(alpha * 255)));
    }

    // Fills the whole rectangle without clipping, which is right because the extent is infinite.
    void renderTo(const CIPixelRect& rect, uint8_t* destination, size_t bytesPerRow,
                  const CIRenderSettings&) const override {
        for (long row = 0; row < rect.height; ++row) {
            uint8_t* out = destination + row * bytesPerRow;
            for (long x = 0; x < rect.width; ++x) std::memcpy(out + 4 * x, pixel_, 4);
        }
    }

private:
    uint8_t pixel_[4] = {0, 0, 0, 0};
};

// Absorbs rounding in computed matrices: a quarter turn's cosine comes out near 6e-17 instead of 0
// and must still count as a whole number.
bool nearInteger(double value, double tolerance = 1e-9) {
    return std::fabs(value - std::round(value)) <= tolerance;
}

// Draws its input through an affine transform by working backwards: for an output pixel it finds
// the source position with the inverse matrix, so the result has no holes when enlarging.
class TransformImage final : public CIImage {
public:
    TransformImage(CIImageRef input, CGAffineTransform transform, CGRect extent)
        : CIImage(extent), input_(std::move(input)), transform_(transform) {}

    const CIImageRef& input() const { return input_; }
    CGAffineTransform transform() const { return transform_; }

    void renderTo(const CIPixelRect& rect, uint8_t* destination, size_t bytesPerRow,
                  const CIRenderSettings& settings) const override {
        // Clears everything first, since the early returns below and the pixels outside the clip
        // rely on the destination already being transparent.
        for (long row = 0; row < rect.height; ++row) std::memset(destination + row * bytesPerRow, 0, rect.width * 4);
        const CIPixelRect clip = rect.intersection(CIPixelRect::enclosing(extent()));
        // A zero determinant squashes the image to a line or a point and has no inverse to sample
        // with, so the result stays transparent.
        const double determinant = transform_.a * transform_.d - transform_.b * transform_.c;
        if (clip.isEmpty() || determinant == 0) return;
        const CGAffineTransform inverse = CGAffineTransformInvert(transform_);

        CGRect needed = CGRectApplyAffineTransform(
            CGRectMake(static_cast<double>(clip.x), static_cast<double>(clip.y), static_cast<double>(clip.width),
                       static_cast<double>(clip.height)),
            inverse);
        // Bilinear sampling reads up to one pixel beyond the mapped area: a sample at u = -0.5
        // needs columns -1 and 0. Without this margin, inner tile edges would blend with
        // transparent black.
        needed = CGRectInset(needed, -1, -1);
        const CIRaster source = input_->rasterFor(CIPixelRect::enclosing(needed), settings);
        if (source.rect.isEmpty()) return;

        // Maps pixel centres onto pixel centres: a rotation by quarter turns, a
        // flip or a whole-pixel move, copied exactly.
        const bool exact = nearInteger(inverse.a) && nearInteger(inverse.b) && nearInteger(inverse.c) &&
                           nearInteger(inverse.d) && std::fabs(std::fabs(determinant) - 1) < 1e-9;
        // Tests one centre, that of the clip's top-left pixel. With whole-number coefficients the
        // remaining centres lie whole pixels away from it, so they land on centres too.
        const CGPoint firstCentre = CGPointApplyAffineTransform(
            CGPointMake(clip.x + 0.5, static_cast<double>(clip.maxY()) - 0.5), inverse);
        const bool exactOrigin = nearInteger(firstCentre.x - 0.5, 1e-6) && nearInteger(firstCentre.y - 0.5, 1e-6);

        // Both tests are needed. Halving the size has a whole-number inverse (2 and 2) but a
        // determinant of 0.25, so it must be blended; a move by half a pixel passes the matrix
        // test but fails the origin test.
        if (exact && exactOrigin) {
            copyExactly(clip, rect, destination, bytesPerRow, source, inverse);
            return;
        }
        // Slices write separate destination rows and only read the source, so no locking is
        // needed.
        CIParallelRows(clip.height, clip.width, [&](long begin, long end) {
            for (long i = begin; i < end; ++i) {
                const long y = clip.maxY() - 1 - i;
                // The destination covers rect, not clip, so both offsets are taken from rect. With
                // rect.maxY() = 10 and clip.maxY() = 8, the first row has y = 7 and goes to memory
                // row 2.
                uint8_t* out = destination + static_cast<size_t>(rect.maxY() - 1 - y) * bytesPerRow +
                               static_cast<size_t>(clip.x - rect.x) * 4;
                // Computed afresh for each row, and the steps below multiply by x instead of
                // accumulating, so rounding error does not build up and the slicing does not
                // affect the result.
                const CGPoint start = CGPointApplyAffineTransform(CGPointMake(clip.x + 0.5, y + 0.5), inverse);
                for (long x = 0; x < clip.width; ++x) {
                    // Shifts from centre positions to pixel indices: the centre 3.5 becomes u = 3
                    // with no fraction, so pixel 3 gets the full weight.
                    const double u = start.x + inverse.a * x - 0.5;
                    const double v = start.y + inverse.b * x - 0.5;
                    // Needs floor, not a cast: a cast would turn -0.25 into 0 instead of -1 and
                    // give a negative fraction.
                    const double floorU = std::floor(u);
                    const double floorV = std::floor(v);
                    const long x0 = static_cast<long>(floorU);
                    const long y0 = static_cast<long>(floorV);
                    // Weights run from 0 to 256 inclusive; a fraction that rounds up to 256 gives
                    // everything to the next pixel. The four products below add up to 65536.
                    const int fx = static_cast<int>(std::lround((u - floorU) * 256));
                    const int fy = static_cast<int>(std::lround((v - floorV) * 256));
                    // Neighbours outside the source raster read as transparent black, which
                    // softens the image's edges when it is rotated or scaled.
                    const uint32_t p00 = source.pixelAt(x0, y0);
                    const uint32_t p10 = source.pixelAt(x0 + 1, y0);
                    const uint32_t p01 = source.pixelAt(x0, y0 + 1);
                    const uint32_t p11 = source.pixelAt(x0 + 1, y0 + 1);
                    const int w00 = (256 - fx) * (256 - fy);
                    const int w10 = fx * (256 - fy);
                    const int w01 = (256 - fx) * fy;
                    const int w11 = fx * fy;
                    for (int channel = 0; channel < 4; ++channel) {
                        // The pixel was loaded from memory as it lies, so shift 0 matches byte 0
                        // (blue) on a little-endian machine.
                        const int shift = channel * 8;
                        const int sum = w00 * static_cast<int>((p00 >> shift) & 0xFF) +
                                        w10 * static_cast<int>((p10 >> shift) & 0xFF) +
                                        w01 * static_cast<int>((p01 >> shift) & 0xFF) +
                                        w11 * static_cast<int>((p11 >> shift) & 0xFF);
                        // Adding half of 65536 rounds to nearest. With fx = 128 and fy = 0, values
                        // 100 and 200 sum to 9830400, which gives 150. The largest sum, 255 *
                        // 65536, fits an int.
                        out[4 * x + channel] = static_cast<uint8_t>((sum + 32768) >> 16);
                    }
                }
            }
        });
    }

private:
    // Pixel centres land on pixel centres: each output pixel is one source
    // pixel. Done in square tiles so a quarter turn reads the source's
    // columns from cache.
    static void copyExactly(const CIPixelRect& clip, const CIPixelRect& rect, uint8_t* destination, size_t bytesPerRow,
                            const CIRaster& source, const CGAffineTransform& inverse) {
        constexpr long kTile = 64;
        // One output pixel to the right moves the source position by (a, b) of the inverse: (1, 0)
        // for a plain move, (0, 1) or (0, -1) for a quarter turn.
        const long stepX = std::lround(inverse.a);
        const long stepY = std::lround(inverse.b);
        CIParallelRows(clip.height, clip.width, [&](long begin, long end) {
            for (long tileRow = begin; tileRow < end; tileRow += kTile) {
                const long tileRowEnd = std::min(end, tileRow + kTile);
                for (long tileX = 0; tileX < clip.width; tileX += kTile) {
                    const long tileXEnd = std::min(clip.width, tileX + kTile);
                    for (long i = tileRow; i < tileRowEnd; ++i) {
                        const long y = clip.maxY() - 1 - i;
                        uint8_t* out = destination + static_cast<size_t>(rect.maxY() - 1 - y) * bytesPerRow +
                                       static_cast<size_t>(clip.x - rect.x) * 4;
                        const CGPoint start =
                            CGPointApplyAffineTransform(CGPointMake(clip.x + 0.5, y + 0.5), inverse);
                        const long sx0 = std::lround(start.x - 0.5);
                        const long sy0 = std::lround(start.y - 0.5);
                        if (stepX == 1 && stepY == 0) {
                            // A plain move: whole runs of one source row.
                            if (!source.contains(source.rect.x, sy0)) continue;
                            // Trims the run to the columns the source has; the rest keeps the
                            // zeros written by renderTo. With sx0 = -10 and a source spanning 0 to
                            // 100, the tile 0 to 64 copies output columns 10 to 63 from source
                            // column 0 onwards.
                            const long from = std::max(tileX, source.rect.x - sx0);
                            const long to = std::min(tileXEnd, source.rect.maxX() - sx0);
                            if (from < to) {
                                std::memcpy(out + 4 * from, source.rowAt(sy0) + 4 * (sx0 + from - source.rect.x),
                                            static_cast<size_t>(to - from) * 4);
                            }
                            continue;
                        }
                        for (long x = tileX; x < tileXEnd; ++x) {
                            // pixelAt checks the bounds for each pixel, because this path may walk
                            // along a column or backwards and leave the source at either end.
                            const uint32_t pixel = source.pixelAt(sx0 + stepX * x, sy0 + stepY * x);
                            std::memcpy(out + 4 * x, &pixel, 4);
                        }
                    }
                }
            }
        });
    }

    CIImageRef input_;
    // Maps input coordinates to this image's coordinates; rendering uses its inverse.
    CGAffineTransform transform_;
};

// Lets the input draw straight into the destination and then wipes what lies outside the crop,
// which avoids a temporary raster.
class CropImage final : public CIImage {
public:
    CropImage(CIImageRef input, CGRect extent) : CIImage(extent), input_(std::move(input)) {}

    void renderTo(const CIPixelRect& rect, uint8_t* destination, size_t bytesPerRow,
                  const CIRenderSettings& settings) const override {
        const CIPixelRect clip = rect.intersection(CIPixelRect::enclosing(extent()));
        // Nothing of the crop is visible, so the input is not evaluated at all, but the
        // destination must still be written.
        if (clip.isEmpty()) {
            for (long row = 0; row < rect.height; ++row) std::memset(destination + row * bytesPerRow, 0, rect.width * 4);
            return;
        }
        input_->renderTo(rect, destination, bytesPerRow, settings);
        for (long row = 0; row < rect.height; ++row) {
            const long y = rect.maxY() - 1 - row;
            uint8_t* out = destination + row * bytesPerRow;
            if (y < clip.y || y >= clip.maxY()) {
                std::memset(out, 0, rect.width * 4);
                continue;
            }
            // The clip lies inside rect, so neither margin is negative. For rect columns 0 to 100
            // and a clip of 20 to 70, this clears 80 bytes on the left, and the next line clears
            // 120 bytes from offset 280.
            std::memset(out, 0, (clip.x - rect.x) * 4);
            std::memset(out + (clip.maxX() - rect.x) * 4, 0, (rect.maxX() - clip.maxX()) * 4);
        }
    }

private:
    CIImageRef input_;
};

// Node whose pixels come from a callback. Nothing is cleared or clipped here, so the function must
// write every pixel of the rectangle it is given, including those outside the extent.
class FunctionImage final : public CIImage {
public:
    FunctionImage(CGRect extent, RenderFunction function) : CIImage(extent), function_(std::move(function)) {}

    void renderTo(const CIPixelRect& rect, uint8_t* destination, size_t bytesPerRow,
                  const CIRenderSettings& settings) const override {
        function_(rect, destination, bytesPerRow, settings);
    }

private:
    RenderFunction function_;
};

}  // namespace

CIPixelRect CIPixelRect::intersection(const CIPixelRect& other) const {
    const long minX = std::max(x, other.x);
    const long minY = std::max(y, other.y);
    const long maxX2 = std::min(maxX(), other.maxX());
    const long maxY2 = std::min(maxY(), other.maxY());
    // Rectangles that merely touch count as disjoint: 0 to 10 and 10 to 20 share no pixel.
    // Returning zero sizes keeps negative widths out of later arithmetic.
    if (maxX2 <= minX || maxY2 <= minY) return {minX, minY, 0, 0};
    return {minX, minY, maxX2 - minX, maxY2 - minY};
}

CIPixelRect CIPixelRect::enclosing(CGRect rect) {
    rect = CGRectStandardize(rect);
    // Sub-pixel slack from transforms must not add a row of half-covered pixels.
    const double tolerance = 1e-6;
    // Edges are nudged inwards before rounding outwards: a left edge of 9.9999999 gives 10 and a
    // right edge of 20.0000001 gives 20, while 9.5 still gives 9.
    const long minX = clampCoordinate(std::floor(rect.origin.x + tolerance));
    const long minY = clampCoordinate(std::floor(rect.origin.y + tolerance));
    const long maxX = clampCoordinate(std::ceil(rect.origin.x + rect.size.width - tolerance));
    const long maxY = clampCoordinate(std::ceil(rect.origin.y + rect.size.height - tolerance));
    // The inward nudge can make the edges of a very thin rectangle cross, so sizes stop at zero.
    return {minX, minY, std::max(0L, maxX - minX), std::max(0L, maxY - minY)};
}

// A default-constructed raster has an empty rect, so it reads as transparent black here without
// its null data being touched. CIPointImage relies on this for inputs that are null.
uint32_t CIRaster::pixelAt(long x, long y) const {
    if (!contains(x, y)) return 0;
    uint32_t pixel;
    std::memcpy(&pixel, rowAt(y) + 4 * (x - rect.x), 4);
    return pixel;
}

CIRaster CIRaster::allocate(const CIPixelRect& rect) {
    CIRaster raster;
    raster.rect = rect;
    raster.bytesPerRow = static_cast<size_t>(std::max(0L, rect.width)) * 4;
    // The vector is held through a shared pointer, so copying or moving the raster leaves its
    // bytes in place and data stays valid. Negative sizes count as zero.
    auto storage = std::make_shared<std::vector<uint8_t>>(raster.bytesPerRow * std::max(0L, rect.height), 0);
    raster.data = storage->data();
    raster.owner = storage;
    return raster;
}

void CIParallelRows(long rows, long pixelsPerRow, const std::function<void(long, long)>& body) {
    const long work = rows * pixelsPerRow;
    const long cores = static_cast<long>(SystemInfo::usableCoreCount());
    // A slice must be worth at least 8 rows and 32768 pixels. A 1920 by 1080 render allows 63 by
    // pixels and 135 by rows, so it gets 8 slices given 8 or more cores; 100 by 100 gives 0 and
    // runs on the calling thread.
    const long slices = std::min({cores, 8L, rows / 8, work / 32768});
    if (slices <= 1) {
        body(0, rows);
        return;
    }
    // On the global queue's long-lived workers: a thread started per render
    // cost more than many renders' rows.
    const long chunk = (rows + slices - 1) / slices;
    // dispatch_apply returns once all slices are done, so capturing locals by reference is sound
    // here. The body runs concurrently and must keep its writes to its own rows.
    dispatch_apply(size_t(slices), dispatch_get_global_queue(), [&](size_t slice) {
        const long begin = long(slice) * chunk;
        const long end = std::min(rows, begin + chunk);
        if (begin < end) body(begin, end);
    });
}

CIImageRef CIImage::imageWithCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) {
    if (!buffer || buffer->width() == 0 || buffer->height() == 0) return nullptr;
    // Keep this list in step with PixelBufferImage::rasterFor, which treats whatever is neither
    // BGRA nor ARGB as bi-planar and reads a second plane.
    switch (buffer->pixelFormatType()) {
        case kCVPixelFormatType_32BGRA:
        case kCVPixelFormatType_32ARGB:
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
        case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
            return std::make_shared<PixelBufferImage>(buffer);
        default:
            return nullptr;
    }
}

CIImageRef CIImage::imageWithCGImage(const CGImageRef& image) {
    // Gives null for a missing or zero-sized bitmap, so callers must check the result before using
    // it.
    if (!image || image->width() == 0 || image->height() == 0) return nullptr;
    return std::make_shared<BitmapImage>(image);
}

CIImageRef CIImage::imageWithColor(const CIColor& color) { return std::make_shared<ColorImage>(color); }

CIImageRef CIImage::emptyImage() {
    // One shared instance serves all callers; the language makes its first construction
    // thread-safe, and the node is immutable afterwards.
    static const CIImageRef empty = std::make_shared<ColorImage>(CIColor::clearColor());
    return empty;
}

CIImageRef CIImage::imageWithRenderFunction(CGRect extent, RenderFunction function) {
    return std::make_shared<FunctionImage>(extent, std::move(function));
}

CIImageRef CIImage::imageByApplyingTransform(CGAffineTransform transform) const {
    // Needs this image to be owned by a shared_ptr already, as the factories ensure; otherwise
    // shared_from_this throws.
    CIImageRef input = shared_from_this();
    // Successive transforms fold into one, so a chain is sampled once.
    if (const auto* previous = dynamic_cast<const TransformImage*>(this)) {
        // The earlier transform goes first. Doubling and then moving by 10 takes x = 3 to 16; the
        // opposite order would give 26.
        transform = CGAffineTransformConcat(previous->transform(), transform);
        input = previous->input();
    }
    // Measured from the original input, not from the previous bounding box. A 100-pixel square
    // turned twice by 45 degrees keeps a box of 100, where boxing the box would give 200.
    const CGRect inputExtent = input->extent();
    const CGRect extent =
        CGRectIsInfinite(inputExtent) ? CGRectInfinite : CGRectApplyAffineTransform(inputExtent, transform);
    return std::make_shared<TransformImage>(input, transform, extent);
}

CIImageRef CIImage::imageByCroppingToRect(CGRect rect) const {
    // Intersecting with the current extent means a crop can shrink an image but never enlarge it.
    return std::make_shared<CropImage>(shared_from_this(), CGRectIntersection(extent(), rect));
}

CIImageRef CIImage::imageByCompositingOverImage(const CIImageRef& background) const {
    CIImageRef foreground = shared_from_this();
    if (!background) return foreground;
    const CGRect extent = CGRectUnion(foreground->extent(), background->extent());
    // The lambda holds both images by shared pointer, so they live as long as the composite does.
    return imageWithRenderFunction(extent, [foreground, background](const CIPixelRect& rect, uint8_t* destination,
                                                                      size_t bytesPerRow,
                                                                      const CIRenderSettings& settings) {
        // The background must come first: it writes every pixel of the destination, and the blend
        // below reads those values back.
        background->renderTo(rect, destination, bytesPerRow, settings);
        const CIRaster top = foreground->rasterFor(rect, settings);
        // The foreground raster may be larger than rect, since sources return their whole memory.
        // Outside this overlap the background stays as drawn.
        const CIPixelRect clip = rect.intersection(top.rect);
        for (long y = clip.y; y < clip.maxY(); ++y) {
            const uint8_t* in = top.rowAt(y) + 4 * (clip.x - top.rect.x);
            uint8_t* out = destination + static_cast<size_t>(rect.maxY() - 1 - y) * bytesPerRow + 4 * (clip.x - rect.x);
            for (long x = 0; x < clip.width; ++x) {
                const int inverseAlpha = 255 - in[4 * x + 3];
                for (int channel = 0; channel < 4; ++channel) {
                    // Colours are premultiplied, so the top value is added unscaled. Top 128 with
                    // alpha 128 over 255 gives 128 + (255 * 127 + 127) / 255 = 255. The clamp
                    // catches colour values larger than their alpha.
                    out[4 * x + channel] =
                        clampByte(in[4 * x + channel] + (out[4 * x + channel] * inverseAlpha + 127) / 255);
                }
            }
        }
    });
}

// Default for nodes that supply rasters: copies the overlap of the raster and rect and clears the
// rest. A class using it must override rasterFor, or the two defaults would call each other
// without end.
void CIImage::renderTo(const CIPixelRect& rect, uint8_t* destination, size_t bytesPerRow,
                       const CIRenderSettings& settings) const {
    const CIRaster raster = rasterFor(rect, settings);
    for (long row = 0; row < rect.height; ++row) {
        const long y = rect.maxY() - 1 - row;
        uint8_t* out = destination + row * bytesPerRow;
        std::memset(out, 0, rect.width * 4);
        if (y < raster.rect.y || y >= raster.rect.maxY()) continue;
        const long minX = std::max(rect.x, raster.rect.x);
        const long maxX = std::min(rect.maxX(), raster.rect.maxX());
        if (maxX <= minX) continue;
        std::memcpy(out + 4 * (minX - rect.x), raster.rowAt(y) + 4 * (minX - raster.rect.x), (maxX - minX) * 4);
    }
}

// Default for nodes that draw: allocates the part of rect inside the extent and has renderTo fill
// it. A request outside the extent returns an empty raster without drawing anything.
CIRaster CIImage::rasterFor(const CIPixelRect& rect, const CIRenderSettings& settings) const {
    const CIPixelRect clip = rect.intersection(CIPixelRect::enclosing(extent()));
    CIRaster raster = CIRaster::allocate(clip.isEmpty() ? CIPixelRect{rect.x, rect.y, 0, 0} : clip);
    if (!clip.isEmpty()) renderTo(clip, raster.mutableData(), raster.bytesPerRow, settings);
    return raster;
}
