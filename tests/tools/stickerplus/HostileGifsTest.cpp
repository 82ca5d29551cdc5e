// GIFs from Photos that lie or overwhelm, handed to Sticker+ as the GIF
// picker hands them: each is added or refused with its reason on the HUD, the
// split never goes past the sticker limits, and the frames folder afterwards
// is whole or not there (never a partial split published), on a full disk
// and after a cancel too.
#include "tests/engine/export/FullDisk.h"
#include "tests/platform/graphics/HandMadeGifs.h"
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/tools/stickerplus/StickerPlusFixtures.h"

#include "platform/ui/ProgressHUD.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"

#include <gtest/gtest.h>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// A small JPEG whose frame header claims width x height.
std::string jpegDeclaring(size_t width, size_t height) {
    std::string bytes = UIImageJPEGRepresentation(solidImage(16, 16, {9, 90, 200}), 0.8);
    for (size_t at = 2; at + 9 < bytes.size() && uint8_t(bytes[at]) == 0xFF;) {
        const uint8_t marker = uint8_t(bytes[at + 1]);
        if (marker == 0xC0 || marker == 0xC2) {
            bytes[at + 5] = char(height >> 8), bytes[at + 6] = char(height & 0xFF);
            bytes[at + 7] = char(width >> 8), bytes[at + 8] = char(width & 0xFF);
            break;
        }
        at += 2 + (size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]));
    }
    return bytes;
}

class HostileGifsTest : public OverlayToolFixture {
protected:
    std::shared_ptr<QNDynamicStickerVC> open() {
        auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10, .framesPerSecond = 10}, "hostile.mp4");
        return source ? openTool<QNDynamicStickerVC>(source, "QNDynamicStickerVC") : nullptr;
    }
    // The file in the cache as the picker writes it.
    fs::path picked(const std::string& name, const std::string& bytes) {
        const auto path = fs::path(QNAppCommon::getDynStickersCacheDir()) / name;
        writeFile(path, bytes);
        return path;
    }
    // Through the screen: the split runs, then the HUD has its say.
    void addAndWait(QNDynamicStickerVC& screen, const fs::path& gif) {
        screen.addStickerFromUserPhoto(gif.string());
        EXPECT_TRUE(screen.isSplittingGif());
        ASSERT_TRUE(driver->runUntil([&] { return !screen.isSplittingGif(); }, 120));
    }
    static fs::path parent() { return QNAppCommon::getImagesDirForStickersFromUserPhoto(); }
    // No partial split anywhere beside the frames folders.
    static void expectNoPartialFolder() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(parent(), error))
            EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".source") << entry.path();
    }
};

