#pragma once
// The platform colour object: an immutable RGBA colour (components 0...1, not
// premultiplied), shared as UIColorPtr; nil is an empty pointer. White
// colours are stored as RGB with equal components, so every colour answers
// four components.
#include "platform/graphics/CGColor.h"

#include <memory>
#include <string_view>

class UIColor;
using UIColorPtr = std::shared_ptr<const UIColor>;

class UIColor {
public:
    explicit UIColor(::CGColor color) : color_(color) {}

    static UIColorPtr colorWithRed(double red, double green, double blue, double alpha);
    static UIColorPtr colorWithWhite(double white, double alpha);
    static UIColorPtr colorWithCGColor(::CGColor color);
    // "#RRGGBB", "RRGGBB" or with an alpha byte last; nil for anything else.
    static UIColorPtr colorWithHexString(std::string_view text);

    static UIColorPtr clearColor();
    static UIColorPtr blackColor();
    static UIColorPtr whiteColor();
    static UIColorPtr redColor();
    static UIColorPtr greenColor();
    static UIColorPtr blueColor();
    static UIColorPtr grayColor();

    ::CGColor CGColor() const { return color_; }
    UIColorPtr colorWithAlphaComponent(double alpha) const;

    double red() const { return color_.red; }
    double green() const { return color_.green; }
    double blue() const { return color_.blue; }
    double alpha() const { return color_.alpha; }

private:
    ::CGColor color_;
};
