#pragma once
// An overlay tree as quads of layer pictures, blended on the processor: what
// the Core Animation tool does for frames whose overlay moves, turns, fades
// or shows another picture of a sequence (animated stickers).
//
// collect() walks the tree at a time as the layer renderer draws it and keeps,
// for every layer, the quads of its content and border. Their pictures are
// the renderer's rasters (CARenderer::rasterize…), made the first time a
// layer shows them and kept while they are used: a moving, turning or fading
// layer is drawn once, an animated one once per picture of its sequence;
// transform and opacity are parameters of the quad. A tree that the
// processor would not draw as the renderer does (masks, groups, clips off the
// pixel grid, shadows, perspective, GL layers) is refused: it goes to the
// renderer.
//
// paintRow() blends the quads over a BGRA row as the renderer's picture of
// them, blended over the frame, gives it: each quad sampled bilinearly at the
// pixel centres, times its opacity, over what lies below. Each picture keeps,
// per texel row, where its ink lies; collect() finds for every row of every
// quad the pixels whose taps reach ink, and painting visits those only.
// boxes() hold those pixels (and the rows beside them, whose ink reaches a
// row's colour samples), as disjoint rectangles of even edges: band by band
// on a grid of 32 rows, the union of the quads' inked columns.
//
// Not thread-safe to collect; painting reads only, from any number of threads.
#include "platform/animation/CAOverlayBlend.h"
#include "platform/animation/CAOverlaySampler.h"
#include "platform/animation/CATransform3D.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CALayer;
struct CALayerState;

class CAOverlaySprites {
public:
    CAOverlaySprites();
    ~CAOverlaySprites();

    // The tree under `root` (except `skipped`) at `rootTime`, drawn `scale`
    // pixels a point into a y-up target of width x height. False, with no
    // quads, when some layer needs the renderer.
    bool collect(const CALayer& root, const CALayer* skipped, double rootTime, double scale, int width, int height);

    using Box = CAOverlayBlend::Box;
    const std::vector<Box>& boxes() const { return boxes_; }
    // Blends the quads over the pixels [x0, x1) of row y; `bgra` is pixel x0.
    void paintRow(int y, int x0, int x1, uint8_t* bgra) const;
    // The same on a named kernel (tests compare them; every kernel gives the same bytes).
    void paintRow(int y, int x0, int x1, uint8_t* bgra, ProcessorKernel kernel) const;

    // Rasters kept, and how many were made so far (tests).
    size_t rasterCount() const;
    size_t rastersMade() const { return rastersMade_; }

private:
    struct Raster;
    struct Quad;
    struct Kept;
    bool collectLayer(const CALayer& layer, const CATransform3D& parentWorld, double parentTime, double parentAlpha,
                      const Box* scissor);
    void addQuad(const std::shared_ptr<const Raster>& raster, const CALayerState& state, const CATransform3D& world,
                 double alpha, const Box* scissor);
    void findRows();
    void mergeBoxes();
    void trimRasters();

    const CALayer* skipped_ = nullptr;
    double scale_ = 1;
    int width_ = 0, height_ = 0;
    uint64_t pass_ = 0;
    size_t rastersMade_ = 0;
    std::vector<Quad> quads_;
    // A quad's row: the pixels [from, to) whose taps reach ink, and the texel
    // position (32.32, less half a texel) at pixel `from`.
    struct Row {
        int from = 0, to = 0;
        int64_t u = 0, v = 0;
    };
    std::vector<Row> rows_;
    std::vector<Box> boxes_;
    std::unordered_map<const CALayer*, Kept> kept_;
};
