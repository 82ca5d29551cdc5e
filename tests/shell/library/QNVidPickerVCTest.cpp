/*
 * Runs the video picker in a phone window over small libraries written to disk, from the first
 * fetch to the workspace that a tapped clip opens. The tests steer it by taps on names or file
 * paths and read both its asset list and the cells on screen. A library has to be scanned before
 * the picker opens where a test reads the list straight away; thumbnails and newly found files
 * arrive later and are waited for with settle. Sort key and direction are stored settings shared
 * between tests, so makePickerLibrary sets them.
 */
#include "platform/foundation/NSUserDefaults.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNAssetConllectionListView.h"
#include "shell/library/QNAssetSortView.h"
#include "shell/library/QNVidPickerVC.h"
#include "shell/util/PPFileUtils.h"
#include "tests/shell/library/PickerTestSupport.h"
#include "widgets/panels/PPTopToolbar.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// a: 160x90 1.0 s 2020-01-03; b: 96x128 2.0 s 2020-01-01; c: 128x72 0.4 s 2020-01-02,
// with b and c in the album "Trips" and a still beside them.
fs::path makePickerLibrary() {
    fs::path root = useFreshPhotoLibrary("picker");
    makeClip(root / "a.mp4", 160, 90, 25, "2020-01-03T00:00:00Z");
    makeClip(root / "Trips" / "b.mp4", 96, 128, 50, "2020-01-01T00:00:00Z");
    makeClip(root / "Trips" / "c.mp4", 128, 72, 10, "2020-01-02T00:00:00Z");
    copyFixture(MediaFixture::StillImage, root / "Trips" / "map.png");
    fs::create_directories(root / "Stills");
    copyFixture(MediaFixture::StillImage, root / "Stills" / "only.png");
    // The scan is run before the picker opens, so the tests can check its asset list without
    // waiting.
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    QNAppCommon::updatePHAssetSortKey(0);
    QNAppCommon::updatePHAssetSortAscending(false);
    return root;
}

std::vector<std::string> gridNames(const QNVidPickerVC& picker) {
    std::vector<std::string> names;
    for (const auto& asset : picker.phAssets()) names.push_back(fs::path(asset->localIdentifier()).filename().string());
    return names;
}

std::shared_ptr<QNVidPickerVC> openPicker(PickerPhone& phone) {
    auto picker = std::make_shared<QNVidPickerVC>();
    phone.navigation->pushViewController(picker, true);
    phone.driver.advance(0.3);
    return picker;
}

}  // namespace

