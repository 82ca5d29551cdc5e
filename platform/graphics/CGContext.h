#pragma once
// A bitmap drawing context on Cairo.
//
// Memory: the context draws into caller memory (which must outlive it) or
// into memory of its own. BGRA with premultiplied alpha first, 32-bit little
// endian (bitmap info 0x2002) and its no-alpha twin (skip first) are drawn in
// place; other 32-bit layouts (RGBA premultiplied last, RGBX, ...) are drawn
// in an internal BGRA copy and written back to the memory by data() and when
// the context goes away.
//
// Coordinates: contexts made by CGBitmapContextCreate (and over pixel
// buffers) are y-up with the origin at the bottom-left, one unit a pixel, as
// the platform's bitmap contexts are. UIKit image contexts (UIGraphics.h) are
// y-down with the origin at the top-left and `scale` pixels a unit. getCTM()
// reports only what was applied since the context was made.
//
// drawImage puts the image's top row at the rectangle's maximum y, so images
// are upright in y-up contexts and upside down in y-down ones, as on the
// platform; UIImage::drawInRect corrects for that.
//
// Clipping to an image mask uses the image's alpha (its grey level when it has
// no alpha). One context is used by one thread at a time.
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/CGImage.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _cairo;
struct _cairo_surface;
struct _cairo_pattern;

enum CGBlendMode {
    kCGBlendModeNormal = 0,
    kCGBlendModeMultiply,
    kCGBlendModeScreen,
    kCGBlendModeOverlay,
    kCGBlendModeDarken,
    kCGBlendModeLighten,
    kCGBlendModeColorDodge,
    kCGBlendModeColorBurn,
    kCGBlendModeSoftLight,
    kCGBlendModeHardLight,
    kCGBlendModeDifference,
    kCGBlendModeExclusion,
    kCGBlendModeHue,
    kCGBlendModeSaturation,
    kCGBlendModeColor,
    kCGBlendModeLuminosity,
    kCGBlendModeClear,
    kCGBlendModeCopy,
    kCGBlendModeSourceIn,
    kCGBlendModeSourceOut,
    kCGBlendModeSourceAtop,
    kCGBlendModeDestinationOver,
    kCGBlendModeDestinationIn,
    kCGBlendModeDestinationOut,
    kCGBlendModeDestinationAtop,
    kCGBlendModeXOR,
    kCGBlendModePlusDarker,
    kCGBlendModePlusLighter,
};

enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound, kCGLineCapSquare };
enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound, kCGLineJoinBevel };
enum CGInterpolationQuality {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4,
};

class CVPixelBuffer;
class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

enum class CGContextOrigin { bottomLeft, topLeft };

class CGContext {
public:
    // Null for a zero size, a bytes-per-row too small for the width, a
    // component size other than 8 or a layout without 32-bit pixels.
    static CGContextRef create(void* data, size_t width, size_t height, size_t bytesPerRow,
                               CGBitmapInfo bitmapInfo, CGContextOrigin origin, double scale = 1);
    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    CGBitmapInfo bitmapInfo() const { return bitmapInfo_; }
    // The pixels in the context's layout, up to date with every drawing so far.
    void* data();

    void saveGState();
    void restoreGState();

    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double angleRadians);
    void concatCTM(CGAffineTransform transform);
    CGAffineTransform getCTM() const;

    void setFillColor(CGColor color);
    void setStrokeColor(CGColor color);
    void setRGBFillColor(double red, double green, double blue, double alpha) { setFillColor({red, green, blue, alpha}); }
    void setRGBStrokeColor(double red, double green, double blue, double alpha) {
        setStrokeColor({red, green, blue, alpha});
    }
    void setLineWidth(double width);
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);
    void setBlendMode(CGBlendMode mode);
    void setAlpha(double alpha);
    void setShouldAntialias(bool antialias);
    void setInterpolationQuality(CGInterpolationQuality quality);

    // The current path; it is not part of the saved state.
    void beginPath();
    void moveToPoint(double x, double y);
    void addLineToPoint(double x, double y);
    void addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
    void addQuadCurveToPoint(double cpx, double cpy, double x, double y);
    // Angles in radians from the positive x axis; `clockwise` as in y-up space.
    void addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(CGRect rect);
    void addEllipseInRect(CGRect rect);
    void addLines(const std::vector<CGPoint>& points);
    void closePath();
    bool isPathEmpty() const;

    void fillPath();
    void eoFillPath();
    void strokePath();
    void fillRect(CGRect rect);
    void strokeRect(CGRect rect);
    void clearRect(CGRect rect);
    void fillEllipseInRect(CGRect rect);
    void strokeEllipseInRect(CGRect rect);
    // Pairs of points, each pair one segment.
    void strokeLineSegments(const std::vector<CGPoint>& points);

    void clip();
    void clipToRect(CGRect rect);
    void clipToMask(CGRect rect, const CGImageRef& mask);
    // The smallest user-space rectangle holding the clip area (the whole
    // surface when nothing clips).
    CGRect getClipBoundingBox() const;

    void drawImage(CGRect rect, const CGImageRef& image);
    // Fills the clip area with copies of the image, each the size of `rect`,
    // one of them at `rect`.
    void drawTiledImage(CGRect rect, const CGImageRef& image);
    void drawLinearGradient(const CGGradientRef& gradient, CGPoint start, CGPoint end,
                            CGGradientDrawingOptions options);
    void drawRadialGradient(const CGGradientRef& gradient, CGPoint startCenter, double startRadius,
                            CGPoint endCenter, double endRadius, CGGradientDrawingOptions options);

    // A copy of the pixels as an image (CGBitmapContextCreateImage).
    CGImageRef makeImage();

    // For the platform's own text and layer drawing (Pango); drawing through it
    // bypasses image-mask clipping.
    _cairo* cairoContext() const { return cairo_; }

private:
    CGContext() = default;
    template <typename Draw>
    void render(Draw&& draw);
    void setSourceColor(CGColor color);
    void syncToExternalMemory();
    void drawGradient(_cairo_pattern* pattern, const CGGradientRef& gradient, bool extend);

    size_t width_ = 0;
    size_t height_ = 0;
    size_t bytesPerRow_ = 0;
    CGBitmapInfo bitmapInfo_ = 0;
    bool drawsInPlace_ = true;
    uint8_t* externalData_ = nullptr;  // the caller's memory, or ownedData_
    // calloc'd: fresh pages come zeroed from the system, so only reused
    // memory is cleared here, and rows nothing draws on are never touched.
    struct FreeBytes {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, FreeBytes> ownedData_;
    std::vector<uint8_t> internalPixels_;  // BGRA copy for layouts Cairo cannot draw
    _cairo_surface* surface_ = nullptr;
    _cairo* cairo_ = nullptr;
    double baseMatrix_[6] = {1, 0, 0, 1, 0, 0};

    struct GraphicsState {
        CGColor fillColor{0, 0, 0, 1};
        CGColor strokeColor{0, 0, 0, 1};
        double alpha = 1;
        int filter = 0;  // a cairo_filter_t
        std::shared_ptr<_cairo_pattern> mask;  // device space; empty when not clipped to a mask
    };
    GraphicsState state_;
    std::vector<GraphicsState> savedStates_;
};

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& colorSpace, CGBitmapInfo bitmapInfo);
// A y-up context over a BGRA pixel buffer's memory; the buffer must stay
// alive (and, on the platform's terms, locked) while it is drawn.
CGContextRef CGBitmapContextCreateWithPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer);
inline CGImageRef CGBitmapContextCreateImage(const CGContextRef& context) {
    return context ? context->makeImage() : nullptr;
}
