// The Compress tool: its option lists cut down for the source, the sizes its
// options stand for, and a phone clip shrunk through the three columns from
// the workspace's tile, exported and read back.
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "engine/export/QNBaseVideoExporter.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UILabel.h"
#include "tools/timeline/compress/QNCompressionVC.h"
#include "tools/timeline/compress/QNPickerView.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

using Items = std::vector<std::string>;

TEST(CompressOptions, ListsAreCutToWhatTheSourceOffers) {
    struct Case {
        const char* name;
        CGSize size;
        double fps, kbps;
        Items resolutions, fps_, bps;
    };
    const Items percentages{"10%", "20%", "25%", "50%", "80%"};
    auto with = [](Items items, const Items& more) {
        items.insert(items.end(), more.begin(), more.end());
        return items;
    };
    const Case cases[] = {
        {"720p at 30 and 4000 kbit/s", {1280, 720}, 30, 4000,
         with(percentages, {"250p(320x250)", "360p(480x360)", "480p(720x480)", "720p(1280x720)"}),
         {"12", "15", "18", "20", "24", "25", "30"},
         {"64", "100", "256", "384", "512", "768", "1024", "1200", "1600", "2400"}},
        // 720 is not above 900, so 720p stays although 1280 is above 1000.
        {"1000x900", {1000, 900}, 25, 64,
         with(percentages, {"250p(320x250)", "360p(480x360)", "480p(720x480)", "720p(1280x720)"}),
         {"12", "15", "18", "20", "24", "25"}, {"64"}},
        // 29.97 rounds up to 30.
        {"29.97 fps", {640, 360}, 29.97, 63.2, with(percentages, {"250p(320x250)", "360p(480x360)"}),
         {"12", "15", "18", "20", "24", "25", "30"}, {"64"}},
        {"under 12 fps, under 64 kbit/s", {160, 90}, 10, 40, percentages, {}, {}},
        {"unknown rates", {160, 90}, 0, 0, percentages, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lists = QNCompressionVC::cutItems(c.size, c.fps, c.kbps);
        EXPECT_EQ(lists.resolutionItems, c.resolutions);
        EXPECT_EQ(lists.fpsItems, c.fps_);
        EXPECT_EQ(lists.bpsItems, c.bps);
    }
}

TEST(CompressOptions, SizesFollowTheSourceAndItsOrientation) {
    struct Case {
        const char* option;
        CGSize source;
        const char* text;
    };
    const Case cases[] = {
        {"25%", {1920, 1080}, "480x270"},
        {"10%", {641, 359}, "64x36"},
        {"720p(1280x720)", {1920, 1080}, "1280x720"},
        {"720p(1280x720)", {1080, 1920}, "720x1280"},  // a turned phone video
        {"250p(320x250)", {1000, 1000}, "250x320"},
        {"nonsense", {640, 360}, "640x360"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(QNCompressionVC::resolutionText(QNCompressionVC::getSizeByString(c.option, c.source)), c.text);
    }
}

class CompressToolTest : public ConversionToolFixture {
protected:
    // A 3 s phone-like clip, 640x360 at 30 fps with sound, its picture busy
    // enough that the encoder spends the bit rate it is given.
    std::shared_ptr<AVAsset> phoneClip(const std::string& name) {
        const fs::path path = libraryFolder / name;
        EXPECT_TRUE(makeCachedClip(path, "-f lavfi -i testsrc2=s=640x360:r=30:d=3 -f lavfi -i sine=f=440:d=3 "
                                         "-vf noise=alls=40:allf=t -c:v libx264 -preset ultrafast -b:v 3000k "
                                         "-c:a aac -shortest"));
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
        return libraryClip({}, name);
    }
    // Opens a column's list, turns the wheel to the row (as it reports a row
    // at rest) when asked, and taps OK.
    void choose(QNCompressionVC& tool, int column, std::optional<long> row) {
        driver->tap(*tool.columnButtons().at(column));
        auto& panel = *tool.pickerView();
        ASSERT_FALSE(panel.isHidden());
        if (row) panel.pickerViewDidSelectRow(*panel.pickerView(), *row, 0);
        driver->tap(*panel.okButton());
        driver->advance(0.1);
        EXPECT_TRUE(panel.isHidden());
    }
};

TEST_F(CompressToolTest, ShrinksAPhoneVideoForAChatApp) {
    auto source = phoneClip("phone.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNCompressionVC>(source, "QNCompressionVC");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->sourceLabels().at(0)->text(), "640x360");
    EXPECT_EQ(tool->sourceLabels().at(1)->text(), "30.0");
    EXPECT_EQ(tool->resolutionItems().size(), 7u);
    EXPECT_EQ(tool->bpsItems().at(6), "1024");
    saveScreenshot("compress-1-opened");

    driver->tap(*tool->columnButtons()[2]);
    EXPECT_EQ(tool->pickerView()->items().front(), "64kb");
    // The list opens on the entry nearest the source's rate, not its lowest.
    const auto& rates = tool->pickerView()->items();
    const long opened = tool->pickerView()->pickerView()->selectedRowInComponent(0);
    ASSERT_GE(opened, 0);
    EXPECT_EQ(tool->pickerView()->selectedValue(), rates.at(size_t(opened)));
    auto away = [&](const std::string& rate) { return std::fabs(std::stod(rate) - tool->orignalBps()); };
    for (const auto& rate : rates) EXPECT_LE(away(rates[size_t(opened)]), away(rate)) << rate << " " << tool->orignalBps();
    EXPECT_GE(opened, 9) << "about 3000 kbit/s";
    saveScreenshot("compress-2-bit-rates");
    driver->tap(*tool->pickerView()->cancelButton());
    EXPECT_TRUE(tool->pickerView()->isHidden());

    choose(*tool, 0, 3);  // "50%"
    choose(*tool, 1, 4);  // "24"
    choose(*tool, 2, 6);  // "1024"
    EXPECT_EQ(tool->currSizeLbl()->text(), "320x180");
    EXPECT_EQ(tool->currFpsLbl()->text(), "24.0");
    EXPECT_EQ(tool->currBpsLbl()->text(), "1024.00kb");
    EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), tool->composition());
    EXPECT_TRUE(CMTimeCompare(tool->videoComposition()->frameDuration(), CMTimeMake(1, 24)) == 0);

    // OK on an unturned wheel keeps the row chosen before.
    choose(*tool, 1, std::nullopt);
    EXPECT_EQ(tool->currFpsIndex(), 4);
    EXPECT_EQ(tool->currFps(), 24);
    tool->playerView()->play();
    driver->advance(0.5);
    saveScreenshot("compress-3-chosen");

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    EXPECT_EQ(tool->videoExporter()->videoCompressionProperties().value(AVVideoAverageBitRateKey, 0.0), 1024000.0);
    const fs::path file = result->videoURL();
    EXPECT_EQ(probe(file, "stream=width,height", "-select_streams v:0"), "320\n180");
    EXPECT_EQ(probe(file, "stream=avg_frame_rate", "-select_streams v:0"), "24/1");
    const double bitRate = std::stod(probe(file, "stream=bit_rate", "-select_streams v:0"));
    EXPECT_NEAR(bitRate, 1024000, 0.1 * 1024000);
    auto written = assetAt(file);
    EXPECT_NEAR(trackSeconds(written, AVMediaTypeVideo), 3, 1.0 / 24 + 1e-3);
    EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), 3, 0.05);
    saveScreenshot("compress-4-result");

    // Again: the screen works on the smaller copy.
    auto rebound = again<QNCompressionVC>(*result);
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->sourceLabels().at(0)->text(), "320x180");
    EXPECT_EQ(rebound->fpsItems().back(), "24");
    EXPECT_EQ(rebound->currSizeLbl()->text(), "320x180");
}

