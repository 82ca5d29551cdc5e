/*
 * Draws overview pictures of a finished bundle's contents, so it has to run after the bundle is
 * filled. For each group it selects files by path, decodes them and lays them out in a grid; the
 * font aliases get a sheet of their own, and a sound sheet comes last. The bundle is only read:
 * the sheets go into a second BundleOutput. Since its files are sorted by path, so are the cells
 * of a picture sheet. A selected file that cannot be decoded ends the run with an error.
 */
#include "resources/generator/ContactSheets.h"

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCoding.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <vector>

// Each sheet is a grid of cells: the picture shrunk into the cell (never
// enlarged past twice its size), its file name under it. Icons sit on the
// interface's dark grey, transparent items on a checkerboard, textures are
// tiled 2 x 2 so a seam would show.
namespace {

enum class Backdrop { dark, checkerboard };

// Says which bundle paths belong on a sheet and how they are shown. Each group tests every path
// for itself, so a file may appear on several sheets or on none. The cell height leaves out the
// caption strip, which is added below it.
struct SheetGroup {
    const char* sheetName;
    std::function<bool(const std::string&)> contains;
    Backdrop backdrop;
    bool tiled;
    double cellWidth;
    double cellHeight;
};

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap round for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool atRoot(const std::string& path) { return path.find('/') == std::string::npos; }

// Goes by the file extension, in lower case only. An animated GIF is represented by its first
// frame. Null means an unknown extension or a GIF without frames, and the caller turns it into an
// error.
CGImageRef decodeAny(const std::string& path, const std::string& bytes) {
    if (endsWith(path, ".png")) return decodePNG(bytes);
    if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return decodeJPEG(bytes);
    if (endsWith(path, ".gif")) {
        auto frames = PPImageUtils::parseGIFDataToImageArray(bytes);
        return frames.empty() ? nullptr : frames.front()->uprightCGImage();
    }
    return nullptr;
}

void paintCheckerboard(cairo_t* cr, double x, double y, double w, double h) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // Counts squares until the area is covered, so the last may stick out: a width of 20 takes
    // three columns, the third half outside. The clip cuts off the excess.
    for (int row = 0; row * 8 < h; ++row) {
        for (int column = 0; column * 8 < w; ++column) {
            const double grey = (row + column) % 2 ? 0.42 : 0.58;
            cairo_set_source_rgb(cr, grey, grey, grey);
            cairo_rectangle(cr, x + column * 8, y + row * 8, 8, 8);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

}  // namespace

// Paints the whole surface before writing the title, so it must be called before anything else is
// drawn on a sheet.
void drawSheetHeading(cairo_t* cr, const std::string& title) {
    cairo_set_source_rgb(cr, 0x21 / 255.0, 0x21 / 255.0, 0x21 / 255.0);
    cairo_paint(cr);
    icon::white(cr, 0.9);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, 8, 20);
    cairo_show_text(cr, title.c_str());
}

namespace {

std::string sheetPNG(const SheetGroup& group, const std::vector<std::pair<std::string, CGImageRef>>& items) {
    constexpr double kCaption = 16, kMargin = 8;
    // As many columns as fit into 1400 pixels, but no more than there are items: cells of 150 give
    // 9, or 5 for five items. The lower bound of 1 keeps the divisions below from dividing by
    // zero.
    const int columns = std::max(1, std::min<int>(static_cast<int>(items.size()), static_cast<int>(1400 / group.cellWidth)));
    // Rounds up, so a part-filled last row still gets its space: 20 items in 9 columns make (20 +
    // 8) / 9 = 3 rows.
    const int rows = static_cast<int>((items.size() + columns - 1) / columns);
    const double width = columns * group.cellWidth + 2 * kMargin;
    // The extra 24 pixels hold the heading. Three rows of 140 high cells come to 3 * 156 + 16 + 24
    // = 508.
    const double height = rows * (group.cellHeight + kCaption) + 2 * kMargin + 24;

    return renderIconPNG(width, height, 1, [&](cairo_t* cr) {
        drawSheetHeading(cr, std::string(group.sheetName) + " (" + std::to_string(items.size()) + ")");

        for (size_t i = 0; i < items.size(); ++i) {
            const auto& [name, image] = items[i];
            const double cellX = kMargin + (i % columns) * group.cellWidth;
            const double cellY = kMargin + 24 + (i / columns) * (group.cellHeight + kCaption);
            const double boxW = group.cellWidth - 8, boxH = group.cellHeight - 8;
            const double tiles = group.tiled ? 2 : 1;
            // A tiled image is measured as two copies each way, so both fit the box. A 100 pixel
            // texture counts as 200, and in a 192 pixel box is scaled by 0.96.
            const double imageW = image->width() * tiles, imageH = image->height() * tiles;
            // The tighter side decides. A 1080 pixel square in a 212 pixel box is scaled by about
            // 0.196, while a 20 pixel icon in a box of 142 x 132 stops at 2.0 and is drawn 40
            // wide.
            const double scale = std::min({boxW / imageW, boxH / imageH, 2.0});
            const double drawW = imageW * scale, drawH = imageH * scale;
            // Centres the picture in the box and rounds to whole pixels, so the checkerboard and
            // the picture start on the same pixel edge.
            const double x = std::round(cellX + 4 + (boxW - drawW) / 2), y = std::round(cellY + 4 + (boxH - drawH) / 2);
            if (group.backdrop == Backdrop::checkerboard) paintCheckerboard(cr, x, y, drawW, drawH);

            // The surface uses the image's own pixels without copying them, so the image must live
            // until the surface is destroyed; items holds it throughout. The const_cast only
            // satisfies cairo's signature, as the surface is used here purely as a source.
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                const_cast<uint8_t*>(image->data()), CAIRO_FORMAT_ARGB32, static_cast<int>(image->width()),
                static_cast<int>(image->height()), static_cast<int>(image->bytesPerRow()));
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, scale, scale);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
            // With repeat, filling a rectangle twice the image's size lays down the 2 x 2 tiles;
            // otherwise the area beyond the image stays transparent.
            cairo_pattern_set_extend(pattern, group.tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
            cairo_set_source(cr, pattern);
            cairo_rectangle(cr, 0, 0, imageW, imageH);
            cairo_fill(cr);
            cairo_pattern_destroy(pattern);
            cairo_restore(cr);
            cairo_surface_destroy(surface);

            icon::white(cr, 0.75);
            cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 9);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, name.c_str(), &extents);
            // Centres the name, but never starts it left of the cell. In a 140 wide cell a name of
            // 100 starts at 20, while one of 200 would start at -30 and is moved to 2, where the
            // clip below cuts its end off.
            const double textX = cellX + std::max(2.0, (group.cellWidth - extents.x_advance) / 2);
            cairo_save(cr);
            cairo_rectangle(cr, cellX, cellY + group.cellHeight, group.cellWidth, kCaption);
            cairo_clip(cr);
            cairo_move_to(cr, textX, cellY + group.cellHeight + 10);
            cairo_show_text(cr, name.c_str());
            cairo_restore(cr);
        }
    });
}

