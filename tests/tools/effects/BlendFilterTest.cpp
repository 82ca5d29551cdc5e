// The blend-mode catalogue and the blend filter and compositor: the catalogue
// reads, sorts by integer id and refuses what it cannot read; every mode,
// plain and masked, matches its formula on the CPU; the region, the inverted
// inputs and the mask choice; and no frame comes back undrawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine/composition/PPGenericRenderer.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/KKCryptor.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/media/PixelConversion.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/support/media/PlaneDifference.h"
#include "tests/support/TestHome.h"
#include "tests/tools/effects/SecondSourceFrameCheck.h"
#include "tools/effects/blend/QNBlendBaseFilter.h"
#include "tools/effects/blend/QNBlendUtils.h"
#include "tools/effects/blend/QNBlendVideoCompositor.h"
#include "tools/effects/blend/QNChannelBlend.h"

namespace fs = std::filesystem;

namespace {

// Holds the blend modes to values worked out here in plain arithmetic. Catalogue files are written
// encrypted and read back as modes; a mode goes into a filter, the filter draws small synthetic
// buffers on the GPU, and single pixels are compared with the formula table. The compositor tests
// go one step further: they put the filter in the slot that QNBaseFilter shares between callers,
// send requests and judge the finished frames. That slot outlives a test, so it has to be emptied
// after use. Most filter tests use square frames of this side.
constexpr size_t kSide = 8;

// --- The catalogue ----------------------------------------------------------

fs::path writeCatalogue(const std::string& name, const std::string& plainText, const std::string& key = "quirtSalve") {
    // The name becomes part of the file name, so two catalogues alive at once need different
    // names: the failure cases below write all their files before the first one is read.
    const fs::path path = quillon::test::testHome() / ("blend-" + name + ".res");
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before its path is returned. Binary mode keeps the encrypted bytes unchanged.
    std::ofstream(path, std::ios::binary) << KKCryptor::encryptData(plainText, kCCEncrypt, key);
    return path;
}

// The ids are strings in the file, and as text "10" would come before "2". Three records share id
// 10, so an unstable sort could also show up as a changed order among them.
TEST(BlendCatalogue, SortsByIntegerIdKeepingTiesInFileOrder) {
    nlohmann::json records = nlohmann::json::array();
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"10", "ten first"}, {"9", "nine"}, {"2", "two"}, {"10", "ten second"}, {"1", "one"}, {"10", "ten third"}}) {
        records.push_back({{"id", id}, {"name", name}, {"glsl", "g"}, {"glslWithMask", "m"}});
    }
    // The key has to be the one writeCatalogue uses by default, or the text cannot be recovered.
    const auto sorted = QNBlendUtils::readBlendModes(writeCatalogue("ties", records.dump()).string(), "quirtSalve");
    ASSERT_TRUE(sorted);
    std::vector<std::string> names;
    for (const auto& mode : QNBlendUtils::blendModesOf(*sorted)) names.push_back(mode.name);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "nine", "ten first", "ten second", "ten third"}));
}

// Each row stops the reader at a different step: opening the file, decrypting it, parsing the
// text, or finding an array at the top level.
TEST(BlendCatalogue, WhatCannotBeReadGivesNothing) {
    struct Case {
        const char* name;
        std::string path;
    };
    // Only the "wrong key" row is encrypted with another key than the reader is given. The "not
    // JSON" and "not an array" rows decrypt properly, so it is their content that must be refused.
    const Case cases[] = {
        {"missing", (quillon::test::testHome() / "no-such-catalogue.res").string()},
        {"wrong key", writeCatalogue("wrong-key", R"([{"id":"1"}])", "otherKey").string()},
        {"not JSON", writeCatalogue("not-json", "blend modes").string()},
        {"not an array", writeCatalogue("object", R"({"id":"1"})").string()},
        {"empty path", ""},
    };
    for (const Case& c : cases) EXPECT_FALSE(QNBlendUtils::readBlendModes(c.path, "quirtSalve")) << c.name;
}

