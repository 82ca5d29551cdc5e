#include "platform/animation/CATextDrawing.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

namespace {
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

LayoutPtr makeLayout(cairo_t* cr, const std::string& text, const CATextStyle& style, double maxWidth) {
    LayoutPtr layout(pango_cairo_create_layout(cr));
    PangoFontDescription* font = pango_font_description_from_string(style.fontFamily.c_str());
    pango_font_description_set_absolute_size(font, style.fontSize * PANGO_SCALE);
    if (style.bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    if (style.italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    if (maxWidth > 0) {
        pango_layout_set_width(layout.get(), static_cast<int>(maxWidth * PANGO_SCALE));
        if (style.numberOfLines == 1) {
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        } else {
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        }
    }
    pango_layout_set_alignment(layout.get(), style.alignment == 1   ? PANGO_ALIGN_CENTER
                                             : style.alignment == 2 ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
    return layout;
}

cairo_t* measuringContext() {
    static thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static thread_local cairo_t* cr = cairo_create(surface);
    return cr;
}
}  // namespace

CGSize CATextMeasure(const std::string& text, const CATextStyle& style, double maxWidth) {
    if (text.empty()) return {0, 0};
    auto layout = makeLayout(measuringContext(), text, style, maxWidth);
    int width = 0, height = 0;
    pango_layout_get_size(layout.get(), &width, &height);
    return {static_cast<double>(width) / PANGO_SCALE, static_cast<double>(height) / PANGO_SCALE};
}

void CATextDraw(cairo_t* cr, const std::string& text, const CATextStyle& style, CGRect rect, bool centreVertically) {
    if (text.empty()) return;
    auto layout = makeLayout(cr, text, style, rect.size.width);
    int width = 0, height = 0;
    pango_layout_get_size(layout.get(), &width, &height);
    const double textHeight = static_cast<double>(height) / PANGO_SCALE;
    double y = rect.origin.y;
    if (centreVertically) y += (rect.size.height - textHeight) / 2;
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, style.color.red, style.color.green, style.color.blue, style.color.alpha);
    cairo_move_to(cr, rect.origin.x, y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

CGRect CATextCaretRect(const std::string& text, const CATextStyle& style, double maxWidth, size_t byteIndex) {
    const std::string measured = text.empty() ? std::string(" ") : text;
    auto layout = makeLayout(measuringContext(), measured, style, maxWidth);
    PangoRectangle strong, weak;
    const int index = static_cast<int>(std::min(byteIndex, text.size()));
    pango_layout_get_cursor_pos(layout.get(), index, &strong, &weak);
    return {{static_cast<double>(strong.x) / PANGO_SCALE, static_cast<double>(strong.y) / PANGO_SCALE},
            {1, static_cast<double>(strong.height) / PANGO_SCALE}};
}
