#include "platform/animation/CARenderer.h"

#include "platform/animation/CAEAGLLayer.h"
#include "platform/animation/CALayer.h"
#include "platform/animation/CATextDrawing.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLES.h"
#include "platform/gl/GLProgram.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CairoPaths.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/media/CVPixelBuffer.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kLayerVertex =
    "attribute vec4 position; attribute vec2 texCoord; uniform mat4 transform; varying vec2 uv;"
    " void main() { gl_Position = transform * position; uv = texCoord; }";
constexpr const char* kLayerFragment =
    "precision mediump float; varying vec2 uv; uniform sampler2D image; uniform float alpha;"
    " void main() { gl_FragColor = texture2D(image, uv) * alpha; }";
constexpr const char* kGroupVertex =
    "attribute vec4 position; attribute vec2 texCoord; varying vec2 uv;"
    " void main() { gl_Position = position; uv = texCoord; }";
constexpr const char* kGroupFragment =
    "precision mediump float; varying vec2 uv; uniform sampler2D image; uniform sampler2D mask;"
    " uniform float alpha; void main() { gl_FragColor = texture2D(image, uv) * texture2D(mask, uv).a * alpha; }";

constexpr int kMaxTextureSide = 4096;
// A raster buffer kept between frames is given back when it is four times
// larger than both this and what is drawn.
constexpr size_t kKeptScratchBytes = size_t(16) << 20;

// One pixel of a colour as the layers' textures hold it: BGRA, premultiplied.
std::array<uint8_t, 4> premultipliedPixel(const CGColor& c) {
    auto channel = [&](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * c.alpha * 255)); };
    return {channel(c.blue), channel(c.green), channel(c.red),
            static_cast<uint8_t>(std::lround(std::clamp(c.alpha, 0.0, 1.0) * 255))};
}

struct Texture {
    GLuint id = 0;
    int width = 0;
    int height = 0;
};

struct ContentKey {
    uint64_t version = 0;
    int width = 0, height = 0;
    bool flipped = false;
    std::optional<CGColor> background;
    double cornerRadius = 0, borderWidth = 0;
    CGColor borderColor;
    const void* contents = nullptr;
    uint64_t frameNumber = 0;
    double scale = 0;  // of a layer's raster: pixels a point
    bool operator==(const ContentKey& o) const {
        return version == o.version && width == o.width && height == o.height && flipped == o.flipped &&
               background == o.background && cornerRadius == o.cornerRadius && borderWidth == o.borderWidth &&
               borderColor == o.borderColor && contents == o.contents && frameNumber == o.frameNumber &&
               scale == o.scale;
    }
};

struct CacheEntry {
    std::weak_ptr<const CALayer> owner;
    ContentKey contentKey, borderKey, clipKey, shadowKey;
    Texture content, border, clip, shadow;
    // The raster pixels (x, y, width, height) the content texture holds, and
    // parts of them that changed while off the target, drawn once they show.
    std::array<int, 4> contentPart{};
    std::vector<std::array<int, 4>> staleParts;
    bool hasContent = false;
    // The last frame shown by the layer that was looked at, and whether every pixel of it is opaque.
    std::weak_ptr<CVPixelBuffer> checkedFrame;
    uint64_t checkedFrameNumber = 0;
    bool frameOpaque = false;
    uint64_t usedInFrame = 0;
};

struct Target {
    GLuint framebuffer = 0;
    Texture texture;
};

CATransform3D translation(double x, double y) { return CATransform3DMakeTranslation(x, y, 0); }

// Device pixels a point in a layer's raster: the output scale, less for a
// layer too large for one texture. The same in x and y: Pango sets glyphs
// for the ctm's scale, so a raster stretched to whole pixels in one axis
// only would draw text wider than it was measured.
double layerRasterScale(const CALayerState& state, double scale) {
    double s = scale > 0 ? scale : 1;
    const double longest = std::max(state.bounds.size.width, state.bounds.size.height);
    if (longest * s > kMaxTextureSide) s = kMaxTextureSide / longest;
    return s;
}

// Pixel size of a layer raster: its bounds at the raster scale, rounded up.
std::pair<int, int> layerRasterSize(const CALayerState& state, double scale) {
    const double s = layerRasterScale(state, scale);
    auto pixels = [&](double points) {
        return std::clamp(static_cast<int>(std::ceil(points * s - 1e-6)), 0, kMaxTextureSide);
    };
    return {pixels(state.bounds.size.width), pixels(state.bounds.size.height)};
}

// Where a raster of w x h pixels goes: from the bounds' origin, at the raster
// scale (the part of a pixel beyond the bounds is left clear). A hairline
// axis (under one pixel) keeps its bounds: drawQuad widens it about its centre.
CGRect layerRasterRect(const CALayerState& state, double scale, int w, int h) {
    const double s = layerRasterScale(state, scale);
    const CGSize b = state.bounds.size;
    return {state.bounds.origin, {b.width * s < 1 ? b.width : w / s, b.height * s < 1 ? b.height : h / s}};
}

// Premultiplied BGRA of w x h pixels, rows top-down, drawn by `draw` in the
// layer's points.
template <typename Draw>
bool rasterizeInto(std::vector<uint8_t>& pixels, int w, int h, const CALayerState& state, double scale, Draw&& draw,
                   int originX = 0, int originY = 0) {
    pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    auto context = CGContext::create(pixels.data(), static_cast<size_t>(w), static_cast<size_t>(h),
                                     static_cast<size_t>(w) * 4,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                                     CGContextOrigin::topLeft, 1);
    if (!context) return false;
    // A hairline fills its one pixel whole rather than half of it.
    const double s = layerRasterScale(state, scale);
    const CGSize b = state.bounds.size;
    // Only part of the raster, from raster pixel (originX, originY).
    if (originX != 0 || originY != 0) context->translateCTM(-originX, -originY);
    context->scaleCTM(b.width * s < 1 ? w / b.width : s, b.height * s < 1 ? h / b.height : s);
    UIGraphicsPushContext(context);
    draw(*context);
    UIGraphicsPopContext();
    context->data();
    return true;
}

void drawBorderPath(CGContext& context, const CALayerState& state) {
    cairo_t* cr = context.cairoContext();
    const double bw = state.borderWidth;
    const double rw = state.bounds.size.width, rh = state.bounds.size.height;
    CairoAddRoundedRectangle(cr, 0, 0, rw, rh, state.cornerRadius);
    CairoAddRoundedRectangle(cr, bw, bw, rw - 2 * bw, rh - 2 * bw, std::max(0.0, state.cornerRadius - bw));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    const CGColor c = state.borderColor;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_fill(cr);
}

// Rectangles in the target's pixels: x, y (GL rows, which are the target's
// rows in memory), width, height.
using PixelRect = std::array<int, 4>;

bool isEmpty(const PixelRect& r) { return r[2] <= 0 || r[3] <= 0; }

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    const int x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]);
    const int x1 = std::max(a[0] + a[2], b[0] + b[2]), y1 = std::max(a[1] + a[3], b[1] + b[3]);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool intersects(const PixelRect& a, const PixelRect& b) {
    return !isEmpty(a) && !isEmpty(b) && a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] &&
           b[1] < a[1] + a[3];
}

int64_t area(const PixelRect& r) { return isEmpty(r) ? 0 : int64_t(r[2]) * r[3]; }

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a[0], b[0]), y0 = std::max(a[1], b[1]);
    const int x1 = std::min(a[0] + a[2], b[0] + b[2]), y1 = std::min(a[1] + a[3], b[1] + b[3]);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// `from` less `hole`: up to four rectangles, apart from each other.
void subtract(const PixelRect& from, const PixelRect& hole, std::vector<PixelRect>& out) {
    const PixelRect h = intersection(from, hole);
    if (isEmpty(h)) {
        out.push_back(from);
        return;
    }
    const int fx1 = from[0] + from[2], fy1 = from[1] + from[3], hx1 = h[0] + h[2], hy1 = h[1] + h[3];
    if (h[1] > from[1]) out.push_back({from[0], from[1], from[2], h[1] - from[1]});
    if (hy1 < fy1) out.push_back({from[0], hy1, from[2], fy1 - hy1});
    if (h[0] > from[0]) out.push_back({from[0], h[1], h[0] - from[0], h[3]});
    if (hx1 < fx1) out.push_back({hx1, h[1], fx1 - hx1, h[3]});
}

// A frame's change as a few rectangles: apart ones stay apart (a label and a
// text field far below it must not redraw everything between them), ones
// whose union adds little are joined (crossing ones too, but not the bars of
// a frame, whose union is all inside it), and past a handful the pair whose
// union adds least is joined.
void addChange(std::vector<PixelRect>& rects, PixelRect r) {
    if (isEmpty(r)) return;
    constexpr size_t kMostRects = 4;
    for (;;) {
        bool joined = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            const PixelRect both = unite(rects[i], r);
            if (area(both) <= area(rects[i]) + area(r) + area(both) / 8) {
                r = both;
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
                joined = true;
                break;
            }
        }
        if (!joined) break;
    }
    rects.push_back(r);
    while (rects.size() > kMostRects) {
        size_t bestI = 0, bestJ = 1;
        int64_t bestGrowth = INT64_MAX;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const int64_t growth = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                if (growth < bestGrowth) bestGrowth = growth, bestI = i, bestJ = j;
            }
        const PixelRect both = unite(rects[bestI], rects[bestJ]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestJ));
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestI));
        addChange(rects, both);
    }
}

PixelRect bounding(const std::vector<PixelRect>& rects) {
    PixelRect all{};
    for (const auto& r : rects) all = unite(all, r);
    return all;
}

// Summarises values into one number; two equal summaries mean equal values.
struct Summary {
    uint64_t value = 0x9e3779b97f4a7c15ull;
    void add(uint64_t v) {
        v += 0x9e3779b97f4a7c15ull + value;
        v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
        v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
        value = v ^ (v >> 31);
    }
    void add(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        add(bits);
    }
    void add(const void* p) { add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    void add(const CGRect& r) {
        for (double v : {r.origin.x, r.origin.y, r.size.width, r.size.height}) add(v);
    }
    void add(const CGColor& c) {
        for (double v : {c.red, c.green, c.blue, c.alpha}) add(v);
    }
    void add(const CATransform3D& t) {
        const CGFloat* m = &t.m11;
        for (int i = 0; i < 16; ++i) add(static_cast<double>(m[i]));
    }
};

// What a layer draws of its own, as far as a change of its place or size
// alone tells which of its pixels changed.
enum class OwnDrawing {
    nothing,  // only its sublayers show
    border,   // square bars (or a ring within `borderReach` of its edges)
    content,  // a raster (and maybe a border), nothing under it or around it
    other,
};

// What a layer drew in the previous frame, for the window's partial redraws.
struct Footprint {
    std::weak_ptr<const CALayer> owner;
    uint64_t look = 0;       // everything but the content version
    uint64_t placeless = 0;  // the look but the layer's own bounds and place
    uint64_t contentVersion = 0;
    PixelRect pixels{};   // within `clip`
    PixelRect clip{};     // where its ancestors that clip to their bounds let it show
    CATransform3D world;  // where the layer's own space lay
    CGRect bounds{};
    OwnDrawing drawing = OwnDrawing::other;
    double borderReach = 0;  // 0 without a border that shows
    double rasterScale = 1;
};

}  // namespace

