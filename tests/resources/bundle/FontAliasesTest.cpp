// The font names the app asks for, resolved through the bundle's alias file
// as the running app resolves them.
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/FontAliases.h"
#include "platform/ui/UIFont.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the source table and not the file made from it, so the tests compare what was asked for
// with what fontconfig does. QUILLON_SOURCE_DIR must be set, because a null pointer can't become a
// std::string. An unreadable file gives an empty table, which the size check in the first test
// catches.
nlohmann::json aliasTable() {
    const std::string path = std::string(std::getenv("QUILLON_SOURCE_DIR")) + "/resources/src/fonts/FontAliases.json";
    return nlohmann::json::parse(dataWithContentsOfFile(path).value_or("[]"));
}

// A font can carry several family names, for instance in different languages, so they are read by
// index until fontconfig reports no more. The strings belong to the pattern and are copied into
// the set.
std::set<std::string> familiesOf(FcPattern* font) {
    std::set<std::string> families;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        families.insert(reinterpret_cast<const char*>(family));
    }
    return families;
}

// The text drawn in black on white, as BGRA bytes.
std::vector<uint8_t> rendered(const std::string& families, bool bold, bool italic, const char* text) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 60);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, families.c_str());
    // An absolute size is in device units, so the text is 32 pixels high whatever the screen
    // resolution setting is.
    pango_font_description_set_absolute_size(font, 32 * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    if (italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    cairo_move_to(cr, 4, 4);
    pango_cairo_show_layout(cr, layout);
    // Cairo may hold back drawing, and the flush completes it before the pixels are read directly.
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // Rows of 160 four-byte pixels need no padding, so the image is one run of 38400 bytes. It is
    // copied before the surface that owns it is destroyed.
    std::vector<uint8_t> pixels(data, data + 160 * 60 * 4);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

TEST(FontAliases, EveryNameResolvesToItsFamilyWeightAndSlant) {
    ASSERT_TRUE(loadBundleFontAliases());
    const auto table = aliasTable();
    ASSERT_EQ(table.size(), 88u);
    for (const auto& alias : table) {
        const std::string name = alias["name"];
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        // Sans follows as second choice, in the same order as in the family lists that UIFont
        // builds.
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Sans"));
        // The alias rules have to run before the defaults, which only fill in what is still unset.
        // A null configuration means the current one, into which the aliases were loaded.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);

        // What the rule asked for.
        int weight = 0, slant = 0, expected = 0;
        // An entry without a weight makes no promise about it, so nothing is checked then.
        // FcNameConstant turns a word such as "bold" into fontconfig's number.
        if (alias.contains("weight")) {
            ASSERT_TRUE(FcNameConstant(reinterpret_cast<const FcChar8*>(alias["weight"].get<std::string>().c_str()), &expected));
            FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
            EXPECT_EQ(weight, expected) << name;
        }
        FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
        EXPECT_EQ(slant, alias.value("slant", "") == "italic" ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) << name;

        // What the system serves.
        FcResult result;
        // Fontconfig returns the closest font it has even when the family is absent, so a result
        // alone proves nothing and its family is compared next.
        FcPattern* font = FcFontMatch(nullptr, pattern, &result);
        ASSERT_TRUE(font) << name;
        EXPECT_TRUE(familiesOf(font).contains(alias["family"].get<std::string>()))
            << name << " matched " << *familiesOf(font).begin();
        FcPatternDestroy(font);
        FcPatternDestroy(pattern);
    }
}

TEST(FontAliases, EveryNameDrawsDifferentlyFromTheFallbackAndKeepsItsName) {
    ASSERT_TRUE(loadBundleFontAliases());
    for (const auto& alias : aliasTable()) {
        const std::string name = alias["name"];
        UIFontPtr font = UIFont::fontWithName(name, 32);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->fontName(), name);
        EXPECT_TRUE(font->familyName().starts_with(name + ",")) << font->familyName();
        const auto style = font->textStyle();
        if (alias["family"] == "Noto Color Emoji") {
            // No Latin letters there, and every font falls back to it for emoji: it shows by drawing in colour.
            const auto pixels = rendered(style.fontFamily, style.bold, style.italic, "\xF0\x9F\x98\x80");
            int coloured = 0;
            // Blue and red are equal in black, white and grey, so a gap above 60 marks a coloured
            // pixel. More than 100 of the 9600 must show one.
            for (size_t i = 0; i < pixels.size(); i += 4) coloured += std::abs(pixels[i] - pixels[i + 2]) > 60;
            EXPECT_GT(coloured, 100) << name;
            continue;
        }
        // Both drawings use the same weight and slant, so a difference has to come from the
        // family.
        EXPECT_TRUE(rendered(style.fontFamily, style.bold, style.italic, "Abc") !=
                    rendered("Sans", style.bold, style.italic, "Abc"))
            << name << " draws like the fallback";
    }
}

TEST(FontAliases, WithoutTheAliasFileNamedFontsFallBackToSans) {
    const std::string empty = std::string(std::getenv("QUILLON_SOURCE_DIR")) + "/no-such-bundle";
    // The final 1 replaces a value that is already set. The variable applies to the whole process.
    setenv("QUILLON_RESOURCES", empty.c_str(), 1);
    EXPECT_FALSE(loadBundleFontAliases());
    UIFontPtr font = UIFont::fontWithName("HelveticaNeue-Bold", 20);
    ASSERT_TRUE(font);
    // The requested name is kept although no alias could be loaded; the fallback shows in the
    // family list alone.
    EXPECT_EQ(font->fontName(), "HelveticaNeue-Bold");
    EXPECT_TRUE(font->familyName().ends_with(",Sans"));
}

}  // namespace