TEST_F(HostileGifsTest, EachGifIsAddedOrRefusedWithItsReasonWithinTheLimits) {
    auto screen = open();
    ASSERT_TRUE(screen);
    const std::string tiny = smallGif(16, 16, 4);
    struct Case {
        std::string file;
        std::string bytes;
        std::string message;  // empty: added
        size_t framesVisited;  // at most, by the split
    };
    const std::vector<Case> cases = {
        {"fine.gif", smallGif(16, 16, 3), "", 3},
        {"screen.gif", withScreen(smallGif(16, 16, 20), 16384, 4096),
         "This GIF is too large to be a sticker: 16384 x 4096 pixels, at most 2048 x 2048.", 0},
        {"frames.gif", withFrameSize(withScreen(tiny, 8192, 8192), 0, 8192, 8192),
         "This GIF is too large to be a sticker: 8192 x 8192 pixels, at most 2048 x 2048.", 0},
        {"frame.gif", withFrameSize(tiny, 2, 8192, 8192),
         "This GIF is too large to be a sticker: 8192 x 8192 pixels, at most 2048 x 2048.", 0},
        {"thousands.gif", smallGif(16, 16, 10000), "This GIF has more than 600 frames, the most a sticker can have.",
         0},
        {"heavy.gif", withScreen(smallGif(16, 16, 40), 2048, 2048),
         "This GIF is too large to be a sticker: its frames would take more than 256 MB.", 0},
        {"header.gif", headerOnly(tiny), "This GIF has no frame that can be read.", 0},
        {"nothing.gif", withScreen(tiny, 0, 0), "This GIF is empty: its picture is 0 x 0 pixels.", 0},
        {"photo.gif", jpegDeclaring(8000, 3000),
         "This picture is too large to be a sticker: 8000 x 3000 pixels, more than 16 megapixels.", 0},
        {"notes.gif", "a text, not a picture", "This file is not a GIF, PNG or JPEG picture.", 0},
    };
    size_t added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto gif = picked(c.file, c.bytes);
        addAndWait(*screen, gif);
        const fs::path folder = parent() / gif.stem();
        if (c.message.empty()) {
            ++added;
            ASSERT_EQ(screen->allStickerViews().size(), added);
            EXPECT_EQ(screen->activeSticker()->allSrcImagesPath().size(), 3u);
            EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(folder.string()).size(), 3u);
        } else {
            EXPECT_EQ(ProgressHUD::status(), c.message);
            EXPECT_TRUE(ProgressHUD::isVisible());
            EXPECT_EQ(screen->allStickerViews().size(), added);
            EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
        }
        expectNoPartialFolder();
        driver->advance(6);
        EXPECT_FALSE(ProgressHUD::isVisible());

        // The frame store alone, split again from nothing: the same verdict, and
        // no more frames visited than the limits let through.
        fs::remove_all(folder);
        fs::remove(parent() / ("." + gif.stem().string() + ".source"));
        size_t visited = 0;
        const auto split = QNStickerHandler::splitFileOfUserPhoto(gif.string(), parent().string(), [&](size_t, size_t) {
            ++visited;
            return true;
        });
        EXPECT_EQ(split.failure, c.message);
        EXPECT_LE(visited, c.framesVisited);
    }
}

TEST_F(HostileGifsTest, AFullDiskPublishesNothingAndSaysWhy) {
    auto screen = open();
    ASSERT_TRUE(screen);
    const auto gif = makeColourGif(fs::path(QNAppCommon::getDynStickersCacheDir()) / "party.gif", 40, 48);
    {
        // The frames folders live on a disk with room for two or three frames.
        InterposedFullDisk disk(2048);
        const fs::path frames = parent();
        fs::remove_all(frames);
        fs::create_directory_symlink(disk.path(), frames);
        addAndWait(*screen, gif);
        EXPECT_EQ(ProgressHUD::status(), "The sticker was not saved: the disk is full.");
        EXPECT_TRUE(screen->allStickerViews().empty());
        // Nothing half-written is left to fill the disk, nor a folder that looks done.
        EXPECT_TRUE(fs::is_empty(disk.path()));
        driver->advance(6);
    }
    // With room again the same GIF is split whole.
    addAndWait(*screen, gif);
    ASSERT_EQ(screen->allStickerViews().size(), 1u);
    EXPECT_EQ(screen->activeSticker()->allSrcImagesPath().size(), 40u);
    expectNoPartialFolder();
}

TEST_F(HostileGifsTest, ATapOnTheHudCancelsTheSplit) {
    auto screen = open();
    ASSERT_TRUE(screen);
    const auto big = picked("long.gif", smallGif(120, 120, 600));
    const auto small = picked("short.gif", smallGif(16, 16, 2));
    screen->addStickerFromUserPhoto(big.string());
    ASSERT_TRUE(screen->isSplittingGif());
    driver->advance(0.05);
    driver->tap(*ProgressHUD::hudView());
    EXPECT_FALSE(screen->isSplittingGif());
    EXPECT_FALSE(ProgressHUD::isVisible());
    // The next split queues behind the cancelled one: once it is added, the
    // first has stopped.
    addAndWait(*screen, small);
    ASSERT_EQ(screen->allStickerViews().size(), 1u);
    EXPECT_EQ(screen->activeSticker()->imagesDir(), (parent() / "short").string());
    // The cancelled GIF left either nothing or every frame (when it ended first), never a part.
    const auto frames = PPFileUtils::getAllFilePathInFolder((parent() / "long").string());
    EXPECT_TRUE(frames.empty() || frames.size() == 600u) << frames.size();
    expectNoPartialFolder();
}

}  // namespace
}  // namespace quillon::test
