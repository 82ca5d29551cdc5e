// Generators: light effects drawn over a bounded area, and a gradient.
#include "platform/coreimage/CIFilterDefinitions.h"
#include "platform/coreimage/CIPointKernel.h"

#include <cmath>

namespace {

// Turns a straight colour and a brightness into a premultiplied pixel whose alpha is the
// brightness times the colour's alpha. (1, 0.8, 0.6, 1) at 0.5 gives (0.5, 0.4, 0.3, 0.5).
// Clamping the intensity lets callers add up overlapping lights freely.
CIPixelF light(const CIColor& color, double intensity) {
    const float i = static_cast<float>(std::clamp(intensity, 0.0, 1.0) * std::clamp(color.alpha, 0.0, 1.0));
    return {static_cast<float>(std::clamp(color.red, 0.0, 1.0)) * i,
            static_cast<float>(std::clamp(color.green, 0.0, 1.0)) * i,
            static_cast<float>(std::clamp(color.blue, 0.0, 1.0)) * i, i};
}

// A square centred on the point: centre 150 and reach 10 give an origin of 140 and a side of 20.
CGRect around(const CIVector& center, double reach) {
    return CGRectMake(center.X() - reach, center.Y() - reach, 2 * reach, 2 * reach);
}

CIImageRef starShine(const CIFilter& filter) {
    const CIVector center = filter.vectorForKey(kCIInputCenterKey);
    const CIColor color = filter.colorForKey(kCIInputColorKey);
    const double radius = std::max(0.0, filter.numberForKey(kCIInputRadiusKey));
    const double rayLength = radius * std::max(0.0, filter.numberForKey("inputCrossScale"));
    const double angle = filter.numberForKey("inputCrossAngle");
    const double rayWidth = std::max(0.0, filter.numberForKey("inputCrossWidth"));
    // The opacity input is an exponent, not a fraction: 0 gives full strength and the default -2
    // gives exp(-1), about 0.37. Positive values are capped at full strength.
    const double rayStrength = std::exp(std::min(0.0, filter.numberForKey("inputCrossOpacity")) / 2);
    const double cosine = std::cos(angle), sine = std::sin(angle);
    // Must cover the longer of core and rays, or the light would be cut off at the extent's edge.
    // The defaults give 50 x 15 + 2.5 + 1 = 753.5.
    const double reach = std::max(radius, rayLength) + rayWidth + 1;
    // The block runs when the image is rendered, so it captures the values read above by copy and
    // must not refer to the filter.
    return CIPointImage<0>(
        around(center, reach), {},
        [=](const std::array<CIPixelF, 0>&, double x, double y) {
            const double dx = x - center.X(), dy = y - center.Y();
            const double distance = std::hypot(dx, dy);
            double intensity = 0;
            // The core fades with the square of the remaining distance: 1 at the centre, 0.25
            // half-way out, 0 at the radius. The radius test also prevents a division by zero.
            if (radius > 0 && distance < radius) intensity = std::pow(1 - distance / radius, 2);
            if (rayLength > 0 && rayWidth > 0) {
                // Two rays crossing at the centre, turned by the cross angle.
                const double along[2] = {std::fabs(dx * cosine + dy * sine), std::fabs(-dx * sine + dy * cosine)};
                // The rays are perpendicular, so the distance along one is the distance across the
                // other.
                const double across[2] = {along[1], along[0]};
                for (int i = 0; i < 2; ++i) {
                    if (along[i] >= rayLength || across[i] >= rayWidth) continue;
                    // Each ray fades linearly towards its tip and its sides, and adds to the core.
                    // At the centre the defaults sum to 1 + 2 x 0.37 = 1.74, which light clamps to
                    // 1.
                    intensity += rayStrength * (1 - along[i] / rayLength) * (1 - across[i] / rayWidth);
                }
            }
            return light(color, intensity);
        },
        false);
}

CIImageRef lenticularHalo(const CIFilter& filter) {
    const CIVector center = filter.vectorForKey(kCIInputCenterKey);
    const CIColor color = filter.colorForKey(kCIInputColorKey);
    const double haloRadius = std::max(0.0, filter.numberForKey("inputHaloRadius"));
    const double haloWidth = std::max(0.0, filter.numberForKey("inputHaloWidth"));
    const double overlap = std::clamp(filter.numberForKey("inputHaloOverlap"), 0.0, 1.0);
    const double strength = std::clamp(filter.numberForKey("inputStriationStrength"), 0.0, 1.0);
    const double contrast = std::max(0.0, filter.numberForKey("inputStriationContrast"));
    const double time = filter.numberForKey(kCIInputTimeKey);
    // Red rides outside, blue inside: the colour fringe of a lens halo.
    const double spread = haloWidth * (1 - overlap) * 0.5;
    const double halfWidth = haloWidth / 2;
    // The red ring lies furthest out, at haloRadius + spread, and fades to nothing half a width
    // beyond that. The defaults give a spread of about 10 and a reach of about 124.5.
    const double reach = haloRadius + spread + halfWidth + 1;
    return CIPointImage<0>(
        around(center, reach), {},
        [=](const std::array<CIPixelF, 0>&, double x, double y) {
            // A halo without width stays clear, and the profile below never divides by zero.
            if (halfWidth <= 0) return CIPixelF{};
            const double dx = x - center.X(), dy = y - center.Y();
            const double distance = std::hypot(dx, dy);
            // Twelve striations fill the circle. Being a whole number, they meet without a seam
            // where atan2 jumps from pi to -pi. One unit of time moves the pattern by one
            // striation, so it looks the same at every whole time.
            const double phase = std::atan2(dy, dx) * 12 + time * 2 * M_PI;
            // Dims the halo by up to strength: at 0.5 the factor runs between 0.5 and 1. A higher
            // contrast narrows the dark bands, and contrast 0 dims the whole ring evenly.
            const double striation = 1 - strength * std::pow(0.5 + 0.5 * std::sin(phase), contrast);
            const double components[3] = {color.red, color.green, color.blue};
            float values[3];
            for (int k = 0; k < 3; ++k) {
                // Index 0, red, is shifted outwards, green stays at haloRadius and blue moves
                // inwards: about 80, 70 and 60 with the defaults. Full overlap makes the spread 0
                // and the three rings coincide.
                const double ringRadius = haloRadius + (1 - k) * spread;
                // Falls linearly from 1 on the ring to 0 at half a width away; squaring it below
                // softens the edge, so half-way out gives 0.25.
                const double profile = std::max(0.0, 1 - std::fabs(distance - ringRadius) / halfWidth);
                values[k] = static_cast<float>(std::clamp(components[k], 0.0, 1.0) * profile * profile * striation *
                                               std::clamp(color.alpha, 0.0, 1.0));
            }
            // The brightest component serves as alpha, so none exceeds it and the pixel is validly
            // premultiplied.
            const float alpha = std::max({values[0], values[1], values[2]});
            return CIPixelF{values[0], values[1], values[2], alpha};
        },
        false);
}

CIImageRef smoothLinearGradient(const CIFilter& filter) {
    const CIVector p0 = filter.vectorForKey("inputPoint0");
    const CIVector p1 = filter.vectorForKey("inputPoint1");
    // Full intensity leaves just the clamping and premultiplying, so the end colours are mixed
    // premultiplied below.
    const CIPixelF c0 = light(filter.colorForKey("inputColor0"), 1);
    const CIPixelF c1 = light(filter.colorForKey("inputColor1"), 1);
    const double ex = p1.X() - p0.X(), ey = p1.Y() - p0.Y();
    const double lengthSquared = ex * ex + ey * ey;
    return CIPointImage<0>(
        CGRectInfinite, {},
        [=](const std::array<CIPixelF, 0>&, double x, double y) {
            const double along = (x - p0.X()) * ex + (y - p0.Y()) * ey;
            // Projects the point onto the line between the ends: from (0, 0) to (200, 200), the
            // point (50, 50) gives 20000 / 80000 = 0.25. Points beyond either end keep that end's
            // colour. When both ends coincide, along is 0 and the whole plane takes inputColor1.
            double t = lengthSquared > 0 ? std::clamp(along / lengthSquared, 0.0, 1.0) : (along < 0 ? 0.0 : 1.0);
            // Smoothstep flattens the ramp at both ends: 0.25 becomes 0.15625, while 0, 0.5 and 1
            // stay put.
            t = t * t * (3 - 2 * t);
            const float k = static_cast<float>(t);
            return CIPixelF{c0.r + (c1.r - c0.r) * k, c0.g + (c1.g - c0.g) * k, c0.b + (c1.b - c0.b) * k,
                            c0.a + (c1.a - c0.a) * k};
        },
        false);
}

}  // namespace