TEST(QNVidPicker, GridInStoredOrderWithSortBarAndAlbums) {
    makePickerLibrary();
    PickerPhone phone;
    auto picker = openPicker(phone);
    EXPECT_EQ(gridNames(*picker), (std::vector<std::string>{"a.mp4", "c.mp4", "b.mp4"}));  // newest first
    auto& grid = *picker->assetsCollectionView();
    // 390 points wide: gap 3.9, three columns.
    EXPECT_NEAR(grid.collectionViewLayout()->itemSize().width, (390 - 4 * 3.9) / 3, 1e-3);
    ASSERT_TRUE(phone.settle([&] { return allThumbnailsShown(grid); }));
    auto cells = gridCells(grid);
    // Cells come in item order, so 0 is a.mp4 and 2 is b.mp4. At 25 frames a second their 25 and
    // 50 frames give 00:01 and 00:02.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->ratioLabel()->text(), "160x90");
    EXPECT_EQ(cells[0]->durationLabel()->text(), "00:01");
    EXPECT_EQ(cells[2]->ratioLabel()->text(), "96x128");
    EXPECT_EQ(cells[2]->durationLabel()->text(), "00:02");
    EXPECT_EQ(picker->assetSortView()->sortKeyLbl()->text(), "CreationDate");
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("picker-grid"), 1));

    // The direction button flips the stored order and fetches again.
    ASSERT_TRUE(phone.driver.tap("sortDirection"));
    EXPECT_TRUE(QNAppCommon::getPHAssetSortAscending());
    EXPECT_EQ(gridNames(*picker), (std::vector<std::string>{"b.mp4", "c.mp4", "a.mp4"}));
    EXPECT_EQ(picker->assetSortView()->ascendingBtn()->accessibilityLabel(), "ascending");

    // The key list opens above the bar; the current key leaves it open, another closes it and refetches.
    ASSERT_TRUE(phone.driver.tap("CreationDate"));
    phone.driver.advance(0.3);
    EXPECT_DOUBLE_EQ(picker->assetSortView()->sortTitleList()->height(), 220);
    EXPECT_DOUBLE_EQ(picker->assetSortView()->sortTitleList()->bottom(), picker->assetSortView()->top());
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("picker-sort-keys"), 1));
    // The first row is the current key. It is passed in directly; the bar shows the same text, so
    // a tap by name would not single out the row.
    picker->assetSortView()->selectSortKey(*std::static_pointer_cast<UILabel>(picker->assetSortView()->sortTitleList()->subviews()[0]));
    phone.driver.advance(0.3);
    EXPECT_DOUBLE_EQ(picker->assetSortView()->sortTitleList()->height(), 220);
    ASSERT_TRUE(phone.driver.tap("Duration"));
    phone.driver.advance(0.3);
    EXPECT_EQ(QNAppCommon::getPHAssetSortKey(), 2);
    EXPECT_DOUBLE_EQ(picker->assetSortView()->sortTitleList()->height(), 0);
    EXPECT_EQ(picker->assetSortView()->sortKeyLbl()->text(), "Duration");
    // Key 2 is the duration, and the direction is still ascending from the earlier flip: 0.4, 1.0
    // and 2.0 seconds.
    EXPECT_EQ(gridNames(*picker), (std::vector<std::string>{"c.mp4", "a.mp4", "b.mp4"}));

    // The album list: albums with videos only, user albums first, counting videos.
    ASSERT_TRUE(phone.driver.tap("pickerTitle"));
    phone.driver.advance(0.3);
    EXPECT_TRUE(picker->showAssetsCollectionView());
    const auto& records = picker->assetConllectionListView()->assetCollections();
    // Trips and the smart album; the folder Stills has no video and is left out. Trips counts 2
    // although it holds three files, because the still does not count, and the smart album counts
    // the 3 videos of the whole library.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "Trips");
    EXPECT_EQ(records[0].count, 2);
    EXPECT_EQ(fs::path(records[0].coverAsset->localIdentifier()).filename(), "c.mp4");  // first video by duration
    EXPECT_EQ(records[1].title, fs::path(PHAssetCollection::fetchAssetCollectionsWithType(
                                             PHAssetCollectionTypeSmartAlbum, PHAssetCollectionSubtypeAny)
                                             .firstObject()
                                             ->localizedTitle()));
    EXPECT_EQ(records[1].count, 3);
    ASSERT_TRUE(phone.settle([&] {
        auto trips = std::dynamic_pointer_cast<QNAssetConllCell>(phone.driver.find("album:Trips"));
        return trips && trips->coverImageView()->image();
    }));
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("picker-albums"), 1));
    ASSERT_TRUE(phone.driver.tap("album:Trips"));
    phone.driver.advance(0.3);
    EXPECT_FALSE(picker->showAssetsCollectionView());
    EXPECT_DOUBLE_EQ(picker->assetConllectionListView()->height(), 0);
    EXPECT_EQ(picker->topToolbar()->titleLbl()->text(), "Trips");
    // Still sorted by ascending duration, now within the album: 0.4 before 2.0 seconds. The flip
    // below turns that round without bringing a.mp4 back.
    EXPECT_EQ(gridNames(*picker), (std::vector<std::string>{"c.mp4", "b.mp4"}));
    ASSERT_TRUE(phone.driver.tap("sortDirection"));
    EXPECT_EQ(gridNames(*picker), (std::vector<std::string>{"b.mp4", "c.mp4"}));  // stays on the album
}

