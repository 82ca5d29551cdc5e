#include "platform/animation/CAOverlaySprites.h"

#include "platform/animation/CAEAGLLayer.h"
#include "platform/animation/CALayer.h"
#include "platform/animation/CARenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Pictures kept beyond those of the frame at hand: a few seconds of ten
// animated stickers; past it the least recently shown go first.
constexpr size_t kKeptRasterBytes = size_t(64) << 20;

bool affine(const CATransform3D& m) { return m.m14 == 0 && m.m24 == 0 && m.m44 == 1; }

// A pixel-centre test: value at pixel (x, y) is origin + stepX x + stepY y.
struct CoveredEdge {
    int64_t stepX = 0, stepY = 0, origin = 0;
    bool inclusive = false;  // a pixel centre on it is covered
};
// A convex polygon: a triangle cut by the four sides of the frame has at most seven edges.
struct CoveredPolygon {
    CoveredEdge edges[7];
    int edgeCount = 0;
};

// A corner in clip space and where it lands on the frame (rows as GL counts them).
struct ClipPoint {
    float x = 0, y = 0, w = 1;
    float window[2] = {0, 0};
};
constexpr int kMaxClipped = 8;

// Which sides of the frame a point lies beyond: right, left, far row, row 0.
unsigned outsideMask(const ClipPoint& p) {
    return (p.x > p.w ? 1u : 0u) | (-p.x > p.w ? 2u : 0u) | (p.y > p.w ? 4u : 0u) | (-p.y > p.w ? 8u : 0u);
}

float sideDistance(const ClipPoint& p, int side) {
    switch (side) {
        case 0: return -p.x + p.w;
        case 1: return p.x + p.w;
        case 2: return -p.y + p.w;
        default: return p.y + p.w;
    }
}

// A triangle cut at the frame's sides, one side after another, each new
// corner found from the nearer of its edge's ends, as the GL clipper does.
int clipToFrame(const ClipPoint (&triangle)[3], ClipPoint* out, float width, float height) {
    ClipPoint a[kMaxClipped + 1], b[kMaxClipped + 1];
    ClipPoint* in = a;
    ClipPoint* next = b;
    int count = 3;
    unsigned mask = 0;
    for (int i = 0; i < 3; ++i) in[i] = triangle[i], mask |= outsideMask(triangle[i]);
    for (int side = 0; side < 4 && count >= 3; ++side) {
        if (!(mask & (1u << side))) continue;
        in[count] = in[0];
        int made = 0;
        float previousDistance = sideDistance(in[0], side);
        for (int i = 1; i <= count && made < kMaxClipped; ++i) {
            const ClipPoint& previous = in[i - 1];
            const ClipPoint& point = in[i];
            const float distance = sideDistance(point, side);
            if (!std::signbit(previousDistance)) next[made++] = previous;
            if (previousDistance * distance <= 0 && previousDistance - distance != 0 && made < kMaxClipped) {
                const float denominator = distance - previousDistance;
                const ClipPoint* from = &point;
                const ClipPoint* to = &previous;
                float t = 0;
                if (distance < 0 ? -distance < previousDistance : !(-previousDistance < distance)) {
                    t = distance / denominator;
                } else {
                    t = -previousDistance / denominator;
                    std::swap(from, to);
                }
                ClipPoint& corner = next[made++];
                corner.x = from->x + t * (to->x - from->x);
                corner.y = from->y + t * (to->y - from->y);
                corner.w = from->w + t * (to->w - from->w);
                const float inverseW = 1.0f / corner.w;
                corner.window[0] = corner.x * inverseW * (width / 2) + width / 2;
                corner.window[1] = corner.y * inverseW * (height / 2) + height / 2;
            }
            previousDistance = distance;
        }
        std::swap(in, next);
        count = made;
    }
    for (int i = 0; i < count; ++i) out[i] = in[i];
    return count;
}

