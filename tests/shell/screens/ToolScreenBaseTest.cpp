// The tool screen base: output names, frame rates, the HUD's recogniser, the
// export's failures and cancels, sparing sources in use, and imports.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "shell/screens/QNSourcePaths.h"

#include <chrono>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Counts by dynamic cast, so a recogniser of another kind on the shared HUD view does not disturb
// the figures. The tests expect 1 while a tool is on top and 0 otherwise.
size_t tapsOnHud() {
    size_t taps = 0;
    for (const auto& recognizer : ProgressHUD::hudView()->gestureRecognizers())
        if (std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer)) ++taps;
    return taps;
}

// The asset is opened on a copy the calling test owns, so the test may delete or hash that file
// without touching the shared fixture.
std::shared_ptr<AVAsset> fixtureCopy(MediaFixture fixture, const fs::path& to) {
    copyFixture(fixture, to);
    return AVURLAsset::URLAssetWithURL(to.string());
}

TEST(QNActionBaseVCNames, OutputNamesStayInTheFolderAndSpareSourcesInUse) {
    QNActionBaseVC screen;
    const fs::path folder = fs::path(QNAppCommon::getAppCacheDir()) / "newVids";
    fs::create_directories(folder);
    writeText(folder / "old.mp4", "old");
    writeText(folder / "clip.mov", "a source still edited");
    // The hold must be bound before the first name is asked for, or clip.mov would be swept
    // together with old.mp4.
    QNSourcePathHold hold;
    hold.bind((folder / "clip.mov").string());

    // Fourteen digits between the prefix and the extension, as in Quillon_20260101120000.mp4.
    const std::regex dated(R"(Quillon_\d{14}\.mp4)");
    struct Case {
        std::string given;
        std::string expected;  // empty: the dated name
    };
    // Each slash becomes an underscore and the dots stay, so "../../escape.mp4" turns into the
    // single file name ".._.._escape.mp4" and cannot climb out of the folder. An empty name, "."
    // and ".." fall back to the dated name.
    const Case cases[] = {{"", ""}, {".", ""}, {"..", ""}, {"movie.mp4", "movie.mp4"}, {"a/b", "a_b"},
                          {"../../escape.mp4", ".._.._escape.mp4"},
                          // the name of a source in use is not taken from it
                          {"clip.mov", "clip-2.mov"}};
    for (const Case& c : cases) {
        const fs::path path = screen.createNewVideoPath(c.given);
        EXPECT_EQ(path.parent_path(), folder) << c.given;
        if (c.expected.empty())
            EXPECT_TRUE(std::regex_match(path.filename().string(), dated)) << path;
        else
            EXPECT_EQ(path.filename(), c.expected) << c.given;
        // This also shows that the call only returns a path: no file of the new name exists yet,
        // only the held source.
        EXPECT_EQ(filesIn(folder), std::vector<fs::path>{folder / "clip.mov"}) << c.given;
    }
    // Binding an empty path gives up the hold on clip.mov, so the next call is free to remove it.
    hold.bind("");
    screen.createNewVideoPath("");
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST(QNActionBaseVCNames, FrameRatesAreWholeAndNeverZero) {
    // Zero and negative rates become 30. The others go to the nearest whole number: 23.5 rises to
    // 24 and 24.49 falls to 24.
    const std::pair<float, float> cases[] = {{0, 30}, {-5, 30}, {29.97f, 30}, {23.5f, 24}, {24.49f, 24}, {59.94f, 60}};
    for (const auto& [reported, kept] : cases) EXPECT_FLOAT_EQ(QNActionBaseVC::wholeFrameRate(reported), kept) << reported;
}

TEST(QNActionBaseVCNames, SourcePathsAreCountedWhileBound) {
    const std::string a = "/tmp/quillon-a.mp4";
    // This path is bound with a ".." in it and looked up below as /tmp/quillon-b.mp4, so both
    // spellings must count as one source.
    const std::string b = "/tmp/../tmp/quillon-b.mp4";
    {
        QNSourcePathHold first;
        QNSourcePathHold second;
        first.bind(a);
        second.bind(a);
        EXPECT_EQ(QNSourcePaths::count(a), 2);
        // Binding a hold again moves its count: the old path drops from 2 to 1 and the new one
        // comes into use.
        second.bind(b);
        EXPECT_EQ(QNSourcePaths::count(a), 1);
        EXPECT_TRUE(QNSourcePaths::isInUse("/tmp/quillon-b.mp4"));
    }
    // Both holds have gone out of scope, and their end alone must release the paths; nothing here
    // unbinds them by hand.
    EXPECT_FALSE(QNSourcePaths::isInUse(a));
    EXPECT_FALSE(QNSourcePaths::isInUse(b));
    auto owner = std::make_shared<int>(1);
    // Here the use lasts as long as the owner object. The binding must not keep the owner alive
    // itself, or the reset below would not free the path.
    QNSourcePaths::bindOwner(owner, a);
    EXPECT_TRUE(QNSourcePaths::isInUse(a));
    owner.reset();
    EXPECT_FALSE(QNSourcePaths::isInUse(a));
}

class ToolScreenBase : public ToolFlowFixture {};

// The HUD view is shared by the screens, so a tool must take its recogniser off when it is covered
// and put exactly one back when it returns. Otherwise taps would pile up or reach a tool that is
// not on top.
TEST_F(ToolScreenBase, OneRecogniserOnTheHudAcrossDisappearAndAppear) {
    auto tool = openTool(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    EXPECT_EQ(tapsOnHud(), 1u);
    EXPECT_TRUE(tool->tapForCancelExport());
    // The push is not animated and no time is advanced after it, so the recogniser must be gone as
    // soon as the call returns.
    navigation().pushViewController(std::make_shared<QNBaseVC>(), false);
    EXPECT_EQ(tapsOnHud(), 0u);
    EXPECT_FALSE(tool->tapForCancelExport());
    navigation().popViewControllerAnimated(false);
    EXPECT_EQ(tapsOnHud(), 1u);
    // Leaving for good must clean up just as being covered does.
    tool->back();
    EXPECT_EQ(navigation().topViewController(), workspace);
    EXPECT_EQ(tapsOnHud(), 0u);
}

TEST_F(ToolScreenBase, FailuresAlwaysShowAReason) {
    auto tool = openTool(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    const std::string generic = "The video could not be exported.";
    struct Case {
        NSErrorPtr error;
        std::string shown;
    };
    // A null error and an error with only a domain and a code carry no reason, so the generic text
    // stands in. In the third, the last argument is shown and the "x" before it is not.
    const Case cases[] = {{nullptr, generic},
                          {std::make_shared<NSError>("AVFoundationErrorDomain", -11800), generic},
                          {NSError::make("AVFoundationErrorDomain", -11800, "x", "The disk is full."), "The disk is full."}};
    for (const Case& c : cases) {
        tool->fail(c.error);
        driver->advance(0.1);
        auto alert = presentedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), c.shown);
        alert->performAction(alert->actions().front());
        // Time moves on after the button as well, so that this alert is gone before the next case
        // raises its own.
        driver->advance(0.1);
        EXPECT_FALSE(presentedAlert());
    }
}

TEST_F(ToolScreenBase, ASourceRemovedWhileOpenFailsWithItsReasonAndLeavesNothing) {
    const fs::path path = makeScratchDir("gone") / "clip.mp4";
    auto tool = openTool(fixtureCopy(MediaFixture::StampedWithAudio, path));
    // Read before the export starts and compared at the end: a failed export must not raise the
    // count.
    const long count = QNAppCommon::getVideoCompostionTimes();
    // The file goes only after the tool has opened it, so the failure arises in the export and not
    // while the screen is set up.
    fs::remove(path);
    tool->done();
    // An ASSERT, because the next line dereferences the alert.
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 60));
    EXPECT_FALSE(presentedAlert()->message().empty());
    EXPECT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), count);
    EXPECT_TRUE(filesIn(newVids()).empty());
    EXPECT_FALSE(ProgressHUD::isVisible());
}

