/*
 * Draws a hue and saturation wheel with brightness and alpha bars, and turns touches into colour
 * changes. hsba_ is the one source of truth: touchesBegan picks a part, track converts the point
 * into that part's component, asks for a redraw and tells the delegate, and drawRect paints from
 * hsba_. Drawing and hit testing compute their layout from the same frame methods, so they stay in
 * step when the bounds change. The wheel is cached as a bitmap at full brightness and darkened by
 * an overlay, so a drag does not rebuild it.
 */
#include "platform/ui/ColorWheelView.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIGraphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kMargin = 8;
constexpr double kBarHeight = 22;
constexpr double kThumbWidth = 8;

// Wraps into 0 up to but not including 1: -0.25 gives 0.75 and 1 gives 0. The last test is for
// tiny negative values, where adding 1 rounds to exactly 1.
double wrapUnit(double value) {
    value -= std::floor(value);
    return value >= 1 ? 0 : value;
}

CGPoint touchPoint(const UITouchSet& touches, const UIView& view) {
    return touches.empty() ? CGPointZero : (*touches.begin())->locationInView(&view);
}
}  // namespace

// Splits the hue circle into six sectors; in each, one channel is at v, one at p, and one moves
// between them by q or t. Hue 0.5 with full saturation and brightness gives h = 3, sector 3, f =
// 0, so r = 0, g = 1, b = 1. Hue wraps, while the other components are clamped.
UIColorPtr ColorWheelView::colorWithHSBA(const HSBAColor& c) {
    const double h = wrapUnit(c.hue) * 6;
    const double s = std::clamp(c.saturation, 0.0, 1.0), v = std::clamp(c.brightness, 0.0, 1.0);
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return UIColor::colorWithRed(r, g, b, std::clamp(c.alpha, 0.0, 1.0));
}

// The inverse of colorWithHSBA. Greys have no hue, so theirs stays 0, and black also gets
// saturation 0, which avoids dividing by zero.
HSBAColor ColorWheelView::hsbaOfColor(const UIColor& color) {
    const double r = color.red(), g = color.green(), b = color.blue();
    const double maximum = std::max({r, g, b}), minimum = std::min({r, g, b});
    const double delta = maximum - minimum;
    HSBAColor out;
    out.brightness = maximum;
    out.saturation = maximum > 0 ? delta / maximum : 0;
    out.alpha = color.alpha();
    if (delta > 0) {
        // The largest channel chooses the base sector 0, 2 or 4, and the other two give the
        // offset. For (0, 0.5, 1) that is 4 + (0 - 0.5) / 1 = 3.5, a hue of about 0.583. A red
        // with more blue than green comes out negative, and wrapUnit brings it round.
        double h = maximum == r ? (g - b) / delta : maximum == g ? 2 + (b - r) / delta : 4 + (r - g) / delta;
        out.hue = wrapUnit(h / 6);
    }
    return out;
}

ColorWheelView::ColorWheelView(CGRect frame) : UIView(frame) { setMultipleTouchEnabled(false); }

UIColorPtr ColorWheelView::color() const { return colorWithHSBA(hsba_); }

// Null resets to the defaults, opaque white. A grey passed this way loses the hue the wheel had;
// setHSBA keeps hue and saturation as given.
void ColorWheelView::setColor(const UIColorPtr& color) {
    setHSBA(color ? hsbaOfColor(*color) : HSBAColor{});
}

void ColorWheelView::setHSBA(HSBAColor hsba) {
    hsba_ = hsba;
    setNeedsDisplay();
}

void ColorWheelView::setAlphaSliderHidden(bool hidden) {
    alphaHidden_ = hidden;
    setNeedsDisplay();
}

// The wheel takes at most the left half. A 300 by 150 view gives min(150, 150) - 16 = 134, so the
// wheel is 134 square at (8, 8). Tiny views give a side of 0, not a negative one.
CGRect ColorWheelView::wheelFrame() const {
    const CGSize size = bounds().size;
    const double side = std::max(0.0, std::min(size.height, size.width / 2) - 2 * kMargin);
    return CGRectMake(kMargin, (size.height - side) / 2, side, side);
}

CGRect ColorWheelView::brightnessBarFrame() const {
    const CGRect wheel = wheelFrame();
    // In a 300 by 150 view the wheel ends at 142, so the bar starts at 158 and is 300 - 158 - 16 =
    // 126 wide. It is centred vertically when it stands alone and moves up to make room for the
    // alpha bar.
    const double left = CGRectGetMaxX(wheel) + 2 * kMargin;
    const double width = std::max(0.0, bounds().size.width - left - 2 * kMargin);
    const double y = alphaHidden_ ? (bounds().size.height - kBarHeight) / 2 : bounds().size.height * 0.45 - kBarHeight / 2;
    return CGRectMake(left, y, width, kBarHeight);
}

CGRect ColorWheelView::alphaBarFrame() const {
    CGRect bar = brightnessBarFrame();
    bar.origin.y = bounds().size.height * 0.75 - kBarHeight / 2;
    return bar;
}

