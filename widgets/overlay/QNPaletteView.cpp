#include "widgets/overlay/QNPaletteView.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/kit/Gzip.h"

#include <algorithm>
#include <cmath>

QNPaletteView::QNPaletteView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    lines_.reserve(10);
    colours_.reserve(10);
    widths_.reserve(10);
}

void QNPaletteView::dropUnfinished() {
    if (colours_.size() > lines_.size()) colours_.resize(lines_.size());
    if (widths_.size() > lines_.size()) widths_.resize(lines_.size());
}

void QNPaletteView::startDrawLine() {
    // A stroke left unfinished was shown: it goes from the screen too.
    if (current_ && current_->size() > 1) setNeedsDisplayInRect(strokeRect(*current_, currentDrawnWidth()));
    dropUnfinished();
    current_.emplace();
}

void QNPaletteView::setupLineColor(UIColorPtr color) { colours_.push_back(color ? std::move(color) : lineColour_); }

void QNPaletteView::setupLineWidth(long width) { widths_.push_back(width); }

namespace {
// The raster is copied every this many strokes at first; when more than
// kMostCheckpoints copies would be kept, every other one goes and the spacing
// doubles, so memory stays bounded and undo draws at most a spacing's strokes.
constexpr size_t kFirstCheckpointSpacing = 16;
constexpr size_t kMostCheckpoints = 8;
}  // namespace

double QNPaletteView::currentDrawnWidth() const {
    return widths_.size() > lines_.size() ? static_cast<float>(widths_.back() + 1) : lineWidth_;
}

void QNPaletteView::drawLine2Point(CGPoint point) {
    if (!current_) return;
    current_->push_back(point);
    if (current_->size() < 2) return;
    setNeedsDisplayInRect(strokeRect({(*current_)[current_->size() - 2], point}, currentDrawnWidth()));
}

void QNPaletteView::endDrawLine() {
    if (!current_) return;
    // A stroke set up without colour or width takes the ones in use.
    if (colours_.size() <= lines_.size()) colours_.push_back(lineColour_);
    if (widths_.size() <= lines_.size()) widths_.push_back(lineWidth_ - 1);
    // Shown once more from the raster, where it is drawn in one piece: the
    // edges drawn a segment at a time may differ from it by a shade.
    if (current_->size() > 1) setNeedsDisplayInRect(strokeRect(*current_, static_cast<float>(widths_.back() + 1)));
    lines_.push_back(std::move(*current_));
    current_.reset();
}

void QNPaletteView::unDo() {
    if (current_ && current_->size() > 1) setNeedsDisplayInRect(strokeRect(*current_, currentDrawnWidth()));
    current_.reset();
    dropUnfinished();
    if (!lines_.empty()) {
        setNeedsDisplayInRect(strokeRect(lines_.back(), static_cast<float>(widths_.back() + 1)));
        redoLines_.insert(redoLines_.begin(), std::move(lines_.back()));
        redoColours_.insert(redoColours_.begin(), colours_.back());
        redoWidths_.insert(redoWidths_.begin(), widths_.back());
        lines_.pop_back();
        colours_.pop_back();
        widths_.pop_back();
        finishedStrokesKept(lines_.size());
    } else {
        setNeedsDisplay();
    }
}

void QNPaletteView::reDo() {
    if (!redoLines_.empty()) {
        dropUnfinished();
        lines_.push_back(std::move(redoLines_.front()));
        colours_.push_back(redoColours_.front());
        widths_.push_back(redoWidths_.front());
        redoLines_.erase(redoLines_.begin());
        redoColours_.erase(redoColours_.begin());
        redoWidths_.erase(redoWidths_.begin());
        setNeedsDisplayInRect(strokeRect(lines_.back(), static_cast<float>(widths_.back() + 1)));
    } else {
        setNeedsDisplay();
    }
}

