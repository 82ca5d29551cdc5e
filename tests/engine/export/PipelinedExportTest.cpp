// The export session's pipeline (decoding, composing, converting and encoding
// on their own threads): its files read back as drawn, with every frame and
// the sound in step; a cancel wherever it lands leaves no file and gives back
// every frame buffer and thread; a source that cannot be decoded mid-stream
// ends the export with a reason.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/composition/PPFilterVideoCompositor.h"
#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/export/QNSessionVideoExporter.h"
#include "engine/filters/QNColorFilters.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/foundation/DispatchPoolState.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "tests/engine/export/ExportReadBack.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kGatedFilterCompositor = "PipelinedExportTest.GatedFilterCompositor";
constexpr const char* kGatedBuiltInCompositor = "PipelinedExportTest.GatedBuiltInCompositor";

// Holds the reader at one frame until the export is cancelled, so a cancel
// lands with frames in every stage of the pipeline.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int frame = -1;  // the request to hold (counted from 0), -1 for none
    int started = 0;
    bool reached = false;
    bool cancelled = false;

    void reset(int frameToHold) {
        std::lock_guard lock(mutex);
        frame = frameToHold;
        started = 0;
        reached = false;
        cancelled = false;
    }
};
Gate gate;

template <class Base>
class GatedCompositor : public Base {
public:
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        {
            std::unique_lock lock(gate.mutex);
            if (gate.started++ == gate.frame) {
                gate.reached = true;
                gate.changed.notify_all();
                gate.changed.wait(lock, [] { return gate.cancelled; });
            }
        }
        Base::startVideoCompositionRequest(std::move(request));
    }
    void cancelAllPendingVideoCompositionRequests() override {
        {
            std::lock_guard lock(gate.mutex);
            gate.cancelled = true;
            gate.changed.notify_all();
        }
        Base::cancelAllPendingVideoCompositionRequests();
    }
};

constexpr const char* kCountingFilterCompositor = "PipelinedExportTest.CountingFilterCompositor";
constexpr const char* kBGRAFilterCompositor = "PipelinedExportTest.BGRAFilterCompositor";
constexpr const char* kVideoRangeSourcesAsBGRACompositor = "PipelinedExportTest.VideoRangeSourcesAsBGRACompositor";

// The filter compositor as it is, counting the frames it hands back in the
// encoder's layout and the source frames it is given in that layout.
std::atomic<int> videoRangeFrames{0};
std::atomic<int> videoRangeSources{0};
class CountingFilterCompositor : public PPFilterVideoCompositor {
protected:
    CVPixelBufferRef newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                     const CVPixelBufferRef& source) override {
        if (source->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) ++videoRangeSources;
        CVPixelBufferRef frame = PPFilterVideoCompositor::newVideoRangeFrameThroughFilter(filter, source);
        if (frame) ++videoRangeFrames;
        return frame;
    }
};

// The filter compositor drawing every frame as BGRA from sources it takes
// as BGRA only; the encoder converts its frames.
class BGRAFilterCompositor : public PPFilterVideoCompositor {
public:
    AVPixelBufferAttributes sourcePixelBufferAttributes() const override {
        return {{kCVPixelFormatType_32BGRA}, true};
    }

protected:
    CVPixelBufferRef newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>&,
                                                     const CVPixelBufferRef&) override {
        return nullptr;
    }
};

// The filter compositor given sources as decoded (video-range NV12) but
// drawing every frame as BGRA: each source is converted to BGRA first.
class VideoRangeSourcesAsBGRACompositor : public PPFilterVideoCompositor {
protected:
    CVPixelBufferRef newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>&,
                                                     const CVPixelBufferRef& source) override {
        if (source->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) ++videoRangeSources;
        return nullptr;
    }
};

// The filter compositor counting the most requests it holds at once. The
// first request waits (on a thread of its own, up to 300 ms) for a second one
// before it is drawn, so a reader that asks ahead always shows it.
constexpr const char* kInFlightCountingCompositor = "PipelinedExportTest.InFlightCountingCompositor";
struct InFlightCount {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AVAsynchronousVideoCompositionRequestPtr> started;
    size_t most = 0;