// The ids must run "1" to "24" without a gap, as index i is compared with i + 1. The last check
// asks a second time and expects a result equal to the first.
TEST(BlendCatalogue, TheBundleHoldsTwentyFourModesInOrderAndKeepsThem) {
    const auto catalogue = QNBlendUtils::getAllBlendModes();
    ASSERT_TRUE(catalogue);
    const auto modes = QNBlendUtils::blendModesOf(*catalogue);
    ASSERT_EQ(modes.size(), 24u);
    for (size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(modes[i].id, std::to_string(i + 1));
    EXPECT_EQ(modes[0].name, "Normal");
    EXPECT_EQ(modes[1].name, "Multiply");
    EXPECT_EQ(QNBlendUtils::getAllBlendModes(), catalogue);
}

// --- The modes against their formulas ------------------------------------------

using RGB = std::array<double, 3>;

// The weights add up to 1, so adding the same amount to all three channels moves the luminosity by
// exactly that amount. setLum depends on this.
double lum(const RGB& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
// Pulls channels outside 0..1 back towards the luminosity, which stays as it was. {1.2, 0.5, 0.5}
// has l = 0.71 and becomes {1, 0.586, 0.586}, again 0.71. With l within 0..1, as setLum's callers
// give it, neither divisor can be zero: n < 0 makes l - n positive, and x > 1 makes x - l
// positive.
RGB clipColor(RGB c) {
    const double l = lum(c);
    // Both extremes are measured before the loops, which overwrite the channels they were taken
    // from.
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0) v = l + (v - l) * l / (l - n);
    }
    for (double& v : c) {
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}
// Shifts all channels equally to reach luminosity l, then lets clipColor bring back what left the
// range. The shift keeps the differences between channels, and so the hue.
RGB setLum(RGB c, double l) {
    const double d = l - lum(c);
    for (double& v : c) v += d;
    return clipColor(c);
}
double sat(const RGB& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
// Stretches the channels so that the smallest becomes 0 and the largest s, with the middle one in
// proportion: {0.2, 0.4, 0.6} with s = 0.2 gives {0, 0.1, 0.2}. A grey has no spread to stretch
// and gives black, which also avoids dividing by zero.
RGB setSat(RGB c, double s) {
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) v = x > n ? (v - n) * s / (x - n) : 0;
    return c;
}
// The order of the tests matters: a black base stays black even under a white blend, where the
// division would be 0/0. Otherwise b = 0.4 with s = 0.5 gives 0.8.
double dodge(double b, double s) { return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s)); }
// The mirror case of dodge: a white base stays white even under a black blend, and s = 0 is caught
// before the division. b = 0.8 with s = 0.4 gives 1 - 0.2 / 0.4 = 0.5.
double burn(double b, double s) { return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s); }

using Channel = double (*)(double b, double s);
// Takes a plain function pointer, so a lambda passed here must not capture anything.
RGB perChannel(const RGB& b, const RGB& s, Channel f) { return {f(b[0], s[0]), f(b[1], s[1]), f(b[2], s[2])}; }

// The W3C formulas (and the common ones for the last eight), base b, blend s.
const std::map<std::string, std::function<RGB(const RGB&, const RGB&)>>& formulas() {
    // Built on the first call and kept, so references into it stay valid. The keys must match the
    // catalogue's names exactly. Results may leave 0..1, as Add, Subtract and LinearLight do; the
    // caller clamps them.
    static const std::map<std::string, std::function<RGB(const RGB&, const RGB&)>> table = {
        {"Normal", [](const RGB&, const RGB& s) { return s; }},
        {"Multiply", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x * y; }); }},
        {"Screen", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x + y - x * y; }); }},
        {"Overlay", [](const RGB& b, const RGB& s) {
             // The choice is made on the base here, and on the blend in HardLight.
             return perChannel(b, s, [](double x, double y) { return x <= 0.5 ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y); });
         }},
        {"Darken", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return std::min(x, y); }); }},
        {"Lighten", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return std::max(x, y); }); }},
        {"ColorDodge", [](const RGB& b, const RGB& s) { return perChannel(b, s, dodge); }},
        {"ColorBurn", [](const RGB& b, const RGB& s) { return perChannel(b, s, burn); }},
        {"HardLight", [](const RGB& b, const RGB& s) {
             // Overlay with the two inputs' roles exchanged: x = 0.2 and y = 0.6 give 1 - 2 * 0.8
             // * 0.4 = 0.36 here, but 2 * 0.2 * 0.6 = 0.24 in Overlay.
             return perChannel(b, s, [](double x, double y) { return y <= 0.5 ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y); });
         }},
        {"SoftLight", [](const RGB& b, const RGB& s) {
             return perChannel(b, s, [](double x, double y) {
                 // At y = 0.5 the factor 1 - 2y is zero and the base comes through unchanged; the
                 // other branch starts from the same value, so there is no jump.
                 if (y <= 0.5) return x - (1 - 2 * y) * x * (1 - x);
                 // The two pieces meet at x = 0.25, where the polynomial and the square root are
                 // both 0.5.
                 const double d = x <= 0.25 ? ((16 * x - 12) * x + 4) * x : std::sqrt(x);
                 return x + (2 * y - 1) * (d - x);
             });
         }},
        {"Difference", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return std::abs(x - y); }); }},
        {"Exclusion", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x + y - 2 * x * y; }); }},
        {"Hue", [](const RGB& b, const RGB& s) { return setLum(setSat(s, sat(b)), lum(b)); }},
        {"Saturation", [](const RGB& b, const RGB& s) { return setLum(setSat(b, sat(s)), lum(b)); }},
        {"Color", [](const RGB& b, const RGB& s) { return setLum(s, lum(b)); }},
        {"Luminosity", [](const RGB& b, const RGB& s) { return setLum(b, lum(s)); }},
        {"Add", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x + y; }); }},
        {"Subtract", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x - y; }); }},
        {"Divide", [](const RGB& b, const RGB& s) {
             // A black blend gives white for any base, also for a black one, in place of a
             // division by zero.
             return perChannel(b, s, [](double x, double y) { return y <= 0 ? 1.0 : std::min(1.0, x / y); });
         }},
        {"LinearBurn", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x + y - 1; }); }},
        {"LinearLight", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x + 2 * y - 1; }); }},
        {"VividLight", [](const RGB& b, const RGB& s) {
             // Each half of y is stretched to the full range: 0.25 burns with 0.5, and 0.75 dodges
             // with 0.5. At y = 0.5 burn gets 1 and returns the base.
             return perChannel(b, s, [](double x, double y) { return y <= 0.5 ? burn(x, 2 * y) : dodge(x, 2 * y - 1); });
         }},
        {"PinLight", [](const RGB& b, const RGB& s) {
             // A dark blend sets a ceiling and a light one a floor: y = 0.2 caps x at 0.4, y = 0.8
             // lifts it to at least 0.6, and y = 0.5 leaves it alone.
             return perChannel(b, s, [](double x, double y) { return y <= 0.5 ? std::min(x, 2 * y) : std::max(x, 2 * y - 1); });
         }},
        {"HardMix", [](const RGB& b, const RGB& s) { return perChannel(b, s, [](double x, double y) { return x + y >= 1 ? 1.0 : 0.0; }); }},
    };
    return table;
}