struct CARenderer::Impl {
    std::shared_ptr<EAGLContext> context;
    std::vector<uint8_t> readBack;
    std::unique_ptr<GLProgram> layerProgram, groupProgram;
    GLint layerTransform = -1, layerAlpha = -1, layerImage = -1;
    GLint groupImage = -1, groupMask = -1, groupAlpha = -1;
    Texture white;
    Target output;
    std::deque<Target> pool;  // offscreen targets (stable addresses), the output's size
    size_t poolDepth = 0;
    std::vector<GLuint> framebufferStack;
    GLuint copyFramebuffer = 0;  // reads a raster moved into a texture of a new size
    std::unordered_map<const CALayer*, CacheEntry> cache;
    uint64_t frame = 0;
    Options options;
    CATransform3D projection;
    int width = 0, height = 0;
    bool animating = false;
    Texture video;

    // Partial redraws: the previous frame's footprints and settings, and the
    // change of each recent frame (the readback of an older target needs them all).
    std::unordered_map<const CALayer*, Footprint> footprints;
    struct FrameChange {
        uint64_t frame = 0;
        std::vector<PixelRect> pixels;
    };
    std::deque<FrameChange> changes;
    bool outputKept = false;
    int keptWidth = 0, keptHeight = 0;
    // Hidden surface removal in the window: a layer of one opaque colour
    // hides whatever is drawn before it where it covers every pixel, so
    // large layers under it (the screen's background under a player, say)
    // are drawn only around it. `order` counts layers as drawLayer meets them.
    struct Occluder {
        uint64_t order = 0;
        PixelRect pixels{};
    };
    std::vector<Occluder> occluders;
    uint64_t drawOrder = 0, walkOrder = 0;
    // Set while a layer's shadow and content are drawn: what occluders hide of them is left out.
    bool leavesOutHidden = false;
    double keptScale = 0;
    CGColor keptBackground;
    bool keptFlipped = false;
    std::vector<uint8_t> rasterPixels;

    ~Impl() {
        if (!context) return;
        EAGLContextSection section(context);
        auto drop = [](Texture& t) {
            if (t.id) glDeleteTextures(1, &t.id);
            t = {};
        };
        for (auto& [layer, entry] : cache) {
            drop(entry.content);
            drop(entry.border);
            drop(entry.clip);
            drop(entry.shadow);
        }
        for (auto& target : pool) {
            drop(target.texture);
            glDeleteFramebuffers(1, &target.framebuffer);
        }
        drop(output.texture);
        if (output.framebuffer) glDeleteFramebuffers(1, &output.framebuffer);
        if (copyFramebuffer) glDeleteFramebuffers(1, &copyFramebuffer);
        drop(white);
        drop(video);
        layerProgram.reset();
        groupProgram.reset();
    }

    bool setUp() {
        layerProgram = std::make_unique<GLProgram>(kLayerVertex, kLayerFragment);
        layerProgram->addAttribute("position");
        layerProgram->addAttribute("texCoord");
        if (!layerProgram->link()) return false;
        layerTransform = layerProgram->uniformIndex("transform");
        layerAlpha = layerProgram->uniformIndex("alpha");
        layerImage = layerProgram->uniformIndex("image");
        groupProgram = std::make_unique<GLProgram>(kGroupVertex, kGroupFragment);
        groupProgram->addAttribute("position");
        groupProgram->addAttribute("texCoord");
        if (!groupProgram->link()) return false;
        groupImage = groupProgram->uniformIndex("image");
        groupMask = groupProgram->uniformIndex("mask");
        groupAlpha = groupProgram->uniformIndex("alpha");
        const uint8_t pixel[4] = {255, 255, 255, 255};
        upload(white, 1, 1, pixel);
        return true;
    }

    void upload(Texture& texture, int w, int h, const uint8_t* bgra, int rowPixels = 0) {
        if (!texture.id) glGenTextures(1, &texture.id);
        glBindTexture(GL_TEXTURE_2D, texture.id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if ((rowPixels == 0 || rowPixels == w) && texture.width == w && texture.height == h) {
            // The same size: into the storage it has, not fresh storage.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        } else if (rowPixels == 0 || rowPixels == w) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        } else {
            std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y)
                std::memcpy(&packed[static_cast<size_t>(y) * w * 4], bgra + static_cast<size_t>(y) * rowPixels * 4,
                            static_cast<size_t>(w) * 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, packed.data());
        }
        texture.width = w;
        texture.height = h;
    }

    // One premultiplied pixel of the colour, stretched over what it fills.
    void uploadColour(Texture& texture, const CGColor& c) {
        const auto pixel = premultipliedPixel(c);
        upload(texture, 1, 1, pixel.data());
    }