// The wheel as a finger turns it: a tap on a row chooses that row, a small
// drag moves by about the rows it covers, never to the far end of the list.
TEST_F(CompressToolTest, APickerRowIsChosenByATapAndASmallDragStaysNear) {
    auto source = phoneClip("phone.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNCompressionVC>(source, "QNCompressionVC");
    ASSERT_TRUE(tool);
    driver->tap(*tool->columnButtons()[0]);
    auto& panel = *tool->pickerView();
    auto& wheel = *panel.pickerView();
    ASSERT_EQ(panel.selectedValue(), "10%");
    driver->advance(0.5);
    driver->tap(*wheel.viewForRow(1, 0));  // "20%", just under the middle band
    driver->advance(0.5);
    EXPECT_EQ(panel.selectedValue(), "20%");
    EXPECT_EQ(wheel.selectedRowInComponent(0), 1);

    // A drag of half a row's height up, and one of a row and a half.
    const double row = wheel.bounds().size.height * 0.25;
    const CGPoint middle = driver->centreOf(wheel);
    driver->drag(middle, {middle.x, middle.y - row / 2});
    driver->advance(1);
    EXPECT_LE(wheel.selectedRowInComponent(0), 2) << panel.selectedValue();
    const long before = wheel.selectedRowInComponent(0);
    driver->drag(middle, {middle.x, middle.y - 1.5 * row});
    driver->advance(1);
    EXPECT_GE(wheel.selectedRowInComponent(0), before + 1) << panel.selectedValue();
    EXPECT_LE(wheel.selectedRowInComponent(0), before + 2) << panel.selectedValue();
    driver->tap(*panel.okButton());
    driver->advance(0.1);
    EXPECT_EQ(tool->currResolutionIndex(), wheel.selectedRowInComponent(0));
}

// Half size at 24 of a 30 fps source's frames: each frame of the copy is the
// source's frame showing at its time, scaled as ffmpeg's bicubic scaler does.
TEST_F(CompressToolTest, HalfSizeAt24FpsIsEachShownFrameScaledInPlace) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 30, .framesPerSecond = 30}, "thirty.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNCompressionVC>(source, "QNCompressionVC");
    ASSERT_TRUE(tool);
    choose(*tool, 0, 3);  // "50%"
    choose(*tool, 1, 4);  // "24"
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    expectEachFrameDrawnInPlace(result->videoURL(), std::dynamic_pointer_cast<AVURLAsset>(source)->URL(), "scale=160:90",
                                30, 24, [](size_t k) { return k * 30 / 24; });
}