// The edges of a convex polygon of snapped corners, inside positive. False
// when it covers nothing.
bool setPolygon(const ClipPoint* points, int count, CoveredPolygon& polygon) {
    int64_t corners[kMaxClipped][2];
    for (int i = 0; i < count; ++i) {
        corners[i][0] = std::lround((double(points[i].window[0]) - 0.5) * 256);
        corners[i][1] = std::lround((double(points[i].window[1]) - 0.5) * 256);
    }
    int64_t area = 0;
    for (int i = 0; i < count; ++i) {
        const auto* a = corners[i];
        const auto* b = corners[(i + 1) % count];
        area += a[0] * b[1] - b[0] * a[1];
    }
    if (area == 0) return false;
    polygon.edgeCount = std::min(count, int(std::size(polygon.edges)));
    for (int i = 0; i < polygon.edgeCount; ++i) {
        const auto* a = corners[area > 0 ? i : (count - i) % count];
        const auto* b = corners[area > 0 ? (i + 1) % count : (2 * count - 1 - i) % count];
        // Positive inside: (b − a) × (p − a) with p = 256 (x, y).
        const int64_t dx = b[0] - a[0], dy = b[1] - a[1];
        auto& e = polygon.edges[i];
        e.stepX = -dy * 256;
        e.stepY = dx * 256;
        e.origin = dy * a[0] - dx * a[1];
        e.inclusive = dy > 0 || (dy == 0 && dx < 0);
    }
    return true;
}

}  // namespace

// A picture with, per texel row, the columns from its first to its last
// texel with ink, found once when the picture is made: painting skips the
// clear texels around them, and the boxes hold only the pixels they reach.
struct CAOverlaySprites::Raster : CARenderer::Raster {
    struct Span {
        int first = 0, end = 0;  // empty when first >= end
    };
    std::vector<Span> inkColumns;  // per row
    Span inkRows, inkAcross;       // the rows with ink; the columns of every row's ink
    // inkRuns[k][y]: the columns from the first ink to the last of the rows
    // [y, y + 2^k), so that a turned quad's pieces find their rows' ink in two
    // looks whatever the number of rows they cross.
    std::vector<std::vector<Span>> inkRuns;

    // The columns from the first ink to the last of the rows [top, bottom].
    Span inkOfRows(int top, int bottom) const {
        const int level = std::bit_width(unsigned(bottom - top + 1)) - 1;
        const Span& a = inkRuns[size_t(level)][size_t(top)];
        const Span& b = inkRuns[size_t(level)][size_t(bottom + 1 - (1 << level))];
        return {std::min(a.first, b.first), std::max(a.end, b.end)};
    }

    void findInk() {
        inkColumns.assign(size_t(std::max(0, height)), Span{width, 0});
        inkRows = {height, 0};
        inkAcross = {width, 0};
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = pixels.data() + size_t(y) * size_t(width) * 4;
            auto inked = [row](int x) {
                uint32_t texel;
                std::memcpy(&texel, row + size_t(x) * 4, 4);
                return texel != 0;
            };
            int first = 0, end = width;
            while (first < width && !inked(first)) ++first;
            if (first == width) continue;
            while (!inked(end - 1)) --end;
            inkColumns[size_t(y)] = {first, end};
            inkRows = {std::min(inkRows.first, y), y + 1};
            inkAcross = {std::min(inkAcross.first, first), std::max(inkAcross.end, end)};
        }
        inkRuns.assign(1, inkColumns);
        for (int rows = 2; rows <= height; rows *= 2) {
            const std::vector<Span>& half = inkRuns.back();
            std::vector<Span> runs(size_t(height - rows + 1));
            for (size_t y = 0; y < runs.size(); ++y) {
                const Span& a = half[y];
                const Span& b = half[y + size_t(rows / 2)];
                runs[y] = {std::min(a.first, b.first), std::max(a.end, b.end)};
            }
            inkRuns.push_back(std::move(runs));
        }
    }
};

// A quad: output pixel centre (x, y) maps to the raster's texel position
// (u, v) = (a x + c y + tx, b x + d y + ty), texel i covering [i, i + 1).
// Which pixels it covers is decided as the GL rasteriser decides it: its
// corners as the vertex stage gives them (single precision), snapped to
// 1/256 pixel, pixel centres tested against the edges in whole numbers. A
// quad reaching past the frame is drawn as GL draws it: as its two triangles,
// each cut at the frame's edges, whose new corners (snapped in turn) bend
// the cut edges slightly.
struct CAOverlaySprites::Quad {
    std::shared_ptr<const Raster> raster;
    double a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0;
    int alpha = 0;  // opacity in 1/65536
    Box reach;
    CoveredPolygon polygons[2];  // the whole quad, or its two triangles when cut
    int polygonCount = 0;
    size_t firstRow = 0;  // its rows [reach.y0, reach.y1) in rows_
};

