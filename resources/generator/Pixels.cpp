/*
 * Makes images in two ways, by asking a painter for the colour of each pixel or by running a Cairo
 * drawing, and hands them on to the encoders. Both ways end in premultiplied pixels. The noise is
 * built in layers: hash gives a fixed value per grid point, noise blends four of them, and fractal
 * adds up several sizes of noise.
 */
#include "resources/generator/Pixels.h"

#include "platform/graphics/ImageCoding.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pixels {

CGImageRef paint(int width, int height, const std::function<RGBA(double x, double y)>& painter) {
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGBA c = painter(x + 0.5, y + 0.5);
            // Painters return straight colours, so each channel is multiplied by alpha here and
            // stored blue first. Pure red at alpha 0.5 becomes 0, 0, 128, 128.
            const double a = clamp01(c[3]);
            uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(clamp01(c[2]) * a * 255));
            p[1] = static_cast<uint8_t>(std::lround(clamp01(c[1]) * a * 255));
            p[2] = static_cast<uint8_t>(std::lround(clamp01(c[0]) * a * 255));
            p[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    }
    return CGImage::createWithBGRAPixels(width, height, std::move(bgra));
}

CGImageRef draw(int width, int height, const std::function<void(cairo_t*)>& drawing) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    drawing(cr);
    // The status has to be read before the context is destroyed. On any Cairo error the returned
    // image stays null.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(surface);
    CGImageRef image;
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image = CGImage::createWithPixels(width, height, cairo_image_surface_get_data(surface),
                                          cairo_image_surface_get_stride(surface),
                                          kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    }
    cairo_surface_destroy(surface);
    return image;
}

double hash(int64_t x, int64_t y, uint32_t seed) {
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                 (seed + 0x165667B19E3779F9ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 32;
    // Keeps the low 24 bits and divides by 2 to the 24th, so 1 is never reached.
    return (h & 0xFFFFFF) / double(0x1000000);
}

double noise(double x, double y, double cell, uint32_t seed, int period) {
    const double fx = x / cell, fy = y / cell;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double tx = fx - x0, ty = fy - y0;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto at = [&](double cx, double cy) {
        auto ix = static_cast<int64_t>(cx), iy = static_cast<int64_t>(cy);
        if (period > 0) {
            // The second remainder brings negative cells into range: with period 4, cell -1
            // becomes 3.
            ix = ((ix % period) + period) % period;
            iy = ((iy % period) + period) % period;
        }
        return hash(ix, iy, seed);
    };
    return mix(mix(at(x0, y0), at(x0 + 1, y0), sx), mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), sx), sy);
}

// The cell halves as the period doubles, so the repeat width stays the same: 16 x 4, then 8 x 8,
// both 64 pixels. Dividing by the summed weights keeps the result in the range of noise; octaves
// must be at least 1.
double fractal(double x, double y, double cell, int octaves, uint32_t seed, int period) {
    double sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * noise(x, y, cell, seed + i * 101, period);
        weight += amplitude;
        amplitude *= 0.5;
        cell /= 2;
        period *= 2;
    }
    return sum / weight;
}

double Random::next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The top 53 bits, as many as a double holds exactly, scaled by 2 to the -53.
    return ((state * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
}

std::string png(const CGImageRef& image) { return image ? encodePNG(image) : std::string(); }
std::string jpeg(const CGImageRef& image, double quality) { return image ? encodeJPEG(image, quality) : std::string(); }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double mix(double a, double b, double t) { return a + (b - a) * t; }
// The edges must differ, as their distance is the divisor.
double smoothstep(double edge0, double edge1, double v) {
    const double t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}
RGBA hex(unsigned rgb, double alpha) {
    return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha};
}
RGBA mixColour(const RGBA& a, const RGBA& b, double t) {
    return {mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t), mix(a[3], b[3], t)};
}

}  // namespace pixels
