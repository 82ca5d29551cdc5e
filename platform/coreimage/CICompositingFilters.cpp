// Porter-Duff and blend-mode compositing on premultiplied colour.
#include "platform/coreimage/CIFilterDefinitions.h"
#include "platform/coreimage/CIPointKernel.h"

namespace {

// A missing image counts as an empty rectangle, so callers need no null check of their own.
CGRect extentOf(const CIImageRef& image) { return image ? image->extent() : CGRectZero; }

// With one image missing, the other's extent is returned as it is. A union with CGRectZero could
// instead stretch the result towards the origin.
CGRect unionOf(const CIImageRef& a, const CIImageRef& b) {
    if (!a) return extentOf(b);
    if (!b) return extentOf(a);
    return CGRectUnion(a->extent(), b->extent());
}

CIImageRef sourceOver(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const CIImageRef background = filter.imageForKey(kCIInputBackgroundImageKey);
    return CIPointImage<2>(unionOf(input, background), {input, background},
                           [](const std::array<CIPixelF, 2>& p, double, double) {
                               const CIPixelF& s = p[0];
                               const CIPixelF& b = p[1];
                               // The share of the background that shows through. A source alpha of
                               // 0.75 leaves 0.25, so over an opaque background the alpha is 0.75
                               // + 0.25 = 1. The source is added unweighted because its colour
                               // already contains its alpha.
                               const float k = 1 - s.a;
                               return CIPixelF{s.r + b.r * k, s.g + b.g * k, s.b + b.b * k, s.a + b.a * k};
                           });
}

CIImageRef sourceOut(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const CIImageRef background = filter.imageForKey(kCIInputBackgroundImageKey);
    // The input's extent is enough: beyond it the source is clear, and scaling it by k yields
    // nothing.
    return CIPointImage<2>(extentOf(input), {input, background}, [](const std::array<CIPixelF, 2>& p, double, double) {
        // An opaque background gives 0 and erases the source, a clear one gives 1 and leaves it
        // unchanged.
        const float k = 1 - p[1].a;
        return CIPixelF{p[0].r * k, p[0].g * k, p[0].b * k, p[0].a * k};
    });
}

CIImageRef multiply(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const CIImageRef background = filter.imageForKey(kCIInputBackgroundImageKey);
    // Outside either image one factor is clear and the product is zero, so the intersection holds
    // everything visible.
    return CIPointImage<2>(CGRectIntersection(extentOf(input), extentOf(background)), {input, background},
                           [](const std::array<CIPixelF, 2>& p, double, double) {
                               return CIPixelF{p[0].r * p[1].r, p[0].g * p[1].g, p[0].b * p[1].b, p[0].a * p[1].a};
                           });
}

CIImageRef screen(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const CIImageRef background = filter.imageForKey(kCIInputBackgroundImageKey);
    // Needs the union, unlike multiply: where one image is clear, the formula returns the other
    // unchanged.
    return CIPointImage<2>(unionOf(input, background), {input, background},
                           [](const std::array<CIPixelF, 2>& p, double, double) {
                               const CIPixelF& s = p[0];
                               const CIPixelF& b = p[1];
                               // Two halves give 0.5 + 0.5 - 0.25 = 0.75. For inputs from 0 to 1
                               // the result stays in that range, so no clamp is needed.
                               return CIPixelF{s.r + b.r - s.r * b.r, s.g + b.g - s.g * b.g, s.b + b.b - s.b * b.b,
                                               s.a + b.a - s.a * b.a};
                           });
}

CIImageRef blendWithMask(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const CIImageRef background = filter.imageForKey(kCIInputBackgroundImageKey);
    const CIImageRef mask = filter.imageForKey(kCIInputMaskImageKey);
    // The mask does not widen the result; only the two blended images set its extent.
    return CIPointImage<3>(unionOf(input, background), {input, background, mask},
                           [](const std::array<CIPixelF, 3>& p, double, double) {
                               const CIPixelF& s = p[0];
                               const CIPixelF& b = p[1];
                               // Being premultiplied, the green already includes the mask's alpha:
                               // white at alpha 0.5 weighs 0.5, just like opaque mid-grey.
                               const float m = p[2].g;
                               // Alpha is mixed with the same weight as the colours, so two valid
                               // premultiplied pixels mix into another one, with no component
                               // above alpha.
                               return CIPixelF{b.r + (s.r - b.r) * m, b.g + (s.g - b.g) * m, b.b + (s.b - b.b) * m,
                                               b.a + (s.a - b.a) * m};
                           });
}

}  // namespace

std::vector<CIFilter::Definition> CICompositingFilterDefinitions() {
    // Keys listed as required make outputImage return null when their image is missing. Source-out
    // and blend-with-mask leave the background off their lists, so they also run without one,
    // which is why their extents go through the null-tolerant helpers.
    const std::vector<std::string> both = {kCIInputImageKey, kCIInputBackgroundImageKey};
    return {
        {"CISourceOverCompositing", {}, both, sourceOver},
        {"CISourceOutCompositing", {}, {kCIInputImageKey}, sourceOut},
        {"CIMultiplyCompositing", {}, both, multiply},
        {"CIScreenBlendMode", {}, both, screen},
        {"CIBlendWithMask", {}, {kCIInputImageKey, kCIInputMaskImageKey}, blendWithMask},
    };
}
