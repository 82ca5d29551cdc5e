/*
 * Draws paths, images and gradients into a bitmap through Cairo. Pixels already in Cairo's layout
 * are drawn on directly; other layouts go through an internal BGRA copy that syncToExternalMemory
 * converts back. Graphics state is split: Cairo holds the matrix, clip, line settings and
 * operator, while state_ holds the colours, alpha, image filter and mask, and both are saved and
 * restored together. Path painting, images and gradients pass through render, which applies the
 * mask when one is set.
 */
#include "platform/graphics/CGContext.h"

#include "platform/media/CVPixelBuffer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// These two layouts match Cairo's 32-bit formats on a little-endian machine, with bytes in the
// order B, G, R, A or B, G, R, unused.
constexpr CGBitmapInfo kNativeLayout = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
constexpr CGBitmapInfo kNativeOpaqueLayout = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little;

cairo_operator_t cairoOperatorFor(CGBlendMode mode) {
    switch (mode) {
        case kCGBlendModeNormal: return CAIRO_OPERATOR_OVER;
        case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
        case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
        case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
        case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
        case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
        case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
        case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
        case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
        case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
        case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
        case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
        // In Cairo the in, out, destination-in and destination-atop operators are unbounded: they
        // also change the destination outside the drawn shape, as far as the clip reaches.
        case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
        case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
        case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
        case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
        case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
        // Cairo has no plus-darker; saturate is the nearest additive operator.
        case kCGBlendModePlusDarker: return CAIRO_OPERATOR_SATURATE;
        case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// Both types list the six numbers in the same order, so they carry over one to one.
cairo_matrix_t cairoMatrixFrom(CGAffineTransform t) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return matrix;
}

// A Cairo surface over an image's pixels; the image must outlive it.
cairo_surface_t* surfaceForImage(const CGImageRef& image) {
    return cairo_image_surface_create_for_data(const_cast<uint8_t*>(image->data()), CAIRO_FORMAT_ARGB32,
                                               static_cast<int>(image->width()), static_cast<int>(image->height()),
                                               static_cast<int>(image->bytesPerRow()));
}

// The pattern matrix mapping user space to the pixels of an image drawn into
// `rect` with its top row at the rectangle's maximum y.
cairo_matrix_t imageMatrixFor(CGRect rect, const CGImageRef& image) {
    // The rectangle must have a width and a height, since both are divisors. For a 100 x 50 image
    // in the rectangle (10, 20, 50, 25) both scales are 2: the point (10, 45) maps to pixel (0,
    // 0), the top left, and (10, 20) to (0, 50), the bottom edge.
    rect = CGRectStandardize(rect);
    const double sx = image->width() / rect.size.width;
    const double sy = image->height() / rect.size.height;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, sx, 0, 0, -sy, -rect.origin.x * sx, (rect.origin.y + rect.size.height) * sy);
    return matrix;
}

}  // namespace

