// Reading a 1080p H.264 clip as BGRA frames, against the ffmpeg command doing
// the same decode and conversion in the same run, and the cost of an exact
// frame at a random time (decoded frames per request, bounded by the distance
// from the previous key frame).
//
//   bench_VideoDecodeThroughput [--benchmark_min_time=...]
//
// The clip (10 s, 30 fps, key frame every 60 frames, B-frames) is made with the
// ffmpeg command in a temporary folder on first use and removed at exit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/media/AVAsset.h"
#include "platform/media/VideoTrackDecoder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFramesPerSecond = 30;
constexpr int kKeyFrameInterval = 60;

struct Clip {
    fs::path folder;
    std::string path;
    // Presentation times of the frames, in seconds, sorted, and of the key frames.
    std::vector<double> frameTimes;
    std::vector<double> keyFrameTimes;

    ~Clip() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

std::vector<std::string> commandLines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) lines.emplace_back(line);
    pclose(pipe);
    return lines;
}

const Clip& clip() {
    static Clip made = [] {
        Clip clip;
        clip.folder = fs::temp_directory_path() / ("quillon-bench-decode-" + std::to_string(::getpid()));
        fs::create_directories(clip.folder);
        clip.path = (clip.folder / "1080p.mp4").string();
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=" +
                                 std::to_string(kFramesPerSecond) +
                                 ":duration=10 -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " +
                                 std::to_string(kKeyFrameInterval) + " '" + clip.path + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "could not make the clip with: %s\n", make.c_str());
            std::exit(1);
        }
        for (const std::string& line : commandLines("ffprobe -v error -select_streams v:0 -show_entries "
                                                    "packet=pts_time,flags -of csv=p=0 '" + clip.path + "'")) {
            const double time = std::atof(line.c_str());
            clip.frameTimes.push_back(time);
            if (line.find(",K") != std::string::npos) clip.keyFrameTimes.push_back(time);
        }
        std::sort(clip.frameTimes.begin(), clip.frameTimes.end());
        std::sort(clip.keyFrameTimes.begin(), clip.keyFrameTimes.end());
        return clip;
    }();
    return made;
}

AVAssetTrackPtr videoTrack() {
    const auto tracks = AVURLAsset::URLAssetWithURL(clip().path)->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) {
        std::fprintf(stderr, "no video track in %s\n", clip().path.c_str());
        std::exit(1);
    }
    return tracks.front();
}

void FfmpegCommandBgra(benchmark::State& state) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + clip().path + "' -pix_fmt bgra -f null -";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * double(clip().frameTimes.size()),
                                               benchmark::Counter::kIsRate);
}

// Opens the decoder inside the timed loop, as the ffmpeg command opens its file.
void SequentialBgraReads(benchmark::State& state) {
    const AVAssetTrackPtr track = videoTrack();
    int64_t frames = 0;
    int64_t decoded = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto decoder = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, nullptr);
        if (!decoder) {
            state.SkipWithError("the decoder did not open");
            break;
        }
        while (auto frame = decoder->nextFrame(nullptr)) {
            benchmark::DoNotOptimize(frame->pixelBuffer->baseAddressOfPlane(0)[0]);
            ++frames;
        }
        decoded += decoder->decodedFrameCount();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // 1.0 when every frame is decoded exactly once.
    state.counters["decodesPerFrame"] = frames ? double(decoded) / double(frames) : 0;
}

// One decoder, reused, asked for frames at random times. A request may decode
// the frames from the key frame at or before its time up to the frame shown,
// plus the one after it (which tells where the shown frame ends).
void ExactFrameAtRandomTime(benchmark::State& state) {
    const Clip& source = clip();
    const AVAssetTrackPtr track = videoTrack();
    auto decoder = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, nullptr);
    if (!decoder) {
        state.SkipWithError("the decoder did not open");
        return;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, source.frameTimes.size() - 1);
    int64_t requests = 0;
    int64_t decodedTotal = 0;
    int64_t overBound = 0;
    int64_t wrongFrames = 0;
    int64_t largestExcess = 0;
    for (auto _ : state) {
        const size_t index = pick(random);
        const double time = source.frameTimes[index] + 0.5 / kFramesPerSecond;
        const int64_t before = decoder->decodedFrameCount();
        const auto frame = decoder->frameAtTime(CMTimeMakeWithSeconds(time, 90000), nullptr);
        const int64_t decoded = decoder->decodedFrameCount() - before;
        if (!frame || std::abs(CMTimeGetSeconds(frame->presentationTime) - source.frameTimes[index]) > 1e-6) {
            if (!wrongFrames)
                std::fprintf(stderr, "at %.4f s: frame %.4f s shown, %.4f s expected\n", time,
                             frame ? CMTimeGetSeconds(frame->presentationTime) : -1.0, source.frameTimes[index]);
            ++wrongFrames;
        }
        const double key = *(std::upper_bound(source.keyFrameTimes.begin(), source.keyFrameTimes.end(), time) - 1);
        const int64_t keyIndex =
            std::lower_bound(source.frameTimes.begin(), source.frameTimes.end(), key - 1e-9) - source.frameTimes.begin();
        const int64_t bound = int64_t(index) - keyIndex + 2;
        if (decoded > bound) {
            if (!overBound)
                std::fprintf(stderr, "at %.4f s (key frame %.4f s): %lld frames decoded, at most %lld expected\n",
                             time, key, static_cast<long long>(decoded), static_cast<long long>(bound));
            ++overBound;
            largestExcess = std::max(largestExcess, decoded - bound);
        }
        decodedTotal += decoded;
        ++requests;
    }
    state.counters["decodedPerRequest"] = requests ? double(decodedTotal) / double(requests) : 0;
    state.counters["requestsOverBound"] = double(overBound);
    state.counters["largestExcess"] = double(largestExcess);
    state.counters["wrongFrames"] = double(wrongFrames);
    if (overBound || wrongFrames) state.SkipWithError("decoded past the previous key frame, or a wrong frame");
}

}  // namespace

BENCHMARK(FfmpegCommandBgra)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(SequentialBgraReads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(ExactFrameAtRandomTime)->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK_MAIN();
