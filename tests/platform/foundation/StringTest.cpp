/*
 * Checks the string helpers for natural ordering, paths, number reading, formatting, case and
 * splitting. Tables hold each input beside its expected results, and the input is streamed into
 * the failure message so that the failing row can be told.
 */
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

TEST(NaturalSort, OrdersNamesAsTheFinderDoes) {
    std::vector<std::string> names = {"img10.png", "img2.png", "IMG1.png"};
    // Sorting by bytes would give IMG1, img10, img2; comparing digit runs by value puts 2 before
    // 10.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"IMG1.png", "img2.png", "img10.png"}));

    struct Case {
        const char* smaller;
        const char* larger;
    };
    // The first difference in value decides: in a9b against a10a, 9 < 10 settles it before the
    // last letters count. The last row needs accented letters to be folded too, since by bytes
    // \xc3\xa9 is above \xc3\x89 and the order would flip.
    for (auto [smaller, larger] : {
             Case{"a2", "a10"},
             Case{"a9b", "a10a"},
             Case{"x99999999999999999999998", "x99999999999999999999999"},  // beyond 64 bits
             Case{"file7", "File8"},
             Case{"\xef\xbd\x81" "1", "b1"},  // full-width a
             Case{"ｆｉｌｅ２", "file10"},    // full-width digits count by value
             Case{"abc", "abcd"},
             Case{"", "a"},
             Case{"IMG1", "img1"},  // equal but for case: a fixed order by bytes
             Case{"a01", "a1"},     // equal value: a fixed order by bytes
             Case{"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89z"},  // é vs É
         }) {
        // Both directions are checked because std::sort relies on a comparison that agrees with
        // itself when the arguments are swapped.
        EXPECT_LT(localizedStandardCompare(smaller, larger), 0) << smaller << " < " << larger;
        EXPECT_GT(localizedStandardCompare(larger, smaller), 0) << larger << " > " << smaller;
    }
    EXPECT_EQ(localizedStandardCompare("same 12.png", "same 12.png"), 0);
}

TEST(Strings, PathComponents) {
    struct Case {
        const char* path;
        const char* last;
        const char* extension;
        const char* withoutExtension;
        const char* parent;
    };
    // A trailing slash is ignored, so /tmp/lock/ ends in lock. A leading dot belongs to the name,
    // so .bashrc has no extension, and of several dots the last one counts. The root is its own
    // parent, while a bare name has an empty one.
    for (auto [path, last, extension, withoutExtension, parent] : {
             Case{"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp/scratch", "/tmp"},
             Case{"/tmp/lock/", "lock", "", "/tmp/lock", "/tmp"},
             Case{"/tmp/", "tmp", "", "/tmp", "/"},
             Case{"/", "/", "", "/", "/"},
             Case{"scratch.tar.gz", "scratch.tar.gz", "gz", "scratch.tar", ""},
             Case{"/home/.bashrc", ".bashrc", "", "/home/.bashrc", "/home"},
             Case{"particles.bundle/", "particles.bundle", "bundle", "particles", ""},
             Case{"", "", "", "", ""},
         }) {
        EXPECT_EQ(lastPathComponent(path), last) << path;
        EXPECT_EQ(pathExtension(path), extension) << path;
        EXPECT_EQ(stringByDeletingPathExtension(path), withoutExtension) << path;
        EXPECT_EQ(stringByDeletingLastPathComponent(path), parent) << path;
    }
    EXPECT_EQ(stringByAppendingPathComponent("/docs/", "Quillon"), "/docs/Quillon");
    EXPECT_EQ(stringByAppendingPathComponent("/docs", "/Quillon/"), "/docs/Quillon");
    EXPECT_EQ(stringByAppendingPathComponent("/", "a"), "/a");
    // An empty base adds no slash, which would turn a relative path into an absolute one.
    EXPECT_EQ(stringByAppendingPathComponent("", "a"), "a");
    EXPECT_EQ(stringByAppendingPathComponent("//a//b", ""), "/a/b");
    EXPECT_EQ(stringByAppendingPathExtension("/out/1", "png"), "/out/1.png");
    EXPECT_EQ(stringByAppendingPathExtension("/out/dir/", "png"), "/out/dir.png");
    // With no name to extend, the result stays empty rather than becoming ".png".
    EXPECT_EQ(stringByAppendingPathExtension("", "png"), "");
}

TEST(Strings, NumbersAreReadFromTheFront) {
    struct Case {
        const char* text;
        int integer;
        double real;
    };
    // Reading stops at the first character that doesn't fit. The integer reader takes no exponent,
    // so 3e2x is 3 as an int but 300 as a double. Text without a number gives 0, and nan is
    // treated the same way. Integers outside the range of int are clamped, not wrapped.
    for (auto [text, integer, real] : {
             Case{"1024kb", 1024, 1024},
             Case{"  -12.5 s", -12, -12.5},
             Case{"+7", 7, 7},
             Case{".5", 0, 0.5},
             Case{"3e2x", 3, 300},
             Case{"kb", 0, 0},
             Case{"", 0, 0},
             Case{"nan", 0, 0},
             Case{"99999999999", INT_MAX, 99999999999.0},
             Case{"-99999999999", INT_MIN, -99999999999.0},
         }) {
        EXPECT_EQ(intValue(text), integer) << text;
        EXPECT_DOUBLE_EQ(doubleValue(text), real) << text;
    }
    // A double that overflows becomes infinity instead of being clamped.
    EXPECT_TRUE(std::isinf(doubleValue("1e999")));
    EXPECT_EQ(doubleValue("1e-999"), 0);
}

TEST(Strings, FormattingCaseAndSplitting) {
    // The nearest double to 1.005 lies slightly below it, so two places give 1.00, not 1.01.
    EXPECT_EQ(stringWithFormat("%0.2f MB", 1.005e0), "1.00 MB");
    EXPECT_EQ(stringWithFormat("%s/1.%s", "/a", "png"), "/a/1.png");
    std::string longText(5000, 'x');
    EXPECT_EQ(stringWithFormat("%s!", longText.c_str()).size(), 5001u);
    EXPECT_EQ(stringWithFormat("%s", ""), "");

    EXPECT_EQ(lowercaseString("IMG_Ü.PNG"), "img_ü.png");
    // ß is kept rather than expanded to SS.
    EXPECT_EQ(uppercaseString("straße gif"), "STRAßE GIF");
    EXPECT_EQ(lowercaseString("\xff\xfe"), "\xff\xfe");  // malformed bytes pass through
    EXPECT_TRUE(hasSuffix(lowercaseString("Photo.PNG"), ".png"));
    // The suffix test minds case, which is why the line above lowercases first.
    EXPECT_FALSE(hasSuffix("fire.PEX", ".pex"));
    EXPECT_TRUE(hasPrefix("threeAnimasKey-3", "threeAnimasKey-"));

    using Parts = std::vector<std::string>;
    // A separator at the end yields a final empty part, and empty text yields one empty part, so
    // the result has at least one element in these cases. An empty separator leaves the text
    // whole.
    EXPECT_EQ(componentsSeparatedByString("a, b, ", ", "), (Parts{"a", "b", ""}));
    EXPECT_EQ(componentsSeparatedByString("", ","), (Parts{""}));
    EXPECT_EQ(componentsSeparatedByString("abc", ""), (Parts{"abc"}));
}

}  // namespace
