#include "platform/animation/CATextDrawing.h"
#include "platform/animation/CATextShadow.h"

#include "platform/foundation/DispatchApply.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/graphics/CGFont.h"
#include "platform/graphics/FontLock.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {
// Glyph positions may differ by a fraction of a Pango unit between scales; a
// width measured at one scale must not be cut short at another by such noise.
constexpr double kFitTolerancePoints = 0.5;
constexpr size_t kMeasureCacheEntries = 2048;

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Scale-independent metrics: no hinting (hinted advances are whole device
// pixels, so wider at 1x than at 3x in points) and no rounding of positions.
void useScaleIndependentMetrics(PangoContext* context) {
    static cairo_font_options_t* const options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    pango_cairo_context_set_font_options(context, options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

// The user's language. Under the C locale Pango takes every script to belong
// to language "c", so kana or Hangul would go to whichever font sorts first
// (a display face); "en" lets each script pick its own language's font.
PangoLanguage* textLanguage() {
    static PangoLanguage* const language = [] {
        PangoLanguage* preferred = pango_language_get_default();
        const std::string tag = preferred ? pango_language_to_string(preferred) : "";
        if (tag.empty() || tag == "c" || tag == "posix") return pango_language_from_string("en");
        return preferred;
    }();
    return language;
}

// Fonts registered since this thread made its font map: a new map sees them.
// Returns true when the thread's caches must be dropped.
bool renewFontMap() {
    static thread_local unsigned seen = 0;
    const unsigned now = CTFontManagerGeneration();
    if (seen == now) return false;
    const bool first = seen == 0;
    seen = now;
    if (!first) pango_cairo_font_map_set_default(nullptr);
    return !first;
}

PangoContext* newContext(cairo_t* cr) {
    PangoContext* context = pango_cairo_create_context(cr);
    useScaleIndependentMetrics(context);
    pango_context_set_language(context, textLanguage());
    return context;
}

PangoFontDescription* newFontDescription(const CATextStyle& style) {
    PangoFontDescription* font = pango_font_description_from_string(style.fontFamily.c_str());
    const double size = std::isfinite(style.fontSize) ? std::clamp(style.fontSize, 0.5, 2000.0) : 17.0;
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    if (style.bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    if (style.italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    return font;
}

// Ascent and descent of the style's own font, in points: the line pitch;
// and its underline's position (above the baseline) and thickness, 0 where
// the font gives none.
struct LineMetrics {
    double ascent = 0;
    double descent = 0;
    double underlinePosition = 0;
    double underlineThickness = 0;
    double pitch() const { return ascent + descent; }
};

LineMetrics lineMetrics(PangoContext* context, const PangoFontDescription* font, const CATextStyle& style) {
    static thread_local std::unordered_map<std::string, LineMetrics> cache;
    static thread_local unsigned cacheGeneration = 0;
    if (cacheGeneration != CTFontManagerGeneration()) cache.clear(), cacheGeneration = CTFontManagerGeneration();
    char size[32];
    std::snprintf(size, sizeof size, "|%.4f|%d%d", pango_font_description_get_size(font) / double(PANGO_SCALE),
                  style.bold ? 1 : 0, style.italic ? 1 : 0);
    const std::string key = style.fontFamily + size;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    LineMetrics metrics;
    if (PangoFont* loaded = pango_context_load_font(context, font)) {
        PangoFontMetrics* m = pango_font_get_metrics(loaded, nullptr);
        metrics.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
        metrics.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
        metrics.underlinePosition = pango_font_metrics_get_underline_position(m) / double(PANGO_SCALE);
        if (const int t = pango_font_metrics_get_underline_thickness(m); t > 0)
            metrics.underlineThickness = t / double(PANGO_SCALE);
        pango_font_metrics_unref(m);
        g_object_unref(loaded);
    }
    if (!(metrics.pitch() > 0)) {
        const double em = pango_font_description_get_size(font) / double(PANGO_SCALE);
        metrics.ascent = 0.95 * em;
        metrics.descent = 0.25 * em;
    }
    if (cache.size() > 256) cache.clear();
    cache.emplace(key, metrics);
    return metrics;
}

// Pango warns about and mangles bytes that are not UTF-8; they show as U+FFFD instead.
std::string validUtf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

struct Laid {
    LayoutPtr layout;
    LineMetrics metrics;
    // How far the layout's box was widened beyond the asked width (see kFitTolerancePoints).
    double widening = 0;
};

Laid makeLayout(PangoContext* context, const std::string& text, const CATextStyle& style, double maxWidth) {
    Laid laid;
    laid.layout.reset(pango_layout_new(context));
    PangoFontDescription* font = newFontDescription(style);
    pango_layout_set_font_description(laid.layout.get(), font);
    laid.metrics = lineMetrics(context, font, style);
    pango_font_description_free(font);
    const std::string valid = validUtf8(text);
    pango_layout_set_text(laid.layout.get(), valid.c_str(), static_cast<int>(valid.size()));
    if (maxWidth > 0 && std::isfinite(maxWidth)) {
        laid.widening = kFitTolerancePoints;
        pango_layout_set_width(laid.layout.get(),
                               static_cast<int>(std::min(maxWidth + laid.widening, 1.0e6) * PANGO_SCALE));
        if (style.numberOfLines == 1) {
            pango_layout_set_ellipsize(laid.layout.get(), PANGO_ELLIPSIZE_END);
        } else {
            pango_layout_set_wrap(laid.layout.get(), PANGO_WRAP_WORD_CHAR);
            if (style.numberOfLines > 1) {
                pango_layout_set_ellipsize(laid.layout.get(), PANGO_ELLIPSIZE_END);
                pango_layout_set_height(laid.layout.get(), -style.numberOfLines);
            }
        }
    }
    pango_layout_set_alignment(laid.layout.get(), style.alignment == 1   ? PANGO_ALIGN_CENTER
                                                  : style.alignment == 2 ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
    return laid;
}

// The left edge of the asked box inside the widened one, as the alignment moved the text.
double alignmentShift(const Laid& laid, const CATextStyle& style) {
    if (style.alignment == 1) return -laid.widening / 2;
    if (style.alignment == 2) return -laid.widening;
    return 0;
}

CGSize layoutSize(const Laid& laid) {
    PangoRectangle logical;
    pango_layout_get_extents(laid.layout.get(), nullptr, &logical);
    const int lines = std::max(1, pango_layout_get_line_count(laid.layout.get()));
    return {std::max(0.0, static_cast<double>(logical.width) / PANGO_SCALE), lines * laid.metrics.pitch()};
}

// One measuring context per thread; its metrics are those of every scale.
PangoContext* measuringContext() {
    struct Holder {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        PangoContext* context = newContext(cr);
        ~Holder() {
            std::lock_guard<std::recursive_mutex> fonts(fontLock());
            g_object_unref(context);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    static thread_local std::unique_ptr<Holder> holder;
    if (renewFontMap() || !holder) holder = std::make_unique<Holder>();
    return holder->context;
}

std::string measureKey(const std::string& text, const CATextStyle& style, double maxWidth) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\x1f%.4f\x1f%.4f\x1f%d%d%d", style.fontSize, maxWidth, style.bold ? 1 : 0,
                  style.italic ? 1 : 0, style.numberOfLines);
    std::string key;
    key.reserve(text.size() + style.fontFamily.size() + 40);
    key.append(text).append("\x1f").append(style.fontFamily).append(numbers);
    return key;
}
// Layouts are kept per thread, made on its measuring context (their metrics
// are those of every scale): a label measured and then drawn, its shadow and
// then its text, at any scale, is laid out once for each text, style and
// width. A layout without a width is kept left-aligned and aligned when drawn,
// so a measure (which has no alignment) and a draw share it.
using SharedLaid = std::shared_ptr<const Laid>;
constexpr size_t kLayoutCacheEntries = 64;

struct LayoutCache {
    std::unordered_map<std::string, SharedLaid> entries;
    PangoContext* context = nullptr;
    ~LayoutCache() {
        std::lock_guard<std::recursive_mutex> fonts(fontLock());
        entries.clear();
    }
};

// The caller holds the font lock.
SharedLaid cachedLayout(const std::string& text, const CATextStyle& style, double maxWidth) {
    static thread_local LayoutCache cache;
    PangoContext* context = measuringContext();
    // A new context (fonts registered since) lays out anew; the old layouts
    // hold their context, so its address is not reused while they live.
    if (cache.context != context) cache.entries.clear(), cache.context = context;
    const bool unwrapped = !(maxWidth > 0 && std::isfinite(maxWidth));
    CATextStyle layoutStyle = style;
    if (unwrapped) layoutStyle.alignment = 0, layoutStyle.numberOfLines = 0, maxWidth = 0;
    std::string key = measureKey(text, layoutStyle, maxWidth);
    key.append("\x1f").append(std::to_string(layoutStyle.alignment));
    if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
    auto laid = std::make_shared<Laid>(makeLayout(context, text, layoutStyle, maxWidth));
    if (cache.entries.size() >= kLayoutCacheEntries) cache.entries.clear();
    cache.entries.emplace(std::move(key), laid);
    return laid;
}

void setColor(cairo_t* cr, const CGColor& color) { cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha); }

// The font's underline offset below the baseline and its thickness, in points.
std::pair<double, double> underlineMetrics(const LineMetrics& metrics, const CATextStyle& style) {
    const double position = metrics.underlinePosition != 0 ? metrics.underlinePosition : -0.1 * style.fontSize;
    const double thickness = metrics.underlineThickness > 0 ? metrics.underlineThickness : 0.05 * style.fontSize;
    return {-position, std::max(thickness, 0.02 * style.fontSize)};
}

void drawUnderline(cairo_t* cr, const LineMetrics& metrics, const CATextStyle& style, double x, double baseline,
                   double width) {
    const long kind = style.underlineStyle & 0xff;
    if (kind == 0 || !(width > 0)) return;
    auto [offset, thickness] = underlineMetrics(metrics, style);
    if (kind == 2) thickness *= 2;
    cairo_save(cr);
    setColor(cr, style.color);
    cairo_set_line_width(cr, thickness);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    std::vector<double> dashes = CATextUnderlineDashes(style.underlineStyle);
    for (double& dash : dashes) dash *= thickness;
    if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    const double first = baseline + offset + thickness / 2;
    const int lines = kind == 9 ? 2 : 1;
    for (int i = 0; i < lines; ++i) {
        const double lineY = first + i * 2 * thickness;
        cairo_move_to(cr, x, lineY);
        cairo_line_to(cr, x + width, lineY);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The contours of `path` (user space) whose stroke, `reach` each side, can
// meet the clip of `cr`: a long line drawn again about a part strokes only
// what shows there. Cairo leaves the others out of the stroke itself, but
// only after walking them.
std::vector<cairo_path_data_t> contoursNearClip(cairo_t* cr, const cairo_path_t& path, double reach) {
    double clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    cairo_clip_extents(cr, &clipX0, &clipY0, &clipX1, &clipY1);
    double padX = 2, padY = 2;
    cairo_device_to_user_distance(cr, &padX, &padY);
    const double pad = reach + std::max(std::abs(padX), std::abs(padY));
    std::vector<cairo_path_data_t> kept;
    kept.reserve(static_cast<size_t>(path.num_data));
    for (int first = 0; first < path.num_data;) {
        int end = first;
        double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
        do {
            const cairo_path_data_t& header = path.data[end];
            for (int i = 1; i < header.header.length; ++i) {
                const auto& point = path.data[end + i].point;
                lowX = std::min(lowX, point.x), highX = std::max(highX, point.x);
                lowY = std::min(lowY, point.y), highY = std::max(highY, point.y);
            }
            end += header.header.length;
        } while (end < path.num_data && path.data[end].header.type != CAIRO_PATH_MOVE_TO);
        if (highX + pad >= clipX0 && lowX - pad <= clipX1 && highY + pad >= clipY0 && lowY - pad <= clipY1)
            kept.insert(kept.end(), path.data + first, path.data + end);
        first = end;
    }
    return kept;
}

// Strokes `path` in `cr` as it is set up, less the contours that cannot
// reach its clip.
void strokeContours(cairo_t* cr, const cairo_path_t& path, double reach) {
    std::vector<cairo_path_data_t> kept = contoursNearClip(cr, path, reach);
    const cairo_path_t shown{CAIRO_STATUS_SUCCESS, kept.data(), static_cast<int>(kept.size())};
    cairo_new_path(cr);
    cairo_append_path(cr, &shown);
    cairo_stroke(cr);
}

// A stroke across a wide clip (a long line at 3x takes milliseconds) in two
// halves of it side by side, one on another core. Each half draws into the
// target's own pixels through a surface of its own over its columns, so
// nothing of Cairo is shared between them. False (nothing drawn) unless the
// target is an image, the clip one rectangle on whole device pixels and the
// transform upright.
bool strokeInHalves(cairo_t* cr, const cairo_path_t& path, double reach) {
    constexpr int kLeastWidth = 512;  // device pixels
    if (SystemInfo::usableCoreCount() < 2) return false;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xy != 0 || ctm.yx != 0) return false;
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    const bool one = clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles == 1;
    const cairo_rectangle_t clip = one ? clips->rectangles[0] : cairo_rectangle_t{};
    cairo_rectangle_list_destroy(clips);
    if (!one) return false;
    double x0 = clip.x, y0 = clip.y, x1 = clip.x + clip.width, y1 = clip.y + clip.height;
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    for (double edge : {x0, y0, x1, y1})
        if (std::abs(edge - std::round(edge)) > 1e-6) return false;
    const int left = static_cast<int>(std::lround(std::min(x0, x1))), right = static_cast<int>(std::lround(std::max(x0, x1)));
    const int top = static_cast<int>(std::lround(std::min(y0, y1))), bottom = static_cast<int>(std::lround(std::max(y0, y1)));
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    const int shiftX = static_cast<int>(std::lround(offsetX));
    if (right - left < kLeastWidth || offsetX != shiftX || left + shiftX < 0 ||
        right + shiftX > cairo_image_surface_get_width(target))
        return false;
    double red = 0, green = 0, blue = 0, alpha = 0;
    if (cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_flush(target);
    unsigned char* pixels = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target), height = cairo_image_surface_get_height(target);
    const int middle = left + (right - left) / 2;
    const double tolerance = cairo_get_tolerance(cr), lineWidth = cairo_get_line_width(cr);
    const double miterLimit = cairo_get_miter_limit(cr);
    const cairo_antialias_t antialias = cairo_get_antialias(cr);
    const cairo_operator_t op = cairo_get_operator(cr);
    const cairo_line_join_t join = cairo_get_line_join(cr);
    const cairo_line_cap_t cap = cairo_get_line_cap(cr);
    dispatch_apply(2, dispatch_get_global_queue(), [&](size_t half) {
        const int from = half == 0 ? left : middle, to = half == 0 ? middle : right;
        cairo_surface_t* columns = cairo_image_surface_create_for_data(
            pixels + static_cast<ptrdiff_t>(from + shiftX) * 4, CAIRO_FORMAT_ARGB32, to - from, height, stride);
        cairo_surface_set_device_offset(columns, -from, offsetY);
        cairo_t* c = cairo_create(columns);
        cairo_rectangle(c, from, top, to - from, bottom - top);
        cairo_clip(c);
        cairo_set_matrix(c, &ctm);
        cairo_set_tolerance(c, tolerance);
        cairo_set_antialias(c, antialias);
        cairo_set_operator(c, op);
        cairo_set_source_rgba(c, red, green, blue, alpha);
        cairo_set_line_width(c, lineWidth);
        cairo_set_line_join(c, join);
        cairo_set_line_cap(c, cap);
        cairo_set_miter_limit(c, miterLimit);
        strokeContours(c, path, reach);
        cairo_destroy(c);
        cairo_surface_destroy(columns);
    });
    cairo_surface_mark_dirty(target);
    return true;
}

thread_local int displayOutlines = 0;

// Strokes the current path, an outline whose stroke reaches `reach` each side.
void strokeOutline(cairo_t* cr, double reach) {
    if (displayOutlines == 0) {
        cairo_stroke(cr);
        return;
    }
    cairo_path_t* path = cairo_copy_path(cr);
    if (path->status != CAIRO_STATUS_SUCCESS) {
        cairo_stroke(cr);
    } else if (strokeInHalves(cr, *path, reach)) {
        cairo_new_path(cr);
    } else {
        strokeContours(cr, *path, reach);
    }
    cairo_path_destroy(path);
}

// One laid-out line at its baseline: filled (unless outline only), then its
// outline stroked, then its underline.
void drawLine(cairo_t* cr, const LineMetrics& metrics, PangoLayoutLine* line, const CATextStyle& style, double x,
              double baseline, double width) {
    const bool stroked = style.strokeWidth != 0 && std::isfinite(style.strokeWidth);
    if (!stroked || style.strokeWidth < 0) {
        setColor(cr, style.color);
        cairo_move_to(cr, x, baseline);
        pango_cairo_show_layout_line(cr, line);
    }
    if (stroked) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_move_to(cr, x, baseline);
        pango_cairo_layout_line_path(cr, line);
        setColor(cr, style.strokeColor);
        const double lineWidth = std::abs(style.strokeWidth) / 100 * style.fontSize;
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        strokeOutline(cr, lineWidth / 2);
        cairo_restore(cr);
    }
    drawUnderline(cr, metrics, style, x, baseline, width);
}
}  // namespace

CATextDisplayOutlines::CATextDisplayOutlines() { ++displayOutlines; }
CATextDisplayOutlines::~CATextDisplayOutlines() { --displayOutlines; }

std::vector<double> CATextUnderlineDashes(long underlineStyle) {
    switch (underlineStyle & 0x300) {
    case 0x100: return {1, 1};
    case 0x200: return {4, 2};
    case 0x300: return {4, 2, 1, 2};
    default: return {};
    }
}

CGSize CATextMeasure(const std::string& text, const CATextStyle& style, double maxWidth) {
    if (text.empty()) return {0, 0};
    static thread_local std::unordered_map<std::string, CGSize> cache;
    static thread_local unsigned cacheGeneration = 0;
    if (cacheGeneration != CTFontManagerGeneration()) cache.clear(), cacheGeneration = CTFontManagerGeneration();
    std::string key = measureKey(text, style, maxWidth);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Only a layout needs the fonts: a cached size does not wait for another
    // thread's drawing.
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    CGSize size = layoutSize(*cachedLayout(text, style, maxWidth));
    if (maxWidth > 0 && std::isfinite(maxWidth)) size.width = std::min(size.width, maxWidth);
    if (cache.size() >= kMeasureCacheEntries) cache.clear();
    cache.emplace(std::move(key), size);
    return size;
}

namespace {
// The text as it is set in a box: laid out without a width whenever it fits
// (as a label sized to its text does: no wrap and no "…" would change it);
// only a text wider than the box is laid out at the box's width.
struct Fitted {
    SharedLaid laid;
    bool fits = true;
    CGSize natural{}, size{};
    double boxWidth = 0;
};

// The caller holds the font lock.
Fitted fitText(const std::string& text, const CATextStyle& style, CGRect rect) {
    Fitted f;
    f.laid = cachedLayout(text, style, 0);
    f.natural = layoutSize(*f.laid);
    const int lines = pango_layout_get_line_count(f.laid->layout.get());
    const bool hasWidth = rect.size.width > 0 && std::isfinite(rect.size.width);
    f.fits = !hasWidth || (f.natural.width <= rect.size.width + kFitTolerancePoints &&
                           (style.numberOfLines <= 1 || lines <= style.numberOfLines));
    if (!f.fits) f.laid = cachedLayout(text, style, rect.size.width);
    f.size = f.fits ? f.natural : layoutSize(*f.laid);
    f.boxWidth = hasWidth ? rect.size.width : f.natural.width;
    return f;
}

// Where the line at `line` is drawn in a box starting at `boxX`: its start,
// and the left and right of its ink or its logical box, whichever reaches further.
struct PlacedLine {
    double x = 0, left = 0, right = 0;
};
PlacedLine placeLine(const Fitted& f, const CATextStyle& style, double boxX, PangoLayoutIter* line,
                     const PangoRectangle& ink, const PangoRectangle& logical) {
    const PangoLayoutLine* laidLine = pango_layout_iter_get_line_readonly(line);
    const double lineWidth = static_cast<double>(logical.width) / PANGO_SCALE;
    double lineX = boxX + static_cast<double>(logical.x) / PANGO_SCALE;
    if (f.fits) {
        // Pango put the line at the start of its paragraph's direction
        // (the right for right-to-left); align it in the box as asked.
        const bool rightToLeft = laidLine->resolved_dir == PANGO_DIRECTION_RTL;
        const double start = rightToLeft ? f.natural.width - lineWidth : 0;
        const double free = f.boxWidth - lineWidth;
        const double offset = style.alignment == 1 ? free / 2 : (style.alignment == 2) != rightToLeft ? free : 0;
        lineX += offset - start;
    } else {
        lineX += alignmentShift(*f.laid, style);
    }
    return {lineX, lineX + std::min(ink.x - logical.x, 0) / double(PANGO_SCALE),
            lineX + std::max(ink.x + ink.width - logical.x, logical.width) / double(PANGO_SCALE)};
}

// Half the outline's width, in points: how far it reaches beyond the glyphs.
double outlineReach(const CATextStyle& style) {
    const bool stroked = style.strokeWidth != 0 && std::isfinite(style.strokeWidth);
    return stroked ? std::abs(style.strokeWidth) / 100 * style.fontSize / 2 : 0;
}

// How far a line's drawing may reach beyond the ink Pango gives: its outline,
// and a margin for antialiasing and rounding.
double inkPad(const CATextStyle& style) { return outlineReach(style) + 0.05 * style.fontSize; }

// The rows a laid line's ink and underline reach, drawn with its baseline at
// `baseline`. The extents are in the layout's space: the ink about Pango's
// own baseline, moved to where the line is drawn.
std::pair<double, double> inkRows(const Laid& laid, const CATextStyle& style, PangoLayoutIter* line,
                                  const PangoRectangle& ink, double baseline) {
    const auto [underlineOffset, underlineThickness] = underlineMetrics(laid.metrics, style);
    const double underlineReach = (style.underlineStyle & 0xff) ? underlineOffset + 6 * underlineThickness : 0;
    const double pangoBaseline = pango_layout_iter_get_baseline(line) / double(PANGO_SCALE);
    const double top = baseline + ink.y / double(PANGO_SCALE) - pangoBaseline;
    return {top, std::max(top + ink.height / double(PANGO_SCALE), baseline + underlineReach)};
}

// Draws the text in the rect (clipped to it); the caller holds the font lock.
bool drawText(cairo_t* cr, const std::string& text, const CATextStyle& style, CGRect rect, bool centreVertically) {
    const Fitted fitted = fitText(text, style, rect);
    const SharedLaid& laid = fitted.laid;
    double y = rect.origin.y;
    if (centreVertically) y += (rect.size.height - fitted.size.height) / 2;
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // A line whose ink lies wholly outside the clip is not set: a label drawn
    // again only about its changed lines outlines only those.
    double clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    cairo_clip_extents(cr, &clipX0, &clipY0, &clipX1, &clipY1);
    double padX = 2, padY = 2;
    cairo_device_to_user_distance(cr, &padX, &padY);
    const double pad = std::max(std::abs(padX), std::abs(padY)) + inkPad(style);
    PangoLayoutIter* line = pango_layout_get_iter(laid->layout.get());
    int index = 0;
    do {
        PangoRectangle ink, logical;
        pango_layout_iter_get_line_extents(line, &ink, &logical);
        const PlacedLine placed = placeLine(fitted, style, rect.origin.x, line, ink, logical);
        const double baseline = y + index * laid->metrics.pitch() + laid->metrics.ascent;
        const auto [inkTop, inkBottom] = inkRows(*laid, style, line, ink, baseline);
        const bool outside = inkBottom + pad <= clipY0 || inkTop - pad >= clipY1 || placed.right + pad <= clipX0 ||
                             placed.left - pad >= clipX1;
        if (!outside)
            drawLine(cr, laid->metrics, pango_layout_iter_get_line_readonly(line), style, placed.x, baseline,
                     static_cast<double>(logical.width) / PANGO_SCALE);
        ++index;
    } while (pango_layout_iter_next_line(line));
    pango_layout_iter_free(line);
    cairo_restore(cr);
    return !fitted.fits && pango_layout_is_ellipsized(laid->layout.get());
}
}  // namespace

std::optional<CGRect> CATextInkBand(const std::string& text, const CATextStyle& style, CGRect rect, size_t firstByte,
                                    size_t lastByte) {
    if (text.empty()) return std::nullopt;
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    const Fitted fitted = fitText(text, style, rect);
    const Laid& laid = *fitted.laid;
    PangoLayout* layout = laid.layout.get();
    // The laid text may be longer than the given one (bytes that were not UTF-8).
    const size_t length = std::strlen(pango_layout_get_text(layout));
    int first = 0, last = 0, x = 0;
    pango_layout_index_to_line_x(layout, static_cast<int>(std::min(firstByte, length)), FALSE, &first, &x);
    pango_layout_index_to_line_x(layout, static_cast<int>(std::min(lastByte, length)), FALSE, &last, &x);
    // Unwrapped lines end only at line breaks; a wrapped line before may take
    // a word back, and every line after may move.
    if (!fitted.fits) first = std::max(0, first - 1), last = std::numeric_limits<int>::max();
    const double y = rect.origin.y + (rect.size.height - fitted.size.height) / 2;
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    PangoLayoutIter* line = pango_layout_get_iter(layout);
    int index = 0;
    do {
        if (index < first || index > last) continue;
        PangoRectangle ink, logical;
        pango_layout_iter_get_line_extents(line, &ink, &logical);
        const PlacedLine placed = placeLine(fitted, style, rect.origin.x, line, ink, logical);
        const double baseline = y + index * laid.metrics.pitch() + laid.metrics.ascent;
        const auto [inkTop, inkBottom] = inkRows(laid, style, line, ink, baseline);
        left = std::min(left, placed.left), right = std::max(right, placed.right);
        top = std::min(top, inkTop), bottom = std::max(bottom, inkBottom);
    } while (++index, pango_layout_iter_next_line(line));
    pango_layout_iter_free(line);
    if (!(left <= right) || !(top <= bottom)) return std::nullopt;
    return CGRectInset(CGRectMake(left, top, right - left, bottom - top), -inkPad(style), -inkPad(style));
}

bool CATextDraw(cairo_t* cr, const std::string& text, const CATextStyle& style, CGRect rect, bool centreVertically) {
    if (text.empty() || !cr) return false;
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    return drawText(cr, text, style, rect, centreVertically);
}

namespace {
// Where a shadowed text is set before it is laid twice: the device pixels
// (x, y, width, height) that show through the clip, and those whose shadow
// falls inside it (the text above and left of a partly drawn label casts
// shadow into it). Kept per thread: a fresh surface per drawing cost page
// faults as large as the drawing.
struct ShadowGroup {
    std::vector<uint8_t> pixels;
    cairo_surface_t* surface = nullptr;
    ~ShadowGroup() {
        if (surface) cairo_surface_destroy(surface);
    }
    cairo_surface_t* make(int x, int y, int w, int h) {
        if (surface) cairo_surface_destroy(surface), surface = nullptr;
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
        const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
        if (pixels.capacity() > 4 * std::max(bytes, size_t(16) << 20)) std::vector<uint8_t>().swap(pixels);
        if (pixels.capacity() < bytes) pixels.reserve(bytes + bytes / 4);
        pixels.assign(bytes, 0);
        surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, w, h, stride);
        cairo_surface_set_device_offset(surface, -x, -y);
        return surface;
    }
};

// The device-pixel box (rounded out) of a user-space rectangle.
std::array<int, 4> deviceBox(cairo_t* cr, double x0, double y0, double x1, double y1) {
    double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
        cairo_user_to_device(cr, &x, &y);
        lowX = std::min(lowX, x), highX = std::max(highX, x), lowY = std::min(lowY, y), highY = std::max(highY, y);
    }
    const int left = static_cast<int>(std::floor(lowX)), top = static_cast<int>(std::floor(lowY));
    return {left, top, static_cast<int>(std::ceil(highX)) - left, static_cast<int>(std::ceil(highY)) - top};
}
}  // namespace

int CATextWholePointStart(int pixel, double scale, double origin) {
    const double step = std::round(scale);
    if (step < 2 || std::abs(scale - step) > 1e-9 || origin != std::round(origin)) return pixel;
    return static_cast<int>(origin + step * std::floor((pixel - origin) / step));
}

bool CATextDraw(cairo_t* cr, const std::string& text, const CATextStyle& style, CGRect rect, bool centreVertically,
                const CATextShadow& shadow) {
    if (text.empty() || !cr) return false;
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    // The text is set and outlined once, into a group; its silhouette in the
    // shadow's colour goes under it. An outline costs far more than the fill.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const double dx = shadow.offset.width, dy = shadow.offset.height;
    auto [gx, gy, gw, gh] =
        deviceBox(cr, std::min(x0, x0 - dx), std::min(y0, y0 - dy), std::max(x1, x1 - dx), std::max(y1, y1 - dy));
    if (gw <= 0 || gh <= 0) return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // At a whole scale the group starts on a whole point, as the target does.
    if (ctm.xy == 0 && ctm.yx == 0) {
        const int x = CATextWholePointStart(gx, ctm.xx, ctm.x0), y = CATextWholePointStart(gy, ctm.yy, ctm.y0);
        gw += gx - x, gh += gy - y;
        gx = x, gy = y;
    }
    if (int64_t(gw) * gh > (int64_t(1) << 28)) return drawText(cr, text, style, rect, centreVertically);
    static thread_local ShadowGroup group;
    cairo_t* set = cairo_create(group.make(gx, gy, gw, gh));
    cairo_set_matrix(set, &ctm);
    const bool truncated = drawText(set, text, style, rect, centreVertically);
    cairo_destroy(set);
    cairo_surface_flush(group.surface);
    // The group's pattern space is the device space the text was set in.
    cairo_pattern_t* drawn = cairo_pattern_create_for_surface(group.surface);
    cairo_pattern_set_matrix(drawn, &ctm);
    cairo_save(cr);
    cairo_translate(cr, dx, dy);
    setColor(cr, shadow.color);
    cairo_mask(cr, drawn);
    cairo_restore(cr);
    cairo_set_source(cr, drawn);
    cairo_paint(cr);
    cairo_pattern_destroy(drawn);
    return truncated;
}

bool CATextIsTruncated(const std::string& text, const CATextStyle& style, double width, double scale) {
    if (text.empty()) return false;
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    if (scale > 0 && std::isfinite(scale)) cairo_scale(cr, scale, scale);
    PangoContext* context = newContext(cr);
    const bool truncated = pango_layout_is_ellipsized(makeLayout(context, text, style, width).layout.get());
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return truncated;
}

CGRect CATextCaretRect(const std::string& text, const CATextStyle& style, double maxWidth, size_t byteIndex) {
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    const std::string measured = text.empty() ? std::string(" ") : validUtf8(text);
    // The layout the text's measure at this width made serves (a label typed
    // into is measured, then its caret found, on every key); kept layouts
    // without a width are left-aligned, so an aligned one is laid out anew.
    const bool wrapped = maxWidth > 0 && std::isfinite(maxWidth);
    const SharedLaid laid = wrapped || style.alignment == 0
                                ? cachedLayout(measured, style, maxWidth)
                                : std::make_shared<const Laid>(makeLayout(measuringContext(), measured, style, maxWidth));
    PangoRectangle strong, weak;
    const int index = static_cast<int>(std::min(byteIndex, text.empty() ? size_t{0} : measured.size()));
    pango_layout_get_cursor_pos(laid->layout.get(), index, &strong, &weak);
    int line = 0, lineX = 0;
    pango_layout_index_to_line_x(laid->layout.get(), index, FALSE, &line, &lineX);
    return {{static_cast<double>(strong.x) / PANGO_SCALE + alignmentShift(*laid, style), line * laid->metrics.pitch()},
            {1, laid->metrics.pitch()}};
}

int CATextMissingGlyphCount(const std::string& text, const CATextStyle& style) {
    if (text.empty()) return 0;
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    const Laid laid = makeLayout(measuringContext(), text, style, 0);
    return pango_layout_get_unknown_glyphs_count(laid.layout.get());
}
