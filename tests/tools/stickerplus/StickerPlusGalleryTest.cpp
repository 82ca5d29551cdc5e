// Sticker+'s pickers in the reference gallery (tests/support/ui/ReferenceGallery.h),
// at 1x, 2x and 3x: the panel of shipped stickers over the paused preview, the
// GIF grid holding fixed colour GIFs, and the list of GIF websites.
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/tools/stickerplus/StickerPlusFixtures.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/library/PHPhotoLibrary.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "tools/overlay/stickerplus/PPGifGridViewCell.h"
#include "tools/overlay/stickerplus/QNDynStickerPickerView.h"
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"
#include "tools/overlay/stickerplus/QNGifPickerVC.h"
#include "tools/overlay/stickerplus/QNStickerRefListView.h"

#include <algorithm>

namespace quillon::test {
namespace {

const std::filesystem::path& references() {
    static const std::filesystem::path path = sourcePath("tests/tools/stickerplus/references");
    return path;
}

class StickerPlusGalleryTest : public OverlayToolFixture {};

TEST_F(StickerPlusGalleryTest, PanelGifGridAndSiteList) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = openTool<QNDynamicStickerVC>(source, "QNDynamicStickerVC");
    ASSERT_TRUE(screen);
    driver->runUntil([&] { return screen->playerView()->playerLayer()->isReadyForDisplay(); }, 20);

    // The panel's cells play their frames for ever: the gallery stops them on their covers.
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
    ASSERT_TRUE(screen->dynStickerPickerView());
    ASSERT_EQ(screen->dynStickerPickerView()->frame().origin.x, 0);
    expectGalleryEntry(*driver, "stickerplus-panel", references());

    // Square, wide and tall GIFs, one named in capitals, made one after another
    // so that newest-first is a fixed order.
    makeColourGif(libraryFolder / "square.gif", 3, 64);
    makeColourGif(libraryFolder / "wide.gif", 2, 96, 48);
    makeColourGif(libraryFolder / "IMG_0002.GIF", 4, 40, 120);
    makeColourGif(libraryFolder / "tiny.gif", 1, 8);
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    driver->tap(*screen->dynStickerPickerView()->gifButton());
    driver->advance(0.5);
    auto picker = std::dynamic_pointer_cast<QNGifPickerVC>(navigation().topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(driver->runUntil([&] { return picker->phAssets().size() == 4; }, 20));
    // Thumbnails arrive from the library's threads.
    ASSERT_TRUE(driver->runUntil(
        [&] {
            const auto cells = picker->assetsCollectionView()->visibleCells();
            return cells.size() == 4 && std::all_of(cells.begin(), cells.end(), [](const auto& cell) {
                       return std::static_pointer_cast<PPGifGridViewCell>(cell)->imageView()->image() != nullptr;
                   });
        },
        20));
    expectGalleryEntry(*driver, "stickerplus-gif-grid", references());

    driver->tap(*picker->searchButton());
    driver->advance(0.5);
    ASSERT_TRUE(picker->stickerRefListView());
    expectGalleryEntry(*driver, "stickerplus-site-list", references());
}

}  // namespace
}  // namespace quillon::test