    void reset() {
        std::lock_guard lock(mutex);
        started.clear();
        most = 0;
    }
};
InFlightCount inFlightCount;
class InFlightCountingCompositor : public PPFilterVideoCompositor {
public:
    ~InFlightCountingCompositor() override {
        if (holder_.joinable()) holder_.join();
    }
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        {
            std::lock_guard lock(inFlightCount.mutex);
            auto& started = inFlightCount.started;
            started.push_back(request);
            const auto pending = std::count_if(started.begin(), started.end(), [](const auto& r) { return !r->isFinished(); });
            inFlightCount.most = std::max(inFlightCount.most, size_t(pending));
            inFlightCount.changed.notify_all();
            if (started.size() == 1) {
                holder_ = std::thread([this, request] {
                    {
                        std::unique_lock lock(inFlightCount.mutex);
                        inFlightCount.changed.wait_for(lock, std::chrono::milliseconds(300),
                                                       [] { return inFlightCount.started.size() > 1; });
                    }
                    PPFilterVideoCompositor::startVideoCompositionRequest(request);
                });
                return;
            }
        }
        PPFilterVideoCompositor::startVideoCompositionRequest(std::move(request));
    }

private:
    std::thread holder_;
};

// The calling thread (and the threads it starts) on the first `count` cores it may use, for one scope.
class CoreLimit {
public:
    explicit CoreLimit(int count) {
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t limited;
        CPU_ZERO(&limited);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            CPU_SET(cpu, &limited);
            ++taken;
        }
        sched_setaffinity(0, sizeof(limited), &limited);
    }
    ~CoreLimit() { sched_setaffinity(0, sizeof(saved_), &saved_); }
    static int available() {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    }

private:
    cpu_set_t saved_;
};

void registerGatedCompositors() {
    static std::once_flag once;
    std::call_once(once, [] {
        PPRegisterVideoCompositorClasses();
        AVBuiltInVideoCompositor::registerClass();
        AVVideoCompositingRegistry::registerClass(
            kGatedFilterCompositor, [] { return std::make_shared<GatedCompositor<PPFilterVideoCompositor>>(); });
        AVVideoCompositingRegistry::registerClass(
            kGatedBuiltInCompositor, [] { return std::make_shared<GatedCompositor<AVBuiltInVideoCompositor>>(); });
        AVVideoCompositingRegistry::registerClass(kCountingFilterCompositor,
                                                  [] { return std::make_shared<CountingFilterCompositor>(); });
        AVVideoCompositingRegistry::registerClass(kBGRAFilterCompositor,
                                                  [] { return std::make_shared<BGRAFilterCompositor>(); });
        AVVideoCompositingRegistry::registerClass(kInFlightCountingCompositor,
                                                  [] { return std::make_shared<InFlightCountingCompositor>(); });
        AVVideoCompositingRegistry::registerClass(kVideoRangeSourcesAsBGRACompositor, [] {
            return std::make_shared<VideoRangeSourcesAsBGRACompositor>();
        });
    });
}

// The current filter for one test, removed again at its end.
class CurrentFilter {
public:
    explicit CurrentFilter(double saturation) {
        auto filter = std::make_shared<QNSaturationFilter>();
        filter->setValue("saturation", saturation);
        QNBaseFilter::setCurrFilter(filter);
    }
    ~CurrentFilter() { QNBaseFilter::setCurrFilter(nullptr); }
};

// A composition of the sources one after the other (all their tracks).
std::shared_ptr<AVMutableComposition> compositionOf(const std::vector<std::shared_ptr<AVAsset>>& sources,
                                                    CMPersistentTrackID* videoTrackID) {
    auto composition = AVMutableComposition::composition();
    std::shared_ptr<AVMutableCompositionTrack> video, audio;
    CMTime at = kCMTimeZero;
    for (const auto& source : sources) {
        const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, source->duration());
        for (const auto& track : source->tracks()) {
            auto& into = track->mediaType() == AVMediaTypeVideo ? video : audio;
            if (!into) into = composition->addMutableTrackWithMediaType(track->mediaType(), kCMPersistentTrackID_Invalid);
            into->insertTimeRange(whole, track, at, nullptr);
        }
        at = CMTimeAdd(at, source->duration());
    }
    *videoTrackID = video ? video->trackID() : kCMPersistentTrackID_Invalid;
    return composition;
}