// Levels whose pairs never sum to 255, away from the formulas' edges.
constexpr uint8_t kLevels[] = {20, 60, 100, 150, 190, 230};

// Each channel steps through the levels in its own way, so mixed-up channels or axes change the
// picture. Pixel (1, 2) has blue 230, green 150 and red 60; BGRAPixel takes blue first.
CVPixelBufferRef baseFrame() {
    return makeBGRABuffer(kSide, kSide, [](size_t x, size_t y) {
        return BGRAPixel{kLevels[(x + 2 * y) % 6], kLevels[(x + y) % 6], kLevels[x % 6], 255};
    });
}
// Uses other steps than baseFrame, so the two pictures meet in many different pairs of levels. It
// is opaque, which leaves opacity and mask as the only things that weaken the blend.
CVPixelBufferRef blendPicture() {
    return makeBGRABuffer(kSide, kSide, [](size_t x, size_t y) {
        return BGRAPixel{kLevels[(y + 1) % 6], kLevels[(2 * x + y) % 6], kLevels[(x + 3 * y) % 6], 255};
    });
}
// Alpha across the columns: 0 to 1.
CVPixelBufferRef maskPicture() {
    // Column 3 gets 3 * 255 / 7 = 109 in whole numbers. The colour is white throughout, so only
    // alpha varies.
    return makeBGRABuffer(kSide, kSide, [](size_t x, size_t) {
        return BGRAPixel{255, 255, 255, static_cast<uint8_t>(x * 255 / (kSide - 1))};
    });
}

// Asset type 1 takes the second picture from setBlendImage, which the caller still has to call.
// Tests of a second video change the type to 2 afterwards. No region is set here, and callers that
// set none expect the picture to cover the whole frame.
std::shared_ptr<QNBlendBaseFilter> stillBlend(const QNBlendMode& mode, double opacity, CGSize size = {kSide, kSide}) {
    auto filter = std::make_shared<QNBlendBaseFilter>();
    filter->configByRotationMode(QNRotationModeNone, size, 1.0f);
    filter->setBlendMode(mode);
    filter->setOpacity(opacity);
    filter->setBlendAssetType(1);
    return filter;
}

// Draws the frame as the compositor does; false when the filter reported it could not.
bool draw(QNBlendBaseFilter& filter, const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
          const CVPixelBufferRef& second = nullptr) {
    // The local holds the image-processing context until render has returned. The second buffer
    // stays null for stills, whose picture is already in the filter.
    return QNBaseFilter::drawReportingFailure([&] {
        auto section = QNGLContext::useImageProcessingContext();
        filter.render(destination, source, second);
    });
}

