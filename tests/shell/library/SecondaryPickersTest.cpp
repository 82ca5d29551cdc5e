/*
 * Exercises two pickers that are presented over the home screen and hand their choice back through
 * blocks: one offers photos as well as videos, the other videos alone. The present helper shows a
 * picker and gives its animation time to end, and a test that expects an answer sets the blocks on
 * the returned object before it taps. A usable item runs its block and closes the picker. Cancel
 * closes it without running a block, while a sound or a file that has gone missing runs none and
 * leaves it open.
 */
#include "platform/media/AVAsset.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "shell/library/QNVidSimplePickerVC.h"
#include "tests/shell/library/PickerTestSupport.h"
#include "widgets/panels/PPTopToolbar.h"
#include "platform/ui/UILabel.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// The video is the oldest (its container's date). The photo and the sound are
// dated when they were copied, which the file system's coarse clock may make
// the same instant (the path then orders them): find them by name.
fs::path makeMixedLibrary() {
    fs::path root = useFreshPhotoLibrary("mixed");
    makeClip(root / "clip.mp4", 160, 90, 25, "2020-01-01T00:00:00Z");
    copyFixture(MediaFixture::StillImage, root / "photo.png");
    copyFixture(MediaFixture::AudioOnly, root / "tone.m4a");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    return root;
}

// A new picker is made on each call, so blocks set on an earlier one do not carry over and have to
// be set again before the next tap.
template <class Picker>
std::shared_ptr<Picker> present(PickerPhone& phone) {
    auto picker = std::make_shared<Picker>();
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    phone.home->presentViewController(picker, true);
    phone.driver.advance(0.5);
    return picker;
}

}  // namespace

TEST(SecondaryPickers, VideoAndImagePickerHandsBackWhatWasTapped) {
    fs::path root = makeMixedLibrary();
    PickerPhone phone;
    auto picker = present<QNVidAndImagePickerVC>(phone);
    std::vector<std::string> calls;
    std::shared_ptr<const UIImage> image;
    std::shared_ptr<AVAsset> video;
    picker->didSelectedImageBlock = [&](const std::shared_ptr<const UIImage>& i) { calls.push_back("image"), image = i; };
    picker->didSelectedVideoBlock = [&](const std::shared_ptr<AVAsset>& v) { calls.push_back("video"), video = v; };
    EXPECT_EQ(picker->topToolbar()->titleLbl()->text(), "Select");
    const auto& assets = picker->phAssets();
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets[2]->localIdentifier(), (root / "clip.mp4").string());  // oldest last
    // The clip is last, which leaves the photo and the sound for items 0 and 1 in either order;
    // the index is worked out once and used for the cells too.
    const size_t photo = assets[0]->localIdentifier() == (root / "photo.png").string() ? 0 : 1;
    EXPECT_EQ(assets[photo]->localIdentifier(), (root / "photo.png").string());
    // Waits for the photo and the video alone, as allThumbnailsShown would also need a picture in
    // the sound's cell.
    ASSERT_TRUE(phone.settle([&] {
        auto cells = gridCells(*picker->assetsCollectionView());
        return cells.size() == 3 && cells[photo]->imageView()->image() && cells[2]->imageView()->image();
    }));
    auto cells = gridCells(*picker->assetsCollectionView());
    EXPECT_EQ(cells[photo]->durationLabel()->text(), "");  // the photo has none
    EXPECT_EQ(cells[2]->durationLabel()->text(), "00:01");
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("secondary-mixed"), 1));

    // Audio: nothing happens, the picker stays.
    ASSERT_TRUE(phone.driver.tap((root / "tone.m4a").string()));
    phone.driver.advance(0.5);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(phone.home->presentedViewController(), picker);

    // A photo comes back at its full size, then the picker closes.
    ASSERT_TRUE(phone.driver.tap((root / "photo.png").string()));
    ASSERT_TRUE(phone.settle([&] { return !calls.empty() && !phone.home->presentedViewController(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"image"}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CGImage()->width(), 160u);
    EXPECT_EQ(image->CGImage()->height(), 90u);

    // Presented again: a video comes back as an asset of its file.
    picker = present<QNVidAndImagePickerVC>(phone);
    picker->didSelectedVideoBlock = [&](const std::shared_ptr<AVAsset>& v) { calls.push_back("video"), video = v; };
    ASSERT_TRUE(phone.driver.tap((root / "clip.mp4").string()));
    // The list still holds the image call, so two entries mean one new call. The closing is waited
    // for too, since it may end after the block has run.
    ASSERT_TRUE(phone.settle([&] { return calls.size() == 2 && !phone.home->presentedViewController(); }));
    auto file = std::dynamic_pointer_cast<AVURLAsset>(video);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->URL(), (root / "clip.mp4").string());
}

