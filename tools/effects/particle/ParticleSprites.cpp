#include "tools/effects/particle/ParticleSprites.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Half away from zero, as lround, without the library call.
inline int nearest(double value) { return int(value + (value >= 0 ? 0.5 : -0.5)); }

// a x b / 255 rounded, in eight 16-bit lanes: how the 8-bit blend multiplies.
inline __m128i multiplyBytes(__m128i a, __m128i b) {
    const __m128i product = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), 8);
}

// a + (b - a) x weightOfB / 256 in 16-bit lanes, rounded: the sampler's
// step between two texels.
inline __m128i stepBetween(__m128i a, __m128i b, __m128i weightOfB) {
    const __m128i weightOfA = _mm_sub_epi16(_mm_set1_epi16(256), weightOfB);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, weightOfA), _mm_mullo_epi16(b, weightOfB)),
                                      _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
}

// Four bytes (a texel or a pixel) into the low lane.
inline __m128i loadBytes(const uint8_t* at) {
    int32_t value;
    std::memcpy(&value, at, 4);
    return _mm_cvtsi32_si128(value);
}

// (source alpha, one): light added, weighed by its alpha.
struct AddWeighed {
    static __m128i blend(__m128i destination, __m128i source, __m128i sourceAlpha) {
        return _mm_adds_epu16(destination, multiplyBytes(source, sourceAlpha));
    }
};

// (source alpha, one minus source alpha): straight colour over.
struct Over {
    static __m128i blend(__m128i destination, __m128i source, __m128i sourceAlpha) {
        return _mm_add_epi16(multiplyBytes(source, sourceAlpha),
                             multiplyBytes(destination, _mm_sub_epi16(_mm_set1_epi16(255), sourceAlpha)));
    }
};

// (one, one minus source alpha): premultiplied colour over.
struct PremultipliedOver {
    static __m128i blend(__m128i destination, __m128i source, __m128i sourceAlpha) {
        return _mm_add_epi16(source, multiplyBytes(destination, _mm_sub_epi16(_mm_set1_epi16(255), sourceAlpha)));
    }
};

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Where a texture coordinate samples: the two texels and the second's weight
// (0 to 255), the position rounded to 1/256 of a texel, edges clamped.
struct Tap {
    int first = 0, second = 0, weight = 0;
};
inline Tap tapAt(double coordinate, int texels) {
    const int position = nearest(coordinate * 256.0 * texels) - 128;
    const int whole = position >> 8;
    return {std::clamp(whole, 0, texels - 1), std::clamp(whole + 1, 0, texels - 1), position & 255};
}

}  // namespace

