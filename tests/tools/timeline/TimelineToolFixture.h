#pragma once
// The range tools opened from the workspace as a user opens them, on stamped
// library clips, with the real tool screens registered.
#include "tests/shell/screens/ToolFlowFixture.h"
#include "tests/widgets/WidgetTestSupport.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/CompositionAudioReader.h"
#include "shell/app/PPActionItemView.h"
#include "shell/util/PPDateUtils.h"

namespace quillon::test {

// 10 s at 25 fps with a 440 Hz tone: frame n shows at n / 25 s.
inline const StampedClipOptions kTenSeconds{.frameCount = 250, .framesPerSecond = 25, .withAudio = true, .keyFrameInterval = 25};
// One block of 1,024 audio samples at 44.1 kHz.
inline constexpr double kOneAudioBlockSeconds = 1024.0 / 44100.0;

class TimelineToolFixture : public ToolFlowFixture {
protected:
    void SetUp() override {
        ToolFlowFixture::SetUp();
        registerToolScreens();  // the real screens over the flow's stand-in
    }

    // A library clip made after the library's first look: it looks again.
    std::shared_ptr<AVAsset> newLibraryClip(const StampedClipOptions& options, const std::string& name) {
        makeStampedClip(libraryFolder / name, options);
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
        return libraryClip(options, name);
    }

    // Pushes the workspace on the clip and chooses the tool's tile.
    template <class Tool>
    std::shared_ptr<Tool> openFromWorkspace(const std::shared_ptr<AVAsset>& source, const std::string& vcClassName) {
        pushWorkspace(source, 0.2);
        for (const auto& tile : workspace->tiles()) {
            if (tile->vcClassName() == vcClassName) {
                tile->didSelectedBlock(*tile);
                break;
            }
        }
        driver->advance(0.3);
        auto tool = std::dynamic_pointer_cast<Tool>(navigation().topViewController());
        EXPECT_TRUE(tool) << "top: " << stackText();
        if (tool) {
            driver->runUntil([&] { return tool->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
        }
        return tool;
    }

    // Taps done and waits for the result screen (or an alert).
    std::shared_ptr<QNShareVC> exportToResult(const std::shared_ptr<UIButton>& done) {
        driver->tap(*done);
        driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
        driver->advance(0.2);
        if (auto alert = presentedAlert()) ADD_FAILURE() << "alert: " << alert->message();
        return shareScreen();
    }

    void dragBy(const std::shared_ptr<UIView>& view, double dx) {
        const CGPoint from = driver->centreOf(*view);
        driver->drag(from, {from.x + dx, from.y});
        driver->advance(0.1);
    }

    static std::vector<int> stampsOf(const std::filesystem::path& file) {
        std::vector<int> stamps;
        for (const auto& frame : readVideoFrames(file)) stamps.push_back(readFrameStamp(frame.pixels));
        return stamps;
    }
    static std::vector<int> run(int first, int last) {
        std::vector<int> numbers;
        for (int n = first; n <= last; ++n) numbers.push_back(n);
        return numbers;
    }
    // The tone's frequency between two times of a file's sound: rising zero
    // crossings of the first channel per second.
    static double pitchOf(const std::filesystem::path& file, double fromSeconds, double toSeconds) {
        auto asset = assetAt(file);
        auto track = firstTrackOf(asset, AVMediaTypeAudio);
        if (!track) return 0;
        auto reader = CompositionAudioReader::create(asset, 44100, 1, nullptr);
        const auto samples = reader->readTrack(
            track->trackID(), CMTimeRangeFromTimeToTime(CMTimeMakeWithSeconds(fromSeconds, 44100),
                                                        CMTimeMakeWithSeconds(toSeconds, 44100)), nullptr);
        int crossings = 0;
        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
        return samples.empty() ? 0 : crossings / (double(samples.size()) / 44100);
    }
    static double trackSeconds(const std::shared_ptr<AVAsset>& asset, const AVMediaType& type) {
        auto track = firstTrackOf(asset, type);
        return track ? CMTimeGetSeconds(track->timeRange().duration) : 0;
    }
};

}  // namespace quillon::test
