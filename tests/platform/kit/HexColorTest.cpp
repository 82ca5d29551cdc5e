/*
 * Checks that colorFromHexString turns six or eight hex digits, with or without a leading #, into
 * components from 0 to 1, and gives no value for other text.
 */
#include "platform/kit/HexColor.h"

#include <gtest/gtest.h>

namespace {

TEST(HexColor, ReadsSixAndEightDigitTexts) {
    struct Case {
        const char* text;
        double red, green, blue, alpha;
    };
    // Each pair of digits is divided by 255, so 80 becomes 128/255, about 0.502. The fourth pair
    // is alpha, which is 1.0 when left out.
    const Case cases[] = {
        {"212121", 0x21 / 255.0, 0x21 / 255.0, 0x21 / 255.0, 1.0},
        {"#6495ed", 0x64 / 255.0, 0x95 / 255.0, 0xed / 255.0, 1.0},
        {"#FFD700", 1.0, 0xd7 / 255.0, 0.0, 1.0},
        {"#000080", 0.0, 0.0, 0x80 / 255.0, 1.0},
        {"#6495ED80", 0x64 / 255.0, 0x95 / 255.0, 0xed / 255.0, 0x80 / 255.0},
        {"ffffff00", 1.0, 1.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        auto color = colorFromHexString(c.text);
        ASSERT_TRUE(color) << c.text;
        EXPECT_DOUBLE_EQ(color->red, c.red) << c.text;
        EXPECT_DOUBLE_EQ(color->green, c.green) << c.text;
        EXPECT_DOUBLE_EQ(color->blue, c.blue) << c.text;
        EXPECT_DOUBLE_EQ(color->alpha, c.alpha) << c.text;
    }
}

TEST(HexColor, RejectsEverythingElse) {
    // Length alone does not decide: "0x123456" has eight characters and "-12345" six, yet the x
    // and the minus are not hex digits.
    for (const char* bad : {"", "#", "fff", "#12345", "1234567", "#123456789", "12345g", "##123456", " 123456",
                            "123456 ", "0x123456", "-12345"}) {
        EXPECT_FALSE(colorFromHexString(bad)) << '"' << bad << '"';
    }
}

}  // namespace