std::string displayName(const std::string& path) {
    // Works for root files too: rfind then gives npos, and adding 1 wraps it to 0, which keeps the
    // whole path.
    std::string name = path.substr(path.rfind('/') + 1);
    if (auto at = name.find("@2x"); at != std::string::npos) name.erase(at, 3);
    return name;
}

// The family fontconfig serves for a name once the aliases are loaded.
std::string resolvedFamily(const std::string& name) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // The two substitutions prepare the pattern for matching: the first applies the configured
    // rules, the aliases among them, and the second fills in what is still unset. Without the
    // first the aliases would have no effect on the answer.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    std::string family = "?";
    FcChar8* value = nullptr;
    // The string belongs to the matched font pattern, so it is copied before that pattern is
    // destroyed. The "?" remains when nothing matched.
    if (font && FcPatternGetString(font, FC_FAMILY, 0, &value) == FcResultMatch) family = reinterpret_cast<char*>(value);
    if (font) FcPatternDestroy(font);
    FcPatternDestroy(pattern);
    return family;
}

// Every aliased name as "Abc 文字" in its own font, with the family it resolved to.
NSErrorPtr addFontSheet(const std::string& conf, BundleOutput& sheets) {
    // Adds the aliases to the process's current fontconfig configuration, so they also hold for
    // later font lookups that use it.
    if (!FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue)) {
        return generatorError("FontAliases.conf does not load into fontconfig");
    }
    // Drops pango's default font map so that a new one is made on next use. The old map could
    // still answer from fonts looked up before the aliases were loaded.
    pango_cairo_font_map_set_default(nullptr);
    std::vector<std::string> names;
    // Matches this exact spelling of the element and not XML in general. A different attribute
    // order or added white space in the configuration would leave names off the sheet without an
    // error.
    static const std::regex test(R"(<test qual="first" name="family" compare="eq"><string>([^<]+)</string>)");
    for (auto it = std::sregex_iterator(conf.begin(), conf.end(), test); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    constexpr int kColumns = 4;
    constexpr double kCellWidth = 340, kCellHeight = 74;
    const int rows = static_cast<int>((names.size() + kColumns - 1) / kColumns);
    // Ten names take three rows, which makes a picture of 4 * 340 + 16 = 1376 by 3 * 74 + 40 = 262
    // pixels.
    std::string png = renderIconPNG(kColumns * kCellWidth + 16, rows * kCellHeight + 40, 1, [&](cairo_t* cr) {
        drawSheetHeading(cr, "fonts (" + std::to_string(names.size()) + ")");
        PangoLayout* layout = pango_cairo_create_layout(cr);
        for (size_t i = 0; i < names.size(); ++i) {
            const double x = 8 + (i % kColumns) * kCellWidth, y = 32 + (i / kColumns) * kCellHeight;
            PangoFontDescription* font = pango_font_description_new();
            // The named family is tried first and Sans fills in for it, so a name without a font
            // still gives a readable cell; the resolved family printed below shows which case it
            // is.
            pango_font_description_set_family(font, (names[i] + ",Sans").c_str());
            pango_font_description_set_absolute_size(font, 30 * PANGO_SCALE);
            // The layout keeps a copy of the description, which is why each turn can free its own
            // while the layout is reused.
            pango_layout_set_font_description(layout, font);
            pango_layout_set_text(layout, "Abc 文字 \xF0\x9F\x98\x80", -1);
            icon::white(cr);
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout(cr, layout);
            pango_font_description_free(font);
            icon::white(cr, 0.7);
            cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 10);
            cairo_move_to(cr, x, y + kCellHeight - 14);
            cairo_show_text(cr, (names[i] + " \u2192 " + resolvedFamily(names[i])).c_str());
        }
        g_object_unref(layout);
    });
    if (png.empty()) return generatorError("could not draw the font contact sheet");
    return sheets.add("fonts.png", std::move(png));
}

}  // namespace

