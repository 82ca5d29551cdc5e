#include "widgets/overlay/QNPaletteView.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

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
    dropUnfinished();
    current_.emplace();
}

void QNPaletteView::setupLineColor(UIColorPtr color) { colours_.push_back(color ? std::move(color) : lineColour_); }

void QNPaletteView::setupLineWidth(long width) { widths_.push_back(width); }

void QNPaletteView::drawLine2Point(CGPoint point) {
    if (current_) current_->push_back(point);
}

void QNPaletteView::endDrawLine() {
    if (!current_) return;
    // A stroke set up without colour or width takes the ones in use.
    if (colours_.size() <= lines_.size()) colours_.push_back(lineColour_);
    if (widths_.size() <= lines_.size()) widths_.push_back(lineWidth_ - 1);
    lines_.push_back(std::move(*current_));
    current_.reset();
    finishedStrokesChanged();
}

void QNPaletteView::unDo() {
    current_.reset();
    dropUnfinished();
    if (!lines_.empty()) {
        redoLines_.insert(redoLines_.begin(), std::move(lines_.back()));
        redoColours_.insert(redoColours_.begin(), colours_.back());
        redoWidths_.insert(redoWidths_.begin(), widths_.back());
        lines_.pop_back();
        colours_.pop_back();
        widths_.pop_back();
        finishedStrokesChanged();
    }
    setNeedsDisplay();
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
        finishedStrokesChanged();
    }
    setNeedsDisplay();
}

void QNPaletteView::clearAll() {
    current_.reset();
    lines_.clear();
    colours_.clear();
    widths_.clear();
    clearRedo();
    finishedStrokesChanged();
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
    finishedStrokesChanged();
    setNeedsDisplay();
}

void QNPaletteView::finishedStrokesChanged() {
    finishedPictureStale_ = true;
    finishedPicture_.reset();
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

std::shared_ptr<const UIImage> QNPaletteView::finishedStrokes(CGContext& context) {
    // Only a context that maps points onto whole pixels at one scale shows the
    // picture pixel for pixel.
    const CGAffineTransform m = context.getCTM();
    const double scale = m.a;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    if (!(scale > 0) || m.b != 0 || m.c != 0 || m.d != scale || !whole(m.tx) || !whole(m.ty)) return nullptr;
    const CGSize size = bounds().size;
    if (finishedPictureStale_ || scale != finishedPictureScale_ || size.width != finishedPictureSize_.width ||
        size.height != finishedPictureSize_.height) {
        finishedPicture_.reset();
        finishedPictureStale_ = false;
        finishedPictureScale_ = scale;
        finishedPictureSize_ = size;
        if (lines_.empty() || size.width <= 0 || size.height <= 0) return nullptr;
        UIGraphicsBeginImageContextWithOptions(size, false, scale);
        if (CGContextRef picture = UIGraphicsGetCurrentContext()) {
            picture->setLineCap(kCGLineCapRound);
            picture->setLineJoin(kCGLineJoinRound);
            for (size_t i = 0; i < lines_.size(); ++i)
                if (lines_[i].size() > 1) drawStroke(*picture, lines_[i], colours_[i], static_cast<float>(widths_[i] + 1));
            finishedPicture_ = UIGraphicsGetImageFromCurrentImageContext();
        }
        UIGraphicsEndImageContext();
    }
    return finishedPicture_;
}

void QNPaletteView::drawRect(CGRect) {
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
        if (auto picture = finishedStrokes(*context)) {
            // The picture is whole pixels wide: drawn at its own size it lands
            // on the context's pixels one for one.
            context->setInterpolationQuality(kCGInterpolationNone);
            picture->drawInRect({{0, 0}, picture->size()});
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
