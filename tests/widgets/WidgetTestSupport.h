#pragma once
// Clips, exports read back and screenshots for the editing widgets' tests.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CVPixelBuffer.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"
#include "widgets/trimming/PPThumbnailStrip.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

namespace quillon::test {

inline std::shared_ptr<AVAsset> assetAt(const std::filesystem::path& path) {
    return AVURLAsset::URLAssetWithURL(path.string());
}

// A stamped clip made once per process under the test home.
inline std::shared_ptr<AVAsset> widgetClip(const std::string& name, const StampedClipOptions& options) {
    const auto path = testHome() / (name + ".mp4");
    makeStampedClip(path, options);
    return assetAt(path);
}

// 10 s at 10 fps with sound: frame n is at n / 10 s.
inline std::shared_ptr<AVAsset> tenSecondClip() {
    return widgetClip("ten", {.frameCount = 100, .framesPerSecond = 10, .withAudio = true, .keyFrameInterval = 10});
}

inline AVAssetTrackPtr firstTrackOf(const std::shared_ptr<AVAsset>& asset, const AVMediaType& type) {
    for (const auto& track : asset->tracks()) {
        if (track->mediaType() == type) return track;
    }
    return nullptr;
}

// Exports with the session (highest quality) and returns the file, or empty.
inline std::filesystem::path exportToFile(const std::shared_ptr<AVAsset>& asset,
                                          const std::shared_ptr<AVMutableVideoComposition>& videoComposition) {
    auto session = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetHighestQuality);
    if (!session) return {};
    const auto out = makeScratchDir("export") / "out.mp4";
    session->setOutputURL(out.string());
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setVideoComposition(videoComposition);
    std::atomic<bool> done{false};
    session->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return done.load(); }, 120));
    if (session->status() != AVAssetExportSessionStatus::Completed) {
        ADD_FAILURE() << "export failed: " << (session->error() ? session->error()->localizedFailureReason() : "");
        return {};
    }
    return out;
}

struct ReadFrame {
    double seconds = 0;
    CVPixelBufferRef pixels;
};

// Every frame of a file's first video track, as BGRA, with its time.
inline std::vector<ReadFrame> readVideoFrames(const std::filesystem::path& path) {
    std::vector<ReadFrame> frames;
    auto asset = assetAt(path);
    auto track = firstTrackOf(asset, AVMediaTypeVideo);
    if (!track) return frames;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(track, nullptr);
    reader->addOutput(output);
    if (!reader->startReading()) return frames;
    while (auto sample = output->copyNextSampleBuffer()) {
        frames.push_back({CMTimeGetSeconds(sample->presentationTimeStamp()), sample->imageBuffer()});
    }
    return frames;
}

// The frame shown at `seconds`: the last one starting at or before it.
inline const ReadFrame* frameAt(const std::vector<ReadFrame>& frames, double seconds) {
    const ReadFrame* shown = nullptr;
    for (const auto& frame : frames) {
        if (frame.seconds <= seconds + 1e-6) shown = &frame;
    }
    return shown;
}

// The image's pixels as a BGRA buffer (for the frame stamp readers).
inline CVPixelBufferRef pixelsOf(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return nullptr;
    const auto& cg = image->CGImage();
    CVPixelBufferRef buffer;
    if (CVPixelBufferCreate(cg->width(), cg->height(), kCVPixelFormatType_32BGRA, &buffer) != kCVReturnSuccess)
        return nullptr;
    if (!cg->copyIntoPixelBuffer(buffer)) return nullptr;
    return buffer;
}

// Waits until a strip over the asset holds all its thumbnails, so that no
// frame job is still decoding when the test ends.
inline bool waitForStrip(UIDriver& driver, const std::shared_ptr<UIView>& strip, const std::shared_ptr<AVAsset>& asset) {
    if (!strip || !asset) return true;
    const auto layout = PPThumbnailStrip::layoutFor(PPVideoUtils::getSizeOfAsset(asset),
                                                    CMTimeGetSeconds(asset->duration()), strip->bounds().size,
                                                    UIScreen::mainScreen()->scale());
    return driver.runUntil([&] { return strip->subviews().size() >= layout.count; }, 30);
}

// build/screenshots/widgets/<name>.png, beside the test executables' folder.
inline std::filesystem::path widgetScreenshot(const std::string& name) {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    auto folder = executable.parent_path().parent_path() / "screenshots" / "widgets";
    std::filesystem::create_directories(folder, error);
    return folder / (name + ".png");
}

}  // namespace quillon::test