CGContextRef CGContext::create(void* data, size_t width, size_t height, size_t bytesPerRow, CGBitmapInfo bitmapInfo,
                               CGContextOrigin origin, double scale) {
    // Cairo's image surfaces go no further than 32767 pixels a side.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
    if (bytesPerRow == 0) bytesPerRow = width * 4;
    if (bytesPerRow < width * 4) return nullptr;
    // Both drawing routes take four bytes a pixel, so layouts without an alpha or filler byte are
    // refused.
    const uint32_t alphaInfo = bitmapInfo & kCGBitmapAlphaInfoMask;
    if (alphaInfo == kCGImageAlphaNone || alphaInfo > kCGImageAlphaNoneSkipFirst) return nullptr;

    CGContextRef context(new CGContext());
    context->width_ = width;
    context->height_ = height;
    context->bytesPerRow_ = bytesPerRow;
    context->bitmapInfo_ = bitmapInfo;
    if (data == nullptr) {
        // Zeroed memory makes a new bitmap start out as transparent black.
        context->ownedData_.reset(static_cast<uint8_t*>(std::calloc(height, bytesPerRow)));
        if (!context->ownedData_) return nullptr;
        data = context->ownedData_.get();
    }
    context->externalData_ = static_cast<uint8_t*>(data);

    const bool nativeLayout = bitmapInfo == kNativeLayout || bitmapInfo == kNativeOpaqueLayout;
    // Cairo refuses a stride that is not a multiple of 4, so such a bitmap takes the converting
    // route even when its layout matches.
    context->drawsInPlace_ = nativeLayout && bytesPerRow % 4 == 0;
    if (context->drawsInPlace_) {
        const cairo_format_t format = bitmapInfo == kNativeLayout ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
        context->surface_ = cairo_image_surface_create_for_data(context->externalData_, format,
                                                                static_cast<int>(width), static_cast<int>(height),
                                                                static_cast<int>(bytesPerRow));
    } else {
        // The surface points into this vector, so it must not be resized while the surface lives.
        // The caller's pixels are converted in first, so that drawing lands on top of what the
        // bitmap already holds.
        context->internalPixels_.resize(width * height * 4);
        convertRowsToBGRA(context->externalData_, bytesPerRow, context->internalPixels_.data(), width * 4, width,
                          height, bitmapInfo);
        context->surface_ = cairo_image_surface_create_for_data(context->internalPixels_.data(), CAIRO_FORMAT_ARGB32,
                                                                static_cast<int>(width), static_cast<int>(height),
                                                                static_cast<int>(width * 4));
    }
    if (cairo_surface_status(context->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    context->cairo_ = cairo_create(context->surface_);

    cairo_matrix_t base;
    // Cairo's y axis runs down from the top row. For a bottom-left origin the base matrix flips
    // it: with height 200 and scale 2, user y = 0 maps to device 200 and y = 100 to device 0.
    if (origin == CGContextOrigin::bottomLeft) {
        cairo_matrix_init(&base, scale, 0, 0, -scale, 0, static_cast<double>(height));
    } else {
        cairo_matrix_init_scale(&base, scale, scale);
    }
    cairo_set_matrix(context->cairo_, &base);
    // Kept so that getCTM can take this base out again.
    context->baseMatrix_[0] = base.xx, context->baseMatrix_[1] = base.yx, context->baseMatrix_[2] = base.xy;
    context->baseMatrix_[3] = base.yy, context->baseMatrix_[4] = base.x0, context->baseMatrix_[5] = base.y0;
    cairo_set_line_width(context->cairo_, 1.0);
    context->state_.filter = CAIRO_FILTER_GOOD;
    return context;
}

void CGContext::FreeBytes::operator()(uint8_t* bytes) const { std::free(bytes); }

// Converted pixels are written back first, while the surface and the internal copy still exist.
// Memory passed in by the caller must therefore outlive the context.
CGContext::~CGContext() {
    syncToExternalMemory();
    if (cairo_) cairo_destroy(cairo_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Without a surface, creation gave up early and there is nothing to write. The flush comes before
// the conversion because Cairo may still hold drawing it has not yet put into the pixels.
void CGContext::syncToExternalMemory() {
    if (!surface_) return;
    cairo_surface_flush(surface_);
    if (!drawsInPlace_) {
        convertRowsFromBGRA(internalPixels_.data(), width_ * 4, externalData_, bytesPerRow_, width_, height_,
                            bitmapInfo_);
    }
}

// On the converting route the returned memory shows the drawing up to this call; what is drawn
// later appears there after the next sync.
void* CGContext::data() {
    syncToExternalMemory();
    return externalData_;
}

// Runs one drawing operation under the current image mask, if any: the
// operation is drawn into a group, which is then composited through the mask
// with the context's blend mode.
template <typename Draw>
void CGContext::render(Draw&& draw) {
    if (!state_.mask) {
        draw();
        return;
    }
    cairo_push_group(cairo_);
    // Inside the group everything is drawn plainly, so the blend mode is applied once, when the
    // group meets the bitmap. Popping the group brings back the operator that was set before the
    // push.
    cairo_set_operator(cairo_, CAIRO_OPERATOR_OVER);
    draw();
    cairo_pop_group_to_source(cairo_);
    cairo_save(cairo_);
    // The mask pattern is in device space, so it needs the identity matrix. The group was made the
    // source beforehand and keeps the placement it had then.
    cairo_identity_matrix(cairo_);
    cairo_mask(cairo_, state_.mask.get());
    cairo_restore(cairo_);
}

// The copy of state_ and Cairo's own save are pushed as a pair, so the two stacks keep the same
// depth.
void CGContext::saveGState() {
    savedStates_.push_back(state_);
    cairo_save(cairo_);
}

void CGContext::restoreGState() {
    // An unmatched restore is ignored here; passed on to Cairo it would put the drawing context
    // into a lasting error state.
    if (savedStates_.empty()) return;
    state_ = savedStates_.back();
    savedStates_.pop_back();
    cairo_restore(cairo_);
}

// Each new step acts on points before the steps already in the matrix: after translating by (10,
// 0) and then scaling by 2, the point (1, 0) lands at (12, 0).
void CGContext::translateCTM(double tx, double ty) { cairo_translate(cairo_, tx, ty); }
void CGContext::scaleCTM(double sx, double sy) { cairo_scale(cairo_, sx, sy); }
void CGContext::rotateCTM(double angleRadians) { cairo_rotate(cairo_, angleRadians); }

void CGContext::concatCTM(CGAffineTransform transform) {
    const cairo_matrix_t matrix = cairoMatrixFrom(transform);
    cairo_transform(cairo_, &matrix);
}

// Cairo's matrix is the user transform followed by the base, so multiplying by the base's inverse
// leaves the user part. With a bottom-left origin, height 100 and scale 1, translating by (10, 20)
// makes Cairo's offset (10, 80), and this returns (10, 20).
CGAffineTransform CGContext::getCTM() const {
    cairo_matrix_t total;
    cairo_get_matrix(cairo_, &total);
    cairo_matrix_t baseInverse;
    cairo_matrix_init(&baseInverse, baseMatrix_[0], baseMatrix_[1], baseMatrix_[2], baseMatrix_[3], baseMatrix_[4],
                      baseMatrix_[5]);
    cairo_matrix_invert(&baseInverse);
    cairo_matrix_t user;
    cairo_matrix_multiply(&user, &total, &baseInverse);
    return {user.xx, user.yx, user.xy, user.yy, user.x0, user.y0};
}

// Cairo has a single source for fills and strokes, so the two colours wait in state_ until a paint
// picks one.
void CGContext::setFillColor(CGColor color) { state_.fillColor = color; }
void CGContext::setStrokeColor(CGColor color) { state_.strokeColor = color; }
// The width is in user units and is scaled by the matrix in force when the path is stroked.
void CGContext::setLineWidth(double width) { cairo_set_line_width(cairo_, width); }

void CGContext::setLineCap(CGLineCap cap) {
    cairo_set_line_cap(cairo_, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                               : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
}

void CGContext::setLineJoin(CGLineJoin join) {
    cairo_set_line_join(cairo_, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
}

void CGContext::setBlendMode(CGBlendMode mode) { cairo_set_operator(cairo_, cairoOperatorFor(mode)); }
void CGContext::setAlpha(double alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }

void CGContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(cairo_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Only kCGInterpolationNone gives hard pixel edges; the other qualities share one smoothing
// filter.
void CGContext::setInterpolationQuality(CGInterpolationQuality quality) {
    state_.filter = quality == kCGInterpolationNone ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;
}

// Called at paint time, so an alpha set after the colour still counts: colour alpha 0.5 under
// context alpha 0.5 paints at 0.25.
void CGContext::setSourceColor(CGColor color) {
    cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha * state_.alpha);
}

void CGContext::beginPath() { cairo_new_path(cairo_); }
void CGContext::moveToPoint(double x, double y) { cairo_move_to(cairo_, x, y); }
void CGContext::addLineToPoint(double x, double y) { cairo_line_to(cairo_, x, y); }

void CGContext::addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y) {
    cairo_curve_to(cairo_, cp1x, cp1y, cp2x, cp2y, x, y);
}

// Cairo has cubic curves only, so both control points are placed two thirds of the way from an end
// point to the quadratic one. From (0, 0) by (3, 3) to (6, 0) they become (2, 2) and (4, 2).
void CGContext::addQuadCurveToPoint(double cpx, double cpy, double x, double y) {
    double startX = x, startY = y;
    if (cairo_has_current_point(cairo_)) cairo_get_current_point(cairo_, &startX, &startY);
    cairo_curve_to(cairo_, startX + 2.0 / 3.0 * (cpx - startX), startY + 2.0 / 3.0 * (cpy - startY),
                   x + 2.0 / 3.0 * (cpx - x), y + 2.0 / 3.0 * (cpy - y), x, y);
}

// Clockwise means decreasing angles, which looks clockwise where y points up. With a top-left
// origin and no flip in the matrix the same arc looks anticlockwise. A current point is joined to
// the start of the arc by a line.
void CGContext::addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise) {
    if (clockwise) {
        cairo_arc_negative(cairo_, x, y, radius, startAngle, endAngle);
    } else {
        cairo_arc(cairo_, x, y, radius, startAngle, endAngle);
    }
}

void CGContext::addRect(CGRect rect) {
    cairo_rectangle(cairo_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

// Adds a unit circle under a matrix stretched to the rectangle: 40 x 20 at the origin gives centre
// (20, 10) and scales 20 and 10. Points are transformed as they are added, so restoring the matrix
// leaves the shape alone and a later stroke keeps an even width.
void CGContext::addEllipseInRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    cairo_save(cairo_);
    cairo_translate(cairo_, CGRectGetMidX(rect), CGRectGetMidY(rect));
    cairo_scale(cairo_, rect.size.width / 2, rect.size.height / 2);
    // Starts a separate subpath, so no line is drawn from the current point to the ellipse.
    cairo_new_sub_path(cairo_);
    cairo_arc(cairo_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cairo_);
    cairo_restore(cairo_);
}

void CGContext::addLines(const std::vector<CGPoint>& points) {
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0) {
            cairo_move_to(cairo_, points[i].x, points[i].y);
        } else {
            cairo_line_to(cairo_, points[i].x, points[i].y);
        }
    }
}

void CGContext::closePath() { cairo_close_path(cairo_); }

bool CGContext::isPathEmpty() const {
    cairo_path_t* path = cairo_copy_path(cairo_);
    const bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

// Painting uses the path up; a caller that also wants to stroke it has to build it again.
void CGContext::fillPath() {
    cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_WINDING);
    render([&] {
        // The source is set inside the callback because, under a mask, render gives the group its
        // own state and makes the finished group the source afterwards.
        setSourceColor(state_.fillColor);
        cairo_fill(cairo_);
    });
    cairo_new_path(cairo_);
}

void CGContext::eoFillPath() {
    cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_EVEN_ODD);
    render([&] {
        setSourceColor(state_.fillColor);
        cairo_fill(cairo_);
    });
    // Back to the winding rule, because clipToRect relies on whichever rule is set.
    cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_WINDING);
    cairo_new_path(cairo_);
}

void CGContext::strokePath() {
    render([&] {
        setSourceColor(state_.strokeColor);
        cairo_stroke(cairo_);
    });
    cairo_new_path(cairo_);
}

void CGContext::fillRect(CGRect rect) {
    beginPath();
    addRect(rect);
    fillPath();
}

void CGContext::strokeRect(CGRect rect) {
    beginPath();
    addRect(rect);
    strokePath();
}

// The clear operator takes no account of the source, so no colour is set. The save and restore
// around it keep the context's blend mode.
void CGContext::clearRect(CGRect rect) {
    cairo_save(cairo_);
    cairo_new_path(cairo_);
    addRect(rect);
    cairo_set_operator(cairo_, CAIRO_OPERATOR_CLEAR);
    render([&] { cairo_fill(cairo_); });
    cairo_restore(cairo_);
    cairo_new_path(cairo_);
}

void CGContext::fillEllipseInRect(CGRect rect) {
    beginPath();
    addEllipseInRect(rect);
    fillPath();
}

void CGContext::strokeEllipseInRect(CGRect rect) {
    beginPath();
    addEllipseInRect(rect);
    strokePath();
}

// Points are taken in pairs: five points give two segments and the last one is dropped. Comparing
// i + 1 with the size also keeps an empty list out of the loop.
void CGContext::strokeLineSegments(const std::vector<CGPoint>& points) {
    beginPath();
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        cairo_move_to(cairo_, points[i].x, points[i].y);
        cairo_line_to(cairo_, points[i + 1].x, points[i + 1].y);
    }
    strokePath();
}