// Sheets are added one at a time and the first error returns at once, leaving the earlier sheets
// in place.
NSErrorPtr addContactSheets(const BundleOutput& bundle, BundleOutput& sheets) {
    const std::vector<SheetGroup> groups = {
        {"tool-icons",
         [](const std::string& p) { return atRoot(p) && startsWith(p, "tools_") && endsWith(p, "@2x.png"); },
         Backdrop::dark, false, 150, 140},
        {"interface-images",
         [](const std::string& p) { return atRoot(p) && !startsWith(p, "tools_") && endsWith(p, "@2x.png"); },
         Backdrop::dark, false, 130, 110},
        {"filter-images",
         [](const std::string& p) {
             // Leaves out names with an "@", along with the scene pictures and app icons, which
             // the next group collects.
             return atRoot(p) && p.find('@') == std::string::npos && (endsWith(p, ".png") || endsWith(p, ".jpg")) &&
                    !startsWith(p, "trans-") && !startsWith(p, "AppIcon");
         },
         Backdrop::checkerboard, false, 200, 160},
        {"scene-pictures",
         [](const std::string& p) { return atRoot(p) && (startsWith(p, "trans-") || startsWith(p, "AppIcon")); },
         Backdrop::checkerboard, false, 260, 260},
        {"stickers", [](const std::string& p) { return startsWith(p, "qn_stickers.bundle/"); }, Backdrop::checkerboard,
         false, 140, 140},
        {"animated-stickers", [](const std::string& p) { return startsWith(p, "qn_d_stickers.bundle/"); },
         Backdrop::checkerboard, false, 140, 140},
        {"shapes", [](const std::string& p) { return startsWith(p, "p_shapes.bundle/"); }, Backdrop::dark, false, 140,
         140},
        {"borders", [](const std::string& p) { return startsWith(p, "b_images.bundle/"); }, Backdrop::checkerboard,
         false, 220, 220},
        {"gradients", [](const std::string& p) { return startsWith(p, "bgResources.bundle/gradient/"); },
         Backdrop::dark, false, 160, 160},
        {"textures", [](const std::string& p) { return startsWith(p, "bgResources.bundle/texture/"); }, Backdrop::dark,
         true, 200, 200},
        {"particle-textures", [](const std::string& p) { return startsWith(p, "particles.bundle/imgs/"); },
         Backdrop::dark, false, 110, 110},
    };
    for (const SheetGroup& group : groups) {
        std::vector<std::pair<std::string, CGImageRef>> items;
        for (const auto& [path, bytes] : bundle.files()) {
            if (!group.contains(path)) continue;
            CGImageRef image = decodeAny(path, bytes);
            if (!image) return generatorError(path + " does not decode for its contact sheet");
            items.emplace_back(displayName(path), image);
        }
        // A group that matched nothing simply gets no sheet; this is not an error.
        if (items.empty()) continue;
        std::string png = sheetPNG(group, items);
        if (png.empty()) return generatorError(std::string("could not draw the contact sheet ") + group.sheetName);
        if (NSErrorPtr error = sheets.add(std::string(group.sheetName) + ".png", std::move(png))) return error;
    }
    // The font sheet is drawn only when the bundle carries the alias file, so a bundle without it
    // still gets its other sheets.
    if (auto conf = bundle.files().find("FontAliases.conf"); conf != bundle.files().end()) {
        if (NSErrorPtr error = addFontSheet(conf->second, sheets)) return error;
    }
    return addSoundSheet(bundle, sheets);
}