// What makes a layer's raster: two equal keys give the same pixels.
struct RasterKey {
    int kind = 0;  // 0 content, 1 border, 2 flat background
    uint64_t version = 0;
    double width = 0, height = 0;
    std::optional<CGColor> background;
    double cornerRadius = 0, borderWidth = 0;
    CGColor borderColor;
    const void* contents = nullptr;
    bool operator==(const RasterKey& o) const {
        return kind == o.kind && version == o.version && width == o.width && height == o.height &&
               background == o.background && cornerRadius == o.cornerRadius && borderWidth == o.borderWidth &&
               borderColor == o.borderColor && contents == o.contents;
    }
};

struct CAOverlaySprites::Kept {
    struct Item {
        RasterKey key;
        std::shared_ptr<const void> contents;  // keeps the image, whose address is in the key, alive
        std::shared_ptr<const Raster> raster;
        uint64_t usedIn = 0;
    };
    std::weak_ptr<const CALayer> owner;
    std::vector<Item> items;
};

CAOverlaySprites::CAOverlaySprites() = default;
CAOverlaySprites::~CAOverlaySprites() = default;

size_t CAOverlaySprites::rasterCount() const {
    size_t count = 0;
    for (const auto& [layer, kept] : kept_) count += kept.items.size();
    return count;
}

bool CAOverlaySprites::collect(const CALayer& root, const CALayer* skipped, double rootTime, double scale, int width,
                               int height) {
    skipped_ = skipped;
    scale_ = scale > 0 ? scale : 1;
    width_ = width;
    height_ = height;
    ++pass_;
    quads_.clear();
    rows_.clear();
    boxes_.clear();
    const bool drawn = collectLayer(root, CATransform3DIdentity, rootTime, 1, nullptr);
    trimRasters();
    if (!drawn) {
        quads_.clear();
        return false;
    }
    findRows();
    mergeBoxes();
    return true;
}