    bool makeTarget(Target& target) {
        if (target.framebuffer && target.texture.width == width && target.texture.height == height) return true;
        if (!target.texture.id) glGenTextures(1, &target.texture.id);
        glBindTexture(GL_TEXTURE_2D, target.texture.id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        target.texture.width = width;
        target.texture.height = height;
        if (!target.framebuffer) glGenFramebuffers(1, &target.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture.id, 0);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    Target* pushTarget() {
        if (poolDepth == pool.size()) pool.emplace_back();
        Target* target = &pool[poolDepth++];
        if (!makeTarget(*target)) return nullptr;
        glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
        framebufferStack.push_back(target->framebuffer);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return target;
    }

    void popTarget() {
        --poolDepth;
        framebufferStack.pop_back();
        glBindFramebuffer(GL_FRAMEBUFFER, framebufferStack.back());
    }

    // Draws a texture over the rectangle (layer coordinates) through `world`.
    // `crop` is the part of the texture drawn, in unit texture coordinates.
    void drawQuad(const Texture& texture, CGRect rect, const CATransform3D& world, double alpha,
                  bool flipTexture = false, CGRect crop = CGRectMake(0, 0, 1, 1)) {
        if (!texture.id || alpha <= 0) return;
        rect = CARenderer::atLeastOneDevicePixel(rect, world, options.scale);
        // Nothing of it inside the clip: llvmpipe would still set the draw up.
        if (!scissors.empty())
            if (auto pixels = pixelBounds(rect, world); pixels && !intersects(*pixels, scissors.back())) return;
        std::vector<PixelRect> pieces;
        if (leavesOutHidden && !occluders.empty()) {
            const auto pixels = pixelBounds(rect, world);
            if (pixels && !visiblePieces(intersection(*pixels, partDrawn()), pieces))
                return;
        }
        const CATransform3D m = CATransform3DConcat(world, projection);
        GLfloat matrix[16];
        const CGFloat* src = &m.m11;
        for (int i = 0; i < 16; ++i) matrix[i] = static_cast<GLfloat>(src[i]);
        const GLfloat x0 = static_cast<GLfloat>(rect.origin.x), y0 = static_cast<GLfloat>(rect.origin.y);
        const GLfloat x1 = x0 + static_cast<GLfloat>(rect.size.width);
        const GLfloat y1 = y0 + static_cast<GLfloat>(rect.size.height);
        const GLfloat positions[] = {x0, y0, 0, 1, x1, y0, 0, 1, x0, y1, 0, 1, x1, y1, 0, 1};
        const GLfloat u0 = static_cast<GLfloat>(crop.origin.x);
        const GLfloat u1 = static_cast<GLfloat>(crop.origin.x + crop.size.width);
        const GLfloat top = static_cast<GLfloat>(crop.origin.y);
        const GLfloat bottom = static_cast<GLfloat>(crop.origin.y + crop.size.height);
        const GLfloat t0 = flipTexture ? bottom : top, t1 = flipTexture ? top : bottom;
        const GLfloat coordinates[] = {u0, t0, u1, t0, u0, t1, u1, t1};
        layerProgram->use();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture.id);
        glUniform1i(layerImage, 0);
        glUniformMatrix4fv(layerTransform, 1, GL_FALSE, matrix);
        glUniform1f(layerAlpha, static_cast<GLfloat>(alpha));
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
        glEnableVertexAttribArray(1);
        if (pieces.empty()) {
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            return;
        }
        glEnable(GL_SCISSOR_TEST);
        for (const PixelRect& piece : pieces) {
            glScissor(piece[0], piece[1], piece[2], piece[3]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        applyScissor();
    }

    // The parts of `drawn` (target pixels) that no later occluder hides.
    // False when nothing shows; empty `pieces` when nothing is hidden.
    bool visiblePieces(const PixelRect& drawn, std::vector<PixelRect>& pieces) const {
        if (isEmpty(drawn)) return false;
        std::vector<PixelRect> shown{drawn}, next;
        bool hidden = false;
        for (const Occluder& o : occluders) {
            if (o.order <= drawOrder || !intersects(o.pixels, bounding(shown))) continue;
            next.clear();
            for (const PixelRect& piece : shown) subtract(piece, o.pixels, next);
            // A few scissored draws at most: past that the rest is drawn as it is.
            if (next.size() > 8) break;
            shown.swap(next);
            hidden = true;
            if (shown.empty()) return false;
        }
        if (hidden) pieces = std::move(shown);
        return true;
    }

    void drawGroup(const Texture& image, const Texture& mask, double alpha) {
        const GLfloat positions[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
        const GLfloat coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
        groupProgram->use();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, mask.id);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, image.id);
        glUniform1i(groupImage, 0);
        glUniform1i(groupMask, 1);
        glUniform1f(groupAlpha, static_cast<GLfloat>(alpha));
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
        glEnableVertexAttribArray(1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    double rasterScale(const CALayerState& state) const { return layerRasterScale(state, options.scale); }
    std::pair<int, int> rasterSize(const CALayerState& state) const { return layerRasterSize(state, options.scale); }
    CGRect rasterRect(const CALayerState& state, int w, int h) const { return layerRasterRect(state, options.scale, w, h); }

    // Rasters are drawn into one buffer kept between frames: a fresh one per
    // raster cost as much in page faults as the drawing of a large label. It
    // grows with room to spare (a label grows as it is typed) and is given
    // back when far larger than needed.
    void keepRasterBuffer(size_t bytes) {
        if (rasterPixels.capacity() > 4 * std::max(bytes, kKeptScratchBytes)) std::vector<uint8_t>().swap(rasterPixels);
        if (rasterPixels.capacity() < bytes) {
            rasterPixels.clear();
            rasterPixels.reserve(bytes + bytes / 4);
        }
    }
    template <typename Draw>
    void rasterize(Texture& texture, int w, int h, const CALayerState& state, Draw&& draw, int originX = 0,
                   int originY = 0) {
        keepRasterBuffer(static_cast<size_t>(w) * h * 4);
        if (!rasterizeInto(rasterPixels, w, h, state, options.scale, draw, originX, originY)) return;
        upload(texture, w, h, rasterPixels.data());
    }

    // The pixels of a layer's w x h raster that can show in the target, and
    // the part to draw: a layer far larger than the target (a long label in
    // the window) is drawn only where it shows, with room around it to move
    // by a quarter of the target before it is drawn again. The whole raster
    // for a layer turned, in perspective, a hairline, or mostly in view.
    // `fresh` is the part drawn when the content changed (a label typed
    // into): no room, since the next change draws it again anyway, and of
    // one size for the target wherever it lies, so its texture keeps its
    // storage from change to change.
    struct RasterPart {
        PixelRect shown, drawn, fresh;
    };
    RasterPart rasterPart(const CALayerState& state, const CATransform3D& world, int w, int h) const {
        const PixelRect whole{0, 0, w, h};
        const double s = rasterScale(state);
        const CGSize b = state.bounds.size;
        if (world.m12 != 0 || world.m21 != 0 || world.m14 != 0 || world.m24 != 0 || world.m44 != 1 ||
            !(std::abs(world.m11) > 1e-9) || !(std::abs(world.m22) > 1e-9) || b.width * s < 1 || b.height * s < 1)
            return {whole, whole, whole};
        // The target in the layer's points, then in raster pixels.
        const double rootWide = width / options.scale, rootHigh = height / options.scale;
        auto span = [&](double limit, double m, double offset, double origin) {
            const double a = (0 - offset) / m, z = (limit - offset) / m;
            return std::pair<double, double>{(std::min(a, z) - origin) * s, (std::max(a, z) - origin) * s};
        };
        const auto [sx0, sx1] = span(rootWide, world.m11, world.m41, state.bounds.origin.x);
        const auto [sy0, sy1] = span(rootHigh, world.m22, world.m42, state.bounds.origin.y);
        auto part = [&](double x0, double y0, double x1, double y1) {
            const int left = CATextWholePointStart(static_cast<int>(std::clamp(std::floor(x0), 0.0, double(w))), s);
            const int top = CATextWholePointStart(static_cast<int>(std::clamp(std::floor(y0), 0.0, double(h))), s);
            const int right = static_cast<int>(std::clamp(std::ceil(x1), 0.0, double(w)));
            const int bottom = static_cast<int>(std::clamp(std::ceil(y1), 0.0, double(h)));
            return PixelRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
        };
        // Two pixels more: the texture is sampled between pixels.
        const PixelRect shown = part(sx0 - 2, sy0 - 2, sx1 + 2, sy1 + 2);
        const double roomX = (sx1 - sx0) / 4, roomY = (sy1 - sy0) / 4;
        PixelRect drawn = part(sx0 - 2 - roomX, sy0 - 2 - roomY, sx1 + 2 + roomX, sy1 + 2 + roomY);
        // The shown span's length with room for the rounding of its ends and
        // for the start moved back to a whole point; at the raster's far end
        // it starts earlier.
        const int slack = static_cast<int>(std::ceil(s)) + 1;
        auto fixedSpan = [&](int start, double length, int limit) {
            const int size = static_cast<int>(std::ceil(length)) + 4 + slack;
            if (size >= limit) return std::pair<int, int>{0, limit};
            int first = start, end = std::min(limit, start + size);
            if (end - first < size) first = CATextWholePointStart(std::max(0, end - size), s);
            return std::pair<int, int>{first, end - first};
        };
        const auto [fx, fw] = fixedSpan(shown[0], sx1 - sx0, w);
        const auto [fy, fh] = fixedSpan(shown[1], sy1 - sy0, h);
        // Only at a whole scale is a part drawn from another pixel the same
        // as the one a first drawing makes (which has room).
        PixelRect fresh = unite({fx, fy, fw, fh}, shown);
        if (std::abs(s - std::round(s)) > 1e-9) fresh = drawn;
        if (area(drawn) * 4 >= area(whole) * 3) drawn = whole;
        if (area(fresh) * 4 >= area(whole) * 3) fresh = whole;
        return {shown, drawn, fresh};
    }

    // The raster pixels `points` (in the raster's space) cover within `held`.
    PixelRect heldPixels(CGRect points, const PixelRect& held, const CALayerState& state) const {
        const double s = rasterScale(state);
        auto pixel = [](double v, int low, int high, bool up) {
            return std::clamp(static_cast<int>(up ? std::ceil(v - 1e-6) : std::floor(v + 1e-6)), low, high);
        };
        const auto [hx, hy, hw, hh] = held;
        const int x0 = pixel(CGRectGetMinX(points) * s, hx, hx + hw, false);
        const int y0 = pixel(CGRectGetMinY(points) * s, hy, hy + hh, false);
        const int x1 = pixel(CGRectGetMaxX(points) * s, hx, hx + hw, true);
        const int y1 = pixel(CGRectGetMaxY(points) * s, hy, hy + hh, true);
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    // Draws what changed of a raster whose texture the layer keeps, where it
    // shows (`shown`): the rest, off the target (a label wider than the
    // window), is left stale until it shows, as are stale parts still off it.
    template <typename Draw>
    void redrawChanged(CacheEntry& entry, const PixelRect& changed, const PixelRect& shown, const CALayerState& state,
                       Draw&& draw) {
        std::vector<PixelRect> parts, stale;
        if (!isEmpty(changed)) parts.push_back(changed);
        for (const PixelRect& part : entry.staleParts) addChange(parts, part);
        for (const PixelRect& part : parts) {
            const PixelRect now = intersection(part, shown);
            if (isEmpty(now)) {
                stale.push_back(part);
                continue;
            }
            subtract(part, now, stale);
            rasterizePart(entry.content, entry.contentPart, now, state, draw);
        }
        // A few pieces kept apart; more go as one.
        if (stale.size() > 4) stale.assign(1, bounding(stale));
        entry.staleParts = std::move(stale);
    }

    // Draws `part` (raster pixels within `held`) of the raster again, into
    // its texture; the rest of the texture stays. Translating by whole pixels
    // keeps every pixel what a whole raster would give.
    // `held` is the part of the raster (x, y, width, height) the texture holds.
    template <typename Draw>
    void rasterizePart(Texture& texture, const PixelRect& held, const PixelRect& part, const CALayerState& state,
                       Draw&& draw) {
        const double s = rasterScale(state);
        const auto [hx, hy, hw, hh] = held;
        const auto [x0, y0, w, h] = part;
        if (w <= 0 || h <= 0) return;
        const int x1 = x0 + w, y1 = y0 + h;
        // Drawn on a surface from a whole point, clipped to the part.
        const int sx = std::max(hx, CATextWholePointStart(x0, s)), sy = std::max(hy, CATextWholePointStart(y0, s));
        const int sw = x1 - sx, sh = y1 - sy;
        keepRasterBuffer(static_cast<size_t>(sw) * sh * 4);
        rasterPixels.assign(static_cast<size_t>(sw) * sh * 4, 0);
        auto context = CGContext::create(rasterPixels.data(), static_cast<size_t>(sw), static_cast<size_t>(sh),
                                         static_cast<size_t>(sw) * 4,
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                                         CGContextOrigin::topLeft, 1);
        if (!context) return;
        // The clip bounds the drawing (and the clip box a view is told).
        cairo_rectangle(context->cairoContext(), x0 - sx, y0 - sy, w, h);
        cairo_clip(context->cairoContext());
        context->translateCTM(-sx, -sy);
        context->scaleCTM(s, s);
        UIGraphicsPushContext(context);
        draw(*context);
        UIGraphicsPopContext();
        context->data();
        if (sw != w || sh != h) {
            // The part's rows packed from the start of the buffer, for the upload.
            for (int row = 0; row < h; ++row)
                std::memmove(&rasterPixels[static_cast<size_t>(row) * w * 4],
                             &rasterPixels[(static_cast<size_t>(row + y0 - sy) * sw + (x0 - sx)) * 4],
                             static_cast<size_t>(w) * 4);
        }
        glBindTexture(GL_TEXTURE_2D, texture.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x0 - hx, y0 - hy, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rasterPixels.data());
    }

    // A raster whose picture moved by whole pixels within bounds of a new
    // size (a centred label widened as it is typed): the part of it the
    // texture holds moves with the picture, so it stays where it was on the
    // target and keeps its pixels. Where the part must reach further to cover
    // what shows, into strips the bounds gained, its texture grows, cleared
    // there, and the layer has marked what is drawn in them. The move, or
    // none (nothing done) when the raster must be made again instead.
    // A picture's move of `moved` points as whole pixels of a raster `scale`
    // pixels a point; none when it falls between pixels.
    static std::optional<std::pair<int, int>> wholePixelMove(CGPoint moved, double scale) {
        const double mx = moved.x * scale, my = moved.y * scale;
        if (std::abs(mx - std::round(mx)) > 1e-6 || std::abs(my - std::round(my)) > 1e-6) return std::nullopt;
        return std::pair<int, int>{static_cast<int>(std::round(mx)), static_cast<int>(std::round(my))};
    }

    std::optional<CALayer::ContentMove> movedRaster(const CALayer& layer, CacheEntry& entry, ContentKey before,
                                                    const ContentKey& key, const RasterPart& part,
                                                    const CALayerState& state) {
        const int oldW = before.width, oldH = before.height;
        before.width = key.width;
        before.height = key.height;
        const auto [hx, hy, hw, hh] = entry.contentPart;
        if (!(before == key) || options.flipped || entry.content.width != hw || entry.content.height != hh)
            return std::nullopt;
        auto move = layer.contentMoveSince(entry.contentKey.version);
        const auto pixels = move ? wholePixelMove(move->moved, rasterScale(state)) : std::nullopt;
        if (!pixels) return std::nullopt;
        const auto [dx, dy] = *pixels;
        const PixelRect heldNow{hx + dx, hy + dy, hw, hh};
        const PixelRect target = unite(intersection(heldNow, {0, 0, key.width, key.height}), part.shown);
        std::vector<PixelRect> stale;
        for (const auto& [x, y, w, h] : entry.staleParts)
            if (const PixelRect now = intersection({x + dx, y + dy, w, h}, target); !isEmpty(now)) stale.push_back(now);
        entry.staleParts = std::move(stale);
        // Nothing of the old picture that the texture did not hold may show.
        const PixelRect oldShown = intersection(target, {dx, dy, oldW, oldH});
        if (isEmpty(target) || (!isEmpty(oldShown) && unite(oldShown, heldNow) != heldNow)) return std::nullopt;
        if (target == heldNow) {
            entry.contentPart = target;
            return move;
        }
        Texture moved;
        upload(moved, target[2], target[3], nullptr);  // storage only: cleared below
        if (!copyFramebuffer) glGenFramebuffers(1, &copyFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, copyFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, moved.id, 0);
        bool copied = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (copied) {
            const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            if (scissored) glEnable(GL_SCISSOR_TEST);
            // The old texture, read through the same framebuffer, lands at its new place.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, entry.content.id, 0);
            copied = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            const PixelRect kept = intersection(heldNow, target);
            if (copied && !isEmpty(kept)) {
                glBindTexture(GL_TEXTURE_2D, moved.id);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, kept[0] - target[0], kept[1] - target[1], kept[0] - heldNow[0],
                                    kept[1] - heldNow[1], kept[2], kept[3]);
            }
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebufferStack.back());
        if (!copied || glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &moved.id);
            return std::nullopt;
        }
        glDeleteTextures(1, &entry.content.id);
        entry.content = moved;
        entry.contentPart = target;
        return move;
    }

    CacheEntry& entryFor(const CALayer& layer) {
        CacheEntry& entry = cache[&layer];
        auto owner = entry.owner.lock();
        if (owner.get() != &layer) {
            // A new layer at the address of a dead one: start afresh.
            entry.contentKey = entry.borderKey = entry.clipKey = entry.shadowKey = {};
            entry.hasContent = false;
            entry.checkedFrame.reset();
            entry.owner = layer.weak_from_this();
        }
        entry.usedInFrame = frame;
        return entry;
    }

    // The BGRA frame a frame-showing layer shows in this render: read once,
    // so what the occluder walk judged is what is drawn, though the layer's
    // producer hands a newer one over meanwhile.
    std::unordered_map<const CALayer*, std::shared_ptr<CVPixelBuffer>> framesShown;
    std::shared_ptr<CVPixelBuffer> shownFrame(CAEAGLLayer& layer, const CALayerState& state) {
        if (auto it = framesShown.find(&layer); it != framesShown.end()) return it->second;
        const double scale = rasterScale(state);
        const CGSize size = state.bounds.size;
        layer.willDrawAtPixelSize(CGSizeMake(std::round(size.width * scale), std::round(size.height * scale)));
        auto buffer = layer.presentedPixelBuffer();
        if (buffer && buffer->pixelFormatType() != kCVPixelFormatType_32BGRA) buffer = nullptr;
        framesShown.emplace(&layer, buffer);
        return buffer;
    }

    // Whether every pixel of the layer's frame is opaque; a frame is looked
    // at once while the layer shows it (a buffer presented again counts as a
    // new frame: its producer may have drawn into it).
    bool frameIsOpaque(const CAEAGLLayer& layer, const std::shared_ptr<CVPixelBuffer>& buffer) {
        CacheEntry& entry = entryFor(layer);
        const uint64_t number = layer.frameNumber();
        if (entry.checkedFrame.lock() == buffer && entry.checkedFrameNumber == number) return entry.frameOpaque;
        const uint8_t* base = buffer->baseAddressOfPlane(0);
        const size_t stride = buffer->bytesPerRowOfPlane(0), w = buffer->width(), h = buffer->height();
        bool opaque = base && w > 0 && h > 0;
        for (size_t y = 0; opaque && y < h; ++y) {
            const uint8_t* row = base + y * stride;
            for (size_t x = 0; x < w; ++x)
                if (row[x * 4 + 3] != 255) {
                    opaque = false;
                    break;
                }
        }
        entry.checkedFrame = buffer;
        entry.checkedFrameNumber = number;
        entry.frameOpaque = opaque;
        return opaque;
    }

    void drawContent(CALayer& layer, const CALayerState& state, const CATransform3D& world, double alpha) {
        const CGRect rect = state.bounds;
        if (&layer == options.videoLayer && options.videoFrame) {
            auto& frameBuffer = options.videoFrame;
            upload(video, static_cast<int>(frameBuffer->width()), static_cast<int>(frameBuffer->height()),
                   frameBuffer->baseAddressOfPlane(0), static_cast<int>(frameBuffer->bytesPerRowOfPlane(0) / 4));
            drawQuad(video, rect, world, alpha, options.flipped);
            return;
        }
        if (auto* gl = dynamic_cast<CAEAGLLayer*>(&layer)) {
            const auto buffer = shownFrame(*gl, state);
            if (buffer) {
                CacheEntry& entry = entryFor(layer);
                ContentKey key;
                key.frameNumber = gl->frameNumber();
                key.contents = buffer.get();
                if (!entry.hasContent || !(entry.contentKey == key)) {
                    upload(entry.content, static_cast<int>(buffer->width()), static_cast<int>(buffer->height()),
                           buffer->baseAddressOfPlane(0), static_cast<int>(buffer->bytesPerRowOfPlane(0) / 4));
                    entry.contentKey = key;
                    entry.hasContent = true;
                }
                const FramePlacement placed = framePlacement(layer, state, buffer->width(), buffer->height());
                drawQuad(entry.content, placed.rect, world, alpha, options.flipped, placed.crop);
            }
        }
        if (!layer.drawsContent(state)) return;
        if (layer.drawsOnlyBackground(state)) {
            // One pixel of the colour stretched over the bounds: no raster of the whole area to draw and upload.
            CacheEntry& entry = entryFor(layer);
            ContentKey key{0, 1, 1, false, state.backgroundColor, 0, 0, {}, nullptr, 0};
            if (!entry.hasContent || !(entry.contentKey == key)) {
                uploadColour(entry.content, *state.backgroundColor);
                entry.contentKey = key;
                entry.hasContent = true;
            }
            drawQuad(entry.content, state.bounds, world, alpha);
            return;
        }
        const auto [w, h] = rasterSize(state);
        if (w == 0 || h == 0) return;
        CacheEntry& entry = entryFor(layer);
        ContentKey key{layer.contentVersion(), w, h, options.flipped, state.backgroundColor, state.cornerRadius,
                       0, {}, state.contents.get(), 0, rasterScale(state)};
        const RasterPart part = rasterPart(state, world, w, h);
        if (isEmpty(part.shown)) return;
        const bool held = entry.hasContent && unite(entry.contentPart, part.shown) == entry.contentPart;
        auto draw = [&](CGContext& context) { layer.rasterizeContent(context, state, options.flipped); };
        if (!held || !(entry.contentKey == key)) {
            ContentKey before = entry.contentKey;
            before.version = key.version;
            const CGSize b = state.bounds.size;
            const bool hairline = b.width * rasterScale(state) < 1 || b.height * rasterScale(state) < 1;
            std::optional<CGRect> changed;
            if (held && before == key && !hairline) changed = layer.changedRectSince(entry.contentKey.version);
            if (changed) {
                redrawChanged(entry, heldPixels(*changed, entry.contentPart, state), part.shown, state, draw);
            } else if (auto move = entry.hasContent && !hairline ? movedRaster(layer, entry, before, key, part, state)
                                                                  : std::nullopt) {
                // A few parts one by one (the strips a widened label gained
                // and its typed line), more as one.
                auto& parts = move->changed;
                if (parts.size() > 4) {
                    for (size_t i = 1; i < parts.size(); ++i) parts[0] = CGRectUnion(parts[0], parts[i]);
                    parts.resize(1);
                }
                for (const CGRect& changedPart : parts)
                    redrawChanged(entry, heldPixels(changedPart, entry.contentPart, state), part.shown, state, draw);
            } else {
                const PixelRect& drawn = entry.hasContent && !(entry.contentKey == key) ? part.fresh : part.drawn;
                const auto [x, y, pw, ph] = drawn;
                rasterize(entry.content, pw, ph, state, draw, x, y);
                entry.contentPart = drawn;
                entry.staleParts.clear();
            }
            entry.contentKey = key;
            entry.hasContent = true;
        } else if (!entry.staleParts.empty()) {
            redrawChanged(entry, {}, part.shown, state, draw);
        }
        CGRect drawn = rasterRect(state, w, h);
        if (entry.contentPart != PixelRect{0, 0, w, h}) {
            const double s = rasterScale(state);
            const auto [x, y, pw, ph] = entry.contentPart;
            drawn = CGRectMake(drawn.origin.x + x / s, drawn.origin.y + y / s, pw / s, ph / s);
        }
        drawQuad(entry.content, drawn, world, alpha);
    }

    // Where a frame of pw x ph pixels goes in the bounds under the contents
    // gravity, and which part of it shows: aspect fit letterboxes it, aspect
    // fill crops it evenly to the bounds' shape, anything else stretches it.
    struct FramePlacement {
        CGRect rect;
        CGRect crop = CGRectMake(0, 0, 1, 1);
    };
    FramePlacement framePlacement(const CALayer& layer, const CALayerState& state, size_t pw, size_t ph) const {
        const CGRect b = state.bounds;
        const std::string& gravity = layer.contentsGravity();
        if (pw == 0 || ph == 0 || b.size.width <= 0 || b.size.height <= 0) return {b};
        const double sx = b.size.width / double(pw), sy = b.size.height / double(ph);
        if (gravity == kCAGravityResizeAspect) {
            const double s = std::min(sx, sy);
            const CGSize size{pw * s, ph * s};
            return {{{b.origin.x + (b.size.width - size.width) / 2, b.origin.y + (b.size.height - size.height) / 2},
                     size}};
        }
        if (gravity == kCAGravityResizeAspectFill) {
            const double s = std::max(sx, sy);
            const double shownWidth = b.size.width / (pw * s), shownHeight = b.size.height / (ph * s);
            return {b, CGRectMake((1 - shownWidth) / 2, (1 - shownHeight) / 2, shownWidth, shownHeight)};
        }
        return {b};
    }

    void drawBorder(CALayer& layer, const CALayerState& state, const CATransform3D& world, double alpha) {
        if (state.borderWidth <= 0 || state.borderColor.alpha <= 0) return;
        const auto [w, h] = rasterSize(state);
        if (w == 0 || h == 0) return;
        CacheEntry& entry = entryFor(layer);
        const double bw = state.borderWidth;
        const CGRect b = state.bounds;
        if (state.cornerRadius <= 0 && 2 * bw < std::min(b.size.width, b.size.height)) {
            // Square corners: four bars of one pixel of the colour, so a view
            // that changes size (a label as it is typed) rasterises nothing.
            ContentKey key{0, 0, 0, false, {}, 0, bw, state.borderColor, nullptr, 0};
            if (!entry.border.id || !(entry.borderKey == key)) {
                uploadColour(entry.border, state.borderColor);
                entry.borderKey = key;
            }
            const double x = b.origin.x, y = b.origin.y, bw2 = b.size.width, bh = b.size.height;
            drawQuad(entry.border, CGRectMake(x, y, bw2, bw), world, alpha);
            drawQuad(entry.border, CGRectMake(x, y + bh - bw, bw2, bw), world, alpha);
            drawQuad(entry.border, CGRectMake(x, y + bw, bw, bh - 2 * bw), world, alpha);
            drawQuad(entry.border, CGRectMake(x + bw2 - bw, y + bw, bw, bh - 2 * bw), world, alpha);
            return;
        }
        ContentKey key{0, w, h, false, {}, state.cornerRadius, state.borderWidth, state.borderColor, nullptr, 0};
        if (!entry.border.id || !(entry.borderKey == key)) {
            rasterize(entry.border, w, h, state, [&](CGContext& context) { drawBorderPath(context, state); });
            entry.borderKey = key;
        }
        drawQuad(entry.border, rasterRect(state, w, h), world, alpha);
    }

    void drawClip(CALayer& layer, const CALayerState& state, const CATransform3D& world) {
        if (state.cornerRadius <= 0) {
            drawQuad(white, state.bounds, world, 1);
            return;
        }
        const auto [w, h] = rasterSize(state);
        if (w == 0 || h == 0) return;
        CacheEntry& entry = entryFor(layer);
        ContentKey key{0, w, h, false, {}, state.cornerRadius, 0, {}, nullptr, 0};
        if (!entry.clip.id || !(entry.clipKey == key)) {
            rasterize(entry.clip, w, h, state, [&](CGContext& context) {
                cairo_t* cr = context.cairoContext();
                CairoAddRoundedRectangle(cr, 0, 0, state.bounds.size.width, state.bounds.size.height, state.cornerRadius);
                cairo_set_source_rgba(cr, 1, 1, 1, 1);
                cairo_fill(cr);
            });
            entry.clipKey = key;
        }
        drawQuad(entry.clip, rasterRect(state, w, h), world, 1);
    }

    // The shadow of the layer's (rounded) bounds, blurred by shadowRadius.
    void drawShadow(CALayer& layer, const CALayerState& state, const CATransform3D& world, double alpha) {
        if (state.shadowOpacity <= 0 || state.shadowColor.alpha <= 0) return;
        if (!layer.drawsContent(state) && state.borderWidth <= 0) return;
        const double pad = std::ceil(state.shadowRadius * 1.5) + 1;
        CALayerState padded = state;
        padded.bounds.size.width += 2 * pad;
        padded.bounds.size.height += 2 * pad;
        const auto [w, h] = rasterSize(padded);
        if (w == 0 || h == 0) return;
        CacheEntry& entry = entryFor(layer);
        ContentKey key{0, w, h, false, state.shadowColor, state.cornerRadius, state.shadowRadius, {}, nullptr, 0};
        if (!entry.shadow.id || !(entry.shadowKey == key)) {
            std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
            cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
            cairo_t* cr = cairo_create(surface);
            const double sx = rasterScale(padded);
            cairo_scale(cr, sx, sx);
            CairoAddRoundedRectangle(cr, pad, pad, state.bounds.size.width, state.bounds.size.height, state.cornerRadius);
            const CGColor c = state.shadowColor;
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
            cairo_fill(cr);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
            // Three box passes each way approximate a Gaussian of sigma = radius / 2.
            const int radius = std::max(0, static_cast<int>(std::lround(state.shadowRadius * sx * 0.5 * 1.2)));
            if (radius > 0) {
                std::vector<uint8_t> scratch(pixels.size());
                auto pass = [&, w = w, h = h](bool horizontal) {
                    const int lines = horizontal ? h : w, length = horizontal ? w : h;
                    for (int line = 0; line < lines; ++line) {
                        for (int channel = 0; channel < 4; ++channel) {
                            auto at = [&](int i) -> size_t {
                                i = std::clamp(i, 0, length - 1);
                                return (horizontal ? static_cast<size_t>(line) * w + i : static_cast<size_t>(i) * w + line) * 4 + channel;
                            };
                            int sum = 0;
                            for (int i = -radius; i <= radius; ++i) sum += pixels[at(i)];
                            for (int i = 0; i < length; ++i) {
                                scratch[at(i)] = static_cast<uint8_t>(sum / (2 * radius + 1));
                                sum += pixels[at(i + radius + 1)] - pixels[at(i - radius)];
                            }
                        }
                    }
                    pixels.swap(scratch);
                };
                for (int i = 0; i < 3; ++i) {
                    pass(true);
                    pass(false);
                }
            }
            upload(entry.shadow, w, h, pixels.data());
            entry.shadowKey = key;
        }
        // The offset runs along the layer's own axes (down in the window's tree, up in the export's).
        CGRect rect = rasterRect(padded, w, h);
        rect.origin.x = state.bounds.origin.x - pad + state.shadowOffset.width;
        rect.origin.y = state.bounds.origin.y - pad + state.shadowOffset.height;
        drawQuad(entry.shadow, rect, world, alpha * state.shadowOpacity);
    }

    // Clipping to bounds by scissor: a layer drawn upright (no turn, no
    // perspective) with square corners, or rounded ones outside the part
    // drawn, clips its sublayers to whole pixels, where a mask would cost an
    // offscreen pass of the whole target and two more to apply it.
    // Rectangles in the target's pixels (x, y, width, height).
    std::vector<std::array<int, 4>> scissors;

    // `whole`: only when every edge falls on a whole target pixel.
    std::optional<std::array<int, 4>> uprightPixelRect(const CGRect& bounds, const CATransform3D& world,
                                                       bool whole = false) const {
        if (world.m12 != 0 || world.m21 != 0 || world.m14 != 0 || world.m24 != 0 || world.m44 != 1) return std::nullopt;
        const CATransform3D m = CATransform3DConcat(world, projection);
        auto toPixels = [&](double x, double y) {
            const double clipX = x * m.m11 + y * m.m21 + m.m41, clipY = x * m.m12 + y * m.m22 + m.m42;
            return std::pair<double, double>{(clipX + 1) / 2 * width, (clipY + 1) / 2 * height};
        };
        const auto [ax, ay] = toPixels(bounds.origin.x, bounds.origin.y);
        const auto [bx, by] = toPixels(CGRectGetMaxX(bounds), CGRectGetMaxY(bounds));
        if (whole)
            for (double edge : {ax, ay, bx, by})
                if (std::abs(edge - std::round(edge)) > 1e-6) return std::nullopt;
        const int x0 = static_cast<int>(std::lround(std::min(ax, bx))), x1 = static_cast<int>(std::lround(std::max(ax, bx)));
        const int y0 = static_cast<int>(std::lround(std::min(ay, by))), y1 = static_cast<int>(std::lround(std::max(ay, by)));
        return std::array<int, 4>{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    // A rounded clip that leaves every pixel of `clip` it covers whole is a
    // scissor there: bounds on whole pixels, none of the corners in `clip`.
    // Without a group of its own (opaque), the layer's first drawing must
    // hide what lies under it there as the group's would: an opaque
    // background.
    std::optional<std::array<int, 4>> roundedClipAsScissor(const CALayerState& state, const CATransform3D& world,
                                                           const PixelRect& clip, double alpha) const {
        const bool grouped = state.opacity < 0.999;
        const bool opaque = alpha >= 1 && state.backgroundColor && premultipliedPixel(*state.backgroundColor)[3] == 255;
        if (!grouped && !opaque) return std::nullopt;
        const auto rect = uprightPixelRect(state.bounds, world, true);
        if (!rect) return std::nullopt;
        const auto [x, y, w, h] = *rect;
        // The corners' arcs and a pixel of the rasteriser's rounding.
        const int cw = std::min(w, static_cast<int>(std::ceil(state.cornerRadius * std::abs(world.m11) * options.scale)) + 1);
        const int ch = std::min(h, static_cast<int>(std::ceil(state.cornerRadius * std::abs(world.m22) * options.scale)) + 1);
        for (const PixelRect& corner : {PixelRect{x, y, cw, ch}, PixelRect{x + w - cw, y, cw, ch},
                                        PixelRect{x, y + h - ch, cw, ch}, PixelRect{x + w - cw, y + h - ch, cw, ch}})
            if (intersects(corner, clip)) return std::nullopt;
        return rect;
    }

    // The target pixels the drawing may still change.
    PixelRect partDrawn() const { return scissors.empty() ? wholeTarget() : scissors.back(); }

    void applyScissor() {
        if (scissors.empty()) {
            glDisable(GL_SCISSOR_TEST);
            return;
        }
        const auto& r = scissors.back();
        glEnable(GL_SCISSOR_TEST);
        glScissor(r[0], r[1], r[2], r[3]);
    }

    struct ScissorScope {
        Impl* owner = nullptr;
        ScissorScope(Impl& impl, std::array<int, 4> r) : owner(&impl) {
            if (!impl.scissors.empty()) {
                const auto& outer = impl.scissors.back();
                const int x0 = std::max(r[0], outer[0]), y0 = std::max(r[1], outer[1]);
                const int x1 = std::min(r[0] + r[2], outer[0] + outer[2]), y1 = std::min(r[1] + r[3], outer[1] + outer[3]);
                r = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
            }
            impl.scissors.push_back(r);
            impl.applyScissor();
        }
        ~ScissorScope() {
            owner->scissors.pop_back();
            owner->applyScissor();
        }
        ScissorScope(const ScissorScope&) = delete;
        ScissorScope& operator=(const ScissorScope&) = delete;
    };

    // A layer's space in the root's (world) and its sublayers' parent space.
    struct Placement {
        CATransform3D world, childWorld;
    };
    static Placement place(const CALayerState& state, const CATransform3D& parentWorld) {
        const CGRect b = state.bounds;
        const CGPoint anchor{b.origin.x + b.size.width * state.anchorPoint.x,
                             b.origin.y + b.size.height * state.anchorPoint.y};
        CATransform3D local = CATransform3DConcat(translation(-anchor.x, -anchor.y), state.resolvedTransform());
        local = CATransform3DConcat(local, translation(state.position.x, state.position.y));
        Placement placed{CATransform3DConcat(local, parentWorld), {}};
        placed.childWorld = placed.world;
        if (!CATransform3DIsIdentity(state.sublayerTransform)) {
            CATransform3D s = CATransform3DConcat(translation(-anchor.x, -anchor.y), state.sublayerTransform);
            s = CATransform3DConcat(s, translation(anchor.x, anchor.y));
            placed.childWorld = CATransform3DConcat(s, placed.world);
        }
        return placed;
    }

    // The target pixels a rectangle of a layer's space covers, a little
    // widened for antialiased edges; empty where perspective puts part of it
    // behind the eye (then anything may be covered).
    std::optional<PixelRect> pixelBounds(const CGRect& rect, const CATransform3D& world) const {
        const CATransform3D m = CATransform3DConcat(world, projection);
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const CGPoint p : {rect.origin, CGPoint{CGRectGetMaxX(rect), rect.origin.y},
                                CGPoint{rect.origin.x, CGRectGetMaxY(rect)}, CGPoint{CGRectGetMaxX(rect), CGRectGetMaxY(rect)}}) {
            const double w = p.x * m.m14 + p.y * m.m24 + m.m44;
            if (!(w > 1e-9)) return std::nullopt;
            const double x = ((p.x * m.m11 + p.y * m.m21 + m.m41) / w + 1) / 2 * width;
            const double y = ((p.x * m.m12 + p.y * m.m22 + m.m42) / w + 1) / 2 * height;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        constexpr double kEdge = 2;
        auto clampTo = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, double(limit))); };
        const int left = clampTo(std::floor(x0 - kEdge), width), top = clampTo(std::floor(y0 - kEdge), height);
        const int right = clampTo(std::ceil(x1 + kEdge), width), bottom = clampTo(std::ceil(y1 + kEdge), height);
        return PixelRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }

    PixelRect wholeTarget() const { return {0, 0, width, height}; }

    // What a layer's own drawing (content, border, shadow) may cover, in its space.
    static CGRect drawnRect(const CALayerState& state) {
        CGRect rect = state.bounds;
        if (state.shadowOpacity > 0 && state.shadowColor.alpha > 0) {
            const double pad = std::ceil(state.shadowRadius * 1.5) + 1;
            rect = CGRectUnion(rect, CGRectOffset(CGRectInset(state.bounds, -pad, -pad), state.shadowOffset.width,
                                                  state.shadowOffset.height));
        }
        return rect;
    }

    // Walks the tree as drawLayer does, without drawing: the footprint of
    // every layer that will be drawn, keyed by layer. A hidden or clear layer
    // is left with everything under it (most of a screen's tree, often).
    // `place` is the layer's place among its siblings (the mask has its
    // own); through `look` it stands for the layer's place in the drawing
    // order, so a change of order counts while showing or hiding one layer
    // moves no other.
    void measure(const CALayer& layer, const CATransform3D& parentWorld, double parentTime, double parentAlpha,
                 uint64_t parentLook, uint64_t parentPlaceless, uint64_t place, const PixelRect& clip,
                 std::unordered_map<const CALayer*, Footprint>& seen) {
        const double time = layer.localTime(parentTime);
        const CALayerState state = layer.presentationState(time);
        if (state.hidden || state.opacity <= 0.001 || parentAlpha <= 0.001) return;
        const Placement placed = Impl::place(state, parentWorld);
        // What the layer passes to its sublayers: its place, opacity and clip.
        // `placeless` holds the same but the layer's bounds and place, except
        // where they clip what lies under it.
        Summary placeless;
        placeless.add(parentPlaceless);
        placeless.add(place);
        placeless.add(state.opacity);
        placeless.add(static_cast<uint64_t>(layer.masksToBounds()));
        placeless.add(state.cornerRadius);
        placeless.add(layer.mask().get());
        if (layer.masksToBounds()) {
            const PixelRect clip = pixelBounds(state.bounds, placed.world).value_or(wholeTarget());
            for (int v : clip) placeless.add(static_cast<uint64_t>(v));
        }
        Summary look;
        look.add(parentLook);
        look.add(placeless.value);
        look.add(state.bounds);
        look.add(placed.world);
        look.add(placed.childWorld);
        Summary drawn;
        drawn.add(state.contents.get());
        drawn.add(static_cast<uint64_t>(state.backgroundColor.has_value()));
        if (state.backgroundColor) drawn.add(*state.backgroundColor);
        drawn.add(state.borderWidth);
        drawn.add(state.borderColor);
        drawn.add(state.shadowOpacity);
        drawn.add(state.shadowRadius);
        drawn.add(state.shadowOffset.width);
        drawn.add(state.shadowOffset.height);
        drawn.add(state.shadowColor);
        drawn.add(static_cast<uint64_t>(std::hash<std::string>{}(layer.contentsGravity())));
        drawn.add(layer.contentsScale());
        const bool gl = dynamic_cast<const CAEAGLLayer*>(&layer) != nullptr;
        if (gl) {
            const auto& glLayer = static_cast<const CAEAGLLayer&>(layer);
            drawn.add(glLayer.frameNumber());
            drawn.add(glLayer.presentedPixelBuffer().get());
        }
        // The renderer's rasters take the layer as it takes it.
        const bool content = const_cast<CALayer&>(layer).drawsContent(state);
        const bool border = state.borderWidth > 0 && state.borderColor.alpha > 0;
        const bool shadow = state.shadowOpacity > 0 && state.shadowColor.alpha > 0 && (content || state.borderWidth > 0);
        OwnDrawing drawing = OwnDrawing::other;
        if (place != kMaskPlace && !shadow && !gl) {
            if (!content && !border)
                drawing = OwnDrawing::nothing;
            else if (!content)
                drawing = OwnDrawing::border;
            else if (!(state.backgroundColor && state.backgroundColor->alpha > 0) && state.cornerRadius <= 0)
                drawing = OwnDrawing::content;
        }
        drawn.add(static_cast<uint64_t>(drawing));
        Summary own = look;
        own.add(drawn.value);
        Summary ownPlaceless = placeless;
        ownPlaceless.add(drawn.value);
        const PixelRect pixels = intersection(pixelBounds(drawnRect(state), placed.world).value_or(wholeTarget()), clip);
        seen[&layer] = {layer.weak_from_this(),
                        own.value,
                        ownPlaceless.value,
                        layer.contentVersion(),
                        pixels,
                        clip,
                        placed.world,
                        state.bounds,
                        drawing,
                        border ? std::max(state.borderWidth, state.cornerRadius) : 0,
                        rasterScale(state)};
        if (const auto& mask = layer.mask())
            measure(*mask, placed.world, time, 1, look.value, placeless.value, kMaskPlace, clip, seen);
        // Nothing of a sublayer shows beyond where this layer clips it.
        const PixelRect inner = layer.masksToBounds() && !layer.sublayers().empty()
                                    ? intersection(clip, clipExtent(state, placed.world).value_or(wholeTarget()))
                                    : clip;
        uint64_t index = 0;
        for (const auto& sublayer : layer.sublayers())
            measure(*sublayer, placed.childWorld, time, parentAlpha * state.opacity, look.value, placeless.value, index++,
                    inner, seen);
    }
    static constexpr uint64_t kMaskPlace = ~uint64_t(0);

    // A layer whose place, size or look changed: its footprints before and
    // now, unless only its bounds and place changed and what it draws tells
    // that less changed: a layer that draws nothing, nothing of its own; a
    // border, its bars before and now; a raster whose picture moved within
    // the bounds as the bounds moved (CALayer::setBoundsMovingContent), so
    // that it stays where it was on the target by whole raster pixels, the
    // parts drawn again and what the footprint gained or lost.
    void addPlaceChange(std::vector<PixelRect>& change, const CALayer& layer, const Footprint& before,
                        const Footprint& now) {
        auto whole = [&] {
            addChange(change, now.pixels);
            addChange(change, before.pixels);
        };
        if (before.placeless != now.placeless || before.drawing != now.drawing) return whole();
        auto addRect = [&](const CGRect& rect, const Footprint& f) {
            addChange(change, intersection(pixelBounds(rect, f.world).value_or(wholeTarget()), f.clip));
        };
        auto addBars = [&](const Footprint& f) {
            if (f.borderReach <= 0) return;
            const CGRect b = f.bounds;
            const double t = std::min({f.borderReach, b.size.width / 2, b.size.height / 2});
            addRect(CGRectMake(b.origin.x, b.origin.y, b.size.width, t), f);
            addRect(CGRectMake(b.origin.x, CGRectGetMaxY(b) - t, b.size.width, t), f);
            addRect(CGRectMake(b.origin.x, b.origin.y, t, b.size.height), f);
            addRect(CGRectMake(CGRectGetMaxX(b) - t, b.origin.y, t, b.size.height), f);
        };
        switch (now.drawing) {
            case OwnDrawing::nothing: return;
            case OwnDrawing::border:
                addBars(before);
                addBars(now);
                return;
            case OwnDrawing::content: break;
            case OwnDrawing::other: return whole();
        }
        const auto move = layer.contentMoveSince(before.contentVersion);
        if (!move || !stillOnTarget(before, now, move->moved)) return whole();
        for (const CGRect& part : move->changed)
            addRect(CGRectOffset(part, now.bounds.origin.x, now.bounds.origin.y), now);
        std::vector<PixelRect> strips;
        subtract(now.pixels, before.pixels, strips);
        subtract(before.pixels, now.pixels, strips);
        for (const PixelRect& strip : strips) addChange(change, strip);
        addBars(before);
        addBars(now);
    }

    // Whether a raster whose picture moved by `moved` within the bounds shows
    // it at the same target pixels as before: the same upright or turned
    // place, the picture's origin where it was, moved by whole raster pixels.
    bool stillOnTarget(const Footprint& before, const Footprint& now, CGPoint moved) const {
        const CATransform3D& a = before.world;
        const CATransform3D& b = now.world;
        // Points of the layer's plane land without perspective.
        auto flat = [](const CATransform3D& m) { return m.m14 == 0 && m.m24 == 0 && m.m34 == 0 && m.m44 == 1; };
        if (!flat(a) || !flat(b) || before.rasterScale != now.rasterScale) return false;
        constexpr double kSame = 1e-9;
        if (std::abs(a.m11 - b.m11) > kSame || std::abs(a.m12 - b.m12) > kSame || std::abs(a.m21 - b.m21) > kSame ||
            std::abs(a.m22 - b.m22) > kSame)
            return false;
        if (!wholePixelMove(moved, now.rasterScale)) return false;
        const CGPoint was = CATransform3DApplyToPoint(a, before.bounds.origin);
        const CGPoint is = CATransform3DApplyToPoint(b, {now.bounds.origin.x + moved.x, now.bounds.origin.y + moved.y});
        // Within a millionth of a target pixel.
        const double tolerance = 1e-6 / options.scale;
        return std::abs(was.x - is.x) <= tolerance && std::abs(was.y - is.y) <= tolerance;
    }

    // Where this frame's picture differs from the last one's: the footprints
    // of the layers that changed, came or went. Keeps the new footprints.
    std::vector<PixelRect> changedPixels(const std::shared_ptr<CALayer>& root, double rootTime) {
        std::unordered_map<const CALayer*, Footprint> seen;
        seen.reserve(footprints.size());
        measure(*root, CATransform3DIdentity, rootTime, 1, 0, 0, 0, wholeTarget(), seen);
        std::vector<PixelRect> change;
        for (const auto& [layer, now] : seen) {
            auto it = footprints.find(layer);
            if (it == footprints.end() || it->second.owner.lock().get() != layer) {
                addChange(change, now.pixels);
                if (it != footprints.end()) addChange(change, it->second.pixels);
            } else if (it->second.look != now.look) {
                addPlaceChange(change, *layer, it->second, now);
            } else if (it->second.contentVersion != now.contentVersion) {
                // Content alone: only the part drawn again, when the layer says which.
                const auto part = layer->changedRectSince(it->second.contentVersion);
                const auto pixels =
                    part ? pixelBounds(CGRectOffset(*part, now.bounds.origin.x, now.bounds.origin.y), now.world)
                         : std::optional<PixelRect>(now.pixels);
                addChange(change, intersection(pixels.value_or(wholeTarget()), now.clip));
            }
        }
        for (const auto& [layer, before] : footprints)
            if (!seen.count(layer)) addChange(change, before.pixels);
        footprints = std::move(seen);
        return change;
    }

    // Where a group's clip (drawClip) may leave anything: its bounds, or
    // the raster of its rounded corners, at whole pixels.
    std::optional<PixelRect> clipExtent(const CALayerState& state, const CATransform3D& world) const {
        CGRect extent = state.bounds;
        if (state.cornerRadius > 0) {
            const auto [w, h] = rasterSize(state);
            if (w > 0 && h > 0) extent = CGRectUnion(extent, rasterRect(state, w, h));
        }
        return pixelBounds(CARenderer::atLeastOneDevicePixel(extent, world, options.scale), world);
    }

    // The target pixels whose centres a layer's upright quad covers, with a
    // margin for the rasteriser's rounding; none for a turned layer.
    std::optional<PixelRect> coveredPixels(CGRect rect, const CATransform3D& world) const {
        if (world.m12 != 0 || world.m21 != 0 || world.m14 != 0 || world.m24 != 0 || world.m44 != 1) return std::nullopt;
        rect = CARenderer::atLeastOneDevicePixel(rect, world, options.scale);
        const CATransform3D m = CATransform3DConcat(world, projection);
        const double ax = (rect.origin.x * m.m11 + m.m41 + 1) / 2 * width;
        const double bx = (CGRectGetMaxX(rect) * m.m11 + m.m41 + 1) / 2 * width;
        const double ay = (rect.origin.y * m.m22 + m.m42 + 1) / 2 * height;
        const double by = (CGRectGetMaxY(rect) * m.m22 + m.m42 + 1) / 2 * height;
        constexpr double kMargin = 1.0 / 16;
        auto first = [&](double a, double b, int limit) {
            return static_cast<int>(std::clamp(std::ceil(std::min(a, b) - 0.5 + kMargin), 0.0, double(limit)));
        };
        auto end = [&](double a, double b, int limit) {
            return static_cast<int>(std::clamp(std::floor(std::max(a, b) - 0.5 - kMargin) + 1, 0.0, double(limit)));
        };
        const int x0 = first(ax, bx, width), x1 = end(ax, bx, width);
        const int y0 = first(ay, by, height), y1 = end(ay, by, height);
        if (x1 <= x0 || y1 <= y0) return std::nullopt;
        return PixelRect{x0, y0, x1 - x0, y1 - y0};
    }

    // How a layer's sublayers are drawn: clipped by a scissor (upright bounds,
    // no mask, square corners or none of its rounded ones in `clip`, the
    // part drawn), through a mask of its bounds (`masks`), and whether they
    // go through a target of their own first (`group`). `alpha` is the
    // layer's own with its ancestors'.
    struct Grouping {
        std::optional<std::array<int, 4>> scissor;
        bool masks = false;
        bool group = false;
    };
    Grouping grouping(const CALayer& layer, const CALayerState& state, const CATransform3D& world,
                      const PixelRect& clip, double alpha) const {
        const bool clips = layer.masksToBounds() && !layer.sublayers().empty();
        Grouping g;
        if (clips && !layer.mask())
            g.scissor = state.cornerRadius <= 0 ? uprightPixelRect(state.bounds, world)
                                                : roundedClipAsScissor(state, world, clip, alpha);
        g.masks = clips && !g.scissor;
        g.group = layer.mask() || g.masks || (state.opacity < 0.999 && !layer.sublayers().empty());
        return g;
    }

    // Walks the tree as drawLayer does and keeps, in drawing order, the
    // layers drawn straight into the target as one opaque colour or an
    // opaque frame over whole pixels: their quads overwrite whatever lies
    // under them.
    void findOccluders(CALayer& layer, const CATransform3D& parentWorld, double parentTime, double parentAlpha,
                       const PixelRect& clip, bool inGroup) {
        const double time = layer.localTime(parentTime);
        const CALayerState state = layer.presentationState(time);
        if (state.hidden || state.opacity <= 0.001 || parentAlpha <= 0.001) return;
        const uint64_t order = walkOrder++;
        const auto [world, childWorld] = place(state, parentWorld);
        const auto& sublayers = layer.sublayers();
        const double alpha = parentAlpha * state.opacity;
        const auto [scissor, masks, group] = grouping(layer, state, world, clip, alpha);
        const PixelRect inner = scissor ? intersection(clip, *scissor) : clip;
        std::optional<CGRect> opaque;
        if (!inGroup && !group && alpha >= 1) {
            if (layer.drawsOnlyBackground(state) && premultipliedPixel(*state.backgroundColor)[3] == 255) {
                opaque = state.bounds;
            } else if (auto* gl = dynamic_cast<CAEAGLLayer*>(&layer)) {
                if (const auto buffer = shownFrame(*gl, state); buffer && frameIsOpaque(*gl, buffer))
                    opaque = framePlacement(layer, state, buffer->width(), buffer->height()).rect;
            }
        }
        if (opaque)
            if (const auto covered = coveredPixels(*opaque, world))
                if (const PixelRect hides = intersection(*covered, inner); !isEmpty(hides))
                    occluders.push_back({order, hides});
        for (const auto& sublayer : sublayers)
            findOccluders(*sublayer, childWorld, time, group ? 1 : alpha, inner, inGroup || group);
        if (group && layer.mask()) findOccluders(*layer.mask(), world, time, 1, inner, true);
    }

    // A layer not drawn in this part keeps its textures for the parts and
    // frames that show it again.
    void keepTextures(const CALayer& layer) {
        if (auto kept = cache.find(&layer); kept != cache.end()) kept->second.usedInFrame = frame;
    }

    // The layer's state at its own time as the window draws it, noting an
    // animation that runs; none when it shows nothing.
    std::optional<CALayerState> shownState(CALayer& layer, double time, double parentAlpha) {
        bool running = false;
        CALayerState state = layer.presentationState(time, &running);
        animating = animating || running;
        if (state.hidden || state.opacity <= 0.001 || parentAlpha <= 0.001) return std::nullopt;
        return state;
    }

    // Walks a tree that shows nothing in the part drawn again as drawLayer
    // would, drawing nothing: the walk's order stays that of findOccluders.
    void skipLayer(CALayer& layer, const CATransform3D& parentWorld, double parentTime, double parentAlpha) {
        const double time = layer.localTime(parentTime);
        const auto shown = shownState(layer, time, parentAlpha);
        if (!shown) return;
        const CALayerState& state = *shown;
        ++walkOrder;
        keepTextures(layer);
        const auto [world, childWorld] = place(state, parentWorld);
        const double alpha = parentAlpha * state.opacity;
        const bool group = grouping(layer, state, world, partDrawn(), alpha).group;
        for (const auto& sublayer : layer.sublayers())
            skipLayer(*sublayer, childWorld, time, group ? 1 : alpha);
        if (group && layer.mask()) skipLayer(*layer.mask(), world, time, 1);
    }

    void drawLayer(CALayer& layer, const CATransform3D& parentWorld, double parentTime, double parentAlpha) {
        const double time = layer.localTime(parentTime);
        const auto shown = shownState(layer, time, parentAlpha);
        if (!shown) return;
        const CALayerState& state = *shown;
        const uint64_t order = drawOrder = walkOrder++;
        const auto [world, childWorld] = place(state, parentWorld);
        const auto& sublayers = layer.sublayers();
        const auto [scissor, masks, group] = grouping(layer, state, world, partDrawn(), parentAlpha * state.opacity);
        leavesOutHidden = true;
        drawShadow(layer, state, world, parentAlpha * state.opacity);
        leavesOutHidden = false;
        std::optional<ScissorScope> clipped;
        if (scissor) clipped.emplace(*this, *scissor);
        if (!group) {
            const double alpha = parentAlpha * state.opacity;
            drawOrder = order;
            leavesOutHidden = true;
            drawContent(layer, state, world, alpha);
            leavesOutHidden = false;
            for (const auto& sublayer : sublayers) drawLayer(*sublayer, childWorld, time, alpha);
            drawBorder(layer, state, world, alpha);
            return;
        }
        // A group clipped to its bounds shows nothing beyond them: its
        // targets are cleared, drawn and laid over the picture only there,
        // and not at all when that is outside the part drawn again (a group
        // waits for everything drawn before it).
        if (masks)
            if (auto extent = clipExtent(state, world)) clipped.emplace(*this, *extent);
        if (clipped && isEmpty(scissors.back())) {
            keepTextures(layer);
            for (const auto& sublayer : sublayers) skipLayer(*sublayer, childWorld, time, 1);
            if (layer.mask()) skipLayer(*layer.mask(), world, time, 1);
            return;
        }
        Target* content = pushTarget();
        if (!content) return;
        drawOrder = order;
        leavesOutHidden = true;
        drawContent(layer, state, world, 1);
        leavesOutHidden = false;
        for (const auto& sublayer : sublayers) drawLayer(*sublayer, childWorld, time, 1);
        drawBorder(layer, state, world, 1);
        // The content target stays reserved while the mask is drawn.
        Target* maskTarget = nullptr;
        if (layer.mask() || masks) {
            maskTarget = pushTarget();
            if (!maskTarget) {
                popTarget();
                return;
            }
            if (layer.mask()) drawLayer(*layer.mask(), world, time, 1);
            if (masks) {
                if (layer.mask()) glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
                drawClip(layer, state, world);
                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            }
            popTarget();
        }
        popTarget();
        drawGroup(content->texture, maskTarget ? maskTarget->texture : white, parentAlpha * state.opacity);
    }
};

CARenderer::CARenderer() : impl_(std::make_unique<Impl>()) {}
CARenderer::~CARenderer() = default;

std::shared_ptr<CARenderer> CARenderer::create() {
    auto context = EAGLContext::create();
    if (!context) return nullptr;
    std::shared_ptr<CARenderer> renderer(new CARenderer());
    renderer->impl_->context = context;
    EAGLContextSection section(context);
    if (!section.isCurrent() || !renderer->impl_->setUp()) return nullptr;
    return renderer;
}

size_t CARenderer::cachedTextureCount() const { return impl_->cache.size(); }

uint64_t CARenderer::frameNumber() const { return impl_->frame; }

CGRect CARenderer::lastChangedPixels() const {
    if (impl_->changes.empty()) return CGRectZero;
    const PixelRect all = bounding(impl_->changes.back().pixels);
    const auto& [x, y, w, h] = all;
    return isEmpty(all) ? CGRectZero : CGRectMake(x, y, w, h);
}

bool CARenderer::render(const std::shared_ptr<CALayer>& root, double rootTime,
                        const std::shared_ptr<CVPixelBuffer>& target, const Options& options, bool* animating) {
    if (!root || !target || target->pixelFormatType() != kCVPixelFormatType_32BGRA) return false;
    Impl& d = *impl_;
    EAGLContextSection section(d.context);
    if (!section.isCurrent()) return false;
    d.options = options;
    d.options.scale = options.scale > 0 ? options.scale : 1;
    d.width = static_cast<int>(target->width());
    d.height = static_cast<int>(target->height());
    d.animating = false;
    ++d.frame;
    if (!d.makeTarget(d.output)) return false;
    const double pointsWide = d.width / d.options.scale, pointsHigh = d.height / d.options.scale;
    // Root points to clip space; z is flattened so nothing is clipped by depth.
    CATransform3D p;
    p.m11 = 2 / pointsWide;
    p.m22 = (options.flipped ? -2 : 2) / pointsHigh;
    p.m33 = 0;
    p.m41 = -1;
    p.m42 = options.flipped ? 1 : -1;
    d.projection = p;

    // Partial redraws need the previous picture, kept whole in the output, drawn the same way.
    const bool partial = options.redrawsChangedOnly && !options.videoFrame;
    const bool keptPicture = partial && d.outputKept && d.keptWidth == d.width && d.keptHeight == d.height &&
                             d.keptScale == d.options.scale && d.keptBackground == options.background &&
                             d.keptFlipped == options.flipped;
    std::vector<PixelRect> change{d.wholeTarget()};
    if (partial) {
        auto changed = d.changedPixels(root, rootTime);
        if (keptPicture) change = std::move(changed);
    } else {
        d.footprints.clear();
    }
    d.outputKept = partial;
    d.keptWidth = d.width, d.keptHeight = d.height, d.keptScale = d.options.scale;
    d.keptBackground = options.background, d.keptFlipped = options.flipped;
    d.changes.push_back({d.frame, change});
    while (d.changes.size() > 16) d.changes.pop_front();

    glBindFramebuffer(GL_FRAMEBUFFER, d.output.framebuffer);
    d.framebufferStack.assign(1, d.output.framebuffer);
    d.scissors.clear();
    glDisable(GL_SCISSOR_TEST);
    d.poolDepth = 0;
    glViewport(0, 0, d.width, d.height);
    d.occluders.clear();
    d.framesShown.clear();
    if (partial && !change.empty()) {
        d.walkOrder = 0;
        d.findOccluders(*root, CATransform3DIdentity, rootTime, 1, d.wholeTarget(), false);
    }
    if (!change.empty()) {
        for (const PixelRect& part : change) {
            // The clip of a partial redraw lies under every other one.
            if (part != d.wholeTarget()) {
                d.scissors.push_back(part);
                d.applyScissor();
            }
            const CGColor bg = options.background;
            glClearColor(static_cast<GLfloat>(bg.red * bg.alpha), static_cast<GLfloat>(bg.green * bg.alpha),
                         static_cast<GLfloat>(bg.blue * bg.alpha), static_cast<GLfloat>(bg.alpha));
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            d.walkOrder = 0;
            d.drawLayer(*root, CATransform3DIdentity, rootTime, 1);
            glDisable(GL_BLEND);
            d.scissors.clear();
            glDisable(GL_SCISSOR_TEST);
        }
    } else {
        // Nothing to draw; the layers' textures are still in use.
        for (auto& [layer, entry] : d.cache)
            if (d.footprints.count(layer)) entry.usedInFrame = d.frame;
    }

    // What the target lacks: everything, or what changed since the frame it holds.
    std::vector<PixelRect> readAreas{d.wholeTarget()};
    if (partial && options.targetHoldsFrame > 0 && options.targetHoldsFrame < d.frame &&
        !d.changes.empty() && d.changes.front().frame <= options.targetHoldsFrame + 1) {
        readAreas.clear();
        for (const auto& c : d.changes)
            if (c.frame > options.targetHoldsFrame)
                for (const auto& r : c.pixels) addChange(readAreas, r);
    }

    // GL's row 0 is the bottom of clip space, which the projection gave the
    // top of the picture (or, flipped, y = 0 of the tree).
    // Straight into a target whose rows are packed. Whole rows of a padded
    // target land packed where their first row starts and then move out to
    // their strides, last row first (no row is overwritten before it moved);
    // narrower areas go through a buffer kept between frames (a fresh one per
    // exported frame cost more than the drawing).
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    uint8_t* out = target->baseAddressOfPlane(0);
    const size_t stride = target->bytesPerRowOfPlane(0);
    const size_t rowBytes = static_cast<size_t>(d.width) * 4;
    if (readAreas.size() == 1 && readAreas[0] == d.wholeTarget() && stride == rowBytes) {
        glReadPixels(0, 0, d.width, d.height, GL_BGRA, GL_UNSIGNED_BYTE, out);
    } else {
        for (const PixelRect& readArea : readAreas) {
            const auto [x, y, w, h] = readArea;
            const size_t areaRowBytes = static_cast<size_t>(w) * 4;
            if (w == d.width) {
                uint8_t* first = out + static_cast<size_t>(y) * stride;
                glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, first);
                for (int row = h - 1; row > 0; --row)
                    std::memmove(first + static_cast<size_t>(row) * stride,
                                 first + static_cast<size_t>(row) * areaRowBytes, areaRowBytes);
                continue;
            }
            d.readBack.resize(areaRowBytes * static_cast<size_t>(h));
            glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, d.readBack.data());
            for (int row = 0; row < h; ++row)
                std::memcpy(out + static_cast<size_t>(y + row) * stride + static_cast<size_t>(x) * 4,
                            &d.readBack[static_cast<size_t>(row) * areaRowBytes], areaRowBytes);
        }
    }