TEST(QNVidPicker, TheAlbumListSurvivesAMemoryWarning) {
    makePickerLibrary();
    PickerPhone phone;
    auto picker = openPicker(phone);
    // A plain screen on top takes the picker off screen, and the memory warning then drops its
    // view. Popping that screen makes the picker build a new view, to which it must attach the
    // album list again.
    auto workspace = std::make_shared<QNBaseVC>();
    phone.navigation->pushViewController(workspace, false);
    UIApplication::sharedApplication().didReceiveMemoryWarning();
    EXPECT_FALSE(picker->isViewLoaded());
    phone.navigation->popViewControllerAnimated(false);
    phone.driver.advance(0.3);
    ASSERT_TRUE(phone.driver.tap("pickerTitle"));
    phone.driver.advance(0.3);
    EXPECT_EQ(picker->assetConllectionListView()->superview(), picker->view());
    EXPECT_GT(picker->assetConllectionListView()->height(), 600);
    EXPECT_TRUE(phone.driver.find("album:Trips"));
}

TEST(QNVidPicker, ATapHandsTheWorkspaceTheFile) {
    fs::path root = makePickerLibrary();
    PickerPhone phone;
    auto picker = openPicker(phone);
    ASSERT_TRUE(phone.settle([&] { return allThumbnailsShown(*picker->assetsCollectionView()); }));
    ASSERT_TRUE(phone.driver.tap((root / "Trips" / "b.mp4").string()));
    // The push may come some time after the tap, so the test waits for it instead of advancing by
    // a fixed time.
    ASSERT_TRUE(phone.settle([&] { return std::dynamic_pointer_cast<QNActionTypeVC>(phone.navigation->topViewController()) != nullptr; }));
    auto workspace = std::dynamic_pointer_cast<QNActionTypeVC>(phone.navigation->topViewController());
    EXPECT_EQ(workspace->filePath(), (root / "Trips" / "b.mp4").string());
    EXPECT_DOUBLE_EQ(workspace->fileSize(), double(fs::file_size(root / "Trips" / "b.mp4")));
    EXPECT_EQ(workspace->originalFilename(), "b.mp4");
    EXPECT_EQ(workspace->videoSize(), CGSizeMake(96, 128));
    ASSERT_TRUE(workspace->asset());
    // 50 frames at 25 a second last 2.0 s; the tolerance of 0.05 is a little over one frame of
    // 0.04 s.
    EXPECT_NEAR(CMTimeGetSeconds(workspace->asset()->duration()), 2.0, 0.05);
    EXPECT_EQ(picker->selectIndex(), 2);
}

TEST(QNVidPicker, RenamedLibraryGivesTheCloudNotice) {
    fs::path root = makePickerLibrary();
    PickerPhone phone;
    auto picker = openPicker(phone);
    ASSERT_TRUE(phone.settle([&] { return allThumbnailsShown(*picker->assetsCollectionView()); }));
    // The folder moves away behind the picker's back: the grid still shows a.mp4, but its file is
    // no longer at that path when the tap asks for it. The thumbnails were awaited first, so the
    // grid is complete before the move.
    fs::rename(root, root.string() + "-away");
    ASSERT_TRUE(phone.driver.tap((root / "a.mp4").string()));
    ASSERT_TRUE(phone.settle([&] { return ProgressHUD::isVisible(); }));
    EXPECT_EQ(ProgressHUD::status(), "It is in iCloud.\nDownload it first.");
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("picker-icloud"), 1));
    EXPECT_EQ(phone.navigation->topViewController(), picker);
    fs::rename(root.string() + "-away", root);
}

