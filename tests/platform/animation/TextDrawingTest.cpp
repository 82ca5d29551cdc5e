#include "platform/animation/CATextDrawing.h"
#include "platform/animation/CATextShadow.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    int width, height;
    Canvas(double widthPoints, double heightPoints, double scale)
        : width(static_cast<int>(std::ceil(widthPoints * scale))), height(static_cast<int>(std::ceil(heightPoints * scale))) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Columns (in pixels) holding any ink darker than mid grey.
    std::vector<bool> inkedColumns() {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<bool> inked(width, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (data[y * stride + x * 4 + 1] < 128) inked[x] = true;
        return inked;
    }
    int inkedRows() {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int rows = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (data[y * stride + x * 4 + 1] < 128) {
                    ++rows;
                    break;
                }
        return rows;
    }
};

CATextStyle styleOf(double size, bool bold = false) {
    CATextStyle style;
    style.fontSize = size;
    style.bold = bold;
    return style;
}

// Titles that were cut short at 2x and 3x when measured with hinted metrics.
const std::vector<std::string> kTitles = {"Cancel", "Delete", "Take Video", "Open", "Up", "Frame rate",
                                          "A button beneath", "OK", "Choose from Library", "1080p"};

TEST(TextDrawing, TextSizedToItselfIsNeverCutShortAtAnyScale) {
    for (double size : {12.0, 13.0, 15.0, 17.0, 18.0, 20.0, 28.0})
        for (bool bold : {false, true})
            for (const std::string& title : kTitles) {
                const CATextStyle style = styleOf(size, bold);
                const CGSize measured = CATextMeasure(title, style, 0);
                ASSERT_GT(measured.width, 0);
                for (double scale : {1.0, 2.0, 3.0})
                    EXPECT_FALSE(CATextIsTruncated(title, style, measured.width, scale))
                        << '"' << title << "\" at " << size << (bold ? " bold" : "") << ", scale " << scale;
            }
}

TEST(TextDrawing, MeasuredWidthIsTheSameAtEveryScaleAndDrawnInkStaysInsideIt) {
    const CATextStyle style = styleOf(17);
    const std::string title = "Take Video";
    const CGSize measured = CATextMeasure(title, style, 0);
    double inkWidthPoints[3] = {};
    for (int i = 0; i < 3; ++i) {
        const double scale = i + 1;
        Canvas canvas(measured.width + 20, measured.height, scale);
        CATextDraw(canvas.cr, title, style, {{10, 0}, measured}, true);
        const std::vector<bool> inked = canvas.inkedColumns();
        int first = -1, last = -1;
        for (int x = 0; x < canvas.width; ++x)
            if (inked[x]) {
                if (first < 0) first = x;
                last = x;
            }
        ASSERT_GE(first, 0) << "scale " << scale;
        inkWidthPoints[i] = (last - first + 1) / scale;
        // The last glyph ("o") ends near the right edge: no "…" took its place.
        EXPECT_GT(last / scale, 10 + measured.width - 3) << "scale " << scale;
    }
    EXPECT_NEAR(inkWidthPoints[0], inkWidthPoints[2], 1.0);
    EXPECT_NEAR(inkWidthPoints[1], inkWidthPoints[2], 1.0);
}

TEST(TextDrawing, TextLongerThanItsBoxIsCutShortAtEveryScale) {
    const CATextStyle style = styleOf(17);
    const std::string text = "A much longer title than the box";
    const double width = CATextMeasure(text, style, 0).width / 2;
    for (double scale : {1.0, 2.0, 3.0}) EXPECT_TRUE(CATextIsTruncated(text, style, width, scale)) << scale;
}

TEST(TextDrawing, LinesInOtherScriptsKeepTheSamePitch) {
    CATextStyle style = styleOf(17);
    style.numberOfLines = 0;
    const CGSize latin = CATextMeasure("Line one\nLine two\nLine three", style, 0);
    const CGSize mixed = CATextMeasure("Line one\n漢字とかな\n한국어 줄", style, 0);
    const CGSize emoji = CATextMeasure("Line one\n😀 smile\nLine three", style, 0);
    EXPECT_DOUBLE_EQ(latin.height, mixed.height);
    EXPECT_DOUBLE_EQ(latin.height, emoji.height);
    const double pitch = CATextMeasure("x", style, 0).height;
    EXPECT_DOUBLE_EQ(latin.height, 3 * pitch);
    // Wrapped lines count the same way.
    const CGSize wrapped = CATextMeasure("中文 中文 中文 中文 中文 中文 中文 中文 中文 中文", style, 80);
    EXPECT_NEAR(std::fmod(wrapped.height, pitch), 0, 1e-6);
    EXPECT_GT(wrapped.height, pitch);
}

