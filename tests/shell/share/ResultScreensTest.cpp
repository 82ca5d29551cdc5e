// The result screens: the save question, Again, Workspace and Home for a
// video, a GIF and a still, and what each shows.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/RatingPrompt.h"
#include "platform/library/PHAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNHomeVC.h"
#include "shell/share/PPButtonWithTitle.h"
#include "shell/share/QNGifShareVC.h"
#include "shell/share/QNImageShareVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class TestGifVC : public TestTrimVC {
public:
    std::shared_ptr<AVAsset> received;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override {
        // The pointer is copied before the next line moves it away. It stays null until the tool
        // is updated, which is how a test tells whether Again handed over an asset.
        received = asset;
        TestTrimVC::updateWithAsset(std::move(asset));
    }
};
// Adds nothing to its base, but as a type of its own it fails the cast to TestGifVC, so the test
// of the GIF and still screens checks its update counter instead.
class TestCaptureVC : public TestTrimVC {};

class ResultScreens : public ToolFlowFixture {
protected:
    void SetUp() override {
        // The base sets up first; the tool classes are then registered under the names by which
        // makeToolScreen asks for them.
        ToolFlowFixture::SetUp();
        registerToolScreen<TestGifVC>("QNConvertGifVC");
        registerToolScreen<TestCaptureVC>("QNCaptureVC");
        source = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    }

    // [home, workspace] and a video result of the Trim tool over them.
    std::shared_ptr<QNShareVC> pushVideoResult() {
        // No tool is pushed between the workspace and the result, so Again has only the workspace
        // to return to.
        workspace = std::make_shared<QNActionTypeVC>(source);
        workspace->setFilePath(mediaFixture(MediaFixture::Stamped).string());
        navigation().pushViewController(workspace, false);
        const fs::path video = newVids() / "Quillon_20260101120000.mp4";
        // The result gets a copy in the output folder, because a test may delete the video to make
        // a save fail.
        copyFixture(MediaFixture::StampedWithAudio, video);
        auto result = std::make_shared<QNShareVC>();
        result->setVideoURL(video.string());
        result->setEditedVidPixelWidth(160);
        result->setEditedVidPixelHeight(90);
        result->setActionType(2);
        navigation().pushViewController(result, false);
        driver->advance(0.2);
        return result;
    }

    // Finds the app's album by its title and gives 0 when there is none, so a test can compare the
    // counts before and after even if the first save has yet to create the album.
    size_t albumCount() {
        for (const auto& album :
             PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum, PHAssetCollectionSubtypeAny))
            if (album->localizedTitle() == QNBaseVC::appAlbumTitle())
                return PHAsset::fetchAssetsInAssetCollection(album, {}).count();
        return 0;
    }

    // Lets time pass until the HUD is gone, so that a notice from one step is not taken for that
    // of the next.
    void waitForNotices() {
        driver->advanceUntil([] { return !ProgressHUD::isVisible(); }, 120);
    }

    // The workspace, a GIF or Capture tool over it, and that tool's result
    // screen on top; returns the tool (where Again goes) and the result.
    std::pair<UIViewControllerPtr, std::shared_ptr<QNResultScreen>> pushGifOrStillResult(bool gif,
                                                                                         const fs::path& gifPath) {
        workspace = std::make_shared<QNActionTypeVC>(source);
        navigation().pushViewController(workspace, false);
        const std::string path = mediaFixture(MediaFixture::Stamped).string();
        // The tool goes on the stack below its result, so Again can return to this very object.
        auto tool = makeToolScreen(gif ? "QNConvertGifVC" : "QNCaptureVC",
                                   QNToolScreenSource{source, gif ? 24 : 3, path, "clip.mp4", "Tool"});
        navigation().pushViewController(tool, false);
        std::shared_ptr<QNResultScreen> result;
        // The path is used only here; for a still it is ignored.
        if (gif) {
            auto screen = std::make_shared<QNGifShareVC>();
            screen->setGifPath(gifPath.string());
            screen->setGifSize(CGSizeMake(160, 90));
            screen->setAsset(source);
            result = screen;
        } else {
            auto screen = std::make_shared<QNImageShareVC>();
            screen->setImage(UIImage::imageWithContentsOfFile(mediaFixture(MediaFixture::StillImage).string()));
            result = screen;
        }
        navigation().pushViewController(result, false);
        driver->advance(0.2);
        return {tool, result};
    }

    std::shared_ptr<AVAsset> source;
};