// Intersects the clip with the path and uses the path up. A clip can only shrink; restoreGState is
// what widens it again.
void CGContext::clip() {
    cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cairo_);
}

void CGContext::clipToRect(CGRect rect) {
    cairo_new_path(cairo_);
    addRect(rect);
    cairo_clip(cairo_);
}

// The extents are in user space, so the same clip gives other numbers once the matrix changes.
CGRect CGContext::getClipBoundingBox() const {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cairo_, &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Turns the image into a coverage pattern held in state_.mask, which render applies to later
// drawing. Since state_ is what saveGState copies, restoreGState brings back the earlier mask
// together with the clip. The current path is discarded.
void CGContext::clipToMask(CGRect rect, const CGImageRef& mask) {
    if (!mask) return;
    // Coverage as alpha: the mask's alpha, or its grey level when it is opaque.
    const size_t width = mask->width();
    const size_t height = mask->height();
    cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width),
                                                           static_cast<int>(height));
    cairo_surface_flush(coverage);
    uint8_t* coverageData = cairo_image_surface_get_data(coverage);
    // Cairo may pad the rows of an 8-bit surface, so each row starts at a multiple of the stride,
    // not of the width.
    const int coverageStride = cairo_image_surface_get_stride(coverage);
    const bool useAlpha = mask->hasAlpha();
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = mask->data() + y * mask->bytesPerRow();
        uint8_t* out = coverageData + y * coverageStride;
        for (size_t x = 0; x < width; ++x, in += 4) {
            // The grey weights add up to 256, so the shift by 8 keeps white at 255; pure red gives
            // 255 * 77 >> 8 = 76.
            out[x] = useAlpha ? in[3] : static_cast<uint8_t>((in[2] * 77 + in[1] * 151 + in[0] * 28) >> 8);
        }
    }
    // Tells Cairo that the bytes were changed behind its back, so it does not go on using cached
    // contents.
    cairo_surface_mark_dirty(coverage);

    // The pattern is kept in device space so later changes of the CTM do not move it.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(coverage);
    cairo_surface_destroy(coverage);
    // A pattern matrix runs from the drawing space to the pattern's pixels. The product goes from
    // device to user space first and then from user space to mask pixels.
    cairo_matrix_t userToMask = imageMatrixFor(rect, mask);
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cairo_, &userToDevice);
    cairo_matrix_t deviceToUser = userToDevice;
    cairo_matrix_invert(&deviceToUser);
    cairo_matrix_t deviceToMask;
    cairo_matrix_multiply(&deviceToMask, &deviceToUser, &userToMask);
    cairo_pattern_set_matrix(pattern, &deviceToMask);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);

    // Drawing outside the rectangle is clipped away too.
    clipToRect(rect);
    std::shared_ptr<cairo_pattern_t> shared(pattern, cairo_pattern_destroy);
    if (state_.mask) {
        // Nested masks multiply: bake the outer one into the new coverage.
        cairo_surface_t* combined = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width_),
                                                               static_cast<int>(height_));
        // The combined surface has the bitmap's size and a fresh painter with the identity matrix,
        // so both masks meet in device space. Half coverage over half coverage leaves about a
        // quarter.
        cairo_t* painter = cairo_create(combined);
        cairo_set_source(painter, pattern);
        cairo_mask(painter, state_.mask.get());
        cairo_destroy(painter);
        // The old pattern is let go only here, after the painter has finished with it.
        shared.reset(cairo_pattern_create_for_surface(combined), cairo_pattern_destroy);
        cairo_surface_destroy(combined);
    }
    // Saved states keep their own reference to the previous mask, so replacing it here does not
    // affect them.
    state_.mask = std::move(shared);
}