// One string in each script the app must show; none may draw a box.
TEST(TextDrawing, EveryScriptHasAFont) {
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"Latin", "Crème brûlée"},  {"Greek", "Καλημέρα"},      {"Cyrillic", "Привет, мир"},
        {"Arabic", "مرحبا بالعالم"},  {"Hebrew", "שלום עולם"},     {"Devanagari", "नमस्ते दुनिया"},
        {"Thai", "สวัสดีชาวโลก"},     {"Chinese", "你好，世界"},    {"Japanese", "こんにちは世界"},
        {"Korean", "안녕하세요 세계"}, {"Emoji", "😀🎬👍🏽👨‍👩‍👧"},
    };
    for (const auto& [script, text] : samples)
        EXPECT_EQ(CATextMissingGlyphCount(text, styleOf(17)), 0) << script << ": " << text;
    // The check itself sees a code point no font has.
    EXPECT_GT(CATextMissingGlyphCount("\xF3\xB0\x80\x80", styleOf(17)), 0);
}

TEST(TextDrawing, EmojiAreDrawnInColour) {
    Canvas canvas(40, 30, 2);
    CATextDraw(canvas.cr, "😀", styleOf(22), {{0, 0}, {40, 30}}, true);
    cairo_surface_flush(canvas.surface);
    const unsigned char* data = cairo_image_surface_get_data(canvas.surface);
    const int stride = cairo_image_surface_get_stride(canvas.surface);
    int coloured = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const unsigned char* p = data + y * stride + x * 4;
            const int b = p[0], g = p[1], r = p[2];
            if (r > 180 && g > 120 && b < 90) ++coloured;  // the face's yellow
        }
    EXPECT_GT(coloured, 100);
}

struct BadInput {
    const char* name;
    std::string text;
    std::string family;
};

TEST(TextDrawing, BadInputLaysOutAndDrawsWithoutNonsenseSizes) {
    const std::vector<BadInput> cases = {
        {"empty", "", "Sans"},
        {"one long word", std::string(400, 'W'), "Sans"},
        {"combining marks only", "\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85", "Sans"},
        {"zero-width joiners only", "\xE2\x80\x8D\xE2\x80\x8D\xE2\x80\x8D", "Sans"},
        {"emoji ZWJ sequence", "👩‍💻👨‍👩‍👧‍👦🏳️‍🌈", "Sans"},
        {"right-to-left with numbers", "السعر 1,250.75 ريال (2024)", "Sans"},
        {"Hebrew with numbers", "גרסה 3.2 מתוך 10", "Sans"},
        {"not UTF-8", std::string("caf\xE9 \xFF\xFE end"), "Sans"},
        {"unknown font", "Still shown", "No Such Font Family Anywhere"},
    };
    for (const BadInput& c : cases) {
        CATextStyle style = styleOf(17);
        style.fontFamily = c.family;
        for (double maxWidth : {0.0, 60.0}) {
            for (int lines : {1, 0, 2}) {
                style.numberOfLines = lines;
                const CGSize size = CATextMeasure(c.text, style, maxWidth);
                EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height)) << c.name;
                EXPECT_GE(size.width, 0) << c.name;
                EXPECT_GE(size.height, 0) << c.name;
                if (maxWidth > 0) {
                    EXPECT_LE(size.width, maxWidth) << c.name;
                }
                const CGRect caret = CATextCaretRect(c.text, style, maxWidth, c.text.size());
                EXPECT_TRUE(std::isfinite(caret.origin.x) && caret.size.height > 0) << c.name;
            }
        }
        style.numberOfLines = 1;
        Canvas canvas(120, 30, 2);
        CATextDraw(canvas.cr, c.text, style, {{0, 0}, {120, 30}}, true);
        const std::string name = c.name;
        if (name == "unknown font" || name == "one long word" || name == "right-to-left with numbers") {
            EXPECT_GT(canvas.inkedRows(), 10) << c.name << " draws visible text";
        }
    }
    // An unknown family falls back to the system font: same measure.
    CATextStyle unknown = styleOf(17);
    unknown.fontFamily = "No Such Font Family Anywhere";
    EXPECT_NEAR(CATextMeasure("Still shown", unknown, 0).width, CATextMeasure("Still shown", styleOf(17), 0).width, 0.01);
    // A single long word wraps instead of running past its box.
    CATextStyle wrapping = styleOf(17);
    wrapping.numberOfLines = 0;
    const CGSize wrapped = CATextMeasure(std::string(200, 'W'), wrapping, 100);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GT(wrapped.height, 5 * CATextMeasure("W", wrapping, 0).height);
}