// The inverse of the wheel case in track. The sine is subtracted because y grows downwards: hue
// 0.25 lies straight above the centre.
CGPoint ColorWheelView::pointForHueSaturation(double hue, double saturation) const {
    const CGRect wheel = wheelFrame();
    const double radius = wheel.size.width / 2;
    const double angle = wrapUnit(hue) * 2 * std::numbers::pi;
    return {CGRectGetMidX(wheel) + std::cos(angle) * saturation * radius,
            CGRectGetMidY(wheel) - std::sin(angle) * saturation * radius};
}

// The thumb's frame stroke stays inside the bar's ends at 0 and 1.
CGRect ColorWheelView::thumbRect(CGRect bar, double value) {
    // The thumb's own width is taken off the travel: a 126 wide bar leaves 118, so 0.5 puts the
    // thumb 59 from the left. The rectangle is inset by 1 because the 2 wide stroke adds that back
    // on each side.
    const double travel = std::max(0.0, bar.size.width - kThumbWidth);
    const double x = bar.origin.x + std::clamp(value, 0.0, 1.0) * travel;
    return CGRectMake(x + 1, bar.origin.y - 2, kThumbWidth - 2, bar.size.height + 4);
}

void ColorWheelView::drawRect(CGRect) {
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect wheel = wheelFrame();
    // The wheel's bitmap has one pixel per device pixel of the context it is drawn into.
    double unitX = 1, unitY = 0;
    // The length of a transformed unit vector is the context's scale, and it holds under rotation
    // too. At scale 2 a 134 wide wheel gets a 268 pixel bitmap.
    cairo_user_to_device_distance(context->cairoContext(), &unitX, &unitY);
    const double deviceScale = std::max(1.0, std::hypot(unitX, unitY));
    const size_t side = static_cast<size_t>(std::ceil(wheel.size.width * deviceScale));
    // The pixel size is the whole cache key, because the bitmap does not depend on hsba_. Anything
    // new that affects its pixels has to join this test.
    if (side > 0 && (!wheelImage_ || wheelImage_->width() != side)) {
        // Drawn once per size and scale: full-brightness hues and saturations.
        std::vector<uint8_t> pixels(side * side * 4, 0);
        const double radius = side / 2.0;
        for (size_t y = 0; y < side; ++y) {
            for (size_t x = 0; x < side; ++x) {
                // Samples at pixel centres, with dy pointing up so that hue rises anticlockwise as
                // in pointForHueSaturation.
                const double dx = x + 0.5 - radius, dy = radius - (y + 0.5);
                const double distance = std::hypot(dx, dy) / radius;
                // The distance to the rim in pixels, clamped to 0...1, which softens the edge over
                // one pixel: a centre half a pixel inside gets 0.5.
                const double coverage = std::clamp((1 - distance) * radius, 0.0, 1.0);
                if (coverage <= 0) continue;
                const auto c = colorWithHSBA({std::atan2(dy, dx) / (2 * std::numbers::pi), std::min(1.0, distance), 1, 1});
                uint8_t* pixel = &pixels[(y * side + x) * 4];
                // Bytes go in blue, green, red, alpha order, with each colour multiplied by the
                // coverage.
                pixel[0] = static_cast<uint8_t>(std::lround(c->blue() * coverage * 255));
                pixel[1] = static_cast<uint8_t>(std::lround(c->green() * coverage * 255));
                pixel[2] = static_cast<uint8_t>(std::lround(c->red() * coverage * 255));
                pixel[3] = static_cast<uint8_t>(std::lround(coverage * 255));
            }
        }
        wheelImage_ = CGImage::createWithBGRAPixels(side, side, std::move(pixels));
    }
    if (wheelImage_) {
        // Images draw bottom-up in this top-down context: flip about the wheel.
        context->saveGState();
        // Together these map y to 2 * origin.y + height - y, which turns the wheel over in place:
        // with origin 8 and height 134, 8 goes to 142 and 142 to 8.
        context->translateCTM(0, 2 * wheel.origin.y + wheel.size.height);
        context->scaleCTM(1, -1);
        context->drawImage(wheel, wheelImage_);
        context->restoreGState();
    }
    // Black at opacity 1 - brightness leaves each channel multiplied by the brightness, the same
    // result as HSB gives. The marker is drawn afterwards so that it stays white.
    if (hsba_.brightness < 1) {
        context->setRGBFillColor(0, 0, 0, 1 - hsba_.brightness);
        context->fillEllipseInRect(wheel);
    }
    const CGPoint marker = pointForHueSaturation(hsba_.hue, hsba_.saturation);
    context->setLineWidth(2);
    context->setRGBStrokeColor(1, 1, 1, 1);
    context->strokeEllipseInRect(CGRectMake(marker.x - 6, marker.y - 6, 12, 12));

    const auto rgb = CGColorSpaceCreateDeviceRGB();
    const auto full = colorWithHSBA({hsba_.hue, hsba_.saturation, 1, 1})->CGColor();
    auto drawBar = [&](CGRect bar, CGColor from, CGColor to, double value, bool checkered) {
        context->saveGState();
        context->clipToRect(bar);
        if (checkered) {
            // Grey squares under a see-through colour, so transparency reads as such.
            const double square = bar.size.height / 3;
            context->setRGBFillColor(1, 1, 1, 1);
            context->fillRect(bar);
            context->setRGBFillColor(0.75, 0.75, 0.75, 1);
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column * square < bar.size.width; ++column)
                    if ((row + column) % 2 == 0)
                        context->fillRect(CGRectMake(bar.origin.x + column * square, bar.origin.y + row * square, square, square));
        }
        context->drawLinearGradient(CGGradientCreateWithColors(rgb, {from, to}), {bar.origin.x, 0}, {CGRectGetMaxX(bar), 0}, 0);
        // The clip is dropped before the thumb is drawn, since the thumb reaches 2 beyond the bar
        // above and below. Its stroke uses the line width set for the marker.
        context->restoreGState();
        context->setRGBStrokeColor(1, 1, 1, 1);
        const CGRect thumb = thumbRect(bar, value);
        context->strokeRect(thumb);
    };
    drawBar(brightnessBarFrame(), {0, 0, 0, 1}, full, hsba_.brightness, false);
    if (!alphaHidden_) {
        const auto solid = colorWithHSBA({hsba_.hue, hsba_.saturation, hsba_.brightness, 1})->CGColor();
        // Keeps the colour and drops only the opacity, so the gradient does not pass through
        // another colour on its way to clear.
        CGColor clear = solid;
        clear.alpha = 0;
        drawBar(alphaBarFrame(), clear, solid, hsba_.alpha, true);
    }
}