void QNPaletteView::clearAll() {
    current_.reset();
    lines_.clear();
    colours_.clear();
    widths_.clear();
    clearRedo();
    finishedStrokesKept(0);
    setNeedsDisplay();
}

void QNPaletteView::clearRedo() {
    redoLines_.clear();
    redoColours_.clear();
    redoWidths_.clear();
}

void QNPaletteView::scaleStrokes(double f) {
    if (!std::isfinite(f) || !(f > 0)) return;
    auto scalePoints = [f](std::vector<CGPoint>& points) {
        for (CGPoint& p : points) p = {p.x * f, p.y * f};
    };
    // Drawn width + 1, as drawRect draws it.
    auto scaleWidths = [f](std::vector<double>& widths) {
        for (double& w : widths) w = (w + 1) * f - 1;
    };
    for (auto& line : lines_) scalePoints(line);
    for (auto& line : redoLines_) scalePoints(line);
    if (current_) scalePoints(*current_);
    scaleWidths(widths_);
    scaleWidths(redoWidths_);
    finishedStrokesKept(0);
    setNeedsDisplay();
}

void QNPaletteView::finishedStrokesKept(size_t count) {
    Raster& r = raster_;
    while (!r.checkpoints.empty() && r.checkpoints.back().first > count) r.checkpoints.pop_back();
    if (r.strokes > count) r.holdsRemovedStrokes = true;
}

CGRect QNPaletteView::strokeRect(const std::vector<CGPoint>& points, double drawnWidth) const {
    if (points.empty()) return CGRectZero;
    double x0 = points.front().x, y0 = points.front().y, x1 = x0, y1 = y0;
    for (const CGPoint& p : points) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    // Half the width reaches past the points; one point more for the antialiased edge.
    const double pad = std::abs(drawnWidth) / 2 + 1;
    return CGRectMake(x0 - pad, y0 - pad, x1 - x0 + 2 * pad, y1 - y0 + 2 * pad);
}

void QNPaletteView::drawStroke(CGContext& context, const std::vector<CGPoint>& points, const UIColorPtr& colour,
                               double width) {
    context.beginPath();
    context.moveToPoint(points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i) context.addLineToPoint(points[i].x, points[i].y);
    context.setBlendMode(colour == UIColor::clearColor() ? kCGBlendModeClear : kCGBlendModeNormal);
    context.setStrokeColor(colour->CGColor());
    context.setFillColor(colour->CGColor());
    context.setLineWidth(width);
    context.strokePath();
}

bool QNPaletteView::rasterReady(CGContext& context) {
    // Only a context that maps points onto whole pixels at one scale shows the
    // raster pixel for pixel.
    const CGAffineTransform m = context.getCTM();
    const double scale = m.a;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    if (!(scale > 0) || m.b != 0 || m.c != 0 || m.d != scale || !whole(m.tx) || !whole(m.ty)) return false;
    const CGSize size = bounds().size;
    const auto width = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    const auto height = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    if (width == 0 || height == 0) return false;
    Raster& r = raster_;
    if (r.scale != scale || r.width != width || r.height != height || !r.context) {
        r = Raster{};
        r.scale = scale, r.width = width, r.height = height;
        r.pixels.assign(width * height * 4, 0);
        r.context = CGContext::create(r.pixels.data(), width, height, width * 4,
                                      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                                      CGContextOrigin::topLeft, scale);
        if (!r.context) return false;
        r.context->setLineCap(kCGLineCapRound);
        r.context->setLineJoin(kCGLineJoinRound);
        r.checkpointSpacing = kFirstCheckpointSpacing;
    }
    if (r.holdsRemovedStrokes || r.strokes > lines_.size()) {
        // Back to the last copy that holds only strokes still there.
        r.context->data();
        const auto kept = r.checkpoints.empty()
                              ? std::nullopt
                              : inflateGzipOrZlib(r.checkpoints.back().second, r.pixels.size());
        if (kept && kept->size() == r.pixels.size()) {
            // Into the same buffer: the context draws into it.
            std::copy(kept->begin(), kept->end(), r.pixels.begin());
            r.strokes = r.checkpoints.back().first;
        } else {
            std::fill(r.pixels.begin(), r.pixels.end(), 0);
            r.strokes = 0;
        }
        r.holdsRemovedStrokes = false;
    }
    for (; r.strokes < lines_.size(); ++r.strokes) {
        const size_t i = r.strokes;
        if (lines_[i].size() > 1) drawStroke(*r.context, lines_[i], colours_[i], static_cast<float>(widths_[i] + 1));
        if ((i + 1) % r.checkpointSpacing == 0 && (r.checkpoints.empty() || r.checkpoints.back().first < i + 1)) {
            r.context->data();
            // Kept deflated: a drawing is mostly runs of one colour, so a copy
            // takes about a fourteenth of the raster.
            if (auto copy = gzipCompress(r.pixels, 1)) r.checkpoints.emplace_back(i + 1, std::move(*copy));
            if (r.checkpoints.size() > kMostCheckpoints) {
                r.checkpointSpacing *= 2;
                std::erase_if(r.checkpoints, [&](const auto& c) { return c.first % r.checkpointSpacing != 0; });
            }
        }
    }
    r.context->data();
    return true;
}