TEST(TextDrawing, LimitedLineCountCutsTheLastLine) {
    CATextStyle style = styleOf(17);
    style.numberOfLines = 2;
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    const CGSize size = CATextMeasure(text, style, 100);
    EXPECT_DOUBLE_EQ(size.height, 2 * CATextMeasure("x", style, 0).height);
    EXPECT_TRUE(CATextIsTruncated(text, style, 100));
}

// A text drawn again under a clip shows, inside the clip, the pixels the
// whole drawing has there: glyphs whose outline, slant, swash, shadow or
// underline reach into the clip from a line or a place outside it are still
// set. Narrow bands swept across and down the drawing: upright at 3x, turned
// at 2x, with a shadow cast up and left, outlined only, wrapped in a narrow
// box. Filled glyphs come out exactly; Cairo scan-converts a stroke cut by a
// clip a few levels unlike the whole at its edges, far less than a glyph,
// shadow or underline left out. The same holds for the window's way with
// outlines (only the contours near the clip, a wide stroke in two halves on
// two cores), the whole drawing and the bands alike.
TEST(TextDrawing, ATextDrawnUnderAClipMatchesTheWholeDrawingInsideIt) {
    struct Case {
        const char* name;
        CATextStyle style;
        double scale, angle;
        std::optional<CATextShadow> shadow;
        double boxWidth;
        int tolerance;
    };
    auto style = [](const char* family, double strokeWidth, bool italic, long underline, int alignment) {
        CATextStyle s;
        s.fontFamily = family;
        s.fontSize = 26;
        s.italic = italic;
        s.strokeWidth = strokeWidth;
        s.strokeColor = {1, 0, 0, 1};
        s.color = {0.1, 0.3, 0.9, 1};
        s.underlineStyle = underline;
        s.alignment = alignment;
        s.numberOfLines = 0;
        return s;
    };
    constexpr int kStrokeLevels = 24;
    const std::vector<Case> cases = {
        {"italic serif, thick outline", style("DejaVu Serif", -14, true, 0, 1), 3, 0, std::nullopt, 300,
         kStrokeLevels},
        {"script, outline only, underlined, turned", style("Lobster Two", 10, false, 1, 0), 2, 0.35, std::nullopt, 300,
         kStrokeLevels},
        {"shadow up and left, double underline", style("DejaVu Serif", -8, true, 9, 2), 3, 0,
         CATextShadow{{0, 0.6, 0, 1}, CGSizeMake(-9, -6)}, 300, kStrokeLevels},
        {"wrapped", style("Lobster Two", -12, false, 0, 1), 3, 0, std::nullopt, 150, kStrokeLevels},
        {"filled script with a shadow down, turned", style("Lobster Two", 0, false, 0, 1), 2, -0.3,
         CATextShadow{{0, 0.6, 0, 1}, CGSizeMake(5, 8)}, 300, 0},
        {"filled italic serif", style("DejaVu Serif", 0, true, 0, 0), 3, 0, std::nullopt, 300, 0},
    };
    const std::string text = "Wavy fjord fj\nquick jig \xc6\x92 Qy";
    constexpr double kWidth = 320, kHeight = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = static_cast<int>(std::ceil(kWidth * c.scale)), h = static_cast<int>(std::ceil(kHeight * c.scale));
        auto draw = [&](const std::array<int, 4>* band, bool display) {
            std::optional<CATextDisplayOutlines> displayOutlines;
            if (display) displayOutlines.emplace();
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
            cairo_t* cr = cairo_create(surface);
            if (band) {
                cairo_rectangle(cr, (*band)[0], (*band)[1], (*band)[2], (*band)[3]);
                cairo_clip(cr);
            }
            cairo_scale(cr, c.scale, c.scale);
            cairo_translate(cr, kWidth / 2, kHeight / 2);
            cairo_rotate(cr, c.angle);
            cairo_translate(cr, -kWidth / 2, -kHeight / 2);
            const CGRect box = CGRectMake(10, 10, c.boxWidth, kHeight - 20);
            if (c.shadow) CATextDraw(cr, text, c.style, box, true, *c.shadow);
            else CATextDraw(cr, text, c.style, box, true);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            return pixels;
        };
        const std::vector<uint32_t> whole = draw(nullptr, false);
        std::vector<std::array<int, 4>> bands{{0, 0, w, h}};
        for (int x = 0; x + 4 <= w; x += 17) bands.push_back({x, 0, 4, h});
        for (int y = 0; y + 3 <= h; y += 11) bands.push_back({0, y, w, 3});
        std::vector<std::pair<std::array<int, 4>, bool>> runs;  // a band, and drawn the window's way
        for (const bool display : {false, true})
            for (const auto& band : bands) runs.push_back({band, display});
        long inked = 0;
        for (const auto& [band, display] : runs) {
            SCOPED_TRACE(display ? "the window's way" : "plain");
            const std::vector<uint32_t> part = draw(&band, display);
            int worst = 0;
            std::array<int, 2> worstAt{};
            for (int y = band[1]; y < band[1] + band[3]; ++y)
                for (int x = band[0]; x < band[0] + band[2]; ++x) {
                    const size_t i = static_cast<size_t>(y) * w + x;
                    for (int shift = 0; shift < 32; shift += 8) {
                        const int d = std::abs(int(part[i] >> shift & 0xff) - int(whole[i] >> shift & 0xff));
                        if (d > worst) worst = d, worstAt = {x, y};
                    }
                    inked += whole[i] != 0;
                }
            EXPECT_LE(worst, c.tolerance) << "band at " << band[0] << "," << band[1] << " (" << band[2] << "x" << band[3]
                                << " pixels), at pixel " << worstAt[0] << "," << worstAt[1];
        }
        EXPECT_GT(inked, 4000) << "the bands cross the text";
    }
}

