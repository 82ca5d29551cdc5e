#pragma once
// The one layer compositor, for the window and for exported frames.
//
// Each layer's own content (background, contents image, text, shape,
// gradient, delegate drawing) is rasterised with Cairo at the target's scale
// into a texture kept until the layer's content changes (an upright layer far
// larger than the target only about the part that shows, drawn again when it
// moves too far or changes); borders get a texture
// of their own (they lie above the sublayers). The textures are composited
// with OpenGL ES 2 through each layer's full 4x4 transform chain, perspective
// included. A layer with a mask, with masksToBounds and sublayers, or with
// opacity below 1 and sublayers is drawn as a group into an offscreen target
// and then composited with its mask, its (rounded) bounds and its opacity.
//
// Partial redraws (the window): with `redrawsChangedOnly` the renderer keeps
// its last picture and, when size, scale, background and orientation are the
// same, draws again only where the tree changed since its previous frame: a
// few rectangles (apart changes stay apart) covering the device rectangles,
// before and after, of every layer whose geometry, look, place in the drawing
// order, ancestors or content changed, and of every layer that came or went. A layer whose content alone changed
// through setNeedsDisplayInRect counts only that rect, and only that part of
// its raster is drawn again. Unchanged layers keep their rasters and pixels.
// In these frames a layer drawn as one opaque colour, or showing a frame
// whose every pixel is opaque, over whole pixels hides what lies under it:
// the layers before it are drawn only around it.
//
// Time: the root is evaluated at `rootTime`; every layer's time follows from
// its ancestors' timing (a paused layer shows its timeOffset).
//
// Threads: a renderer has its own EAGL context and may be used from any one
// thread at a time; the tree must not change while it is drawn. Failures
// (no GL, a target that is not BGRA) return false and leave the target as it was.
#include "platform/animation/CATransform3D.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class CALayer;
struct CALayerState;
class CVPixelBuffer;
class EAGLContext;

class CARenderer {
public:
    struct Options {
        // Pixels per point: the root's space is the target's size divided by it.
        double scale = 1;
        // The tree's y axis points up (the export's Core Animation tool).
        bool flipped = false;
        // What the target is cleared to first.
        CGColor background{0, 0, 0, 0};
        // A layer of the tree that shows `videoFrame` (a BGRA buffer) as its content.
        const CALayer* videoLayer = nullptr;
        std::shared_ptr<CVPixelBuffer> videoFrame;
        // Redraw only what changed since this renderer's previous frame (above).
        bool redrawsChangedOnly = false;
        // With redrawsChangedOnly: the frameNumber() whose picture `target`
        // already holds (0: none); only pixels changed since then are read into it.
        uint64_t targetHoldsFrame = 0;
    };

    // Empty when no GL context can be made.
    static std::shared_ptr<CARenderer> create();
    ~CARenderer();
    CARenderer(const CARenderer&) = delete;
    CARenderer& operator=(const CARenderer&) = delete;

    // Draws the tree into the BGRA `target`. `animating` is set when an
    // animation is inside its active span at that time (the window keeps drawing).
    bool render(const std::shared_ptr<CALayer>& root, double rootTime, const std::shared_ptr<CVPixelBuffer>& target,
                const Options& options, bool* animating = nullptr);

    // The number of the last frame rendered (counting from 1).
    uint64_t frameNumber() const;
    // Where, in the last frame's pixels (x, y from the top-left, width,
    // height), its picture differs from the frame before: the whole target
    // after a full draw, empty when nothing changed.
    CGRect lastChangedPixels() const;

    // Layer textures currently kept (for tests of the cache).
    size_t cachedTextureCount() const;

    // A layer's pictures as the renderer makes its textures, on the processor
    // (any thread): premultiplied BGRA, rows top-down, laid over `rect` of the
    // layer's space. Content and border are drawn at `scale` pixels a point;
    // a flat background is one pixel stretched over the bounds. False when
    // there is nothing to draw.
    struct Raster {
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        CGRect rect = CGRectZero;
    };
    static bool rasterizeContent(CALayer& layer, const CALayerState& state, double scale, bool flipped, Raster& raster);
    static bool rasterizeBorder(const CALayerState& state, double scale, Raster& raster);
    static void rasterizeBackground(const CALayerState& state, Raster& raster);
    // A quad's rectangle as drawn: a layer thinner than a device pixel (a
    // half-point divider at 1x) would fall between pixel centres and vanish,
    // so it is widened to one device pixel about its centre line. Only for
    // plain scales and moves; a rotated or perspective layer is drawn as it is.
    static CGRect atLeastOneDevicePixel(CGRect rect, const CATransform3D& world, double scale);

private:
    CARenderer();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
