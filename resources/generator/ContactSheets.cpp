#include "resources/generator/ContactSheets.h"

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCoding.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Each sheet is a grid of cells: the picture shrunk into the cell (never
// enlarged past twice its size), its file name under it. Icons sit on the
// interface's dark grey, transparent items on a checkerboard, textures are
// tiled 2 x 2 so a seam would show.
namespace {

enum class Backdrop { dark, checkerboard };

struct SheetGroup {
    const char* sheetName;
    std::function<bool(const std::string&)> contains;
    Backdrop backdrop;
    bool tiled;
    double cellWidth;
    double cellHeight;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool atRoot(const std::string& path) { return path.find('/') == std::string::npos; }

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

std::string sheetPNG(const SheetGroup& group, const std::vector<std::pair<std::string, CGImageRef>>& items) {
    constexpr double kCaption = 16, kMargin = 8;
    const int columns = std::max(1, std::min<int>(static_cast<int>(items.size()), static_cast<int>(1400 / group.cellWidth)));
    const int rows = static_cast<int>((items.size() + columns - 1) / columns);
    const double width = columns * group.cellWidth + 2 * kMargin;
    const double height = rows * (group.cellHeight + kCaption) + 2 * kMargin + 24;

    return renderIconPNG(width, height, 1, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0x21 / 255.0, 0x21 / 255.0, 0x21 / 255.0);
        cairo_paint(cr);
        icon::white(cr, 0.9);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 13);
        cairo_move_to(cr, kMargin, kMargin + 12);
        const std::string title = std::string(group.sheetName) + " (" + std::to_string(items.size()) + ")";
        cairo_show_text(cr, title.c_str());

        for (size_t i = 0; i < items.size(); ++i) {
            const auto& [name, image] = items[i];
            const double cellX = kMargin + (i % columns) * group.cellWidth;
            const double cellY = kMargin + 24 + (i / columns) * (group.cellHeight + kCaption);
            const double boxW = group.cellWidth - 8, boxH = group.cellHeight - 8;
            const double tiles = group.tiled ? 2 : 1;
            const double imageW = image->width() * tiles, imageH = image->height() * tiles;
            const double scale = std::min({boxW / imageW, boxH / imageH, 2.0});
            const double drawW = imageW * scale, drawH = imageH * scale;
            const double x = std::round(cellX + 4 + (boxW - drawW) / 2), y = std::round(cellY + 4 + (boxH - drawH) / 2);
            if (group.backdrop == Backdrop::checkerboard) paintCheckerboard(cr, x, y, drawW, drawH);

            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                const_cast<uint8_t*>(image->data()), CAIRO_FORMAT_ARGB32, static_cast<int>(image->width()),
                static_cast<int>(image->height()), static_cast<int>(image->bytesPerRow()));
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, scale, scale);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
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
    std::string name = path.substr(path.rfind('/') + 1);
    if (auto at = name.find("@2x"); at != std::string::npos) name.erase(at, 3);
    return name;
}

}  // namespace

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
             return atRoot(p) && p.find('@') == std::string::npos && (endsWith(p, ".png") || endsWith(p, ".jpg"));
         },
         Backdrop::checkerboard, false, 200, 160},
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
        if (items.empty()) continue;
        std::string png = sheetPNG(group, items);
        if (png.empty()) return generatorError(std::string("could not draw the contact sheet ") + group.sheetName);
        if (NSErrorPtr error = sheets.add(std::string(group.sheetName) + ".png", std::move(png))) return error;
    }
    return nullptr;
}