// The caret after the first line's text of an unwrapped two-line text sits
// where each alignment puts that short line beside the wide one, though the
// text was measured (and its layout kept) first.
TEST(TextDrawing, TheCaretFollowsTheAlignmentOfAnUnwrappedText) {
    const std::string text = "ab\na much wider line";
    CATextStyle style = styleOf(20);
    const double wide = CATextMeasure(text, style, 0).width, shortLine = CATextMeasure("ab", style, 0).width;
    ASSERT_GT(wide, 3 * shortLine);
    struct Case {
        int alignment;
        double x;
    };
    for (const Case& c : {Case{0, shortLine}, Case{1, (wide + shortLine) / 2}, Case{2, wide}}) {
        SCOPED_TRACE(c.alignment);
        style.alignment = c.alignment;
        EXPECT_EQ(CATextMeasure(text, style, 0).width, wide);
        const CGRect caret = CATextCaretRect(text, style, 0, 2);
        EXPECT_NEAR(caret.origin.x, c.x, 0.5);
        EXPECT_EQ(caret.origin.y, 0);
    }
}

}  // namespace

// An export's overlay text drawn on a render thread while the screen measures
// its labels: fontconfig, Cairo and Pango share caches, used under one lock.
// Both threads get the same sizes and ink they get alone (ThreadSanitizer
// checks the rest).
TEST(TextDrawing, TextOnTwoThreadsAtOnceMeasuresAndDrawsAsOnOne) {
    const std::vector<std::string> texts = {"Quillon", "Ελληνικά", "中文字幕", "Lato italic", "🎬 emoji", "Mono 0123"};
    const std::vector<std::string> families = {"Sans", "Serif", "Monospace", "DejaVu Sans"};
    auto style = [&](size_t i) {
        CATextStyle s;
        s.fontFamily = families[i % families.size()];
        s.fontSize = 12 + double(i % 7);
        s.italic = i % 3 == 0;
        return s;
    };
    constexpr size_t kRounds = 60;
    std::vector<CGSize> alone;
    for (size_t i = 0; i < kRounds; ++i) alone.push_back(CATextMeasure(texts[i % texts.size()], style(i), 0));

    std::vector<int> inkAlone, inkBeside;
    auto draw = [&](std::vector<int>& ink) {
        for (size_t i = 0; i < kRounds; ++i) {
            Canvas canvas(200, 40, 2);
            CATextDraw(canvas.cr, texts[(i + 1) % texts.size()], style(i + 1), CGRectMake(0, 0, 200, 40), true);
            ink.push_back(canvas.inkedRows());
        }
    };
    draw(inkAlone);
    std::vector<CGSize> beside;
    std::thread renderThread([&] { draw(inkBeside); });
    // The main thread's cache would answer without laying out: fresh widths each round.
    for (size_t i = 0; i < kRounds; ++i) beside.push_back(CATextMeasure(texts[i % texts.size()], style(i), 1000 + double(i)));
    renderThread.join();
    ASSERT_EQ(beside.size(), alone.size());
    for (size_t i = 0; i < kRounds; ++i) {
        EXPECT_EQ(beside[i].width, alone[i].width) << i;
        EXPECT_EQ(beside[i].height, alone[i].height) << i;
    }
    EXPECT_EQ(inkBeside, inkAlone);
}