void CGContext::drawImage(CGRect rect, const CGImageRef& image) {
    if (!image || CGRectIsEmpty(rect)) return;
    cairo_surface_t* surface = surfaceForImage(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    const cairo_matrix_t matrix = imageMatrixFor(rect, image);
    cairo_pattern_set_matrix(pattern, &matrix);
    // Padding repeats the edge pixels, so that smoothing at the border does not blend with
    // transparency. It would also smear them over the whole plane, hence the clip to the
    // rectangle.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, static_cast<cairo_filter_t>(state_.filter));
    cairo_save(cairo_);
    cairo_new_path(cairo_);
    addRect(rect);
    cairo_clip(cairo_);
    render([&] {
        cairo_set_source(cairo_, pattern);
        cairo_paint_with_alpha(cairo_, state_.alpha);
    });
    cairo_restore(cairo_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

// The rectangle sets the size and phase of one tile, and the tiles fill the whole clip. A
// rectangle at x = 10 with width 20 puts tile edges at -10, 10, 30 and so on.
void CGContext::drawTiledImage(CGRect rect, const CGImageRef& image) {
    if (!image || CGRectIsEmpty(rect)) return;
    cairo_surface_t* surface = surfaceForImage(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    const cairo_matrix_t matrix = imageMatrixFor(rect, image);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, static_cast<cairo_filter_t>(state_.filter));
    render([&] {
        cairo_set_source(cairo_, pattern);
        cairo_paint_with_alpha(cairo_, state_.alpha);
    });
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

// Takes over the pattern and destroys it at the end, so callers must not use it afterwards. There
// must be a location for each colour. The gradient is painted over the whole clip, and the
// context's alpha is applied on top of the stops' own.
void CGContext::drawGradient(cairo_pattern_t* pattern, const CGGradientRef& gradient, bool extend) {
    for (size_t i = 0; i < gradient->colors.size(); ++i) {
        const CGColor& color = gradient->colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, gradient->locations[i], color.red, color.green, color.blue,
                                          color.alpha);
    }
    cairo_pattern_set_extend(pattern, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    render([&] {
        cairo_set_source(cairo_, pattern);
        cairo_paint_with_alpha(cairo_, state_.alpha);
    });
    cairo_pattern_destroy(pattern);
}

void CGContext::drawLinearGradient(const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                   CGGradientDrawingOptions options) {
    if (!gradient) return;
    const bool before = options & kCGGradientDrawsBeforeStartLocation;
    const bool after = options & kCGGradientDrawsAfterEndLocation;
    // The half-plane clip below is for this one gradient only; the restore at the end lifts it.
    cairo_save(cairo_);
    if (before != after) {
        // Extend on one side only: pad both ways and clip the other side off
        // with a half-plane through its end point.
        const double dx = end.x - start.x, dy = end.y - start.y;
        const double length = std::hypot(dx, dy);
        // With start and end at the same point there is no direction to cut along, so no clip is
        // made.
        if (length > 0) {
            // The reach grows with the bitmap, the start's offset and the gradient's length, so
            // that a finite four-sided shape can stand in for a half-plane.
            const double reach = 4.0 * (width_ + height_ + std::fabs(start.x) + std::fabs(start.y) + length);
            const double ux = dx / length * reach, uy = dy / length * reach;
            const double nx = -uy, ny = ux;
            // For start (0, 0) and end (10, 0), extending only after the end keeps the side x >=
            // 0, and extending only before the start keeps x <= 10.
            const CGPoint edge = after ? start : end;
            const double sign = after ? 1.0 : -1.0;
            cairo_new_path(cairo_);
            cairo_move_to(cairo_, edge.x + nx, edge.y + ny);
            cairo_line_to(cairo_, edge.x - nx, edge.y - ny);
            cairo_line_to(cairo_, edge.x - nx + sign * ux, edge.y - ny + sign * uy);
            cairo_line_to(cairo_, edge.x + nx + sign * ux, edge.y + ny + sign * uy);
            cairo_close_path(cairo_);
            cairo_clip(cairo_);
        }
    }
    drawGradient(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), gradient, before || after);
    cairo_restore(cairo_);
}

// With start radius 0, the before option alone extends nothing; with start radius 5 the same
// option pads on both sides.
void CGContext::drawRadialGradient(const CGGradientRef& gradient, CGPoint startCenter, double startRadius,
                                   CGPoint endCenter, double endRadius, CGGradientDrawingOptions options) {
    if (!gradient) return;
    // Cairo pads both ways or neither; the gradients the system draws start at
    // radius 0, where "before" is empty, so "after" decides.
    const bool extend = (options & kCGGradientDrawsAfterEndLocation) ||
                        (startRadius > 0 && (options & kCGGradientDrawsBeforeStartLocation));
    drawGradient(
        cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius),
        gradient, extend);
}

// The pixels are copied, so later drawing does not change the image. The source is whichever
// buffer Cairo draws into, which is in BGRA order on both routes.
CGImageRef CGContext::makeImage() {
    cairo_surface_flush(surface_);
    const uint8_t* source = drawsInPlace_ ? externalData_ : internalPixels_.data();
    const size_t sourceBytesPerRow = drawsInPlace_ ? bytesPerRow_ : width_ * 4;
    std::vector<uint8_t> pixels = packedRows(source, sourceBytesPerRow, width_ * 4, height_);
    const auto alphaInfo = static_cast<CGImageAlphaInfo>(bitmapInfo_ & kCGBitmapAlphaInfoMask);
    const bool opaque = alphaInfo == kCGImageAlphaNoneSkipFirst || alphaInfo == kCGImageAlphaNoneSkipLast;
    // In an opaque bitmap the fourth byte carries no meaning and may hold anything, so it is set
    // to full alpha.
    if (opaque) {
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    }
    return CGImage::createWithBGRAPixels(width_, height_, std::move(pixels), alphaInfo);
}

// The colour space has to be given but does not influence the drawing.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& colorSpace, CGBitmapInfo bitmapInfo) {
    if (bitsPerComponent != 8 || !colorSpace) return nullptr;
    return CGContext::create(data, width, height, bytesPerRow, bitmapInfo, CGContextOrigin::bottomLeft);
}

// The context keeps only the buffer's address, not a reference, so the buffer must stay alive as
// long as the context. The layout passed is the native one, so drawing goes straight into the
// buffer when its row size is a multiple of 4.
CGContextRef CGBitmapContextCreateWithPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) {
    if (!buffer || buffer->pixelFormatType() != kCVPixelFormatType_32BGRA) return nullptr;
    return CGContext::create(buffer->baseAddressOfPlane(0), buffer->width(), buffer->height(),
                             buffer->bytesPerRowOfPlane(0), kNativeLayout, CGContextOrigin::bottomLeft);
}
