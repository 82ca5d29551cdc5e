#pragma once
// The road of one edit under the UI driver: the app launched at home, a
// workspace on a library clip, and a test tool registered under the Trim
// tool's class name whose done button exports a composition of its source.
#include "tests/shell/app/AppFixture.h"

#include "engine/export/QNBaseVideoExporter.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVComposition.h"
#include "platform/library/PHImageManager.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RatingPrompt.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/PPActionItemView.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/screens/QNActionBaseVC.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/QNShareVC.h"
#include "tests/support/library/LibraryFixture.h"
#include "tests/support/media/MediaFixtures.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <nettle/sha2.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quillon::test {

class TestTrimVC : public QNActionBaseVC {
public:
    int cancels = 0;
    int updates = 0;

    void viewDidLoad() override {
        QNActionBaseVC::viewDidLoad();
        std::weak_ptr<UIViewController> weak = weak_from_this();
        initTopToolbarWithAction(
            [weak] {
                if (auto self = std::dynamic_pointer_cast<TestTrimVC>(weak.lock())) self->done();
            },
            titleStr());
        rebuildPlayer();
    }
    void rebuildPlayer() {
        if (playerView()) playerView()->removeFromSuperview();
        const double top = topToolbar()->bottom();
        setPlayerView(KKVideoPlayerView::create(CGRectMake(0, top, view()->bounds().size.width, 400), srcAsset(),
                                                videoSize()));
        view()->addSubview(playerView());
    }
    // How many times the source follows itself in the export: an export to
    // cancel is made long enough that it cannot end before the tap.
    int sourceRepeats = 1;
    void done() {
        auto composition = AVMutableComposition::composition();
        PPVideoUtils::addVideoAsset(srcAsset(), composition);
        PPVideoUtils::addAudioAsset(srcAsset(), composition);
        const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, srcAsset()->duration());
        for (int repeat = 1; repeat < sourceRepeats; ++repeat)
            composition->insertTimeRange(whole, srcAsset(), composition->duration(), nullptr);
        startExportWithAsset(composition, nullptr);
    }
    void stopSomething() override {
        if (playerView()) playerView()->stopAll();
        QNActionBaseVC::stopSomething();
    }
    void didCanceledExport() override { ++cancels; }
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override {
        QNActionBaseVC::updateWithAsset(std::move(asset));
        ++updates;
        if (isViewLoaded()) rebuildPlayer();
    }
    std::shared_ptr<UIButton> doneButton() const { return topToolbar()->rightBtn(); }
};

