// The trimmer's thumbnail strip against the ffmpeg command: from show() to
// the last thumbnail added, the longest main-loop turn meanwhile, and the
// ffmpeg command extracting the same frames at the same size, one -ss call
// each. Run on two cores as the goal is stated:
//
//   taskset -c 0,1 build/bench/bench_ThumbnailStrip [runs]
//
// Clips (60 s, 30 fps, H.264) are made with the ffmpeg command in a temporary
// folder and removed at exit: landscape 1080p with a key frame every second
// and every 250 frames, and a portrait 1080 x 1920 one. The strip is
// 330 x 40 points at screen scale 3 (a 390-point-wide trimmer).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIScreen.h"
#include "widgets/trimming/PPThumbnailStrip.h"
#include "widgets/trimming/PPVideoTrimmerView.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct ClipSpec {
    const char* name;
    int width, height, keyInterval;
};

std::string makeClip(const fs::path& folder, const ClipSpec& spec) {
    const auto path = folder / (std::string(spec.name) + ".mp4");
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(spec.width) +
                                "x" + std::to_string(spec.height) +
                                ":rate=30:duration=60 -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " +
                                std::to_string(spec.keyInterval) + " -keyint_min " + std::to_string(spec.keyInterval) +
                                " -sc_threshold 0 '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", spec.name);
        std::exit(1);
    }
    return path.string();
}

struct Measure {
    double showToLastSeconds = 0;
    // The longest turn of the main loop that added thumbnails (their blocks'
    // work), and the longest of all turns (which also holds the time the main
    // thread waited to be scheduled while the decoder kept both cores busy).
    double longestTurnSeconds = 0;
    double longestAnyTurnSeconds = 0;
    size_t thumbnails = 0;
};

Measure measureStrip(const std::shared_ptr<AVAsset>& asset) {
    auto trimmer = std::make_shared<PPVideoTrimmerView>(CGRectMake(0, 0, 390, 100), asset);
    Measure m;
    const auto start = Clock::now();
    trimmer->show();
    const auto layout = PPThumbnailStrip::layoutFor(trimmer->videoSize(), trimmer->videoDuration(),
                                                    trimmer->frameView()->bounds().size,
                                                    UIScreen::mainScreen()->scale());
    m.thumbnails = layout.count;
    auto& loop = NSRunLoop::mainRunLoop();
    while (trimmer->frameView()->subviews().size() < layout.count && secondsSince(start) < 60) {
        const size_t before = trimmer->frameView()->subviews().size();
        const auto turn = Clock::now();
        loop.runOnce(0.001);
        const double took = secondsSince(turn);
        m.longestAnyTurnSeconds = std::max(m.longestAnyTurnSeconds, took);
        if (trimmer->frameView()->subviews().size() != before) m.longestTurnSeconds = std::max(m.longestTurnSeconds, took);
    }
    m.showToLastSeconds = secondsSince(start);
    return m;
}

double measureFfmpeg(const std::string& path, double durationSeconds, const PPThumbnailStripLayout& layout,
                     int pixelHeight) {
    const auto start = Clock::now();
    for (size_t i = 0; i < layout.count; ++i) {
        char command[1024];
        std::snprintf(command, sizeof command,
                      "ffmpeg -nostdin -v error -ss %.6f -i '%s' -frames:v 1 -vf scale=-2:%d -pix_fmt bgra "
                      "-f rawvideo -y /dev/null",
                      durationSeconds * double(i) / double(layout.count), path.c_str(), pixelHeight);
        if (std::system(command) != 0) std::fprintf(stderr, "ffmpeg failed\n");
    }
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = fs::temp_directory_path() / ("quillon-bench-strip-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const ClipSpec specs[] = {{"key-every-second", 1920, 1080, 30},
                              {"key-every-250", 1920, 1080, 250},
                              {"portrait", 1080, 1920, 30}};
    std::printf("%-18s %6s %12s %12s %12s %12s %8s\n", "clip", "thumbs", "show->last", "adding turn", "any turn",
                "ffmpeg", "ratio");
    for (const auto& spec : specs) {
        const std::string path = makeClip(folder, spec);
        std::vector<double> ours, turns, anyTurns, theirs;
        size_t count = 0;
        for (int run = 0; run < runs; ++run) {
            auto asset = AVURLAsset::URLAssetWithURL(path);
            const Measure m = measureStrip(asset);
            count = m.thumbnails;
            ours.push_back(m.showToLastSeconds);
            turns.push_back(m.longestTurnSeconds);
            anyTurns.push_back(m.longestAnyTurnSeconds);
            const auto layout = PPThumbnailStrip::layoutFor(
                CGSizeMake(spec.width, spec.height), CMTimeGetSeconds(asset->duration()), CGSizeMake(330, 40), 3);
            theirs.push_back(measureFfmpeg(path, CMTimeGetSeconds(asset->duration()), layout, 120));
        }
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        const double a = median(ours), b = median(theirs);
        std::printf("%-18s %6zu %10.0f ms %10.1f ms %10.1f ms %10.0f ms %8.2f\n", spec.name, count, a * 1000,
                    *std::max_element(turns.begin(), turns.end()) * 1000,
                    *std::max_element(anyTurns.begin(), anyTurns.end()) * 1000, b * 1000, a / b);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