// The filter tools' video composition: the track drawn through the current filter.
std::shared_ptr<AVMutableVideoComposition> filterComposition(const std::shared_ptr<AVMutableComposition>& composition,
                                                             CMPersistentTrackID videoTrackID, CGSize size,
                                                             const std::string& compositorClass) {
    auto instruction = PPVideoCompositionInstruction::initTrackID(kCMPersistentTrackID_Invalid, {videoTrackID},
                                                                  CMTimeRangeMake(kCMTimeZero, composition->duration()));
    instruction->setBackgroundTrackID(videoTrackID);
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(size);
    videoComposition->setFrameDuration(CMTimeMake(1, 25));
    videoComposition->setInstructions({instruction});
    videoComposition->setCustomVideoCompositorClass(compositorClass);
    return videoComposition;
}

// The upright BGRA frames of a movie, in order.
enum class Path { Filter, Plain };

struct Export {
    std::shared_ptr<AVAssetExportSession> session;
    std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();
    std::future<void> endedFuture = ended->get_future();
};

// Starts an export of the source by the path: through the filter compositor
// (the gated one when asked, or the one named), or as it is (the built-in
// compositor, gated or not).
Export startExport(const std::shared_ptr<AVAsset>& source, Path path, const fs::path& out, bool gated,
                   const std::string& filterCompositor = "PPFilterVideoCompositor") {
    registerGatedCompositors();
    Export run;
    std::shared_ptr<AVAsset> exported = source;
    std::shared_ptr<AVMutableVideoComposition> videoComposition;
    if (path == Path::Filter) {
        CMPersistentTrackID videoTrackID = kCMPersistentTrackID_Invalid;
        auto composition = compositionOf({source}, &videoTrackID);
        videoComposition = filterComposition(composition, videoTrackID, firstTrack(source, AVMediaTypeVideo)->naturalSize(),
                                             gated ? kGatedFilterCompositor : filterCompositor);
        exported = composition;
    } else if (gated) {
        videoComposition = AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(source);
        videoComposition->setCustomVideoCompositorClass(kGatedBuiltInCompositor);
    }
    run.session = AVAssetExportSession::exportSessionWithAsset(exported, AVAssetExportPresetHighestQuality);
    run.session->setOutputURL(out.string());
    run.session->setOutputFileType(AVFileTypeMPEG4);
    if (videoComposition) run.session->setVideoComposition(videoComposition);
    run.session->exportAsynchronouslyWithCompletionHandler([ended = run.ended] { ended->set_value(); });
    return run;
}

bool waitForEnd(Export& run) { return run.endedFuture.wait_for(std::chrono::seconds(120)) == std::future_status::ready; }

// The process's threads other than the dispatch pool's idle workers: the pool
// keeps its workers for good and may grow by one whenever a busy machine makes
// two jobs overlap; a busy worker still counts.
int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count - dispatch_pool_state().idle;
}

fs::path pipelinedLongClip() {
    static const fs::path path = [] {
        auto file = testHome() / "pipelined-long.mp4";
        makeStampedClip(file, {.width = 320, .height = 180, .frameCount = 200, .withAudio = true});
        return file;
    }();
    return path;
}

// Two seconds: every frame is compared route against route, so more of them
// show no fault that these do not.
fs::path pipelinedShortClip() {
    static const fs::path path = [] {
        auto file = testHome() / "pipelined-short.mp4";
        makeStampedClip(file, {.width = 320, .height = 180, .frameCount = 50, .withAudio = true});
        return file;
    }();
    return path;
}

}  // namespace