    // Forget textures of layers that were not drawn this frame.
    for (auto it = d.cache.begin(); it != d.cache.end();) {
        if (it->second.usedInFrame != d.frame) {
            for (Texture* t : {&it->second.content, &it->second.border, &it->second.clip, &it->second.shadow})
                if (t->id) glDeleteTextures(1, &t->id);
            it = d.cache.erase(it);
        } else {
            ++it;
        }
    }
    d.framesShown.clear();
    if (animating) *animating = d.animating;
    if (glGetError() == GL_NO_ERROR) return true;
    d.outputKept = false;
    return false;
}

namespace {

template <typename Draw>
bool rasterizeLayer(const CALayerState& state, double scale, CARenderer::Raster& raster, Draw&& draw) {
    const auto [w, h] = layerRasterSize(state, scale);
    if (w == 0 || h == 0) return false;
    raster.width = w;
    raster.height = h;
    raster.rect = layerRasterRect(state, scale, w, h);
    return rasterizeInto(raster.pixels, w, h, state, scale, draw);
}

}  // namespace

bool CARenderer::rasterizeContent(CALayer& layer, const CALayerState& state, double scale, bool flipped,
                                  Raster& raster) {
    return rasterizeLayer(state, scale, raster,
                          [&](CGContext& context) { layer.rasterizeContent(context, state, flipped); });
}

