/*
 * Creates immutable, shared colour objects from components, a CGColor or hex text. Most factories
 * lead to colorWithRed, which stores the components without clamping them.
 */
#include "platform/graphics/UIColor.h"

#include "platform/kit/HexColor.h"

UIColorPtr UIColor::colorWithRed(double red, double green, double blue, double alpha) {
    return std::make_shared<const UIColor>(::CGColor{red, green, blue, alpha});
}

UIColorPtr UIColor::colorWithWhite(double white, double alpha) { return colorWithRed(white, white, white, alpha); }

UIColorPtr UIColor::colorWithCGColor(::CGColor color) { return std::make_shared<const UIColor>(color); }

UIColorPtr UIColor::colorWithHexString(std::string_view text) {
    const auto color = colorFromHexString(text);
    // Text that does not parse gives null rather than a fallback colour, so callers must check.
    if (!color) return nullptr;
    return colorWithRed(color->red, color->green, color->blue, color->alpha);
}

UIColorPtr UIColor::clearColor() {
    // Built on the first call, with initialisation that C++ makes thread-safe; later calls share
    // the same object. The other named colours work the same way.
    static const UIColorPtr color = colorWithWhite(0, 0);
    return color;
}
UIColorPtr UIColor::blackColor() {
    static const UIColorPtr color = colorWithWhite(0, 1);
    return color;
}
UIColorPtr UIColor::whiteColor() {
    static const UIColorPtr color = colorWithWhite(1, 1);
    return color;
}
UIColorPtr UIColor::redColor() {
    static const UIColorPtr color = colorWithRed(1, 0, 0, 1);
    return color;
}
UIColorPtr UIColor::greenColor() {
    static const UIColorPtr color = colorWithRed(0, 1, 0, 1);
    return color;
}
UIColorPtr UIColor::blueColor() {
    static const UIColorPtr color = colorWithRed(0, 0, 1, 1);
    return color;
}
UIColorPtr UIColor::grayColor() {
    static const UIColorPtr color = colorWithWhite(0.5, 1);
    return color;
}

// Replaces the alpha instead of multiplying it: 0.5 applied to a colour at 0.5 stays 0.5. The
// original object is unchanged.
UIColorPtr UIColor::colorWithAlphaComponent(double alpha) const {
    return colorWithRed(color_.red, color_.green, color_.blue, alpha);
}