TEST(PipelinedExport, ReadsBackWithEveryFrameTheFilteredColourAndTheSoundInStep) {
    const auto source = asset(mediaFixture(MediaFixture::StampedWithAudio));
    const auto sourceFrames = uprightFrames(mediaFixture(MediaFixture::StampedWithAudio));
    ASSERT_EQ(sourceFrames.size(), 25u);
    const double frameSeconds = 1.0 / 25;
    struct Case {
        Path path;
        double saturation;
    };
    for (const Case& c : {Case{Path::Filter, 0.5}, Case{Path::Plain, 1.0}}) {
        SCOPED_TRACE(c.path == Path::Filter ? "filter export" : "plain export");
        CurrentFilter filter(c.saturation);
        const fs::path out = makeScratchDir() / "exported.mp4";
        Export run = startExport(source, c.path, out, false);
        ASSERT_TRUE(waitForEnd(run));
        ASSERT_EQ(run.session->status(), AVAssetExportSessionStatus::Completed)
            << (run.session->error() ? run.session->error()->localizedFailureReason() : "");

        const auto frames = uprightFrames(out);
        ASSERT_EQ(frames.size(), 25u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(readFrameStamp(frames[i]), int(i));
            // The red marker, through the filter: mix(luminance, colour, saturation).
            const BGRAPixel before = pixelAt(sourceFrames[i], 10, 10);
            const BGRAPixel after = pixelAt(frames[i], 10, 10);
            const double luminance = 0.2125 * before.red + 0.7154 * before.green + 0.0721 * before.blue;
            auto expected = [&](int channel) {
                return std::clamp(luminance + c.saturation * (channel - luminance), 0.0, 255.0);
            };
            EXPECT_NEAR(after.red, expected(before.red), 10) << "frame " << i;
            EXPECT_NEAR(after.green, expected(before.green), 10) << "frame " << i;
            EXPECT_NEAR(after.blue, expected(before.blue), 10) << "frame " << i;
        }
        if (c.saturation != 1.0) {
            // Far enough from the source's red that the filter, not the codec, explains it.
            EXPECT_LT(pixelAt(frames[0], 10, 10).red, pixelAt(sourceFrames[0], 10, 10).red - 60);
        }

        const auto written = asset(out);
        const auto video = firstTrack(written, AVMediaTypeVideo);
        const auto audio = firstTrack(written, AVMediaTypeAudio);
        ASSERT_TRUE(video);
        ASSERT_TRUE(audio);
        EXPECT_NEAR(CMTimeGetSeconds(video->timeRange().duration), 1.0, frameSeconds);
        EXPECT_NEAR(CMTimeGetSeconds(audio->timeRange().start), CMTimeGetSeconds(video->timeRange().start),
                    frameSeconds);
        EXPECT_NEAR(CMTimeGetSeconds(audio->timeRange().duration), CMTimeGetSeconds(video->timeRange().duration),
                    frameSeconds);
    }
}