bool CAOverlaySprites::collectLayer(const CALayer& constLayer, const CATransform3D& parentWorld, double parentTime,
                                    double parentAlpha, const Box* scissor) {
    if (&constLayer == skipped_) return true;
    if (dynamic_cast<const CAEAGLLayer*>(&constLayer)) return false;
    // The renderer's rasters take the layer as it takes it.
    auto& layer = const_cast<CALayer&>(constLayer);
    const double time = layer.localTime(parentTime);
    const CALayerState state = layer.presentationState(time);
    if (state.hidden || state.opacity <= 0.001 || parentAlpha <= 0.001) return true;
    const CGRect bounds = state.bounds;
    const CGPoint anchor{bounds.origin.x + bounds.size.width * state.anchorPoint.x,
                         bounds.origin.y + bounds.size.height * state.anchorPoint.y};
    CATransform3D local = CATransform3DConcat(CATransform3DMakeTranslation(-anchor.x, -anchor.y, 0), state.resolvedTransform());
    local = CATransform3DConcat(local, CATransform3DMakeTranslation(state.position.x, state.position.y, 0));
    const CATransform3D world = CATransform3DConcat(local, parentWorld);
    if (!affine(world)) return false;
    CATransform3D childWorld = world;
    if (!CATransform3DIsIdentity(state.sublayerTransform)) {
        CATransform3D s = CATransform3DConcat(CATransform3DMakeTranslation(-anchor.x, -anchor.y, 0), state.sublayerTransform);
        s = CATransform3DConcat(s, CATransform3DMakeTranslation(anchor.x, anchor.y, 0));
        childWorld = CATransform3DConcat(s, world);
    }
    const auto& sublayers = layer.sublayers();
    // What the renderer draws as a group, through an offscreen target.
    if (layer.mask() || (state.opacity < 0.999 && !sublayers.empty())) return false;
    if (state.shadowOpacity > 0 && state.shadowColor.alpha > 0 && (layer.drawsContent(state) || state.borderWidth > 0))
        return false;
    Box clipped;
    const Box* clip = scissor;
    if (layer.masksToBounds() && !sublayers.empty()) {
        // The renderer's scissor: an upright layer with square corners clips to whole pixels.
        if (state.cornerRadius > 0 || world.m12 != 0 || world.m21 != 0) return false;
        auto toPixels = [&](double x, double y) {
            return std::pair<double, double>{(x * world.m11 + y * world.m21 + world.m41) * scale_,
                                             double(height_) - (x * world.m12 + y * world.m22 + world.m42) * scale_};
        };
        const auto [ax, ay] = toPixels(bounds.origin.x, bounds.origin.y);
        const auto [bx, by] = toPixels(CGRectGetMaxX(bounds), CGRectGetMaxY(bounds));
        clipped.x0 = int(std::lround(std::min(ax, bx)));
        clipped.x1 = std::max(clipped.x0, int(std::lround(std::max(ax, bx))));
        clipped.y0 = int(std::lround(std::min(ay, by)));
        clipped.y1 = std::max(clipped.y0, int(std::lround(std::max(ay, by))));
        if (scissor) {
            clipped.x0 = std::max(clipped.x0, scissor->x0), clipped.x1 = std::min(clipped.x1, scissor->x1);
            clipped.y0 = std::max(clipped.y0, scissor->y0), clipped.y1 = std::min(clipped.y1, scissor->y1);
        }
        clip = &clipped;
    }

    // The raster for a key, kept or made now.
    auto raster = [&](const RasterKey& key, const std::shared_ptr<const void>& contents,
                      auto&& make) -> std::shared_ptr<const Raster> {
        Kept& kept = kept_[&constLayer];
        if (kept.owner.lock().get() != &constLayer) {
            kept.items.clear();
            kept.owner = constLayer.weak_from_this();
        }
        for (auto& item : kept.items)
            if (item.key == key) {
                item.usedIn = pass_;
                return item.raster;
            }
        auto made = std::make_shared<Raster>();
        if (!make(*made)) return nullptr;
        made->findInk();
        ++rastersMade_;
        kept.items.push_back({key, contents, made, pass_});
        return made;
    };

    const double alpha = parentAlpha * state.opacity;
    if (layer.drawsContent(state)) {
        std::shared_ptr<const Raster> picture;
        if (layer.drawsOnlyBackground(state)) {
            RasterKey key;
            key.kind = 2;
            key.background = state.backgroundColor;
            picture = raster(key, nullptr, [&](Raster& r) {
                CARenderer::rasterizeBackground(state, r);
                return true;
            });
        } else {
            RasterKey key;
            key.version = layer.contentVersion();
            key.width = bounds.size.width;
            key.height = bounds.size.height;
            key.background = state.backgroundColor;
            key.cornerRadius = state.cornerRadius;
            key.contents = state.contents.get();
            picture = raster(key, state.contents, [&](Raster& r) {
                return CARenderer::rasterizeContent(layer, state, scale_, true, r);
            });
        }
        if (picture) addQuad(picture, state, world, alpha, clip);
    }
    for (const auto& sublayer : sublayers)
        if (!collectLayer(*sublayer, childWorld, time, alpha, clip)) return false;
    if (state.borderWidth > 0 && state.borderColor.alpha > 0) {
        RasterKey key;
        key.kind = 1;
        key.width = bounds.size.width;
        key.height = bounds.size.height;
        key.cornerRadius = state.cornerRadius;
        key.borderWidth = state.borderWidth;
        key.borderColor = state.borderColor;
        auto border = raster(key, nullptr, [&](Raster& r) { return CARenderer::rasterizeBorder(state, scale_, r); });
        if (border) addQuad(border, state, world, alpha, clip);
    }
    return true;
}