void QNPaletteView::drawRect(CGRect rect) {
    CGContextRef context = UIGraphicsGetCurrentContext();
    // The colour and width in use are those of the last stroke, as a stroke
    // set up without its own takes them.
    if (!lines_.empty()) {
        lineColour_ = colours_[lines_.size() - 1];
        lineWidth_ = static_cast<float>(widths_[lines_.size() - 1] + 1);
    }
    if (context) {
        context->saveGState();
        context->setLineCap(kCGLineCapRound);
        context->setLineJoin(kCGLineJoinRound);
        if (rasterReady(*context)) {
            // The raster's pixels under `rect`, drawn at their own size, land
            // on the context's pixels one for one.
            const Raster& r = raster_;
            auto pixel = [&](double points, size_t limit, bool up) {
                const double v = up ? std::ceil(points * r.scale - 1e-6) : std::floor(points * r.scale + 1e-6);
                return static_cast<size_t>(std::clamp(v, 0.0, double(limit)));
            };
            const size_t x0 = pixel(CGRectGetMinX(rect), r.width, false), x1 = pixel(CGRectGetMaxX(rect), r.width, true);
            const size_t y0 = pixel(CGRectGetMinY(rect), r.height, false), y1 = pixel(CGRectGetMaxY(rect), r.height, true);
            if (x1 > x0 && y1 > y0 && r.strokes > 0) {
                auto part = CGImage::createWithPixels(x1 - x0, y1 - y0, &r.pixels[(y0 * r.width + x0) * 4], r.width * 4,
                                                      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
                context->setInterpolationQuality(kCGInterpolationNone);
                UIImage::imageWithCGImage(part, r.scale)
                    ->drawInRect(CGRectMake(x0 / r.scale, y0 / r.scale, (x1 - x0) / r.scale, (y1 - y0) / r.scale));
            }
        } else {
            for (size_t i = 0; i < lines_.size(); ++i)
                if (lines_[i].size() > 1) drawStroke(*context, lines_[i], colours_[i], static_cast<float>(widths_[i] + 1));
        }
    }
    if (current_ && current_->size() > 1) {
        if (colours_.size() > lines_.size()) lineColour_ = colours_.back();
        if (widths_.size() > lines_.size()) lineWidth_ = static_cast<float>(widths_.back() + 1);
        if (context) drawStroke(*context, *current_, lineColour_, lineWidth_);
        clearRedo();
    }
    if (context) context->restoreGState();
    canUndo_ = (current_ && current_->size() >= 2) || !lines_.empty();
    canRedo_ = !redoLines_.empty();
    if (didStrokeBlock_) didStrokeBlock_(*this);
}