std::vector<std::string> titles(const UIAlertController& alert) {
    std::vector<std::string> names;
    for (const auto& action : alert.actions()) names.push_back(action->title());
    return names;
}

// Checks the layout against a screen of 390 by 844 points, then the share sheet that is opened
// from the bar's screen.
TEST_F(ResultScreens, TheVideoResultShowsItsBarAndPlayer) {
    auto result = pushVideoResult();
    ASSERT_EQ(result->barButtons().size(), 5u);
    const char* captions[] = {"Save", "Share", "Again", "Workspace", "Home"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(result->barButtons()[i]->titleLbl()->text(), captions[i]);
        // Five equal buttons share a width of 390, so they start at 0, 78, 156, 234 and 312.
        EXPECT_DOUBLE_EQ(result->barButtons()[i]->frame().origin.x, i * 390.0 / 5);
    }
    EXPECT_DOUBLE_EQ(result->btnPanel()->frame().size.height, 72);
    // The panel ends 34 points above the bottom edge: 844 - 34 - 72 puts its top at 738.
    EXPECT_DOUBLE_EQ(result->btnPanel()->frame().origin.y, 844 - 34 - 72);
    // A find at position 0 means that the label begins with the size; more text may follow it.
    EXPECT_EQ(result->playerView()->resolutionLbl()->text().find("160x90"), 0u);
    EXPECT_DOUBLE_EQ(result->fileSize(), static_cast<double>(fs::file_size(result->videoURL())));

    result->share();
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(result->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->activityItems().front().url, result->videoURL());
    EXPECT_EQ(sheet->excludedActivityTypes, std::vector<UIActivityType>{UIActivityTypeAirDrop});
    sheet->cancel();
}

// Each outcome leaves the result by Home. A video already saved raises no question, Cancel leaves
// without saving, OK saves and then leaves, and a failed save stays on the screen.
TEST_F(ResultScreens, TheSaveQuestionsFourOutcomes) {
    enum Outcome { SavedBefore, Cancel, OK, OKButTheSaveFails };
    for (Outcome outcome : {SavedBefore, Cancel, OK, OKButTheSaveFails}) {
        SCOPED_TRACE(outcome);
        // Every round starts from the home screen and an empty output folder, so nothing from the
        // round before decides its outcome.
        navigation().popToRootViewControllerAnimated(false);
        fs::remove_all(newVids());
        auto result = pushVideoResult();
        // The album keeps the videos of earlier rounds, so only the difference from this count
        // tells whether a round saved one.
        const size_t savedBefore = albumCount();
        if (outcome == SavedBefore) {
            result->saveToPhotosAlbum();
            ASSERT_TRUE(driver->runUntil([&] { return result->hasSaved(); }, 20));
            waitForNotices();
        }
        // The video goes after the result screen has opened it but before the question is
        // answered, so the failure comes from the save behind OK.
        if (outcome == OKButTheSaveFails) fs::remove(result->videoURL());
        result->goHome();
        driver->advance(0.1);
        if (outcome == SavedBefore) {
            EXPECT_FALSE(presentedAlert());
            EXPECT_EQ(navigation().topViewController(), home());
            continue;
        }
        auto question = presentedAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->message(), "Save the new video?");
        EXPECT_EQ(titles(*question), (std::vector<std::string>{"Cancel", "OK"}));
        // The order of the titles was checked just above: index 0 is Cancel and the other three
        // outcomes' button would be index 1, OK.
        question->performAction(question->actions()[outcome == Cancel ? 0 : 1]);
        // Waits for either ending, home or a new alert. The result is not checked here because
        // each branch below tests the ending it expects.
        driver->runUntil([&] { return navigation().topViewController() == home() || presentedAlert() != nullptr; }, 20);
        driver->advance(0.1);
        if (outcome == Cancel) {
            // Cancel turns down the save, not the way home: the user still leaves and the album is
            // unchanged.
            EXPECT_EQ(navigation().topViewController(), home());
            EXPECT_EQ(albumCount(), savedBefore);
        } else if (outcome == OK) {
            EXPECT_EQ(navigation().topViewController(), home());
            EXPECT_TRUE(result->hasSaved());
            EXPECT_EQ(albumCount(), savedBefore + 1);
        } else {
            // The user stays on the unsaved result; the error says why.
            EXPECT_EQ(navigation().topViewController(), result);
            EXPECT_FALSE(result->hasSaved());
            auto error = presentedAlert();
            ASSERT_TRUE(error);
            // The alert must be the error and not the same question shown once more.
            EXPECT_NE(error->message(), "Save the new video?");
            saveScreenshot("result-save-failed");
            error->performAction(error->actions().front());
            waitForNotices();
            // The video is still unsaved, so leaving by back asks again. Cancel then goes one
            // screen down, to the workspace and not to home.
            result->back();
            driver->advance(0.1);
            ASSERT_TRUE(presentedAlert());
            EXPECT_EQ(presentedAlert()->message(), "Save the new video?");
            presentedAlert()->performAction(presentedAlert()->actions()[0]);
            driver->advance(0.1);
            EXPECT_EQ(navigation().topViewController(), workspace);
        }
    }
}