// Runs each mode with and without a mask at three opacities and checks each pixel. Opacity 0 must
// return the base, 1 the full formula, and 0.5 shows that the mix between them is linear.
TEST(BlendFilter, EveryModePlainAndMaskedMatchesItsFormula) {
    const auto catalogue = QNBlendUtils::getAllBlendModes();
    ASSERT_TRUE(catalogue);
    const CVPixelBufferRef base = baseFrame(), blend = blendPicture(), mask = maskPicture();
    int worst = 0;
    for (const QNBlendMode& mode : QNBlendUtils::blendModesOf(*catalogue)) {
        // A mode missing from the table stops the test here with its name, before at() would
        // throw.
        ASSERT_TRUE(formulas().count(mode.name)) << mode.name;
        const auto& formula = formulas().at(mode.name);
        for (const bool masked : {false, true}) {
            for (const double opacity : {0.0, 0.5, 1.0}) {
                SCOPED_TRACE(mode.name + (masked ? " masked" : " plain") + " at " + std::to_string(opacity));
                // A new filter for each combination, so that no mask or opacity carries over from
                // the one before.
                auto filter = stillBlend(mode, opacity);
                filter->setBlendImage(blend);
                if (masked) filter->setMaskImage(mask);
                // Filled with magenta at alpha 0: a pixel the filter leaves alone fails the alpha
                // check below, whatever its colour.
                const CVPixelBufferRef out = makeSolidBuffer(kSide, kSide, {255, 0, 255, 0});
                ASSERT_TRUE(draw(*filter, out, base));
                for (size_t y = 0; y < kSide; ++y)
                    for (size_t x = 0; x < kSide; ++x) {
                        const BGRAPixel b = bufferPixelAt(base, x, y), s = bufferPixelAt(blend, x, y), o = bufferPixelAt(out, x, y);
                        const RGB bc{b.r / 255.0, b.g / 255.0, b.b / 255.0}, sc{s.r / 255.0, s.g / 255.0, s.b / 255.0};
                        RGB mixed = formula(bc, sc);
                        // Opacity and mask multiply: opacity 0.5 in the column with mask alpha 109
                        // gives 0.5 * 109 / 255, about 0.21.
                        const double amount = opacity * (masked ? bufferPixelAt(mask, x, y).a / 255.0 : 1.0);
                        const int got[3] = {o.r, o.g, o.b};
                        for (int c = 0; c < 3; ++c) {
                            // The clamp comes before the mix with the base. Add with 190 and 150
                            // at half strength is 190 + (255 - 190) * 0.5 = 222.5; without the
                            // clamp it would be 265.
                            const double value = std::clamp(mixed[c], 0.0, 1.0);
                            const double expected = 255 * (bc[c] + (value - bc[c]) * amount);
                            // Counts whole levels beyond ordinary rounding: a distance of 0.4 or
                            // 0.5 counts as 0, and 1.3 as 1. The limit of 2 thus accepts a
                            // distance of up to 2.5.
                            const int error = static_cast<int>(std::ceil(std::abs(got[c] - expected) - 0.5));
                            worst = std::max(worst, error);
                            EXPECT_LE(error, 2) << "pixel " << x << "," << y << " channel " << c << " got " << got[c]
                                                << " expected " << expected;
                        }
                        EXPECT_EQ(o.a, 255);
                    }
            }
        }
    }
    EXPECT_LE(worst, 2);
}

// A second opinion that does not rest on the formula table: Core Image's own filters on the same
// two pictures, at full strength.
TEST(BlendFilter, MultiplyAndScreenAgreeWithCoreImage) {
    const auto modes = QNBlendUtils::blendModesOf(*QNBlendUtils::getAllBlendModes());
    const CVPixelBufferRef base = baseFrame(), blend = blendPicture();
    for (const auto& [modeName, filterName] :
         {std::pair{"Multiply", "CIMultiplyCompositing"}, std::pair{"Screen", "CIScreenBlendMode"}}) {
        SCOPED_TRACE(modeName);
        // The name is captured through an initialiser because a structured binding cannot be
        // captured directly in C++17.
        const auto mode = std::find_if(modes.begin(), modes.end(), [&modeName = modeName](const QNBlendMode& m) { return m.name == modeName; });
        ASSERT_NE(mode, modes.end());
        auto filter = stillBlend(*mode, 1.0);
        filter->setBlendImage(blend);
        const CVPixelBufferRef ours = makeSolidBuffer(kSide, kSide, {0, 0, 0, 0});
        ASSERT_TRUE(draw(*filter, ours, base));
        const auto ci = CIFilter::filterWithName(filterName);
        // The blend picture is the input on top and the base the background, the same roles as in
        // the filter.
        ci->setValue(kCIInputImageKey, CIImage::imageWithCVPixelBuffer(blend));
        ci->setValue(kCIInputBackgroundImageKey, CIImage::imageWithCVPixelBuffer(base));
        const CVPixelBufferRef theirs = makeSolidBuffer(kSide, kSide, {0, 0, 0, 0});
        PPGenericRenderer::getSharedCIContext()->render(ci->outputImage(), theirs);
        EXPECT_LE(largestDifference(ours, theirs), 2);
    }
}