void ColorWheelView::track(CGPoint point) {
    switch (tracking_) {
        case Part::Wheel: {
            const CGRect wheel = wheelFrame();
            const double radius = wheel.size.width / 2;
            if (radius <= 0) return;
            const double dx = point.x - CGRectGetMidX(wheel), dy = CGRectGetMidY(wheel) - point.y;
            // Points outside the rim count as full saturation, so a drag beyond the wheel still
            // turns the hue.
            hsba_.saturation = std::min(1.0, std::hypot(dx, dy) / radius);
            // The exact centre has no direction, so the old hue is kept there; otherwise it would
            // jump to 0.
            hsba_.hue = hsba_.saturation > 0 ? wrapUnit(std::atan2(dy, dx) / (2 * std::numbers::pi)) : hsba_.hue;
            break;
        }
        case Part::Brightness:
        case Part::Alpha: {
            const CGRect bar = tracking_ == Part::Brightness ? brightnessBarFrame() : alphaBarFrame();
            if (bar.size.width <= 0) return;
            const double travel = std::max(1.0, bar.size.width - kThumbWidth);
            // Undoes thumbRect, with half a thumb taken off so the thumb centres under the finger:
            // 63 into a 126 wide bar gives (63 - 4) / 118 = 0.5.
            const double value = std::clamp((point.x - bar.origin.x - kThumbWidth / 2) / travel, 0.0, 1.0);
            (tracking_ == Part::Brightness ? hsba_.brightness : hsba_.alpha) = value;
            break;
        }
        case Part::None: return;
    }
    setNeedsDisplay();
    if (auto receiver = delegate.lock()) receiver->colorWheelDidChangeColor(*this, color());
}

void ColorWheelView::endTracking() {
    // A touch that hit no part ends silently. tracking_ is cleared before the delegate is told, so
    // one drag reports its end once.
    if (tracking_ == Part::None) return;
    tracking_ = Part::None;
    if (auto receiver = delegate.lock()) receiver->colorWheelDidEndChangingColor(*this, color());
}

void ColorWheelView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    const CGPoint point = touchPoint(touches, *this);
    const CGRect wheel = wheelFrame();
    // Each part accepts touches up to 6 outside its edge. The wheel is tested first and wins where
    // the areas overlap, and a hidden alpha bar takes none.
    const auto grow = [](CGRect r) { return CGRectInset(r, -6, -6); };
    if (std::hypot(point.x - CGRectGetMidX(wheel), point.y - CGRectGetMidY(wheel)) <= wheel.size.width / 2 + 6)
        tracking_ = Part::Wheel;
    else if (CGRectContainsPoint(grow(brightnessBarFrame()), point))
        tracking_ = Part::Brightness;
    else if (!alphaHidden_ && CGRectContainsPoint(grow(alphaBarFrame()), point))
        tracking_ = Part::Alpha;
    else
        tracking_ = Part::None;
    track(point);
}

// Keeps to the part chosen at touch-down, even when the finger wanders over another one.
void ColorWheelView::touchesMoved(const UITouchSet& touches, UIEvent*) { track(touchPoint(touches, *this)); }

void ColorWheelView::touchesEnded(const UITouchSet&, UIEvent*) { endTracking(); }

// A cancelled touch keeps the colour reached so far and reports the end like a lifted finger.
void ColorWheelView::touchesCancelled(const UITouchSet&, UIEvent*) { endTracking(); }