TEST_F(ResultScreens, AgainWithoutTheToolGoesToTheWorkspaceWithItsSource) {
    auto result = pushVideoResult();
    // With no tool on the stack, Again falls back to the workspace, which must keep its own source
    // and path and not take over the exported video.
    result->continueActon();
    EXPECT_EQ(navigation().topViewController(), workspace);
    EXPECT_EQ(workspace->srcAsset(), source);
    EXPECT_EQ(workspace->filePath(), mediaFixture(MediaFixture::Stamped).string());
}

// Neither kind of result asks about saving on the way out, whichever of the three buttons is used.
// The six rounds pair each kind with each button.
TEST_F(ResultScreens, GifAndStillScreensGoBackAtOnce) {
    const fs::path gif = makeScratchDir("gif") / "result.gif";
    copyFixture(MediaFixture::Gif, gif);
    enum Kind { Gif, Still };
    enum Action { Again, Workspace, Home };
    for (Kind kind : {Gif, Still}) {
        for (Action action : {Again, Workspace, Home}) {
            SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(action));
            navigation().popToRootViewControllerAnimated(false);
            // Pushes a new tool and result in every round, so the asset received and the update
            // count start afresh.
            auto [tool, result] = pushGifOrStillResult(kind == Gif, gif);
            if (action == Again) saveScreenshot(kind == Gif ? "result-gif" : "result-still");
            if (action == Again) result->continueActon();
            if (action == Workspace) result->goWorkspace();
            if (action == Home) result->goHome();
            driver->advance(0.1);
            EXPECT_FALSE(presentedAlert());
            // The three pointers have different types, so each is converted to UIViewControllerPtr
            // to give the conditional one common type.
            const UIViewControllerPtr expected = action == Again ? UIViewControllerPtr(tool)
                                                 : action == Workspace ? UIViewControllerPtr(workspace)
                                                                       : UIViewControllerPtr(home());
            EXPECT_EQ(navigation().topViewController(), expected);
            // Only Again hands the GIF tool its source; for Workspace and Home it must receive
            // nothing. The still's tool is not updated by any of the three, not even by Again.
            if (auto gifTool = std::dynamic_pointer_cast<TestGifVC>(tool))
                EXPECT_EQ(gifTool->received, action == Again ? source : nullptr);
            else
                EXPECT_EQ(std::dynamic_pointer_cast<TestTrimVC>(tool)->updates, 0);
            EXPECT_EQ(workspace->srcAsset(), source);
        }
    }
}