ParticleSprites::ParticleSprites(const ParticleDrawing& drawing, int width, int height)
    : width_(width), height_(height), sourceFactor_(drawing.sourceFactor),
      destinationFactor_(drawing.destinationFactor) {
    const bool routed = (sourceFactor_ == GL_SRC_ALPHA &&
                         (destinationFactor_ == GL_ONE || destinationFactor_ == GL_ONE_MINUS_SRC_ALPHA)) ||
                        (sourceFactor_ == GL_ONE && destinationFactor_ == GL_ONE_MINUS_SRC_ALPHA);
    const float* m = drawing.projection.m;
    // Flat: no perspective (every vertex's depth is checked below).
    const bool flat = m[3] == 0 && m[7] == 0 && m[15] == 1;
    if (width <= 0 || height <= 0 || !routed || !flat) return;
    if (!drawing.texture || !drawing.texture->pixels) {
        if (!drawing.quads.empty()) return;  // GL samples the missing texture as opaque black
    } else {
        const std::vector<uint8_t>& rgba = *drawing.texture->pixels;
        textureWidth_ = int(drawing.texture->width);
        textureHeight_ = int(drawing.texture->height);
        if (textureWidth_ <= 0 || textureHeight_ <= 0 || rgba.size() != size_t(textureWidth_) * size_t(textureHeight_) * 4)
            return;
        texture_.resize(rgba.size());
        for (size_t i = 0; i < rgba.size(); i += 4) {
            texture_[i] = rgba[i + 2], texture_[i + 1] = rgba[i + 1];
            texture_[i + 2] = rgba[i], texture_[i + 3] = rgba[i + 3];
        }
    }
    // Where the texture has ink, as ranges of s and t a tap can reach it from
    // (a tap reads its texel and the next; a clamped edge with ink reaches on).
    // Under the straight-alpha blends a tap of clear texels changes nothing.
    double sInk[2] = {-INFINITY, INFINITY}, tInk[2] = {-INFINITY, INFINITY};
    if (sourceFactor_ == GL_SRC_ALPHA && !texture_.empty()) {
        int left = textureWidth_, right = -1, top = textureHeight_, bottom = -1;
        for (int y = 0; y < textureHeight_; ++y)
            for (int x = 0; x < textureWidth_; ++x)
                if (texture_[(size_t(y) * size_t(textureWidth_) + size_t(x)) * 4 + 3] != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right < 0) return;  // GL would draw nothing visible; leave it to GL
        auto reach = [](int first, int last, int texels, double* range) {
            if (first > 0) range[0] = (first - 1.0) / texels;
            if (last < texels - 1) range[1] = (last + 2.0) / texels;
        };
        reach(left, right, textureWidth_, sInk);
        reach(top, bottom, textureHeight_, tInk);
    }
    sprites_.reserve(drawing.quads.size());
    for (const ParticleQuad& quad : drawing.quads) {
        const ParticleVertex* v = quad.vertices;
        double x[4], y[4];
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 4; ++c)
                if (v[k].colour.v[c] != v[0].colour.v[c]) return;
            x[k] = (double(m[0]) * v[k].position.x + double(m[4]) * v[k].position.y + m[12] + 1) / 2 * width;
            y[k] = (double(m[1]) * v[k].position.x + double(m[5]) * v[k].position.y + m[13] + 1) / 2 * height;
            const double depth = double(m[2]) * v[k].position.x + double(m[6]) * v[k].position.y + m[14];
            if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !(std::fabs(depth) < 1)) return;
        }
        // Two triangles (0, 1, 2) and (1, 3, 2) that make a parallelogram, in place and in the texture.
        if (!near(x[3], x[1] + x[2] - x[0], 1e-3) || !near(y[3], y[1] + y[2] - y[0], 1e-3)) return;
        const GLKVector2 t0 = v[0].texCoord, t1 = v[1].texCoord, t2 = v[2].texCoord, t3 = v[3].texCoord;
        if (!near(t3.x, t1.x + t2.x - t0.x, 1e-6) || !near(t3.y, t1.y + t2.y - t0.y, 1e-6)) return;
        const double e1x = x[1] - x[0], e1y = y[1] - y[0], e2x = x[2] - x[0], e2y = y[2] - y[0];
        const double determinant = e1x * e2y - e1y * e2x;
        if (!(std::fabs(determinant) > 1e-9)) continue;  // no area: GL draws nothing
        Sprite sprite;
        sprite.originX = x[0], sprite.originY = y[0];
        sprite.aPerX = e2y / determinant, sprite.aPerY = -e2x / determinant;
        sprite.bPerX = -e1y / determinant, sprite.bPerY = e1x / determinant;
        sprite.s0 = t0.x, sprite.t0 = t0.y;
        sprite.sPerA = double(t1.x) - t0.x, sprite.tPerA = double(t1.y) - t0.y;
        sprite.sPerB = double(t2.x) - t0.x, sprite.tPerB = double(t2.y) - t0.y;
        const auto [left, right] = std::minmax({x[0], x[1], x[2], x[3]});
        const auto [top, bottom] = std::minmax({y[0], y[1], y[2], y[3]});
        sprite.firstColumn = int(std::clamp(std::floor(left) - 1, 0.0, double(width)));
        sprite.endColumn = int(std::clamp(std::ceil(right) + 1, 0.0, double(width)));
        sprite.firstRow = int(std::clamp(std::floor(top) - 1, 0.0, double(height)));
        sprite.endRow = int(std::clamp(std::ceil(bottom) + 1, 0.0, double(height)));
        if (sprite.endColumn <= sprite.firstColumn || sprite.endRow <= sprite.firstRow) continue;
        const GLKVector4 colour = v[0].colour;
        const float scale = drawing.opacityModifyRGB ? colour.a : 1.0f;
        sprite.colour[0] = colour.b * scale, sprite.colour[1] = colour.g * scale;
        sprite.colour[2] = colour.r * scale, sprite.colour[3] = colour.a;
        // Edges along the axes, the texture unturned on them.
        sprite.upright = sprite.aPerY == 0 && sprite.bPerX == 0 && sprite.sPerB == 0 && sprite.tPerA == 0;
        // With s along the first edge and t along the second, the ink's ranges are ranges of a and b.
        if (sprite.sPerB == 0 && sprite.tPerA == 0) {
            auto narrow = [](double start, double perEdge, const double* ink, double& first, double& last) {
                if (perEdge == 0) {
                    if (!(start >= ink[0] && start <= ink[1])) first = 1, last = 0;
                    return;
                }
                const double atStart = (ink[0] - start) / perEdge, atEnd = (ink[1] - start) / perEdge;
                first = std::max(first, std::min(atStart, atEnd)), last = std::min(last, std::max(atStart, atEnd));
            };
            narrow(sprite.s0, sprite.sPerA, sInk, sprite.aFirst, sprite.aLast);
            narrow(sprite.t0, sprite.tPerB, tInk, sprite.bFirst, sprite.bLast);
            if (!(sprite.aFirst <= sprite.aLast && sprite.bFirst <= sprite.bLast)) continue;
        }
        sprites_.push_back(sprite);
    }
    drawable_ = true;
}

