#include "shell/app/QNHeadlessWalk.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/media/AVComposition.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIApplication.h"
#include "shell/screens/QNActionBaseVC.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {
namespace {

// A tool whose done button exports its source as it is.
class PassThroughToolVC : public QNActionBaseVC {
public:
    void viewDidLoad() override {
        QNActionBaseVC::viewDidLoad();
        // The action captures the screen weakly, so it does not keep the screen alive, and does
        // nothing once the screen is gone.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        initTopToolbarWithAction(
            [weak] {
                auto self = std::dynamic_pointer_cast<PassThroughToolVC>(weak.lock());
                if (!self) return;
                auto composition = AVMutableComposition::composition();
                PPVideoUtils::addVideoAsset(self->srcAsset(), composition);
                self->startExportWithAsset(composition, nullptr);
            },
            titleStr());
    }
};

std::vector<std::string> walk(const std::filesystem::path& shots) {
    std::vector<std::string> lines;
    HeadlessWalkOptions options;
    options.screenshotFolder = shots.string();
    options.say = [&](const std::string& line) { lines.push_back(line); };
    options.exportTimeoutSeconds = 60;
    lines.push_back("status " + std::to_string(runHeadlessWalk(options)));
    // The HUD and the application's delegate are shared by the whole process, so they are reset
    // before the next case.
    ProgressHUD::dismiss();
    UIApplication::sharedApplication().setDelegate(nullptr);
    return lines;
}

bool hasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    // Searching backwards from position 0 can match only at the very start of the line.
    for (const auto& line : lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(HeadlessWalk, GoesFromHomeThroughATooltoASavedResult) {
    const std::filesystem::path library = std::getenv("QUILLON_LIBRARY");
    std::filesystem::copy_file(mediaFixture(MediaFixture::StampedWithAudio), library / "clip.mp4");
    // Access starts undecided, so the walk has to get past the permission request as well.
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusNotDetermined);
    registerToolScreen<PassThroughToolVC>("QNTrimVC");
    const std::filesystem::path shots = makeScratchDir("walk");

    const auto lines = walk(shots);
    SCOPED_TRACE(joined(lines));
    ASSERT_EQ(lines.back(), "status 0");
    EXPECT_TRUE(hasLineStartingWith(lines, "resources: /"));
    EXPECT_TRUE(hasLineStartingWith(lines, "1 QNHomeVC: START"));
    EXPECT_TRUE(hasLineStartingWith(lines, "2 QNVidPickerVC: 160x90"));
    EXPECT_TRUE(hasLineStartingWith(lines, "3 QNActionTypeVC: Workspace"));
    EXPECT_TRUE(hasLineStartingWith(lines, "4 quillon::test::(anonymous namespace)::PassThroughToolVC: "));
    EXPECT_TRUE(hasLineStartingWith(lines, "5 QNShareVC: "));
    ASSERT_TRUE(hasLineStartingWith(lines, "saved: /"));
    // The status is last, so the saved line is the one before it. Dropping the 7 characters of
    // "saved: " leaves the absolute path.
    const std::string saved = lines[lines.size() - 2].substr(7);
    EXPECT_TRUE(std::filesystem::exists(saved)) << saved;
    EXPECT_NE(std::filesystem::path(saved).parent_path(), library);  // a copy in the app's album
    // Screen lines are those that begin with their number. The cast matters because isdigit is
    // undefined for negative char values.
    size_t screens = 0;
    for (const auto& line : lines)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ++screens;
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shots))
        if (entry.path().extension() == ".png") ++pictures;
    // One screenshot is expected for each screen reported.
    EXPECT_EQ(pictures, screens);
    PHPhotoLibrary::setAuthorizationStatusForTesting(std::nullopt);
}

TEST(HeadlessWalk, WithNoToolBuiltStopsAtTheWorkspace) {
    const std::filesystem::path library = std::getenv("QUILLON_LIBRARY");
    std::filesystem::copy_file(mediaFixture(MediaFixture::Stamped), library / "clip.mp4");
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusAuthorized);
    const auto lines = walk(makeScratchDir("walk"));
    SCOPED_TRACE(joined(lines));
    // Stopping at the workspace for want of a tool still counts as success.
    EXPECT_EQ(lines.back(), "status 0");
    EXPECT_EQ(lines[lines.size() - 2], "No tool screen is built yet: the walk stops at the workspace.");
    PHPhotoLibrary::setAuthorizationStatusForTesting(std::nullopt);
}

}  // namespace
}  // namespace quillon::test