TEST_F(ToolScreenBase, AnOutputFolderThatCannotBeMadeFailsWithAReason) {
    auto tool = openTool(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    const long count = QNAppCommon::getVideoCompostionTimes();
    // With a plain file standing at the folder's path, the directory cannot be created.
    fs::remove_all(newVids());
    writeText(newVids(), "a file where the folder should be");
    tool->done();
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 60));
    EXPECT_FALSE(presentedAlert()->message().empty());
    EXPECT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), count);
    // The file in the way must keep its content; the tool may not delete it to make room.
    EXPECT_EQ(readWhole(newVids()), "a file where the folder should be");
}

TEST_F(ToolScreenBase, CancelAtTheStartLeavesNothingAndSaysNothing) {
    const fs::path path = makeScratchDir("cancel") / "clip.mp4";
    auto tool = openTool(fixtureCopy(MediaFixture::StampedWithAudio, path));
    const std::string hash = sha256Of(path);
    const long count = QNAppCommon::getVideoCompostionTimes();
    tool->done();
    // No time has been advanced since done(), so the cancel meets an export that has begun but not
    // yet reported a result.
    EXPECT_TRUE(tool->isExporting());
    tool->cancelExport();
    EXPECT_EQ(tool->cancels, 1);
    // Gives a late completion the chance to arrive. It must neither count as a second cancel nor
    // raise an alert.
    driver->advance(2);
    EXPECT_EQ(tool->cancels, 1);
    EXPECT_FALSE(presentedAlert());
    EXPECT_EQ(navigation().topViewController(), tool);
    EXPECT_TRUE(filesIn(newVids()).empty());
    // The same hash before and after proves that the cancelled export left the source's bytes
    // alone.
    EXPECT_EQ(sha256Of(path), hash);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), count);
    // The exporter the flow made stays for the next export.
    EXPECT_TRUE(tool->videoExporter());
}

