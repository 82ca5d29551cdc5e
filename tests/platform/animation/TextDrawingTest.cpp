#include "platform/animation/CATextDrawing.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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
