/*
 * Pins the label text that PPDateUtils makes from a count of seconds, in whole seconds and with a
 * tenths digit. Rows of input and expected label run through one loop per function, and the input
 * is streamed so a failing row can be told apart.
 */
#include "shell/util/PPDateUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

struct LabelCase {
    double seconds;
    const char* label;
};

TEST(PPDateUtils, DurationLabelRoundsHalvesUpAndKeepsMinutesUnbounded) {
    const LabelCase cases[] = {
        {0, "00:00"},
        {59.4, "00:59"},
        {59.5, "01:00"},
        {6000, "100:00"},
        {std::nan(""), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PPDateUtils::getFormatStringFromSeconds(c.seconds), c.label) << c.seconds;
    }
}

TEST(PPDateUtils, TenthsLabelCutsTheFraction) {
    // The tenths digit is cut, not rounded: 75.46 is one minute and 15.46 seconds and shows 15.4,
    // where rounding would show 15.5.
    const LabelCase cases[] = {
        {75.46, "1:15.4"},
        // 12.1 - 12 is just below 0.1 in double arithmetic.
        {12.1, "0:12.0"},
        {65.75, "1:05.7"},
        {std::numeric_limits<double>::infinity(), "0:00.0"},
        {std::nan(""), "0:00.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PPDateUtils::getTimeStrWithCentSecond(c.seconds), c.label) << c.seconds;
    }
}

TEST(PPDateUtils, HugeInputsStayDefined) {
    // Beyond 32-bit seconds the labels saturate instead of wrapping.
    EXPECT_EQ(PPDateUtils::getFormatStringFromSeconds(1e12), "35791394:07");
    // The cap is 2147483647 seconds, which is 35791394 * 60 + 7.
    EXPECT_EQ(PPDateUtils::getTimeStrWithCentSecond(1e12), "35791394:07.0");
}

}  // namespace
