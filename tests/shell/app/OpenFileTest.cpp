/*
 * Launches the app with a file to open and checks what the user then sees. A video puts the
 * workspace above home and is left unchanged byte for byte, while anything else leaves home alone
 * on the stack with an alert giving the reason. Each launch replaces the delegate and driver that
 * the fixture made, so the fixture's accessors refer to the latest one. The last test checks that
 * quitting releases the screens and the current filter.
 */
#include "tests/shell/app/AppFixture.h"

#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "shell/app/QNActionTypeVC.h"
#include "tests/support/media/MediaFixtures.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillon::test {
namespace {

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

class OpenFileTest : public AppFixture {
protected:
    // Launches again, as `quillon FILE` does.
    void launchWith(const std::filesystem::path& file) {
        delegate = std::make_shared<AppDelegate>();
        // Has to be set before didFinishLaunching, which decides what to show.
        delegate->fileToOpen = file.string();
        UIApplication::sharedApplication().setDelegate(delegate);
        delegate->didFinishLaunching(UIApplication::sharedApplication());
        // The new delegate has its own window, so the earlier driver would still be tapping the
        // old one.
        driver = std::make_unique<UIDriver>(delegate->window);
        driver->advance(0.5);
    }
};

TEST_F(OpenFileTest, AVideoOpensInTheWorkspaceAboveHomeUnchanged) {
    const std::filesystem::path clip = mediaFixture(MediaFixture::StampedWithAudio);
    const std::string before = contentsOf(clip);
    launchWith(clip);
    ASSERT_EQ(navigation().viewControllers().size(), 2u);
    EXPECT_EQ(navigation().viewControllers()[0], home());
    auto workspace = std::dynamic_pointer_cast<QNActionTypeVC>(navigation().topViewController());
    ASSERT_TRUE(workspace);
    // The workspace holds the absolute path, even if the file was given by a relative one.
    EXPECT_EQ(workspace->filePath(), std::filesystem::absolute(clip).string());
    EXPECT_EQ(workspace->originalFilename(), clip.filename().string());
    EXPECT_EQ(workspace->fileSize(), double(std::filesystem::file_size(clip)));
    EXPECT_EQ(workspace->videoSize(), CGSizeMake(160, 90));
    EXPECT_EQ(workspace->tiles().size(), 35u);
    driver->advance(0.5);
    EXPECT_EQ(contentsOf(clip), before);
}

TEST_F(OpenFileTest, FilesThatAreNoVideoLeaveHomeWithAnAlertSayingWhy) {
    const std::filesystem::path folder = makeScratchDir("open");
    // The first two kilobytes of a movie: its header promises what is not there.
    const std::filesystem::path damaged = folder / "damaged.mp4";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // app opens it.
    std::ofstream(damaged, std::ios::binary) << contentsOf(mediaFixture(MediaFixture::StampedWithAudio)).substr(0, 2048);
    const struct {
        std::filesystem::path file;
        const char* reason;
    } cases[] = {
        {mediaFixture(MediaFixture::Missing), "The file does not exist."},
        {mediaFixture(MediaFixture::ZeroBytes), "The file is empty."},
        {damaged, "The file is damaged or is not a movie."},
        {mediaFixture(MediaFixture::AudioOnly), "The file has no picture."},
        {mediaFixture(MediaFixture::StillImage), "The file is a still picture, not a movie."},
        {folder, "The item is not a file."},
    };
    // Every case launches afresh, so the alert found belongs to this file and not to the one
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        launchWith(c.file);
        // Home is the only controller on the stack, so no workspace was pushed for the rejected
        // file.
        EXPECT_EQ(navigation().viewControllers().size(), 1u);
        auto alert = presentedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "The file cannot be opened as a video.");
        EXPECT_EQ(alert->message(), c.reason);
    }
    // Text in a movie's name is no movie either, whichever words the loader finds for it.
    launchWith(mediaFixture(MediaFixture::TextFile));
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "The file cannot be opened as a video.");
    EXPECT_FALSE(alert->message().empty());
}

// Quitting inside a screen: the screens and the current filter go before the
// app returns from its run loop, while the GL contexts they drew on stand.
TEST_F(OpenFileTest, QuittingLetsEveryScreenAndTheCurrentFilterGo) {
    launchWith(mediaFixture(MediaFixture::StampedWithAudio));
    // Held weakly, because a strong pointer here would itself keep the screen alive and defeat the
    // check at the end.
    std::weak_ptr<UIViewController> workspace = navigation().topViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<QNActionTypeVC>(workspace.lock()));
    std::weak_ptr<QNBaseFilter> filter;
    {
        // The strong pointer lives only inside this block. After it, the filter survives through
        // the app's own references, so its expiry shows that the app let go.
        auto made = QNFilterResHandler::getFilterByFilterEffect(QNFilterResHandler::getFilterEffectListOfDistortion().at(1));
        ASSERT_TRUE(made);
        QNBaseFilter::setCurrFilter(made);
        filter = made;
    }
    delegate->applicationWillTerminate(UIApplication::sharedApplication());
    driver->advance(0.2);
    EXPECT_FALSE(QNBaseFilter::getCurrFilter());
    EXPECT_TRUE(filter.expired());
    EXPECT_TRUE(workspace.expired());
    // Clearing the root controller drops the window's hold on the navigation stack and the screens
    // in it.
    EXPECT_FALSE(delegate->window->rootViewController());
}

}  // namespace
}  // namespace quillon::test
