#include "widgets/overlay/QNPaletteView.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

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
    }
    setNeedsDisplay();
}

void QNPaletteView::clearAll() {
    current_.reset();
    lines_.clear();
    colours_.clear();
    widths_.clear();
    clearRedo();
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
    setNeedsDisplay();
}

void QNPaletteView::drawRect(CGRect) {
    CGContextRef context = UIGraphicsGetCurrentContext();
    auto stroke = [&](const std::vector<CGPoint>& points) {
        if (!context) return;
        context->beginPath();
        context->moveToPoint(points.front().x, points.front().y);
        for (size_t i = 1; i < points.size(); ++i) context->addLineToPoint(points[i].x, points[i].y);
        context->setBlendMode(lineColour_ == UIColor::clearColor() ? kCGBlendModeClear : kCGBlendModeNormal);
        context->setStrokeColor(lineColour_->CGColor());
        context->setFillColor(lineColour_->CGColor());
        context->setLineWidth(lineWidth_);
        context->strokePath();
    };
    if (context) {
        context->saveGState();
        context->setLineCap(kCGLineCapRound);
        context->setLineJoin(kCGLineJoinRound);
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i < colours_.size()) lineColour_ = colours_[i];
        if (i < widths_.size()) lineWidth_ = static_cast<float>(widths_[i] + 1);
        if (lines_[i].size() > 1) stroke(lines_[i]);
    }
    if (current_ && current_->size() > 1) {
        if (colours_.size() > lines_.size()) lineColour_ = colours_.back();
        if (widths_.size() > lines_.size()) lineWidth_ = static_cast<float>(widths_.back() + 1);
        stroke(*current_);
        clearRedo();
    }
    if (context) context->restoreGState();
    canUndo_ = (current_ && current_->size() >= 2) || !lines_.empty();
    canRedo_ = !redoLines_.empty();
    if (didStrokeBlock_) didStrokeBlock_(*this);
}
