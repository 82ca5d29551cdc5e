// The screens of the road in the reference gallery at 1x, 2x and 3x
// (tests/support/ui/ReferenceGallery.h): home, the picker on three library
// clips of fixed dates, the workspace on a stamped clip, and the result
// screen after an export.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "platform/animation/AVPlayerLayer.h"
#include "shell/library/QNVidPickerVC.h"
#include "tests/shell/library/PickerTestSupport.h"
#include "tests/support/ui/ReferenceGallery.h"

namespace quillon::test {
namespace {

const std::filesystem::path& references() {
    // Built once and kept for the whole run, so each test gets a reference to the same path
    // instead of working it out again.
    static const std::filesystem::path path = sourcePath("tests/shell/app/references");
    return path;
}

class RoadGallery : public ToolFlowFixture {
protected:
    bool readyForDisplay(const std::shared_ptr<KKVideoPlayerView>& player) {
        // A null player makes the condition false, so the wait runs out after 20 seconds and
        // returns false instead of following the pointer. The tests assert on that result, so they
        // stop before capturing a player that has no picture yet.
        return driver->runUntil([&] { return player && player->playerLayer()->isReadyForDisplay(); }, 20);
    }
};

TEST_F(RoadGallery, Home) { expectGalleryEntry(*driver, "home-screen", references()); }

TEST_F(RoadGallery, PickerOnLibraryClips) {
    makeClip(libraryFolder / "a.mp4", 160, 90, 25, "2020-01-03T00:00:00Z");
    makeClip(libraryFolder / "b.mp4", 96, 128, 50, "2020-01-01T00:00:00Z");
    makeClip(libraryFolder / "c.mp4", 128, 72, 10, "2020-01-02T00:00:00Z");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    // Sort key and direction are stored settings that outlive a picker, so both are set before it
    // opens. Key 0 is the creation date; in descending order the clips stand as a, c, b (3, 2 and
    // 1 January).
    QNAppCommon::updatePHAssetSortKey(0);
    QNAppCommon::updatePHAssetSortAscending(false);
    driver->tap(*home()->startBtn());
    driver->advance(0.3);
    auto picker = std::dynamic_pointer_cast<QNVidPickerVC>(navigation().topViewController());
    ASSERT_TRUE(picker) << stackText();
    auto& grid = *picker->assetsCollectionView();
    // The count matters as well as the pictures: allThumbnailsShown is already true when a single
    // cell is on screen and has its image.
    ASSERT_TRUE(driver->runUntil([&] { return gridCells(grid).size() == 3 && allThumbnailsShown(grid); }, 30));
    driver->advance(0.3);
    expectGalleryEntry(*driver, "picker-screen", references());
}

TEST_F(RoadGallery, WorkspaceOnAClip) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "gallery.mp4");
    ASSERT_TRUE(source);
    pushWorkspace(source, 0.3);
    ASSERT_TRUE(readyForDisplay(workspace->playerView()));
    driver->advance(0.3);
    expectGalleryEntry(*driver, "workspace-screen", references());
}

TEST_F(RoadGallery, ResultAfterAnExport) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto tool = openTool(source);
    ASSERT_TRUE(tool);
    auto result = exportToResult(*tool);
    ASSERT_TRUE(result);
    ASSERT_TRUE(readyForDisplay(result->playerView()));
    driver->advance(0.3);
    expectGalleryEntry(*driver, "result-screen", references());
}

}  // namespace
}  // namespace quillon::test