// Whether the prompt shows depends here on the number of exports alone: none at one export, and
// one at two for each of the three ways out.
TEST_F(ResultScreens, AgainWorkspaceAndHomeMayAskForARatingAfterTwoExports) {
    // Both marks are cleared, so that a rating stored earlier cannot decide the result.
    NSUserDefaults::standardUserDefaults().removeObjectForKey(kRatingPromptRatedAnyVersion);
    NSUserDefaults::standardUserDefaults().removeObjectForKey(kRatingPromptRatedCurrentVersion);
    // One second after 2001-01-01: the policy's "prompt now" second.
    NSDate::setClockForTesting([] { return 978307200.0 + 1; });
    enum Action { Again, Workspace, Home };
    // The count can only be raised here, so the rounds with one export must come before those with
    // two.
    for (const long exports : {1L, 2L}) {
        for (Action action : {Again, Workspace, Home}) {
            SCOPED_TRACE(std::to_string(exports) + "/" + std::to_string(action));
            while (QNAppCommon::getVideoCompostionTimes() < exports) QNAppCommon::addVideoCompostionTimes();
            navigation().popToRootViewControllerAnimated(false);
            auto result = pushVideoResult();
            result->saveToPhotosAlbum();  // so Home asks nothing
            ASSERT_TRUE(driver->runUntil([&] { return result->hasSaved(); }, 20));
            waitForNotices();
            if (action == Again) result->continueActon();
            if (action == Workspace) result->goWorkspace();
            if (action == Home) result->goHome();
            driver->advance(0.1);
            EXPECT_EQ(RatingPrompt::isShowingPrompt(), exports >= 2);
            // Closes the prompt so that it does not stay up into the next round.
            if (RatingPrompt::isShowingPrompt()) RatingPrompt::remindLater();
            // Putting the prompt off may leave a reminder date behind; without this line it could
            // hold back the prompt in the rounds that follow.
            NSUserDefaults::standardUserDefaults().removeObjectForKey(kRatingPromptReminderRequestDate);
        }
    }
    // The clock belongs to the whole process, so the replacement must not outlive this test.
    NSDate::setClockForTesting(nullptr);
}

// After an export the HUD's mask is the dark one. The notice of a save lets
// a tap reach the bar beneath it, and a second Save stores no copy.
TEST_F(ResultScreens, TheSavedNoticeLetsTapsThroughAndASecondSaveStoresNoCopy) {
    const fs::path gif = makeScratchDir("gif") / "result.gif";
    copyFixture(MediaFixture::Gif, gif);
    // GIFs and stills are counted among all images, while videos are counted in the app's album.
    // Each round compares with its own count from before.
    auto images = [] { return PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage).count(); };
    enum Kind { Video, Gif, Still };
    for (Kind kind : {Video, Gif, Still}) {
        SCOPED_TRACE(kind);
        navigation().popToRootViewControllerAnimated(false);
        std::shared_ptr<QNResultScreen> result;
        UIViewControllerPtr againGoesTo;
        if (kind == Video) {
            result = pushVideoResult();
            // The video result has no tool beneath it, so its Again leads to the workspace; the
            // other two lead to their tool.
            againGoesTo = workspace;
        } else {
            std::tie(againGoesTo, result) = pushGifOrStillResult(kind == Gif, gif);
        }
        const size_t before = kind == Video ? albumCount() : images();
        // Sets the state an export leaves behind. Showing the notice must replace this mask, or
        // the tap on Again below would not get through.
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        const auto& save = *result->barButtons()[0];
        driver->tap(save);
        // Three taps must store one copy. This one comes before hasSaved is true, so that flag
        // alone is not enough to turn it away.
        driver->tap(save);  // while the first store runs
        ASSERT_TRUE(driver->runUntil([&] { return result->hasSaved(); }, 20));
        // By now the video or image is stored, so this tap may only show the notice again.
        driver->tap(save);  // once stored
        ASSERT_TRUE(ProgressHUD::isVisible());
        EXPECT_EQ(ProgressHUD::status(), "Saved into Photo");
        EXPECT_EQ(kind == Video ? albumCount() : images(), before + 1);

        // No time has passed since the HUD was seen, so the notice still covers the screen when
        // the tap lands.
        driver->tap(*result->barButtons()[2]);  // Again, under the notice
        driver->advance(0.1);
        EXPECT_EQ(navigation().topViewController(), againGoesTo) << stackText();
        waitForNotices();
    }
    // The limit is a setting of the shared HUD and would last beyond this test, so it is put to no
    // limit for the tests after it.
    ProgressHUD::setMaximumDismissTimeInterval(std::numeric_limits<double>::infinity());
}