void ParticleSprites::drawRows(uint8_t* bgra, size_t bytesPerRow, int firstRow, int endRow) const {
    if (!drawable_) return;
    firstRow = std::max(firstRow, 0), endRow = std::min(endRow, height_);
    auto draw = [&](auto blend) {
        using Blend = decltype(blend);
        for (const Sprite& sprite : sprites_) {
            if (sprite.upright)
                drawUprightSprite<Blend>(sprite, bgra, bytesPerRow, firstRow, endRow);
            else
                drawSprite<Blend>(sprite, bgra, bytesPerRow, firstRow, endRow);
        }
    };
    if (sourceFactor_ == GL_ONE)
        draw(PremultipliedOver{});
    else if (destinationFactor_ == GL_ONE)
        draw(AddWeighed{});
    else
        draw(Over{});
}

// Any parallelogram. a, b and the texture's coordinates are affine in the
// column: on each row the pixels inside (and near ink) are one run, whose
// ends are found from the edges and checked pixel by pixel; along it the
// texture is stepped. A pixel's four texels, their weighing, colour and
// blend go in lanes, each channel as the upright route takes it.
template <class Blend>
void ParticleSprites::drawSprite(const Sprite& sprite, uint8_t* bgra, size_t bytesPerRow, int firstRow,
                                 int endRow) const {
    const uint8_t* texels = texture_.data();
    const size_t textureRowBytes = size_t(textureWidth_) * 4;
    const __m128i zeroBytes = _mm_setzero_si128();
    const __m128 colour = _mm_setr_ps(sprite.colour[0], sprite.colour[1], sprite.colour[2], sprite.colour[3]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (int row = std::max(firstRow, sprite.firstRow); row < std::min(endRow, sprite.endRow); ++row) {
        const double dy = row + 0.5 - sprite.originY;
        double firstColumn = sprite.firstColumn, endColumn = sprite.endColumn;
        // The columns where value = perX x (column + 0.5 - originX) + atRowStart lies in [low, high].
        auto narrow = [&](double perX, double atRowStart, double low, double high) {
            if (perX == 0) {
                if (!(atRowStart >= low && atRowStart <= high)) endColumn = firstColumn;
                return;
            }
            const double lowAt = (low - atRowStart) / perX + sprite.originX - 0.5;
            const double highAt = (high - atRowStart) / perX + sprite.originX - 0.5;
            firstColumn = std::max(firstColumn, std::floor(std::min(lowAt, highAt)) - 1);
            endColumn = std::min(endColumn, std::ceil(std::max(lowAt, highAt)) + 2);
        };
        narrow(sprite.aPerX, sprite.aPerY * dy, std::max(0.0, sprite.aFirst), std::min(1.0, sprite.aLast));
        narrow(sprite.bPerX, sprite.bPerY * dy, std::max(0.0, sprite.bFirst), std::min(1.0, sprite.bLast));
        if (!(firstColumn < endColumn)) continue;
        // a and b only grow or only shrink along the row.
        auto inside = [&](int column) {
            const double dx = column + 0.5 - sprite.originX;
            const double a = sprite.aPerX * dx + sprite.aPerY * dy;
            const double b = sprite.bPerX * dx + sprite.bPerY * dy;
            return a >= 0 && a < 1 && b >= 0 && b < 1 && a >= sprite.aFirst && a <= sprite.aLast &&
                   b >= sprite.bFirst && b <= sprite.bLast;
        };
        int first = int(firstColumn), end = int(endColumn);
        while (first < end && !inside(first)) ++first;
        while (end > first && !inside(end - 1)) --end;
        // The texture's coordinates are affine in the column too.
        const double a0 = sprite.aPerX * (0.5 - sprite.originX) + sprite.aPerY * dy;
        const double b0 = sprite.bPerX * (0.5 - sprite.originX) + sprite.bPerY * dy;
        const double s0 = sprite.s0 + sprite.sPerA * a0 + sprite.sPerB * b0;
        const double t0 = sprite.t0 + sprite.tPerA * a0 + sprite.tPerB * b0;
        const double sPerColumn = sprite.sPerA * sprite.aPerX + sprite.sPerB * sprite.bPerX;
        const double tPerColumn = sprite.tPerA * sprite.aPerX + sprite.tPerB * sprite.bPerX;
        uint8_t* line = bgra + size_t(row) * bytesPerRow;
        for (int column = first; column < end; ++column) {
            const Tap across = tapAt(s0 + sPerColumn * column, textureWidth_);
            const Tap down = tapAt(t0 + tPerColumn * column, textureHeight_);
            const uint8_t* upper = texels + size_t(down.first) * textureRowBytes;
            const uint8_t* lower = texels + size_t(down.second) * textureRowBytes;
            const size_t left = size_t(across.first) * 4, right = size_t(across.second) * 4;
            // The upper row's texel in lanes 0-3, the lower's in 4-7, weighed across, then down.
            const __m128i across2 = stepBetween(
                _mm_unpacklo_epi8(_mm_unpacklo_epi32(loadBytes(upper + left), loadBytes(lower + left)), zeroBytes),
                _mm_unpacklo_epi8(_mm_unpacklo_epi32(loadBytes(upper + right), loadBytes(lower + right)), zeroBytes),
                _mm_set1_epi16(short(across.weight)));
            const __m128i sampled = stepBetween(across2, _mm_srli_si128(across2, 8), _mm_set1_epi16(short(down.weight)));
            // colour x texel / 255 in floats, clamped, to 8 bits: the program's output.
            const __m128 value = _mm_mul_ps(
                colour, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(sampled, zeroBytes)), _mm_set1_ps(1.0f / 255.0f)));
            const __m128 clamped = _mm_min_ps(_mm_max_ps(value, zero), one);
            const __m128i source = _mm_packs_epi32(
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f))), zeroBytes);
            const __m128i alpha = _mm_shufflelo_epi16(source, 0xFF);
            uint8_t* pixel = line + 4 * size_t(column);
            const __m128i blended =
                _mm_packus_epi16(Blend::blend(_mm_unpacklo_epi8(loadBytes(pixel), zeroBytes), source, alpha), zeroBytes);
            const int32_t out = _mm_cvtsi128_si32(blended);
            std::memcpy(pixel, &out, 4);
        }
    }
}