TEST(PipelinedExport, APointwiseLookMappedStraightIntoTheEncodersLayoutReadsBackAsDrawnThroughBGRA) {
    const auto source = asset(pipelinedShortClip());
    for (double saturation : {0.5, 2.0}) {
        SCOPED_TRACE("saturation " + std::to_string(saturation));
        CurrentFilter filter(saturation);
        struct Route {
            const char* compositor;
            int videoRangeSources, videoRangeFrames;
            std::vector<CVPixelBufferRef> exported;
        };
        // Straight from the decoded frames into the encoder's layout; drawn
        // as BGRA from BGRA decodes; drawn as BGRA from the decoded frames.
        Route routes[] = {{kCountingFilterCompositor, 50, 50, {}},
                          {kBGRAFilterCompositor, 0, 0, {}},
                          {kVideoRangeSourcesAsBGRACompositor, 50, 0, {}}};
        for (Route& route : routes) {
            SCOPED_TRACE(route.compositor);
            videoRangeFrames = 0;
            videoRangeSources = 0;
            const fs::path out = makeScratchDir() / "exported.mp4";
            Export run = startExport(source, Path::Filter, out, false, route.compositor);
            ASSERT_TRUE(waitForEnd(run));
            ASSERT_EQ(run.session->status(), AVAssetExportSessionStatus::Completed);
            EXPECT_EQ(videoRangeFrames, route.videoRangeFrames);
            EXPECT_EQ(videoRangeSources, route.videoRangeSources);
            route.exported = uprightFrames(out);
            ASSERT_EQ(route.exported.size(), 50u);
        }
        const auto& straight = routes[0].exported;
        const auto& drawn = routes[1].exported;
        const auto& converted = routes[2].exported;
        for (size_t i = 0; i < straight.size(); ++i) {
            const CVPixelBufferRef& a = straight[i];
            const CVPixelBufferRef& b = drawn[i];
            const CVPixelBufferRef& c = converted[i];
            ASSERT_EQ(a->width(), b->width());
            ASSERT_EQ(a->height(), b->height());
            // The straight route maps through the cube's video-range table,
            // within a few levels of the cube; the encoder makes some of those
            // small differences into larger ones in a few places.
            uint64_t total = 0, beyondFour = 0;
            for (size_t y = 0; y < a->height(); ++y) {
                const uint8_t* rowA = a->baseAddressOfPlane(0) + a->bytesPerRowOfPlane(0) * y;
                const uint8_t* rowB = b->baseAddressOfPlane(0) + b->bytesPerRowOfPlane(0) * y;
                for (size_t x = 0; x < a->width() * 4; ++x) {
                    const int difference = std::abs(int(rowA[x]) - int(rowB[x]));
                    total += uint64_t(difference);
                    beyondFour += difference > 4;
                }
                // A decoded frame converted to BGRA is the BGRA decode itself.
                ASSERT_EQ(0, std::memcmp(rowB, c->baseAddressOfPlane(0) + c->bytesPerRowOfPlane(0) * y,
                                         a->width() * 4))
                    << "frame " << i << ", row " << y;
            }
            const double samples = double(a->width() * a->height() * 4);
            EXPECT_LE(double(total) / samples, 1.0) << "frame " << i;
            EXPECT_LE(double(beyondFour) / samples, 0.01) << "frame " << i;
        }
    }
}

TEST(PipelinedExport, ACancelAnywhereLeavesNoFileAndGivesBackEveryFrameAndThread) {
    CurrentFilter filter(0.5);
    const auto source = asset(pipelinedLongClip());
    // A finished export of each path first: what lives for the process from
    // then on (GL context, worker pool) is the level to come back to.
    for (Path path : {Path::Filter, Path::Plain}) {
        const fs::path out = makeScratchDir() / "warm.mp4";
        Export run = startExport(source, path, out, false);
        ASSERT_TRUE(waitForEnd(run));
        ASSERT_EQ(run.session->status(), AVAssetExportSessionStatus::Completed);
    }
    struct Case {
        Path path;
        int frameToHold;  // -1: cancel before the reader starts
    };
    const Case cases[] = {{Path::Filter, -1}, {Path::Filter, 0}, {Path::Filter, 12}, {Path::Filter, 150},
                          {Path::Plain, -1},  {Path::Plain, 0},  {Path::Plain, 100}};
    // The first cancelled run may still grow the worker pool; the level is taken after it.
    int64_t buffersBefore = -1;
    int threadsBefore = -1;
    for (size_t i = 0; i < std::size(cases) + 1; ++i) {
        const Case& c = cases[i == 0 ? 0 : i - 1];
        SCOPED_TRACE(std::string(c.path == Path::Filter ? "filter" : "plain") + " export held at frame " +
                     std::to_string(c.frameToHold));
        gate.reset(c.frameToHold);
        const fs::path folder = makeScratchDir();
        const fs::path out = folder / "cancelled.mp4";
        Export run = startExport(source, c.path, out, true);
        if (c.frameToHold >= 0) {
            std::unique_lock lock(gate.mutex);
            ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(60), [] { return gate.reached; }));
        }
        run.session->cancelExport();
        ASSERT_TRUE(waitForEnd(run));
        EXPECT_EQ(run.session->status(), AVAssetExportSessionStatus::Cancelled);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(filesIn(folder).empty());
        run.session.reset();
        if (i == 0) {
            NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.5);
            buffersBefore = CVPixelBufferLiveCount();
            threadsBefore = threadCount();
            continue;
        }
        // The export's threads end and its frames go back once the session is gone.
        const bool released = NSRunLoop::mainRunLoop().runUntil(
            [&] { return CVPixelBufferLiveCount() <= buffersBefore && threadCount() <= threadsBefore; }, 30);
        EXPECT_TRUE(released) << CVPixelBufferLiveCount() << " frame buffers (" << buffersBefore << " before), "
                              << threadCount() << " threads (" << threadsBefore << " before)";
    }
}