bool CARenderer::rasterizeBorder(const CALayerState& state, double scale, Raster& raster) {
    return rasterizeLayer(state, scale, raster, [&](CGContext& context) { drawBorderPath(context, state); });
}

CGRect CARenderer::atLeastOneDevicePixel(CGRect rect, const CATransform3D& world, double scaleOption) {
    if (world.m12 != 0 || world.m21 != 0 || world.m14 != 0 || world.m24 != 0 || world.m44 != 1) return rect;
    const double scale = scaleOption > 0 ? scaleOption : 1;
    auto widen = [&](double& origin, double& length, double axisScale) {
        const double pixels = std::abs(length * axisScale) * scale;
        if (pixels <= 0 || pixels >= 1) return;
        const double wanted = 1 / (std::abs(axisScale) * scale);
        origin -= (wanted - length) / 2;
        length = wanted;
    };
    widen(rect.origin.x, rect.size.width, world.m11);
    widen(rect.origin.y, rect.size.height, world.m22);
    return rect;
}

void CARenderer::rasterizeBackground(const CALayerState& state, Raster& raster) {
    const auto pixel = premultipliedPixel(state.backgroundColor.value_or(CGColor{0, 0, 0, 0}));
    raster.pixels.assign(pixel.begin(), pixel.end());
    raster.width = raster.height = 1;
    raster.rect = state.bounds;
}