// Upright: the columns' taps worked out once, then each texel row stepped
// across once (shared by the sprite's rows that sample it), and two pixels
// at a time down the rows. The same values as drawSprite.
template <class Blend>
void ParticleSprites::drawUprightSprite(const Sprite& sprite, uint8_t* bgra, size_t bytesPerRow, int firstRow,
                                        int endRow) const {
    const int first = std::max(firstRow, sprite.firstRow), end = std::min(endRow, sprite.endRow);
    if (first >= end) return;
    // The covered columns, one run: a follows the column, b the row.
    int firstColumn = sprite.endColumn, endColumn = sprite.firstColumn;
    thread_local std::vector<Tap> taps;
    taps.clear();
    for (int column = sprite.firstColumn; column < sprite.endColumn; ++column) {
        const double a = sprite.aPerX * (column + 0.5 - sprite.originX);
        if (!(a >= 0 && a < 1)) continue;
        if (firstColumn > column) firstColumn = column;
        endColumn = column + 1;
        taps.push_back(tapAt(sprite.s0 + sprite.sPerA * a, textureWidth_));
    }
    const int columns = int(taps.size());
    if (columns == 0 || endColumn - firstColumn != columns) return;
    // Texel rows stepped across, 16 bits a channel, two more lanes for the odd last pixel.
    const __m128i zeroBytes = _mm_setzero_si128();
    thread_local std::vector<uint16_t> steppedRows[2];
    int steppedRow[2] = {-1, -1};
    auto stepped = [&](int textureRow, int slot) -> const uint16_t* {
        // Going down, the lower row becomes the upper one; at a clamped edge both are one row.
        if (steppedRow[slot] == textureRow) return steppedRows[slot].data();
        if (slot == 1 && steppedRow[0] == textureRow) return steppedRows[0].data();
        if (slot == 0 && steppedRow[1] == textureRow) {
            std::swap(steppedRows[0], steppedRows[1]);
            std::swap(steppedRow[0], steppedRow[1]);
            return steppedRows[0].data();
        }
        std::vector<uint16_t>& out = steppedRows[slot];
        out.resize(size_t(columns + 1) * 4);
        const uint8_t* texels = texture_.data() + size_t(textureRow) * size_t(textureWidth_) * 4;
        auto texel = [texels](int x) { return loadBytes(texels + size_t(x) * 4); };
        // Two columns at a time: the sampler's step in 16-bit lanes.
        for (int i = 0; i < columns; i += 2) {
            const Tap& one = taps[size_t(i)];
            const Tap& two = taps[size_t(std::min(i + 1, columns - 1))];
            const __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(texel(one.first), texel(two.first)), zeroBytes);
            const __m128i right = _mm_unpacklo_epi8(_mm_unpacklo_epi32(texel(one.second), texel(two.second)), zeroBytes);
            const __m128i rightWeight = _mm_setr_epi16(short(one.weight), short(one.weight), short(one.weight),
                                                       short(one.weight), short(two.weight), short(two.weight),
                                                       short(two.weight), short(two.weight));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + size_t(i) * 4), stepBetween(left, right, rightWeight));
        }
        steppedRow[slot] = textureRow;
        return out.data();
    };
    const __m128 colour = _mm_setr_ps(sprite.colour[0], sprite.colour[1], sprite.colour[2], sprite.colour[3]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    // A colour within [0, 1) in 1/65536ths multiplies the texels as integers.
    const bool colourInBytes = std::all_of(sprite.colour, sprite.colour + 4, [](float c) { return c >= 0 && c < 1; });
    // Only used when every component is below 1; a full one is kept in range all the same.
    auto fraction = [&](int c) {
        return short(uint16_t(std::min(std::clamp(sprite.colour[c], 0.0f, 1.0f) * 65536.0f, 65535.0f)));
    };
    const __m128i colourFraction = _mm_setr_epi16(fraction(0), fraction(1), fraction(2), fraction(3), fraction(0),
                                                  fraction(1), fraction(2), fraction(3));
    for (int row = first; row < end; ++row) {
        const double b = sprite.bPerY * (row + 0.5 - sprite.originY);
        if (!(b >= 0 && b < 1)) continue;
        const Tap down = tapAt(sprite.t0 + sprite.tPerB * b, textureHeight_);
        const uint16_t* upper = stepped(down.first, 0);
        const uint16_t* lower = stepped(down.second, 1);
        const __m128i lowerWeight = _mm_set1_epi16(short(down.weight));
        uint8_t* out = bgra + size_t(row) * bytesPerRow + size_t(firstColumn) * 4;
        for (int i = 0; i < columns; i += 2, out += 8) {
            const bool pair = i + 1 < columns;
            const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + size_t(i) * 4));
            const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + size_t(i) * 4));
            const __m128i texel = stepBetween(top, bottom, lowerWeight);
            __m128i source;
            if (colourInBytes) {
                // texel x colour in 1/256ths, rounded to whole levels.
                const __m128i product = _mm_mulhi_epu16(_mm_slli_epi16(texel, 8), colourFraction);
                source = _mm_srli_epi16(_mm_add_epi16(product, _mm_set1_epi16(128)), 8);
            } else {
                // colour x texel / 255 in floats, clamped, to 8 bits (the program's output).
                auto modulate = [&](__m128i fourChannels) {
                    const __m128 value =
                        _mm_mul_ps(colour, _mm_mul_ps(_mm_cvtepi32_ps(fourChannels), _mm_set1_ps(1.0f / 255.0f)));
                    const __m128 clamped = _mm_min_ps(_mm_max_ps(value, zero), one);
                    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
                };
                source = _mm_packs_epi32(modulate(_mm_unpacklo_epi16(texel, zeroBytes)),
                                         modulate(_mm_unpackhi_epi16(texel, zeroBytes)));
            }
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
            const __m128i destination = _mm_unpacklo_epi8(
                pair ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)) : loadBytes(out),
                zeroBytes);
            const __m128i blended = _mm_packus_epi16(Blend::blend(destination, source, alpha), zeroBytes);
            if (pair)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), blended);
            else
                *reinterpret_cast<int32_t*>(out) = _mm_cvtsi128_si32(blended);
        }
    }
}