// A clip whose sound is leaner than the encoder's default (mono at 69
// kbit/s): a copy at 25 % is smaller than the source, its sound no richer.
TEST_F(CompressToolTest, AQuarterSizeCopyOfALeanClipIsSmaller) {
    const fs::path path = libraryFolder / "lean.mp4";
    ASSERT_TRUE(makeCachedClip(path, "-f lavfi -i testsrc2=s=640x360:r=25:d=3 -f lavfi -i sine=f=440:d=3 -c:v libx264 "
                                     "-b:v 200k -c:a aac -ac 1 -b:a 69k -shortest"));
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto source = libraryClip({}, "lean.mp4");
    ASSERT_TRUE(source);
    const double sourceAudio = std::stod(probe(path, "stream=bit_rate", "-select_streams a:0"));
    auto tool = openByTile<QNCompressionVC>(source, "QNCompressionVC");
    ASSERT_TRUE(tool);
    choose(*tool, 0, 2);  // "25%"
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    const fs::path file = result->videoURL();
    const double audio = std::stod(probe(file, "stream=bit_rate", "-select_streams a:0"));
    std::printf("sound %.0f -> %.0f bit/s, file %ju -> %ju bytes\n", sourceAudio, audio,
                std::uintmax_t(fs::file_size(path)), std::uintmax_t(fs::file_size(file)));
    EXPECT_LE(audio, sourceAudio * 1.05);
    EXPECT_LT(fs::file_size(file), fs::file_size(path));
    EXPECT_EQ(probe(file, "stream=width,height", "-select_streams v:0"), "160\n90");
}

// A rebound source may cut a list below the row chosen in it: the panel opens
// on the list's last row. A source without a measurable bit rate keeps it.
TEST_F(CompressToolTest, ARowBeyondARecutListOpensOnItsLastEntry) {
    auto source = phoneClip("phone.mp4");
    auto small = newLibraryClip({.width = 160, .height = 90, .frameCount = 10, .framesPerSecond = 10}, "small.mp4");
    ASSERT_TRUE(source && small);
    auto tool = openByTile<QNCompressionVC>(source, "QNCompressionVC");
    ASSERT_TRUE(tool);
    choose(*tool, 0, 6);  // "360p(480x360)"
    EXPECT_EQ(tool->currSizeLbl()->text(), "480x360");

    tool->updateWithAsset(small);  // what the result screen's Again does
    driver->advance(0.2);
    EXPECT_EQ(tool->currResolutionIndex(), 6);
    EXPECT_EQ(tool->resolutionItems().size(), 5u);
    EXPECT_TRUE(tool->fpsItems().empty());
    EXPECT_FALSE(tool->columnButtons()[1]->isEnabled());
    choose(*tool, 0, std::nullopt);
    EXPECT_EQ(tool->pickerView()->selectedValue(), "80%");
    EXPECT_EQ(tool->currSizeLbl()->text(), "128x72");
    // Ten frames a second: no frame-rate choice, the source's own rate.
    EXPECT_TRUE(CMTimeCompare(tool->videoComposition()->frameDuration(), CMTimeMake(1, 10)) == 0);
}

TEST_F(CompressToolTest, ATurnedSourceComesOutUprightWithItsPresetsTurned) {
    auto source = libraryClip({.width = 360, .height = 640, .frameCount = 10, .displayRotationDegrees = 90}, "turned.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNCompressionVC>(source, "QNCompressionVC");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->sourceLabels().at(0)->text(), "360x640");
    EXPECT_EQ(QNCompressionVC::resolutionText(tool->getSizeByString("360p(480x360)")), "360x480");
    choose(*tool, 0, 2);  // "25%": 90x160
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    const auto frames = readVideoFrames(result->videoURL());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(CVPixelBufferGetWidth(frames[0].pixels), 90u);
    EXPECT_EQ(CVPixelBufferGetHeight(frames[0].pixels), 160u);
    EXPECT_TRUE(isUpright(frames[0].pixels));
}

}  // namespace
}  // namespace quillon::test
