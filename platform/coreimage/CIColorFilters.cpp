// Colour adjustments and the circular halftone screen.
#include "platform/coreimage/CIFilterDefinitions.h"
#include "platform/coreimage/CIPointKernel.h"

#include <cmath>

namespace {

// Divides alpha back out, so (0.25, 0, 0, 0.5) becomes (0.5, 0, 0, 0.5). Zero alpha returns clear
// black, as there is no colour to recover and the division would fail.
CIPixelF straight(const CIPixelF& p) {
    if (p.a <= 0) return {0, 0, 0, 0};
    return {p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

// Clamps before multiplying, so no component ends up above alpha: a red of 1.2 at alpha 0.5 is
// stored as 0.5, not 0.6.
CIPixelF premultiplied(float r, float g, float b, float a) {
    r = std::clamp(r, 0.f, 1.f), g = std::clamp(g, 0.f, 1.f), b = std::clamp(b, 0.f, 1.f);
    return {r * a, g * a, b * a, a};
}

// The weights add up to 1, so a grey's luminance is its own value.
float luminance(const CIPixelF& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The input is used without a null check here and in the functions below: outputImage has already
// refused to run them when a required image is missing.
CIImageRef hueAdjust(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const double angle = filter.numberForKey(kCIInputAngleKey);
    // Rotation about the grey axis (1, 1, 1): greys stay, hues turn by the angle.
    const float cosine = static_cast<float>(std::cos(angle));
    // The division by the square root of 3 comes from normalising the axis (1, 1, 1) to unit
    // length.
    const float sine = static_cast<float>(std::sin(angle) / std::sqrt(3.0));
    const float common = (1 - cosine) / 3;
    // The three coefficients add up to 1, which is what keeps greys fixed. At 120 degrees same and
    // next are 0 and previous is 1, so pure red turns into pure green.
    const float same = cosine + common;
    const float next = common - sine;
    const float previous = common + sine;
    return CIPointImage<1>(input->extent(), {input}, [=](const std::array<CIPixelF, 1>& p, double, double) {
        const CIPixelF& c = p[0];
        return CIPixelF{same * c.r + next * c.g + previous * c.b, previous * c.r + same * c.g + next * c.b,
                        next * c.r + previous * c.g + same * c.b, c.a};
    });
}

CIImageRef sepiaTone(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const float intensity = static_cast<float>(std::clamp(filter.numberForKey(kCIInputIntensityKey), 0.0, 1.0));
    return CIPointImage<1>(input->extent(), {input}, [=](const std::array<CIPixelF, 1>& p, double, double) {
        const CIPixelF& c = p[0];
        const float r = 0.393f * c.r + 0.769f * c.g + 0.189f * c.b;
        const float g = 0.349f * c.r + 0.686f * c.g + 0.168f * c.b;
        const float b = 0.272f * c.r + 0.534f * c.g + 0.131f * c.b;
        // Intensity 0 gives the input and 1 the full matrix. Both the matrix and the mix are
        // linear, so they work on premultiplied components without dividing by alpha.
        return CIPixelF{c.r + (r - c.r) * intensity, c.g + (g - c.g) * intensity, c.b + (b - c.b) * intensity, c.a};
    });
}

CIImageRef colorPosterize(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    // Fewer than two levels would make the divisor levels - 1 zero or negative.
    const float levels = static_cast<float>(std::max(2.0, filter.numberForKey("inputLevels")));
    auto band = [levels](float value) {
        // With 6 levels, 0.5 falls in band 3 and becomes 3 / 5 = 0.6. The min puts 1.0 into the
        // top band, 5; otherwise it would come out as 1.2.
        return std::min(std::floor(value * levels), levels - 1) / (levels - 1);
    };
    return CIPointImage<1>(input->extent(), {input}, [=](const std::array<CIPixelF, 1>& p, double, double) {
        const CIPixelF c = straight(p[0]);
        return premultiplied(band(c.r), band(c.g), band(c.b), c.a);
    });
}

CIImageRef vibrance(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const float amount = static_cast<float>(filter.numberForKey(kCIInputAmountKey));
    return CIPointImage<1>(input->extent(), {input}, [=](const std::array<CIPixelF, 1>& p, double, double) {
        const CIPixelF c = straight(p[0]);
        const float saturation = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
        // With amount 1, a dull colour of saturation 0.2 gets factor 1.8 and a vivid one of 0.9
        // only 1.1. The floor at 0 stops a strongly negative amount from pushing colours past grey
        // to their opposites.
        const float factor = std::max(0.f, 1 + amount * (1 - saturation));
        const float grey = luminance(c);
        return premultiplied(grey + (c.r - grey) * factor, grey + (c.g - grey) * factor,
                             grey + (c.b - grey) * factor, c.a);
    });
}

CIImageRef circularScreen(const CIFilter& filter) {
    const CIImageRef input = filter.imageForKey(kCIInputImageKey);
    const CIVector center = filter.vectorForKey(kCIInputCenterKey);
    const double width = std::max(1.0, filter.numberForKey(kCIInputWidthKey));
    // Sharpness 0.7 gives softness 0.3. The small floor keeps the later division finite at
    // sharpness 1.
    const float softness = static_cast<float>(std::max(1e-3, 1 - std::clamp(filter.numberForKey(kCIInputSharpnessKey), 0.0, 1.0)));
    return CIPointImage<1>(input->extent(), {input}, [=](const std::array<CIPixelF, 1>& p, double x, double y) {
        const CIPixelF c = straight(p[0]);
        const double distance = std::hypot(x - center.X(), y - center.Y());
        // 1 on the ring lines, 0 half-way between them.
        const float ring = static_cast<float>(0.5 + 0.5 * std::cos(2 * M_PI * distance / width));
        // Compares brightness with the ring pattern: equal gives 0.5, and at softness 0.3 the
        // result reaches black or white once they differ by 0.3. Brighter areas therefore grow
        // wider white rings.
        const float value = std::clamp((luminance(c) - ring) / softness * 0.5f + 0.5f, 0.f, 1.f);
        return premultiplied(value, value, value, c.a);
    });
}

}  // namespace

std::vector<CIFilter::Definition> CIColorFilterDefinitions() {
    const std::vector<std::string> image = {kCIInputImageKey};
    return {
        {"CIHueAdjust", {{kCIInputAngleKey, 0.0}}, image, hueAdjust},
        {"CISepiaTone", {{kCIInputIntensityKey, 1.0}}, image, sepiaTone},
        {"CIColorPosterize", {{"inputLevels", 6.0}}, image, colorPosterize},
        {"CIVibrance", {{kCIInputAmountKey, 0.0}}, image, vibrance},
        {"CICircularScreen",
         {{kCIInputCenterKey, CIVector::vectorWithX(150, 150)}, {kCIInputWidthKey, 6.0}, {kCIInputSharpnessKey, 0.7}},
         image,
         circularScreen},
    };
}