void CAOverlaySprites::addQuad(const std::shared_ptr<const Raster>& raster, const CALayerState& state,
                               const CATransform3D& m, double alpha, const Box* scissor) {
    if (alpha <= 0 || raster->width <= 0 || raster->height <= 0) return;
    // Every raster lies from the bounds' origin, as wide as it was made.
    const CGRect rect = CARenderer::atLeastOneDevicePixel({state.bounds.origin, raster->rect.size}, m, scale_);
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    // Layer point to output pixel (rows top-down; the tree is y-up).
    const double fa = m.m11 * scale_, fb = -m.m12 * scale_, fc = m.m21 * scale_, fd = -m.m22 * scale_;
    const double ftx = m.m41 * scale_, fty = double(height_) - m.m42 * scale_;
    const double determinant = fa * fd - fb * fc;
    if (std::fabs(determinant) < 1e-12) return;
    double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
    for (const double x : {rect.origin.x, CGRectGetMaxX(rect)})
        for (const double y : {rect.origin.y, CGRectGetMaxY(rect)}) {
            const double px = fa * x + fc * y + ftx, py = fb * x + fd * y + fty;
            lowX = std::min(lowX, px), highX = std::max(highX, px);
            lowY = std::min(lowY, py), highY = std::max(highY, py);
        }
    Quad quad;
    quad.reach.x0 = int(std::clamp(std::floor(lowX), 0.0, double(width_)));
    quad.reach.x1 = int(std::clamp(std::ceil(highX), 0.0, double(width_)));
    quad.reach.y0 = int(std::clamp(std::floor(lowY), 0.0, double(height_)));
    quad.reach.y1 = int(std::clamp(std::ceil(highY), 0.0, double(height_)));
    if (scissor) {
        quad.reach.x0 = std::max(quad.reach.x0, scissor->x0), quad.reach.x1 = std::min(quad.reach.x1, scissor->x1);
        quad.reach.y0 = std::max(quad.reach.y0, scissor->y0), quad.reach.y1 = std::min(quad.reach.y1, scissor->y1);
    }
    if (quad.reach.x0 >= quad.reach.x1 || quad.reach.y0 >= quad.reach.y1) return;
    // Output pixel to layer point, then to texels across the rectangle.
    const double ia = fd / determinant, ib = -fb / determinant, ic = -fc / determinant, id = fa / determinant;
    const double itx = -(ia * ftx + ic * fty), ity = -(ib * ftx + id * fty);
    const double su = raster->width / rect.size.width, sv = raster->height / rect.size.height;
    quad.a = ia * su, quad.c = ic * su, quad.tx = (itx - rect.origin.x) * su;
    quad.b = ib * sv, quad.d = id * sv, quad.ty = (ity - rect.origin.y) * sv;
    quad.alpha = int(std::lround(std::clamp(alpha, 0.0, 1.0) * 65536));
    quad.raster = raster;
    // The corners as the renderer's vertex stage computes them, in single
    // precision through its projection, then snapped as the rasteriser snaps them.
    const double pointsWide = width_ / scale_, pointsHigh = height_ / scale_;
    float matrix[16];
    {
        CATransform3D p;
        p.m11 = 2 / pointsWide;
        p.m22 = -2 / pointsHigh;
        p.m33 = 0;
        p.m41 = -1;
        p.m42 = 1;
        const CATransform3D full = CATransform3DConcat(m, p);
        const double* from = &full.m11;
        for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(from[i]);
    }
    // Clip space in single precision, as the vertex stage gives it.
    ClipPoint corners[4];
    const float xs[2] = {static_cast<float>(rect.origin.x), static_cast<float>(rect.origin.x) + static_cast<float>(rect.size.width)};
    const float ys[2] = {static_cast<float>(rect.origin.y), static_cast<float>(rect.origin.y) + static_cast<float>(rect.size.height)};
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // around the rectangle
    bool cut = false;
    for (int i = 0; i < 4; ++i) {
        const float x = xs[order[i][0]], y = ys[order[i][1]];
        ClipPoint& p = corners[i];
        p.x = x * matrix[0] + y * matrix[4] + matrix[12];
        p.y = x * matrix[1] + y * matrix[5] + matrix[13];
        p.w = x * matrix[3] + y * matrix[7] + matrix[15];
        p.window[0] = (p.x / p.w) * (float(width_) / 2) + float(width_) / 2;
        p.window[1] = (p.y / p.w) * (float(height_) / 2) + float(height_) / 2;
        cut = cut || outsideMask(p) != 0;
    }
    if (!cut) {
        if (!setPolygon(corners, 4, quad.polygons[0])) return;
        quad.polygonCount = 1;
    } else {
        // The triangle strip's two triangles, as drawn: corners 0 1 3, then 3 1 2.
        const ClipPoint triangles[2][3] = {{corners[0], corners[1], corners[3]}, {corners[3], corners[1], corners[2]}};
        for (const auto& triangle : triangles) {
            ClipPoint polygon[kMaxClipped];
            const int count = clipToFrame(triangle, polygon, float(width_), float(height_));
            if (count >= 3 && setPolygon(polygon, count, quad.polygons[quad.polygonCount])) ++quad.polygonCount;
        }
        if (quad.polygonCount == 0) return;
    }
    quads_.push_back(std::move(quad));
}