TEST(SecondaryPickers, CancelRunsNoBlockAndANewFileShowsOnTheNextPresentation) {
    fs::path root = makeMixedLibrary();
    PickerPhone phone;
    auto picker = present<QNVidSimplePickerVC>(phone);
    bool ran = false;
    picker->didSelectedBlock = [&](const std::shared_ptr<AVAsset>&) { ran = true; };
    EXPECT_EQ(picker->topToolbar()->titleLbl()->text(), "Select Video");
    ASSERT_EQ(picker->phAssets().size(), 1u);  // videos only
    // The last row is not covered: the grid's bottom inset is the gap alone.
    EXPECT_NEAR(picker->assetsCollectionView()->contentInset().bottom, 3.9, 1e-4);
    ASSERT_TRUE(phone.driver.tap("cancel"));
    phone.driver.advance(0.5);
    EXPECT_FALSE(phone.home->presentedViewController());
    EXPECT_FALSE(ran);

    // No scan is forced, so the next picker may open on the old list; the wait below lets the new
    // file arrive. Its date in 2021 puts it before the 2020 clip.
    makeClip(root / "later.mp4", 64, 48, 5, "2021-01-01T00:00:00Z");
    picker = present<QNVidSimplePickerVC>(phone);
    ASSERT_TRUE(phone.settle([&] { return picker->phAssets().size() == 2u; }));
    EXPECT_EQ(picker->phAssets()[0]->localIdentifier(), (root / "later.mp4").string());
    // The flag is still false from the cancelled picker, so here it turns true when this block
    // receives a real asset.
    picker->didSelectedBlock = [&](const std::shared_ptr<AVAsset>& asset) { ran = asset != nullptr; };
    ASSERT_TRUE(phone.settle([&] { return allThumbnailsShown(*picker->assetsCollectionView()); }));
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("secondary-simple"), 1));
    ASSERT_TRUE(phone.driver.tap((root / "later.mp4").string()));
    ASSERT_TRUE(phone.settle([&] { return ran && !phone.home->presentedViewController(); }));
}

TEST(SecondaryPickers, CloudItemsGiveTheNoticeAndEmptyLibrariesSaySo) {
    fs::path root = makeMixedLibrary();
    PickerPhone phone;
    auto picker = present<QNVidAndImagePickerVC>(phone);
    bool ran = false;
    picker->didSelectedVideoBlock = [&](const std::shared_ptr<AVAsset>&) { ran = true; };
    ASSERT_TRUE(phone.settle([&] { return gridCells(*picker->assetsCollectionView()).back()->imageView()->image() != nullptr; }));
    // The clip's picture was awaited first; from here the clip is still in the grid but its file
    // is gone from the path, which is what brings up the notice.
    fs::rename(root, root.string() + "-away");
    ASSERT_TRUE(phone.driver.tap((root / "clip.mp4").string()));
    ASSERT_TRUE(phone.settle([] { return ProgressHUD::isVisible(); }));
    EXPECT_EQ(ProgressHUD::status(), "It is in iCloud.\nDownload it first.");
    EXPECT_FALSE(ran);
    EXPECT_EQ(phone.home->presentedViewController(), picker);  // left open for another choice
    fs::rename(root.string() + "-away", root);
    ASSERT_TRUE(phone.driver.tap("cancel"));
    phone.driver.advance(0.5);
    // The old notice has to go first, or the next wait for a visible one would be met at once by
    // the wrong text.
    ProgressHUD::dismiss();

    // The same phone goes on with a new, empty library. Each picker has its own wording for it, as
    // one lists videos alone and the other takes photos and sounds too.
    useFreshPhotoLibrary("nothing");
    auto empty = present<QNVidSimplePickerVC>(phone);
    ASSERT_TRUE(phone.settle([] { return ProgressHUD::isVisible(); }));
    EXPECT_EQ(ProgressHUD::status(), "No applicable videos in the Photo");
    empty->dismissViewControllerAnimated(false);
    ProgressHUD::dismiss();
    phone.driver.advance(0.5);
    present<QNVidAndImagePickerVC>(phone);
    ASSERT_TRUE(phone.settle([] { return ProgressHUD::isVisible(); }));
    EXPECT_EQ(ProgressHUD::status(), "No items in the Photo");
}