// The empty image lists mean outputImage never turns a generator away. The keys here must match
// the strings the functions read, since a key without a default or a set value reads as zero or
// clear.
std::vector<CIFilter::Definition> CIGeneratorFilterDefinitions() {
    return {
        {"CIStarShineGenerator",
         {{kCIInputCenterKey, CIVector::vectorWithX(150, 150)},
          {kCIInputColorKey, CIColor::colorWithRed(1, 0.8, 0.6, 1)},
          {kCIInputRadiusKey, 50.0},
          {"inputCrossScale", 15.0},
          {"inputCrossAngle", 0.6},
          {"inputCrossOpacity", -2.0},
          {"inputCrossWidth", 2.5},
          {"inputEpsilon", -2.0}},
         {},
         starShine},
        {"CILenticularHaloGenerator",
         {{kCIInputCenterKey, CIVector::vectorWithX(150, 150)},
          {kCIInputColorKey, CIColor::colorWithRed(1, 0.9, 0.8, 1)},
          {"inputHaloRadius", 70.0},
          {"inputHaloWidth", 87.0},
          {"inputHaloOverlap", 0.77},
          {"inputStriationStrength", 0.5},
          {"inputStriationContrast", 1.0},
          {kCIInputTimeKey, 0.0}},
         {},
         lenticularHalo},
        {"CISmoothLinearGradient",
         {{"inputPoint0", CIVector::vectorWithX(0, 0)},
          {"inputPoint1", CIVector::vectorWithX(200, 200)},
          {"inputColor0", CIColor::whiteColor()},
          {"inputColor1", CIColor::blackColor()}},
         {},
         smoothLinearGradient},
    };
}