TEST_F(ResultScreens, GifScreenFitsTheGifAndTellsItsSize) {
    // The box is 365 by 400. A 400 by 200 GIF is scaled by 365/400 = 0.9125 to 365 by 182.5. Those
    // that already fit keep their size and are not enlarged, and an empty size stays 0 by 0
    // instead of dividing by zero.
    const std::pair<CGSize, CGSize> fits[] = {{CGSizeMake(400, 200), CGSizeMake(365, 182.5)},
                                              {CGSizeMake(200, 400), CGSizeMake(200, 400)},
                                              {CGSizeMake(100, 400), CGSizeMake(100, 400)},
                                              {CGSizeMake(0, 0), CGSizeMake(0, 0)}};
    for (const auto& [size, fitted] : fits) EXPECT_EQ(QNGifShareVC::fitSize(size, CGSizeMake(365, 400)), fitted);

    const fs::path gif = makeScratchDir("gif") / "result.gif";
    copyFixture(MediaFixture::Gif, gif);
    // The second round names a file that does not exist: the screen must still open, with no image
    // and a size of 0.00 MB.
    for (const bool missing : {false, true}) {
        auto screen = std::make_shared<QNGifShareVC>();
        screen->setGifPath(missing ? (gif.string() + ".gone") : gif.string());
        screen->setGifSize(CGSizeMake(160, 90));
        navigation().pushViewController(screen, false);
        driver->advance(0.1);
        std::vector<std::string> texts;
        for (const auto& view : screen->gifInfoView()->subviews())
            if (auto label = std::dynamic_pointer_cast<UILabel>(view)) texts.push_back(label->text());
        char megabytes[32];
        // A megabyte is counted as 1,000,000 bytes and shown with two decimals.
        std::snprintf(megabytes, sizeof megabytes, "%0.2f MB", missing ? 0.0 : fs::file_size(gif) / 1e6);
        // The comparison covers order and number too: the pixel size comes first, then the file
        // size, with no other label in the view.
        EXPECT_EQ(texts, (std::vector<std::string>{"160x90", megabytes}));
        EXPECT_EQ(screen->gifImageView()->image() == nullptr, missing);
        // The width of the image view is the same in both rounds, so a missing image does not
        // upset the layout.
        EXPECT_DOUBLE_EQ(screen->gifImageView()->frame().size.width, 380);
        screen->back();
    }
}

TEST_F(ResultScreens, StillScreenZoomsToOnePixelPerPoint) {
    auto screen = std::make_shared<QNImageShareVC>();
    auto still = UIImage::imageWithContentsOfFile(mediaFixture(MediaFixture::StillImage).string());
    ASSERT_TRUE(still);
    screen->setImage(still);
    navigation().pushViewController(screen, false);
    driver->advance(0.5);
    // Read only after the driver has advanced, so that the screen has been laid out.
    const CGSize scroll = screen->scrollView()->bounds().size;
    // The scroll view has the still's proportions and the image fills it.
    EXPECT_NEAR(scroll.width / scroll.height, 160.0 / 90.0, 1e-6);
    EXPECT_DOUBLE_EQ(screen->scrollView()->zoomScale(), 1);
    EXPECT_DOUBLE_EQ(screen->scrollView()->maximumZoomScale(), 1);  // smaller than its box: no zoom past 1
    // At a zoom of 1 the image is exactly as wide as the scroll view, with no margin and nothing
    // cut off.
    EXPECT_NEAR(screen->imageView()->frame().size.width, scroll.width, 1e-6);
}

}  // namespace
}  // namespace quillon::test