// On two cores the encoder keeps both busy: the reader keeps one request in
// the compositor (each holds a source and a composed frame); with more cores
// it asks for the next while one is drawn.
TEST(PipelinedExport, TheRequestsHeldInTheCompositorFollowTheCores) {
    CurrentFilter filter(0.5);
    const auto source = asset(mediaFixture(MediaFixture::StampedWithAudio));
    struct Case {
        int cores;
        size_t mostInFlight;
    };
    for (const Case& c : {Case{2, 1}, Case{4, 2}}) {
        if (CoreLimit::available() < c.cores) continue;
        SCOPED_TRACE(std::to_string(c.cores) + " cores");
        inFlightCount.reset();
        const fs::path out = makeScratchDir() / "counted.mp4";
        Export run = [&] {
            CoreLimit limit(c.cores);
            return startExport(source, Path::Filter, out, false, kInFlightCountingCompositor);
        }();
        ASSERT_TRUE(waitForEnd(run));
        ASSERT_EQ(run.session->status(), AVAssetExportSessionStatus::Completed);
        EXPECT_EQ(uprightFrames(out).size(), 25u);
        {
            std::lock_guard lock(inFlightCount.mutex);
            EXPECT_EQ(inFlightCount.started.size(), 25u);
            EXPECT_EQ(inFlightCount.most, c.mostInFlight);
        }
        inFlightCount.reset();  // the requests hold their composed frames
    }
}

TEST(PipelinedExport, ASourceThatCannotBeDecodedMidStreamFailsTheExportWithAReason) {
    registerGatedCompositors();
    CurrentFilter filter(0.5);
    for (Path path : {Path::Filter, Path::Plain}) {
        SCOPED_TRACE(path == Path::Filter ? "filter export" : "plain export");
        const fs::path folder = makeScratchDir();
        const fs::path second = folder / "second.mp4";
        fs::copy_file(mediaFixture(MediaFixture::Stamped), second);
        const auto first = asset(mediaFixture(MediaFixture::Stamped));
        const auto later = asset(second);
        ASSERT_TRUE(firstTrack(later, AVMediaTypeVideo));
        // The second clip's file is spoilt after it was loaded: its decoder opens
        // only when the export reaches it, a second in.
        { std::ofstream(second, std::ios::trunc) << "no longer a movie"; }

        CMPersistentTrackID videoTrackID = kCMPersistentTrackID_Invalid;
        auto composition = compositionOf({first, later}, &videoTrackID);
        auto videoComposition =
            path == Path::Filter ? filterComposition(composition, videoTrackID, CGSizeMake(160, 90), "PPFilterVideoCompositor")
                                 : AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(composition);
        auto exporter = std::make_shared<QNSessionVideoExporter>();
        std::atomic<int> successes{0}, failures{0};
        NSErrorPtr failure;
        std::mutex failureMutex;
        exporter->setSuccessExportCallback([&] { ++successes; });
        exporter->setFailExportCallback([&](NSErrorPtr error) {
            std::lock_guard lock(failureMutex);
            failure = error;
            ++failures;
        });
        const fs::path out = folder / "out.mov";
        exporter->configWithAsset(composition, videoComposition, nullptr, out.string());
        exporter->exportVideo();
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return successes + failures > 0; }, 120));
        NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.2);  // a second report would show here
        EXPECT_EQ(successes, 0);
        ASSERT_EQ(failures, 1);
        std::lock_guard lock(failureMutex);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->localizedFailureReason(), "The file is damaged or is not a movie.");
        // It failed where the second clip begins, with the first one written.
        EXPECT_GT(exporter->exportSession()->progress(), 0.3f);
        EXPECT_FALSE(fs::exists(out));
        const auto left = filesIn(folder);
        EXPECT_EQ(left, std::vector<std::string>{"second.mp4"});
    }
}
