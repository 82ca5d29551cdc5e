/*
 * Feeds a generated sound of known loudness through peak extraction, its cache and the view, and
 * follows it down to the drawn pixels. The direct request comes first and fills the cache, which
 * is why the view loaded later must end up with the same peaks object. The view receives its peaks
 * while the driver runs, so they are awaited before columns or pixels are read.
 */
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WaveformView.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

namespace {

// A mono 16-bit WAV: 1 s of a 440 Hz sine at amplitude 0.25, then 1 s at 0.75.
std::filesystem::path writeTwoLevelSine() {
    const auto path = quillon::test::makeScratchDir("wave") / "sine.wav";
    const int rate = 44100;
    std::vector<int16_t> samples(2 * rate);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double amplitude = i < static_cast<size_t>(rate) ? 0.25 : 0.75;
        samples[i] = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * i / rate)));
    }
    std::ofstream out(path, std::ios::binary);
    // These copy the host's bytes as they are, which matches the WAV layout on a little-endian
    // machine.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The comma operator keeps the writes in order. The 88200 samples take 176400 bytes, so the
    // RIFF size is 36 + 176400 = 176436.
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(rate),
        u32(rate * 2), u16(2), u16(16), out.write("data", 4), u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return path;
}

TEST(Waveform, PeaksOfAKnownSineAreComputedOnceAndDrawn) {
    const auto path = writeTwoLevelSine();
    NSErrorPtr error;
    auto peaks = WaveformView::peaksForURL(path, &error);
    ASSERT_TRUE(peaks) << (error ? error->localizedDescription() : "");
    EXPECT_NEAR(peaks->durationSeconds, 2.0, 0.01);
    // 200 peaks over 2 s is one per 10 ms, so index 50 lies at 0.5 s in the quiet half and index
    // 150 at 1.5 s in the loud one.
    EXPECT_NEAR(static_cast<double>(peaks->peaks.size()), 200, 1);
    EXPECT_NEAR(peaks->peaks[50], 0.25, 0.02);
    EXPECT_NEAR(peaks->peaks[150], 0.75, 0.02);
    EXPECT_EQ(WaveformView::peaksForURL(path, nullptr), peaks) << "the second request is served from the cache";

    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, 100));
    window->setBackgroundColor(UIColor::blackColor());
    UIDriver driver(window);
    auto view = std::make_shared<WaveformView>(CGRectMake(0, 0, 200, 100));
    view->setWaveColor(UIColor::whiteColor());
    window->addSubview(view);
    view->setAudioURL(path);
    ASSERT_TRUE(driver.runUntil([&] { return view->peaks() != nullptr; }, 10));
    EXPECT_EQ(view->peaks(), peaks);
    // Four columns cover half a second each, so the first is wholly quiet and the last wholly
    // loud.
    const auto columns = view->columnPeaks(4);
    EXPECT_NEAR(columns[0], 0.25, 0.02);
    EXPECT_NEAR(columns[3], 0.75, 0.02);

    // A quiet column reaches 12 points from the middle, a loud one 37.
    auto image = CGImage::createWithPixelBuffer(driver.snapshot());
    // With 200 points for 2 s, x = 50 is in the quiet half. A height of 20 above the middle lies
    // beyond its 12 points but within the loud 37, and a height of 10 lies within both.
    EXPECT_EQ(image->pixelAt(50, 50 - 20) & 0xFF, 0u);
    EXPECT_GT(image->pixelAt(150, 50 - 20) & 0xFF, 200u);
    EXPECT_GT(image->pixelAt(50, 50 - 10) & 0xFF, 200u);
}

TEST(Waveform, AFileWithoutAudioHasNoPeaks) {
    // The temporary stream on the next line closes at the end of its statement, so the text is on
    // disk before it is read.
    const auto path = quillon::test::makeScratchDir("wave") / "text.wav";
    std::ofstream(path) << "not audio";
    NSErrorPtr error;
    EXPECT_FALSE(WaveformView::peaksForURL(path, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(WaveformView::peaksForURL("/no/such/file.m4a", nullptr));
}

}  // namespace
