#pragma once
// Core Image images: lazy recipes, evaluated on the CPU when a CIContext
// renders them.
//
// A CIImage is immutable and shared as CIImageRef (std::shared_ptr<const
// CIImage>); it may be read and rendered from any thread. Coordinates are Core
// Image's: the y axis points up and the pixel (0, 0) of an image made from a
// buffer or a bitmap is its lower-left pixel, so the top row of the buffer is
// the row y = height - 1. Pixels are premultiplied 8-bit BGRA; outside its
// extent an image is transparent black. Generated images (a solid colour, the
// generator filters) have the infinite extent until they are cropped.
//
// A recipe holds its sources (pixel buffer, bitmap image) by reference: a
// buffer changed after the image was made shows the change when rendered, as
// on the platform.
#include "platform/coreimage/CIColor.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CVPixelBuffer;
class CIImage;
using CIImageRef = std::shared_ptr<const CIImage>;

// A whole-pixel rectangle in Core Image coordinates (y up).
struct CIPixelRect {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    long maxX() const { return x + width; }
    long maxY() const { return y + height; }
    CIPixelRect intersection(const CIPixelRect& other) const;
    // The smallest whole-pixel rectangle holding `rect` (clamped to a size the
    // renderer can address).
    static CIPixelRect enclosing(CGRect rect);
};

// Premultiplied BGRA pixels covering `rect`; row 0 is the top row (y =
// rect.maxY() - 1), as in pixel buffers and bitmap images.
struct CIRaster {
    CIPixelRect rect;
    const uint8_t* data = nullptr;
    size_t bytesPerRow = 0;
    // Keeps `data` alive: the raster's own storage or the source it views.
    std::shared_ptr<const void> owner;

    // The pixel at Core Image pixel (x, y), transparent black outside `rect`.
    uint32_t pixelAt(long x, long y) const;
    const uint8_t* rowAt(long y) const { return data + static_cast<size_t>(rect.maxY() - 1 - y) * bytesPerRow; }
    bool contains(long x, long y) const { return x >= rect.x && x < rect.maxX() && y >= rect.y && y < rect.maxY(); }
    // An owned raster of `rect`, cleared to transparent black.
    static CIRaster allocate(const CIPixelRect& rect);
    uint8_t* mutableData() const { return const_cast<uint8_t*>(data); }
};

// How a context evaluates a recipe.
struct CIRenderSettings {
    // True when the context works in linear light (a colour-managed context);
    // false for a context with colour management off.
    bool linearWorkingSpace = false;
};

class CIImage : public std::enable_shared_from_this<CIImage> {
public:
    virtual ~CIImage() = default;
    CIImage(const CIImage&) = delete;
    CIImage& operator=(const CIImage&) = delete;

    // Null for an empty buffer or one in a format Core Image cannot read
    // (BGRA, ARGB and 4:2:0 bi-planar are read).
    static CIImageRef imageWithCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer);
    static CIImageRef imageWithCGImage(const CGImageRef& image);
    // A solid colour of infinite extent.
    static CIImageRef imageWithColor(const CIColor& color);
    // The transparent image of infinite extent.
    static CIImageRef emptyImage();

    CGRect extent() const { return extent_; }

    // The image moved by `transform` (y-up coordinates); sampled bilinearly,
    // exactly when the transform maps pixel centres onto pixel centres.
    CIImageRef imageByApplyingTransform(CGAffineTransform transform) const;
    CIImageRef imageByCroppingToRect(CGRect rect) const;
    // This image over `background` (source-over).
    CIImageRef imageByCompositingOverImage(const CIImageRef& background) const;

    // Renders the whole-pixel `rect` into `destination` (top row first),
    // writing every pixel: transparent black outside the extent.
    virtual void renderTo(const CIPixelRect& rect, uint8_t* destination, size_t bytesPerRow,
                          const CIRenderSettings& settings) const;
    // Pixels covering at least `rect` clipped to the extent; sources answer
    // with a view of their own memory instead of a copy.
    virtual CIRaster rasterFor(const CIPixelRect& rect, const CIRenderSettings& settings) const;

    // A recipe made from a function that fills a rectangle; `extent` bounds
    // what it draws. The building block of the filters.
    using RenderFunction =
        std::function<void(const CIPixelRect&, uint8_t*, size_t, const CIRenderSettings&)>;
    static CIImageRef imageWithRenderFunction(CGRect extent, RenderFunction function);

protected:
    explicit CIImage(CGRect extent) : extent_(extent) {}

private:
    CGRect extent_;
};

// Runs `body(begin, end)` over row ranges of [0, rows) on several threads
// when the work is large enough to pay for them.
void CIParallelRows(long rows, long pixelsPerRow, const std::function<void(long, long)>& body);