// Returns the first mode of that name, or an empty mode when there is none, so a misspelt name
// shows up only later, when the filter draws.
QNBlendMode modeNamed(const std::string& name) {
    for (const auto& mode : QNBlendUtils::blendModesOf(*QNBlendUtils::getAllBlendModes()))
        if (mode.name == name) return mode;
    return {};
}

TEST(BlendFilter, TheRegionPlacesTheWholePictureAndNothingElse) {
    // A 64x36 frame; Normal at full strength shows the picture where it lands.
    const CVPixelBufferRef source = makeSolidBuffer(kFrameWidth, kFrameHeight, {40, 40, 40, 255});
    // The picture's left half red, right half blue.
    const CVPixelBufferRef picture = makeBGRABuffer(16, 8, [](size_t x, size_t) {
        return x < 8 ? BGRAPixel{0, 0, 250, 255} : BGRAPixel{250, 0, 0, 255};
    });
    const BGRAPixel grey{40, 40, 40, 255}, red{0, 0, 250, 255}, blue{250, 0, 0, 255};
    struct Probe {
        size_t x, y;
        BGRAPixel expected;
    };
    struct Case {
        const char* name;
        CGRect region;
        std::vector<Probe> probes;
    };
    // In the first row the picture covers x 32 to 64, so its colours meet at x = 48, and the probe
    // at (62, 20) would catch an upside-down placement. In the second the region ends at 80 and
    // the colours meet at 64: all that is visible is red. A picture squeezed into the frame would
    // already be blue at x = 58. A region without width must leave the source as it was.
    const Case cases[] = {
        {"top-right quarter", CGRectMake(32, 0, 32, 18), {{34, 2, red}, {62, 2, blue}, {62, 16, blue}, {30, 2, grey}, {62, 20, grey}}},
        {"partly outside on the right", CGRectMake(48, 10, 32, 18), {{50, 12, red}, {58, 12, red}, {46, 12, grey}, {50, 30, grey}}},
        {"zero width", CGRectMake(10, 10, 0, 18), {{10, 12, grey}, {0, 0, grey}, {63, 35, grey}}},
    };
    auto filter = stillBlend(modeNamed("Normal"), 1.0, {kFrameWidth, kFrameHeight});
    filter->setBlendImage(picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same filter: a new region places the still picture again.
        filter->updateBlendRegion(c.region);
        // Magenta is neither the source's grey nor one of the picture's colours, so an undrawn
        // probe cannot match.
        const CVPixelBufferRef out = makeSolidBuffer(kFrameWidth, kFrameHeight, {255, 0, 255, 255});
        ASSERT_TRUE(draw(*filter, out, source));
        for (const Probe& p : c.probes) EXPECT_EQ(bufferPixelAt(out, p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

// Subtract depends on the order of its inputs: red 150 over 60 gives 90 plain and 0 inverted. One
// filter goes through all the steps, so each must take effect without traces of the one before.
TEST(BlendFilter, InvertSwapsTheInputsAndAMaskOnlyCountsWhileSet) {
    const CVPixelBufferRef base = baseFrame(), blend = blendPicture();
    auto filter = stillBlend(modeNamed("Subtract"), 1.0);
    filter->setBlendImage(blend);
    const CVPixelBufferRef plain = makeSolidBuffer(kSide, kSide, {0, 0, 0, 0});
    ASSERT_TRUE(draw(*filter, plain, base));
    filter->setInvertBlend(true);
    const CVPixelBufferRef inverted = makeSolidBuffer(kSide, kSide, {0, 0, 0, 0});
    ASSERT_TRUE(draw(*filter, inverted, base));
    for (size_t y = 0; y < kSide; ++y)
        for (size_t x = 0; x < kSide; ++x) {
            const BGRAPixel b = bufferPixelAt(base, x, y), s = bufferPixelAt(blend, x, y);
            EXPECT_NEAR(bufferPixelAt(plain, x, y).r, std::max(0, b.r - s.r), 1);
            EXPECT_NEAR(bufferPixelAt(inverted, x, y).r, std::max(0, s.r - b.r), 1);
        }

    // Inverted with the picture in the left half only: where it is absent the
    // source shows unchanged.
    filter->updateBlendRegion(CGRectMake(0, 0, kSide / 2, kSide));
    const CVPixelBufferRef half = makeSolidBuffer(kSide, kSide, {0, 0, 0, 0});
    ASSERT_TRUE(draw(*filter, half, base));
    // The region ends at x = 4, so the last column lies well outside it and must equal the base
    // exactly.
    for (size_t y = 0; y < kSide; ++y) EXPECT_EQ(bufferPixelAt(half, kSide - 1, y), bufferPixelAt(base, kSide - 1, y));

    // A mask that hides everything, then none: the plain program draws again.
    filter->setInvertBlend(false);
    // Inversion and region go back to their first state, so that the last frame can be compared
    // with the first plain one.
    filter->updateBlendRegion(CGRectMake(0, 0, kSide, kSide));
    filter->setMaskImage(makeSolidBuffer(kSide, kSide, {0, 0, 0, 0}));
    const CVPixelBufferRef hidden = makeSolidBuffer(kSide, kSide, {0, 0, 0, 0});
    ASSERT_TRUE(draw(*filter, hidden, base));
    EXPECT_LE(largestDifference(hidden, base), 1);
    filter->setMaskImage(nullptr);
    const CVPixelBufferRef unmasked = makeSolidBuffer(kSide, kSide, {0, 0, 0, 0});
    ASSERT_TRUE(draw(*filter, unmasked, base));
    // Equal to the frame drawn before any mask was set, so clearing the mask leaves nothing
    // behind.
    EXPECT_LE(largestDifference(unmasked, plain), 1);
}

// --- The compositor -------------------------------------------------------------

// A mode whose shader does not compile.
QNBlendMode brokenMode() { return {"99", "Broken", "void main() { not glsl }", "void main() { not glsl }"}; }

// The compositor on 64x36 frames of solid colours, the filter slot emptied after.
class BlendCompositor : public ::testing::Test {
protected:
    // The class must be registered before the registry can create it by name, and the compositor
    // gets its render context before the first request.
    void SetUp() override {
        QNRegisterBlendCompositorClass();
        compositor = AVVideoCompositingRegistry::create("QNBlendVideoCompositor");
        ASSERT_TRUE(compositor);
        compositor->renderContextChanged(context);
    }
    // Runs also when an assertion has ended the test early, so a filter left in the shared slot
    // cannot draw in the next test.
    void TearDown() override { QNBaseFilter::setCurrFilter(nullptr); }

    std::shared_ptr<AVVideoCompositing> compositor;
    AVVideoCompositionRenderContextPtr context = renderContextOfSize(kFrameWidth, kFrameHeight);
    // Source and second differ in each channel, and both differ from their product, so a frame
    // shows which of the three it is.
    CVPixelBufferRef source = makeSolidBuffer(kFrameWidth, kFrameHeight, {200, 100, 50, 255});
    CVPixelBufferRef second = makeSolidBuffer(kFrameWidth, kFrameHeight, {10, 20, 250, 255});
};

TEST_F(BlendCompositor, NoFrameComesBackUndrawn) {
    // Blue 200 * 10 / 255 and green 100 * 20 / 255 are both 7.84, rounded to 8; red 50 * 250 / 255
    // is 49.02, rounded to 49.
    const BGRAPixel multiplied{static_cast<uint8_t>(std::lround(200 * 10 / 255.0)),
                               static_cast<uint8_t>(std::lround(100 * 20 / 255.0)),
                               static_cast<uint8_t>(std::lround(50 * 250 / 255.0)), 255};
    enum Expect { Black, Source, Blended };
    struct Case {
        const char* name;
        long kind;
        bool withImage, withSecondFrame, withSource, needTransform, filterInstalled, broken;
        Expect expect;
    };
    // Whatever keeps the blend from being drawn must fall back to the source frame; black is
    // expected only where the source itself is absent. The row with kind 0 supplies both a still
    // and a second frame, and neither may be used.
    const Case cases[] = {
        {"second video", 2, false, true, true, false, true, false, Blended},
        {"still image", 1, true, false, true, false, true, false, Blended},
        {"second video ended before the section", 2, false, false, true, false, true, false, Source},
        {"still kind without an image", 1, false, true, true, false, true, false, Source},
        {"no second source", 0, true, true, true, false, true, false, Source},
        {"mode that does not link", 2, false, true, true, false, true, true, Source},
        {"no filter installed", 2, false, true, true, false, false, false, Source},
        {"range outside the effect", 2, false, true, true, true, true, false, Source},
        {"no source frame", 2, false, true, false, false, true, false, Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = stillBlend(c.broken ? brokenMode() : modeNamed("Multiply"), 1.0, {kFrameWidth, kFrameHeight});
        // Replaces the type 1 that stillBlend has set.
        filter->setBlendAssetType(c.kind);
        // The still is the same buffer as the second video's frame, so both blended rows expect
        // the same colour.
        if (c.withImage) filter->setBlendImage(second);
        QNBaseFilter::setCurrFilter(c.filterInstalled ? filter : nullptr);
        auto instruction = backgroundInstruction();
        instruction->setForegroundTrackID(kForegroundTrack);
        instruction->setNeedTransform(c.needTransform ? 1 : 0);
        std::map<CMPersistentTrackID, CVPixelBufferRef> frames;
        if (c.withSource) frames[kBackgroundTrack] = source;
        if (c.withSecondFrame) frames[kForegroundTrack] = second;
        // No row expects magenta, so old pool content in a result would go far beyond the
        // tolerance of 1.
        dirtyThePool(context, {255, 0, 255, 255});
        auto request = makeRequest(context, instruction, frames);
        compositor->startVideoCompositionRequest(request);
        ASSERT_TRUE(request->waitUntilFinished(120));
        // The fallback rows must finish as composed too: a missing filter or frame is not reported
        // as a failed request.
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        const BGRAPixel expected = c.expect == Black ? BGRAPixel{0, 0, 0, 255} : c.expect == Source ? bufferPixelAt(source, 0, 0) : multiplied;
        EXPECT_LE(largestDifference(request->composedVideoFrame(), makeSolidBuffer(kFrameWidth, kFrameHeight, expected)), 1);
    }
}

// Frames, stills and second videos drawn on the processor where the mode is
// channelwise and the second picture lands texel for pixel, through the
// shader otherwise: either way the compositor's frame is the shader's frame
// of the BGRA a decoder gives, converted as the encoder converts it where the
// render context takes NV12. Gradients running different ways per channel
// show a flip, a swap of the inputs or a shifted placement.
TEST_F(BlendCompositor, FramesOnTheProcessorLookAsDrawnByTheShader) {
    // The divisors are width - 1 and height - 1, so both sides must be at least 2. The seed shifts
    // blue and red, which keeps the two pictures apart. With soft alpha a picture 16 wide runs
    // from 40 in its first column to 255 in its last.
    auto gradient = [](size_t width, size_t height, int seed, bool softAlpha = false) {
        return makeBGRABuffer(width, height, [=](size_t x, size_t y) {
            return BGRAPixel{uint8_t((x * 255 / (width - 1) + 37 * seed) & 255), uint8_t(y * 255 / (height - 1)),
                             uint8_t((x * 3 + y * 5 + 90 * seed) & 255),
                             uint8_t(softAlpha ? 40 + (x * 215) / (width - 1) : 255)};
        });
    };
    struct Case {
        const char* name;
        std::string mode;
        long kind;
        CGSize secondSize;
        CGRect region;
        bool invert, masked, nv12Sources, nv12Destination, onProcessor;
        bool softAlpha = false;
    };
    const CGSize full = CGSizeMake(kFrameWidth, kFrameHeight);
    // The last flag before the optional soft alpha says whether the processor is expected to draw.
    // A still may be stretched and still be drawn there; a video only where its size equals its
    // region, as 30 by 18 does. Hue, the stretched video and the mask are left to the shader.
    const Case cases[] = {
        {"Multiply, a second video over the frame, NV12 both ways", "Multiply", 2, full, CGRectMake(0, 0, 64, 36), false, false, true, true, true},
        {"Screen inverted, a smaller video placed off the corner", "Screen", 2, CGSizeMake(30, 18), CGRectMake(10, 6, 30, 18), true, false, true, true, true},
        {"Overlay, a video partly off the frame, BGRA", "Overlay", 2, CGSizeMake(30, 18), CGRectMake(44, 24, 30, 18), false, false, false, false, true},
        {"Multiply, a still stretched into a region, NV12 to BGRA", "Multiply", 1, CGSizeMake(16, 8), CGRectMake(20, 4, 30, 20), false, false, true, false, true},
        {"Darken inverted, a still, BGRA to NV12", "Darken", 1, CGSizeMake(16, 8), CGRectMake(3, 5, 40, 24), true, false, false, true, true},
        {"Multiply, a still fading out to the left", "Multiply", 1, CGSizeMake(16, 8), CGRectMake(6, 2, 48, 30), false, false, true, false, true, true},
        {"Screen inverted, a still fading out to the left", "Screen", 1, CGSizeMake(16, 8), CGRectMake(6, 2, 48, 30), true, false, false, true, true, true},
        {"Hue is not channelwise", "Hue", 2, full, CGRectMake(0, 0, 64, 36), false, false, true, true, false},
        {"a video stretched into its region", "Multiply", 2, CGSizeMake(16, 8), CGRectMake(8, 8, 32, 16), false, false, true, true, false},
        {"a mask", "Multiply", 2, full, CGRectMake(0, 0, 64, 36), false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVPixelBufferRef sourcePicture = gradient(kFrameWidth, kFrameHeight, 0);
        const CVPixelBufferRef secondPicture = gradient(size_t(c.secondSize.width), size_t(c.secondSize.height), 1, c.softAlpha);
        const CVPixelBufferRef sourceFrame = c.nv12Sources ? videoRangeOf(sourcePicture) : sourcePicture;
        // Only a second video is turned into NV12; a still stays BGRA whatever the source's
        // format.
        const CVPixelBufferRef secondFrame = c.nv12Sources && c.kind == 2 ? videoRangeOf(secondPicture) : secondPicture;
        // Opacity 0.9 lets the mix with the base take part in the comparison, which full strength
        // would hide.
        auto filter = stillBlend(modeNamed(c.mode), 0.9, full);
        filter->setBlendAssetType(c.kind);
        filter->setInvertBlend(c.invert);
        filter->updateBlendRegion(c.region);
        if (c.kind == 1) filter->setBlendImage(secondPicture);
        if (c.masked) {
            // The last column gets 63 * 4 = 252, so the alpha rises across the frame without
            // wrapping.
            filter->setMaskImage(makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t) {
                return BGRAPixel{255, 255, 255, uint8_t(x * 4)};
            }));
        }
        // The shader's frame of what a BGRA decoder gives.
        const CVPixelBufferRef decodedSource = c.nv12Sources ? decodedBGRAOf(sourceFrame) : sourceFrame;
        const CVPixelBufferRef reference = makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 0});
        ASSERT_TRUE(draw(*filter, reference, decodedSource,
                         c.kind == 2 && c.nv12Sources ? decodedBGRAOf(secondFrame) : secondFrame));
        // A fatal assertion inside a helper returns only from that helper; this macro ends the
        // test as well, so later rows do not run on after a broken one.
        ASSERT_NO_FATAL_FAILURE(expectComposedAsTheShaderDrew(filter, *compositor, full,
                                                              {c.kind, c.masked, c.nv12Destination, c.onProcessor},
                                                              sourceFrame, secondFrame, reference));
        // The drawing itself, not the source passed through.
        EXPECT_GT(largestDifference(reference, decodedSource), 20);
        QNBaseFilter::setCurrFilter(nullptr);
    }
    // Leaves the compositor with the fixture's own context again.
    compositor->renderContextChanged(context);
}

// The main thread changes every setting while the compositor's queue draws
// frames: each frame is whole (one mode, one placement), none is undrawn.
TEST_F(BlendCompositor, SettingsChangedWhileFramesDrawNeverTearAFrame) {
    auto filter = stillBlend(modeNamed("Multiply"), 1.0, {kFrameWidth, kFrameHeight});
    filter->setBlendAssetType(2);
    QNBaseFilter::setCurrFilter(filter);
    auto instruction = backgroundInstruction();
    instruction->setForegroundTrackID(kForegroundTrack);

    std::vector<AVAsynchronousVideoCompositionRequestPtr> requests;
    // Looked up once before the loop, so the catalogue is not searched between requests.
    const std::vector<QNBlendMode> modes = {modeNamed("Normal"), modeNamed("Multiply"), modeNamed("Screen")};
    // The settings change with different periods, so the combinations keep shifting. Requests are
    // queued without waiting, which lets the changes overlap with the drawing.
    for (int i = 0; i < 60; ++i) {
        auto request = makeRequest(context, instruction, {{kBackgroundTrack, source}, {kForegroundTrack, second}}, i);
        compositor->startVideoCompositionRequest(request);
        requests.push_back(request);
        filter->setBlendMode(modes[i % 3]);
        filter->setOpacity((i % 5) / 4.0);
        filter->setInvertBlend(i % 2);
        // The left edge lies between 0 and 6 and the top between 0 and 2. The right edge does not
        // fall below 54, as at i = 21, nor the bottom below 32. The two pixels compared later are
        // therefore inside each region.
        filter->updateBlendRegion(CGRectMake(i % 7, i % 3, kFrameWidth - i % 11, kFrameHeight - i % 5));
        filter->setMaskImage(i % 4 ? nullptr : makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 255}));
        filter->setBlendImage(i % 2 ? second : nullptr);
    }
    for (const auto& request : requests) {
        ASSERT_TRUE(request->waitUntilFinished(120));
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        // Solid inputs: a whole frame is one colour inside its region's interior.
        const CVPixelBufferRef frame = request->composedVideoFrame();
        // Both points lie within each region used above, so a difference would mean that settings
        // from two moments were mixed in one frame.
        EXPECT_EQ(bufferPixelAt(frame, 30, 18), bufferPixelAt(frame, 40, 20));
        EXPECT_NE(bufferPixelAt(frame, 30, 18), (BGRAPixel{255, 0, 255, 255}));
    }
    QNBaseFilter::setCurrFilter(nullptr);
}

}  // namespace