// Three exports write to one folder. The first video becomes the workspace's source and the second
// the tool's, so the sweep before the third must spare both.
TEST_F(ToolScreenBase, WorkspaceSourceSurvivesLaterExportsAfterAgain) {
    auto tool = openTool(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::StampedWithAudio).string()));
    auto first = exportToResult(*tool);
    ASSERT_TRUE(first);
    const fs::path firstPath = first->videoURL();
    first->goWorkspace();
    ASSERT_EQ(navigation().topViewController(), workspace);
    EXPECT_EQ(workspace->filePath(), firstPath.string());
    EXPECT_DOUBLE_EQ(workspace->fileSize(), static_cast<double>(fs::file_size(firstPath)));

    // A tool opened from the workspace, then Again, then one more export.
    tool = pushTool(workspace->srcAsset(), workspace->filePath());
    auto second = exportToResult(*tool);
    ASSERT_TRUE(second);
    second->continueActon();
    ASSERT_EQ(navigation().topViewController(), tool);
    // Again makes the second video the tool's own source, which brings it into use beside the
    // first.
    EXPECT_EQ(tool->filePath(), second->videoURL());
    auto third = exportToResult(*tool);
    ASSERT_TRUE(third);
    // The workspace still plays its source.
    ASSERT_TRUE(fs::exists(firstPath));
    // A fresh asset reads the file anew, which proves that it still plays and not merely that its
    // name exists. The video runs for about one second.
    auto replay = AVURLAsset::URLAssetWithURL(firstPath.string());
    EXPECT_FALSE(replay->tracks().empty());
    EXPECT_NEAR(CMTimeGetSeconds(replay->duration()), 1.0, 0.05);
    EXPECT_TRUE(fs::exists(second->videoURL()));  // the tool's source
}

// --- Imports ---------------------------------------------------------------

struct ImportOutcome {
    // Kept apart from the url, because a failed import calls the handler too, with an empty url.
    bool called = false;
    std::string url;
};

// The handler holds a reference, so the outcome must outlive the import. The tests therefore wait
// for called before the outcome leaves its scope.
QNActionBaseVC::CompressHandler record(ImportOutcome& outcome) {
    return [&outcome](std::shared_ptr<AVAssetExportSession>, const std::string& url) {
        outcome.called = true;
        outcome.url = url;
    };
}