TEST(QNVidPicker, LateThumbnailsNeverLandInAReusedCell) {
    makePickerLibrary();
    PickerPhone phone;
    auto held = std::make_shared<HeldImageManager>();
    auto picker = std::make_shared<QNVidPickerVC>();
    // Must come before the push, as the grid asks for its first thumbnails while it opens and
    // those requests have to end up in the held manager.
    picker->setImageManager(held);
    phone.navigation->pushViewController(picker, true);
    phone.driver.advance(0.3);
    // The order can be filled after the requests were made because widths are worked out at
    // release. An asset third in this list gets a picture 3 pixels wide, whatever order the grid
    // uses.
    for (const auto& asset : PHAsset::fetchAssetsWithOptions()) held->order.push_back(asset->localIdentifier());
    ASSERT_EQ(gridCells(*picker->assetsCollectionView()).size(), 3u);
    ASSERT_GE(held->pendingCount(), 3u);

    std::map<UIView*, std::string> before;
    for (const auto& cell : gridCells(*picker->assetsCollectionView()))
        before[cell.get()] = cell->representedAssetIdentifier();

    // The order changes while the first pictures are still on the way, so reused
    // cells show other videos. The new answers come first, the stale ones last.
    picker->changeSortKey(2);
    phone.driver.advance(0.1);
    ASSERT_EQ(gridCells(*picker->assetsCollectionView()).size(), 3u);
    int moved = 0;
    for (const auto& cell : gridCells(*picker->assetsCollectionView()))
        moved += before.count(cell.get()) && before[cell.get()] != cell->representedAssetIdentifier();
    // At least one cell object must now stand for another asset, or the release below would prove
    // nothing. By descending duration the grid goes from a, c, b to b, a, c.
    ASSERT_GE(moved, 1);
    ASSERT_GE(held->pendingCount(), 6u);
    // The answers for the new order run before the stale ones. A reused cell that accepted
    // whatever came last would end up with the picture of its former asset and fail the width
    // comparison below.
    held->releaseAll(true);
    phone.driver.advance(0.1);
    for (const auto& cell : gridCells(*picker->assetsCollectionView())) {
        SCOPED_TRACE(cell->representedAssetIdentifier());
        ASSERT_TRUE(cell->imageView()->image());
        EXPECT_EQ(cell->imageView()->image()->CGImage()->width(), held->widthFor(cell->representedAssetIdentifier()));
        auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({cell->representedAssetIdentifier()}).firstObject();
        EXPECT_EQ(cell->ratioLabel()->text(), std::to_string(asset->pixelWidth()) + "x" + std::to_string(asset->pixelHeight()));
    }
}

TEST(QNVidPicker, EmptyLibraryTellsOnceTheScanHasEnded) {
    useFreshPhotoLibrary("emptypicker");
    PickerPhone phone;
    auto picker = openPicker(phone);
    // No scan is forced here, so the notice comes at a time the test cannot fix and has to be
    // waited for.
    ASSERT_TRUE(phone.settle([] { return ProgressHUD::isVisible(); }));
    EXPECT_EQ(ProgressHUD::status(), "No applicable videos in the Photo");
    EXPECT_TRUE(picker->phAssets().empty());
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("picker-empty"), 1));
}

TEST(QNVidPicker, AFileAddedWhileOpenAppearsAndTheScrollStays) {
    fs::path root = useFreshPhotoLibrary("growing");
    // Thirty clips fill ten rows of three, enough to make the grid scroll.
    for (int i = 0; i < 30; ++i) copyFixture(MediaFixture::Stamped, root / ("clip" + std::to_string(i) + ".mp4"));
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    PickerPhone phone;
    auto picker = openPicker(phone);
    ASSERT_EQ(picker->phAssets().size(), 30u);
    auto& grid = *picker->assetsCollectionView();

    // Dragging the content up hides the sort bar; dragging back down shows it.
    const CGPoint middle = phone.driver.centreOf(grid);
    phone.driver.drag(middle, CGPointMake(middle.x, middle.y - 200));
    phone.driver.advance(1);
    EXPECT_TRUE(picker->assetSortView()->isHidden());
    const CGPoint scrolled = grid.contentOffset();
    EXPECT_GT(scrolled.y, 100);
    phone.driver.drag(middle, CGPointMake(middle.x, middle.y + 20));
    phone.driver.advance(3);  // the glide ends
    EXPECT_FALSE(picker->assetSortView()->isHidden());
    // Taken after the glide has ended; an offset read earlier would go on changing by itself and
    // spoil the comparison after the new file arrives.
    const CGPoint kept = grid.contentOffset();

    copyFixture(MediaFixture::Stamped, root / "new.mp4");
    ASSERT_TRUE(phone.settle([&] { return picker->phAssets().size() == 31u; }));
    EXPECT_EQ(grid.contentOffset(), kept);
    // The top of the content lies at minus the top inset, not at 0. Scrolling there brings the new
    // clip's cell on screen, where it can be found by its path.
    grid.setContentOffset(CGPointMake(grid.contentOffset().x, -grid.contentInset().top));
    ASSERT_TRUE(phone.settle([&] { return phone.driver.find((root / "new.mp4").string()) != nullptr; }));
}
