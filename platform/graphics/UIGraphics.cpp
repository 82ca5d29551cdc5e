/*
 * Keeps a stack of drawing contexts for each thread and takes the current context from its top.
 * Begin and Push add entries, End and Pop remove them, and a flag in the entry ties each remover
 * to its own kind of adder. The image getter reads the top without removing it, so it has to run
 * between Begin and End.
 */
#include "platform/graphics/UIGraphics.h"

#include "platform/graphics/UIImage.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct StackEntry {
    CGContextRef context;
    double scale = 1;
    bool isImageContext = false;
};

std::vector<StackEntry>& contextStack() {
    thread_local std::vector<StackEntry> stack;
    return stack;
}

}  // namespace

double UIGraphicsMainScreenScale() {
    static const double scale = [] {
        const char* screen = std::getenv("QUILLON_SCREEN");
        if (screen) {
            const std::string text(screen);
            const size_t at = text.find('@');
            if (at != std::string::npos) {
                const double parsed = std::atof(text.c_str() + at + 1);
                if (parsed >= 1 && parsed <= 4) return parsed;
            }
        }
        // Reached when the variable is unset, has no '@', or its number is outside 1...4; text
        // that atof cannot read counts as 0.
        return 3.0;
    }();
    return scale;
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale) {
    if (scale <= 0) scale = UIGraphicsMainScreenScale();
    // Rounds part pixels up, but the small subtraction absorbs floating-point noise: 30.0000000001
    // gives 30 pixels, not 31, while 10.5 gives 11.
    const auto width = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    const auto height = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    const CGBitmapInfo bitmapInfo =
        (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little;
    // A context that cannot be made still takes a place on the stack, so the
    // caller's End stays balanced; drawing into it does nothing.
    contextStack().push_back(
        {CGContext::create(nullptr, width, height, 0, bitmapInfo, CGContextOrigin::topLeft, scale), scale, true});
}

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

CGContextRef UIGraphicsGetCurrentContext() {
    auto& stack = contextStack();
    return stack.empty() ? nullptr : stack.back().context;
}

std::shared_ptr<const UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    auto& stack = contextStack();
    if (stack.empty() || !stack.back().isImageContext || !stack.back().context) return nullptr;
    return UIImage::imageWithCGImage(stack.back().context->makeImage(), stack.back().scale, UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
    auto& stack = contextStack();
    // An End while a pushed context is on top leaves the stack alone.
    if (!stack.empty() && stack.back().isImageContext) stack.pop_back();
}

void UIGraphicsPushContext(const CGContextRef& context) { contextStack().push_back({context, 1, false}); }

void UIGraphicsPopContext() {
    auto& stack = contextStack();
    if (!stack.empty() && !stack.back().isImageContext) stack.pop_back();
}