TEST_F(ToolScreenBase, ImportsMakeOneWholeCopyPerSourceAndReuseIt) {
    auto tool = openTool(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    const fs::path temp = fs::path(QNAppCommon::getAppCacheDir()) / "temp";
    // Both sources share one file name, in different folders, so the name alone cannot tell their
    // copies apart.
    const fs::path one = makeScratchDir("one") / "IMG 0042.MOV";
    const fs::path other = makeScratchDir("other") / "IMG 0042.MOV";
    copyFixture(MediaFixture::StampedWithAudio, one);
    copyFixture(MediaFixture::Stamped, other);

    ImportOutcome first;
    tool->compressVideo(AVURLAsset::URLAssetWithURL(one.string()), record(first));
    // A first import only starts here; the handler runs later, once the driver is run.
    EXPECT_FALSE(first.called);
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeNone);
    ASSERT_TRUE(driver->runUntil([&] { return first.called; }, 60));
    // The space is written as %20 and the old extension stays inside the name, as in
    // IMG%200042.MOV-0123456789abcdef.mp4. The sixteen hex digits keep sources of the same name
    // apart.
    EXPECT_TRUE(std::regex_match(fs::path(first.url).filename().string(), std::regex(R"(IMG%200042\.MOV-[0-9a-f]{16}\.mp4)")))
        << first.url;
    EXPECT_EQ(fs::path(first.url).parent_path(), temp);
    EXPECT_FALSE(AVURLAsset::URLAssetWithURL(first.url)->tracksWithMediaType(AVMediaTypeVideo).empty());
    EXPECT_FALSE(tool->compressProgressTimer());
    EXPECT_FALSE(ProgressHUD::isVisible());

    // Present already: at once, without the HUD.
    ImportOutcome again;
    // The driver is not run before the checks, so the handler must be called within compressVideo
    // itself.
    tool->compressVideo(AVURLAsset::URLAssetWithURL(one.string()), record(again));
    EXPECT_TRUE(again.called);
    EXPECT_EQ(again.url, first.url);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(tool->compressProgressTimer());

    // Another file of the same name gets a copy of its own.
    ImportOutcome second;
    tool->compressVideo(AVURLAsset::URLAssetWithURL(other.string()), record(second));
    ASSERT_TRUE(driver->runUntil([&] { return second.called; }, 60));
    EXPECT_FALSE(second.url.empty());
    EXPECT_NE(second.url, first.url);
    EXPECT_EQ(filesIn(temp).size(), 2u);  // no hidden leftovers

    // Between the finished export and the rename on the main queue the copy
    // lies under a hidden name; a run killed there leaves it, and the next
    // start must recognise it as a partial file of the app's own.
    ImportOutcome killed;
    const fs::path third = makeScratchDir("third") / "clip.mp4";
    copyFixture(MediaFixture::Stamped, third);
    tool->compressVideo(AVURLAsset::URLAssetWithURL(third.string()), record(killed));
    auto session = tool->compressSession();
    ASSERT_TRUE(session);
    // Sleeps instead of running the driver, because the driver would let the main queue do the
    // rename and the hidden file would be gone. At most 6000 waits of 10 ms make 60 seconds.
    for (int i = 0; i < 6000 && session->status() != AVAssetExportSessionStatus::Completed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(session->status(), AVAssetExportSessionStatus::Completed);
    std::vector<fs::path> hidden;
    for (const auto& entry : fs::directory_iterator(temp)) {
        if (entry.path().filename().string().front() == '.') hidden.push_back(entry.path());
    }
    ASSERT_EQ(hidden.size(), 1u);
    // Dates the file an hour back, as a copy left by an earlier run would be.
    fs::last_write_time(hidden[0], fs::last_write_time(hidden[0]) - std::chrono::hours(1));
    // Exactly one file is removed: the hidden one goes and the two finished copies stay.
    EXPECT_EQ(removeLeftoverTemporaryFiles(NSDocumentsDirectory(), true), 1) << hidden[0];
    ASSERT_TRUE(driver->runUntil([&] { return killed.called; }, 60));
    // The rename that was still pending finds its file gone, so the import ends as a failure with
    // an empty url.
    EXPECT_EQ(killed.url, "");
    EXPECT_EQ(filesIn(temp).size(), 2u);
}

TEST_F(ToolScreenBase, ImportsThatFailOrAreCancelledLeaveNoCopy) {
    auto tool = openTool(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    const fs::path temp = fs::path(QNAppCommon::getAppCacheDir()) / "temp";
    struct Case {
        MediaFixture fixture;
        bool cancel;
    };
    // Three sources that cannot be imported, and a good one that is cancelled; all four must end
    // in the same way.
    const Case cases[] = {{MediaFixture::TextFile, false}, {MediaFixture::AudioOnly, false}, {MediaFixture::Truncated, false},
                          {MediaFixture::StampedWithAudio, true}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each source a name of its own, from second-0.mp4 to second-3.mp4.
        const fs::path source = makeScratchDir("bad") / ("second-" + std::to_string(n++) + ".mp4");
        copyFixture(c.fixture, source);
        ImportOutcome outcome;
        tool->compressVideo(AVURLAsset::URLAssetWithURL(source.string()), record(outcome));
        // Cancels only while the import is still running; once the handler has been called there
        // may be no session left.
        if (c.cancel && !outcome.called) {
            ASSERT_TRUE(tool->compressSession());
            tool->compressSession()->cancelExport();
        }
        ASSERT_TRUE(driver->runUntil([&] { return outcome.called; }, 60)) << source;
        EXPECT_EQ(outcome.url, "") << source;
        EXPECT_FALSE(ProgressHUD::isVisible());
        EXPECT_FALSE(tool->compressProgressTimer());
        EXPECT_TRUE(filesIn(temp).empty()) << source;
    }
}

}  // namespace
}  // namespace quillon::test