void CAOverlaySprites::mergeBoxes() {
    // Band by band on the grid the blend slices its boxes on, the columns
    // each quad inks in the band's rows and the rows beside them, joined
    // where they (nearly) touch.
    constexpr int kBandRows = 32, kJoinedGap = 8;
    struct Columns {
        int x0, x1, y0, y1;
    };
    std::vector<Columns> inked;
    for (int band = 0; band < height_; band += kBandRows) {
        const int bandEnd = std::min(height_, band + kBandRows);
        inked.clear();
        for (const Quad& q : quads_) {
            const int first = std::max(q.reach.y0, band - 1), end = std::min(q.reach.y1, bandEnd + 1);
            Columns c{width_, 0, height_, 0};
            for (int y = first; y < end; ++y) {
                const Row& row = rows_[q.firstRow + size_t(y - q.reach.y0)];
                if (row.from >= row.to) continue;
                c = {std::min(c.x0, row.from), std::max(c.x1, row.to), std::min(c.y0, y), std::max(c.y1, y + 1)};
            }
            if (c.x0 < c.x1) inked.push_back(c);
        }
        std::sort(inked.begin(), inked.end(), [](const Columns& a, const Columns& b) { return a.x0 < b.x0; });
        for (size_t i = 0; i < inked.size();) {
            Columns c = inked[i];
            for (++i; i < inked.size() && inked[i].x0 <= c.x1 + kJoinedGap; ++i)
                c = {c.x0, std::max(c.x1, inked[i].x1), std::min(c.y0, inked[i].y0), std::max(c.y1, inked[i].y1)};
            // A row's ink reaches the colour samples of the pairs of rows from
            // the one before it to the one after it.
            Box box{c.x0 & ~1, std::max(band, (c.y0 - 1) & ~1), std::min(width_, c.x1 + (c.x1 & 1)),
                    std::min(bandEnd, (c.y1 & ~1) + 2)};
            if (box.y0 < box.y1) boxes_.push_back(box);
        }
    }
}

void CAOverlaySprites::trimRasters() {
    size_t bytes = 0;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.owner.expired()) {
            it = kept_.erase(it);
            continue;
        }
        for (const auto& item : it->second.items) bytes += item.raster->pixels.size();
        ++it;
    }
    while (bytes > kKeptRasterBytes) {
        Kept::Item* oldest = nullptr;
        std::vector<Kept::Item>* in = nullptr;
        for (auto& [layer, kept] : kept_)
            for (auto& item : kept.items)
                if (item.usedIn != pass_ && (!oldest || item.usedIn < oldest->usedIn)) oldest = &item, in = &kept.items;
        if (!oldest) return;
        bytes -= oldest->raster->pixels.size();
        in->erase(in->begin() + (oldest - in->data()));
    }
}

