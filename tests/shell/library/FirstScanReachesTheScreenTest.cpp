// An open picker shows what a library scan finds as soon as the scan's answer
// arrives, drawn with no input from the user: the window draws only when it
// needs to, so the refetch must make it need to. A library folder that is
// made only while the picker is open fills the grid the same way.
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UICollectionView.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "shell/library/QNVidPickerVC.h"
#include "tests/shell/library/PickerTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace quillon::test;

TEST(FirstScanReachesTheScreen, ClipsFoundWhileAPickerIsOpenAreDrawnWithNoInput) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<UIViewController>(PickerPhone&)> open;
        std::function<size_t(UIViewController&)> count;
        std::function<UICollectionView&(UIViewController&)> grid;
    };
    const std::vector<Case> cases = {
        {"video picker",
         [](PickerPhone& phone) {
             auto picker = std::make_shared<QNVidPickerVC>();
             phone.navigation->pushViewController(picker, true);
             return picker;
         },
         [](UIViewController& vc) { return static_cast<QNVidPickerVC&>(vc).phAssets().size(); },
         [](UIViewController& vc) -> UICollectionView& { return *static_cast<QNVidPickerVC&>(vc).assetsCollectionView(); }},
        {"video-or-photo picker",
         [](PickerPhone& phone) {
             auto picker = std::make_shared<QNVidAndImagePickerVC>();
             picker->setModalPresentationStyle(UIModalPresentationFullScreen);
             phone.home->presentViewController(picker, true);
             return picker;
         },
         [](UIViewController& vc) { return static_cast<QNVidAndImagePickerVC&>(vc).phAssets().size(); },
         [](UIViewController& vc) -> UICollectionView& {
             return *static_cast<QNVidAndImagePickerVC&>(vc).assetsCollectionView();
         }},
    };
    for (const auto& c : cases) for (const bool folderMissing : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (folderMissing ? ", library folder made later" : ", empty library folder"));
        const fs::path root = useFreshPhotoLibrary("firstscan");
        if (folderMissing) fs::remove_all(root);
        PickerPhone phone;
        auto picker = c.open(phone);
        // The empty library's notice comes and goes; then the screen is still.
        ASSERT_TRUE(phone.settle([] { return ProgressHUD::isVisible(); }));
        ProgressHUD::dismiss();
        phone.driver.advance(1);
        phone.driver.snapshot(1);
        ASSERT_FALSE(phone.window->needsDisplay());
        ASSERT_EQ(c.count(*picker), 0u);

        // Clips arrive; the picker's own watch finds them. Only the main loop turns, as in the window.
        fs::create_directories(root);
        makeClip(root / "a.mp4", 160, 90, 25, "2020-01-02T00:00:00Z");
        makeClip(root / "b.mp4", 160, 90, 25, "2020-01-01T00:00:00Z");
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return c.count(*picker) == 2; }, 60));
        EXPECT_TRUE(phone.window->needsDisplay());
        phone.driver.snapshot(1);
        EXPECT_EQ(gridCells(c.grid(*picker)).size(), 2u);
        ASSERT_TRUE(phone.settle([&] { return allThumbnailsShown(c.grid(*picker)); }));
        if (!folderMissing) EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath(std::string("first-scan-") + c.name), 1));
    }
}