inline std::string sha256Of(const std::filesystem::path& path) {
    const std::string bytes = readWhole(path);
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class ToolFlowFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        libraryFolder = useFreshPhotoLibrary("flow-library");
        PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusAuthorized);
        registerToolScreen<TestTrimVC>("QNTrimVC");
        // From the second export on, Again, Workspace and Home may show the
        // rating prompt (by the clock's second); a user who has rated never
        // sees it, so taps stay steady.
        RatingPrompt::rateApp();
    }
    // The filter slot outlives the test; a GL filter a tool left in it would
    // be destroyed after the GL context at exit.
    void TearDown() override {
        QNBaseFilter::setCurrFilter(nullptr);
        AppFixture::TearDown();
    }

    std::filesystem::path newVids() const {
        return std::filesystem::path(QNAppCommon::getAppCacheDir()) / "newVids";
    }

    // A clip put into the library, then asked of it as the picker does.
    std::shared_ptr<AVAsset> libraryClip(const StampedClipOptions& options, const std::string& name = "clip.mp4") {
        const auto path = libraryFolder / name;
        makeStampedClip(path, options);
        PHAssetPtr found;
        // The library indexes its folders in the background.
        driver->runUntil(
            [&] {
                for (const auto& asset : PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo))
                    if (std::filesystem::path(asset->filePath()).filename() == name) found = asset;
                return found != nullptr;
            },
            30);
        EXPECT_TRUE(found) << name;
        if (!found) return nullptr;
        // The answer comes on the request's queue, and may come after a timed-out wait.
        struct Answer {
            std::mutex mutex;
            std::shared_ptr<AVAsset> asset;
            bool answered = false;
        };
        auto answer = std::make_shared<Answer>();
        PHImageManager::defaultManager()->requestAVAssetForVideo(
            found, PHVideoRequestOptions{},
            [answer](std::shared_ptr<AVAsset> asset, std::shared_ptr<AVAudioMix>, const PHImageResultInfo&) {
                std::lock_guard<std::mutex> lock(answer->mutex);
                answer->asset = std::move(asset);
                answer->answered = true;
            });
        EXPECT_TRUE(driver->runUntil(
            [&] {
                std::lock_guard<std::mutex> lock(answer->mutex);
                return answer->answered;
            },
            20));
        std::lock_guard<std::mutex> lock(answer->mutex);
        return answer->asset;
    }

    // A clip drawn by an ffmpeg filter graph (e.g. "color=c=black:s=320x180:r=25,drawbox=..."),
    // `seconds` long, H.264 4:2:0, with a 440 Hz AAC sine when asked; written
    // aside, moved into the library whole, then asked of it as the picker does.
    std::shared_ptr<AVAsset> libraryClipDrawn(const std::string& graph, double seconds, bool withAudio,
                                              const std::string& name) {
        const auto path = libraryFolder / name;
        if (!std::filesystem::exists(path)) {
            const auto drawn = makeScratchDir("drawn") / name;
            std::string arguments = "-f lavfi -i " + shellQuoted(graph);
            if (withAudio) arguments += " -f lavfi -i sine=frequency=440:sample_rate=44100 -map 0:v -map 1:a -c:a aac -ac 2";
            arguments += " -t " + std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p -preset veryfast";
            if (!makeCachedClip(drawn, arguments)) return nullptr;
            std::filesystem::rename(drawn, path);
        }
        // The library file exists, so the stamped-clip maker leaves it as it is.
        return libraryClip({}, name);
    }

    // Pushes the workspace on the source (a library file); returns its path.
    std::string pushWorkspace(const std::shared_ptr<AVAsset>& source, double settle = 0.1) {
        const std::string path = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
        workspace = std::make_shared<QNActionTypeVC>(source);
        workspace->setFilePath(path);
        workspace->setOriginalFilename(std::filesystem::path(path).filename().string());
        workspace->setFileSize(static_cast<double>(std::filesystem::file_size(path)));
        navigation().pushViewController(workspace, false);
        driver->advance(settle);
        return path;
    }

    // Pushes the workspace on the source, swipes its row of tiles until the
    // tool's tile is on screen and taps it; the tool's screen then on top.
    template <class Tool>
    std::shared_ptr<Tool> tapToolTile(const std::shared_ptr<AVAsset>& source, const std::string& vcClassName) {
        pushWorkspace(source);
        std::shared_ptr<PPActionItemView> tile;
        for (const auto& candidate : workspace->tiles())
            if (candidate->vcClassName() == vcClassName) tile = candidate;
        EXPECT_TRUE(tile) << vcClassName;
        if (!tile) return nullptr;
        const auto& row = workspace->actionPanelView();
        const double y = row->top() + 36;
        const double width = row->width();
        // A swipe may carry the row past the tile on a busy machine; then it
        // goes back the other way.
        for (int i = 0; i < 20; ++i) {
            const double left = tile->convertRectToView(tile->bounds(), nullptr).origin.x;
            if (left + tile->width() > width) {
                driver->drag(CGPointMake(width - 20, y), CGPointMake(width - 170, y), 10);
            } else if (left < 0) {
                driver->drag(CGPointMake(20, y), CGPointMake(170, y), 10);
            } else {
                break;
            }
            driver->advance(1.0);
        }
        // A fling can sweep a tile far along the row past the edge: then the
        // row is scrolled to it, as the user would drag it back.
        if (const double x = tile->convertRectToView(tile->bounds(), nullptr).origin.x; x < 0 || x + tile->width() > width) {
            const CGPoint offset = row->contentOffset();
            row->setContentOffset(CGPointMake(std::max(0.0, offset.x + x - 20), offset.y));
            driver->advance(0.3);
        }
        driver->tap(*tile);
        driver->advance(0.2);
        auto screen = std::dynamic_pointer_cast<Tool>(navigation().topViewController());
        EXPECT_TRUE(screen) << stackText();
        return screen;
    }

    // [home, workspace, tool] on the source.
    std::shared_ptr<TestTrimVC> openTool(const std::shared_ptr<AVAsset>& source) {
        const std::string path = pushWorkspace(source);
        return pushTool(source, path);
    }
    std::shared_ptr<TestTrimVC> pushTool(const std::shared_ptr<AVAsset>& source, const std::string& path) {
        auto tool = std::dynamic_pointer_cast<TestTrimVC>(
            makeToolScreen("QNTrimVC", QNToolScreenSource{source, 2, path, std::filesystem::path(path).filename(), "Trim"}));
        EXPECT_TRUE(tool);
        navigation().pushViewController(tool, false);
        driver->advance(0.1);
        return tool;
    }

    // Pushes tool `name` opened on `source` (the file at `path`, as action
    // `actionType`) and gives back the screen and the alert it shows on
    // opening; fails fatally (check with ASSERT_NO_FATAL_FAILURE) when either
    // is missing.
    void pushToolExpectingAlert(const char* name, const std::shared_ptr<AVAsset>& source, long actionType,
                                const std::string& path, std::shared_ptr<QNActionBaseVC>& screen,
                                std::shared_ptr<UIAlertController>& alert) {
        screen = makeToolScreen(
            name, QNToolScreenSource{source, actionType, path, std::filesystem::path(path).filename(), name});
        ASSERT_TRUE(screen);
        navigation().pushViewController(screen, false);
        driver->advance(0.3);
        alert = presentedAlert();
        ASSERT_TRUE(alert);
    }

    std::string stackText() {
        std::string text;
        for (const auto& screen : navigation().viewControllers()) {
            const UIViewController& shown = *screen;
            text += std::string(typeid(shown).name()) + " ";
        }
        return text;
    }
    static const char* presentedName(const UIViewController& screen) {
        const auto presented = screen.presentedViewController();
        if (!presented) return "-";
        const UIViewController& shown = *presented;
        return typeid(shown).name();
    }
    std::shared_ptr<QNShareVC> shareScreen() { return std::dynamic_pointer_cast<QNShareVC>(navigation().topViewController()); }

    // How much of the screen's export is written, from 0 to 1.
    static double exportProgress(const QNActionBaseVC& screen) {
        return screen.videoExporter() ? screen.videoExporter()->progress() : 0;
    }
    // Waits until a fifth of the screen's export is written, so that a cancel
    // comes while it is still under way. Not the HUD's percentage: that shows
    // after half a second, and on a quiet machine a short export may be done
    // before then.
    bool exportUnderWay(QNActionBaseVC& screen) {
        return driver->runUntil([&] { return exportProgress(screen) > 0.2; }, 120);
    }

    // Taps done and waits for the result screen (or an alert).
    std::shared_ptr<QNShareVC> exportToResult(TestTrimVC& tool) {
        driver->tap(*tool.doneButton());
        const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
        EXPECT_TRUE(ended) << "exporting " << tool.isExporting() << ", HUD " << ProgressHUD::isVisible() << " \""
                           << ProgressHUD::status() << "\", output " << tool.tempVideoPath() << ", files "
                           << filesIn(newVids()).size() << ", stack " << stackText() << ", rating prompt " << RatingPrompt::isShowingPrompt() << ", presented "
                           << presentedName(tool);
        driver->advance(0.2);
        return shareScreen();
    }

    std::filesystem::path libraryFolder;
    std::shared_ptr<QNActionTypeVC> workspace;
};

}  // namespace quillon::test