namespace {

int64_t floorDiv(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }

// The first x at which e + step x is positive (or zero when `inclusive`), and
// the end of that run, within [low, high).
void coveredRun(int64_t e, int64_t step, bool inclusive, int& low, int& high) {
    if (step == 0) {
        if (!(e > 0 || (e == 0 && inclusive))) high = low;
        return;
    }
    if (step > 0) {
        // e + step x > 0  <=>  x > -e / step
        const int64_t first = inclusive ? -floorDiv(e, step) : floorDiv(-e, step) + 1;
        if (first > low) low = int(std::min<int64_t>(first, high));
    } else {
        // e + step x > 0  <=>  x < e / -step
        const int64_t end = inclusive ? floorDiv(e, -step) + 1 : -floorDiv(-e, -step);
        if (end < high) high = int(std::max<int64_t>(end, low));
    }
}

constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();

// Narrows [from, to) to the x at which value + (x - base) step lies in
// [low, high); -kUnbounded and kUnbounded leave a side open.
void keepWhere(int64_t value, int64_t step, int base, int64_t low, int64_t high, int& from, int& to) {
    if (from >= to) return;
    if (step == 0) {
        if ((low != -kUnbounded && value < low) || (high != kUnbounded && value >= high)) to = from;
        return;
    }
    int64_t first = from - int64_t(base), end = to - int64_t(base);
    if (step > 0) {
        if (low != -kUnbounded) first = std::max(first, -floorDiv(value - low, step));
        if (high != kUnbounded) end = std::min(end, -floorDiv(value - high, step));
    } else {
        if (high != kUnbounded) first = std::max(first, floorDiv(value - high, -step) + 1);
        if (low != -kUnbounded) end = std::min(end, floorDiv(value - low, -step) + 1);
    }
    from = int(std::clamp<int64_t>(base + first, from, to));
    to = int(std::clamp<int64_t>(base + end, from, to));
}

// The texel positions [low, high) (32.32, less half a texel) whose bilinear
// taps, clamped to `size` texels, reach ink in the texels [first, end): the
// taps are the clamped floor and the texel after it.
void tapBounds(int first, int end, int size, int64_t& low, int64_t& high) {
    low = first >= 2 ? int64_t(first - 1) << 32 : -kUnbounded;
    high = end < size ? int64_t(end) << 32 : kUnbounded;
}

int clampedRow(int64_t v, int height) { return int(std::clamp<int64_t>(v, 0, int64_t(height - 1) << 32) >> 32); }

}  // namespace

void CAOverlaySprites::findRows() {
    constexpr double kOne = 4294967296.0;
    for (Quad& q : quads_) {
        q.firstRow = rows_.size();
        const Raster& r = *q.raster;
        const int64_t stepU = std::llround(q.a * kOne), stepV = std::llround(q.b * kOne);
        for (int y = q.reach.y0; y < q.reach.y1; ++y) {
            Row row;
            row.from = q.reach.x1;
            row.to = q.reach.x0;
            rows_.push_back(row);
            if (r.inkRows.first >= r.inkRows.end) continue;
            int from = q.reach.x1, to = q.reach.x0;
            // The triangles of a cut quad meet along their shared edge: their runs join.
            for (int p = 0; p < q.polygonCount; ++p) {
                int first = q.reach.x0, end = q.reach.x1;
                const CoveredPolygon& polygon = q.polygons[p];
                for (int i = 0; i < polygon.edgeCount; ++i) {
                    const CoveredEdge& edge = polygon.edges[i];
                    coveredRun(edge.origin + edge.stepY * y, edge.stepX, edge.inclusive, first, end);
                }
                if (first < end) from = std::min(from, first), to = std::max(to, end);
            }
            if (from >= to) continue;
            const double centreY = double(y) + 0.5;
            const int64_t u = std::llround((q.a * (double(from) + 0.5) + q.c * centreY + q.tx - 0.5) * kOne);
            const int64_t v = std::llround((q.b * (double(from) + 0.5) + q.d * centreY + q.ty - 0.5) * kOne);
            // Only where the taps reach the picture's ink.
            const int base = from;
            int64_t low, high;
            tapBounds(r.inkAcross.first, r.inkAcross.end, r.width, low, high);
            keepWhere(u, stepU, base, low, high, from, to);
            tapBounds(r.inkRows.first, r.inkRows.end, r.height, low, high);
            keepWhere(v, stepV, base, low, high, from, to);
            if (stepV == 0 && from < to) {
                // Along one row of texels (and the next): from the first ink of either to the last.
                const int top = clampedRow(v, r.height), bottom = std::min(top + 1, r.height - 1);
                const auto& a = r.inkColumns[size_t(top)];
                const auto& b = r.inkColumns[size_t(bottom)];
                tapBounds(std::min(a.first, b.first), std::max(a.end, b.end), r.width, low, high);
                if (std::min(a.first, b.first) >= std::max(a.end, b.end)) to = from;
                keepWhere(u, stepU, base, low, high, from, to);
            }
            if (from >= to) continue;
            rows_.back() = {from, to, u + (from - base) * stepU, v + (from - base) * stepV};
        }
    }
}

void CAOverlaySprites::paintRow(int y, int x0, int x1, uint8_t* bgra) const {
    paintRow(y, x0, x1, bgra, widestProcessorKernel());
}

void CAOverlaySprites::paintRow(int y, int x0, int x1, uint8_t* bgra, ProcessorKernel kernel) const {
    constexpr double kOne = 4294967296.0;
    for (const Quad& q : quads_) {
        if (y < q.reach.y0 || y >= q.reach.y1) continue;
        const Row& row = rows_[q.firstRow + size_t(y - q.reach.y0)];
        const int from = std::max(x0, row.from), to = std::min(x1, row.to);
        if (from >= to) continue;
        const Raster& r = *q.raster;
        const int w = r.width, h = r.height;
        const CAOverlaySampler::Picture picture{r.pixels.data(), w, h};
        const int64_t stepU = std::llround(q.a * kOne), stepV = std::llround(q.b * kOne);
        auto walkFrom = [&](int x) {
            return CAOverlaySampler::Walk{row.u + (x - row.from) * stepU, row.v + (x - row.from) * stepV, stepU, stepV,
                                          uint32_t(q.alpha)};
        };
        // The pixels whose taps all lie inside the picture, found once for the
        // row; the few at its edges have their taps clamped to its edge texels.
        int insideFrom = from, insideTo = to;
        keepWhere(row.u, stepU, row.from, 0, int64_t(w - 1) << 32, insideFrom, insideTo);
        keepWhere(row.v, stepV, row.from, 0, int64_t(h - 1) << 32, insideFrom, insideTo);
        auto paint = [&](int a, int b) {
            const int insideA = std::clamp(insideFrom, a, b), insideB = std::clamp(insideTo, insideA, b);
            auto out = [&](int x) { return bgra + size_t(x - x0) * 4; };
            if (a < insideA) CAOverlaySampler::paintClamped(picture, walkFrom(a), insideA - a, out(a));
            if (insideA < insideB)
                CAOverlaySampler::paintInside(picture, walkFrom(insideA), insideB - insideA, out(insideA), kernel);
            if (insideB < b) CAOverlaySampler::paintClamped(picture, walkFrom(insideB), b - insideB, out(insideB));
        };
        if (stepV == 0) {
            paint(from, to);  // the row's run is already its ink
            continue;
        }
        // A turned quad crosses rows of texels: in pieces of a few rows each,
        // only the columns of those rows' ink; pieces whose ink meets are
        // painted as one run. A piece spans 64 pixels at least: finding its
        // ink costs more than painting the clear pixels a longer one takes in.
        const int piece = int(std::clamp<int64_t>(int64_t(2 * kOne) / std::abs(stepV), 64, 256));
        int runFrom = from, runTo = from;
        for (int a = from; a < to;) {
            const int end = std::min(to, a + piece);
            const int64_t vA = row.v + (a - row.from) * stepV, vB = row.v + (end - 1 - row.from) * stepV;
            const int top = clampedRow(std::min(vA, vB), h), bottom = std::min(h - 1, clampedRow(std::max(vA, vB), h) + 1);
            const auto [first, last] = r.inkOfRows(top, bottom);
            int inkFrom = a, inkTo = end;
            if (first < last) {
                int64_t low, high;
                tapBounds(first, last, w, low, high);
                keepWhere(row.u, stepU, row.from, low, high, inkFrom, inkTo);
                if (inkFrom < inkTo) {
                    if (inkFrom > runTo) {
                        if (runFrom < runTo) paint(runFrom, runTo);
                        runFrom = inkFrom;
                    }
                    runTo = inkTo;
                }
            }
            a = end;
        }
        if (runFrom < runTo) paint(runFrom, runTo);
    }
}
