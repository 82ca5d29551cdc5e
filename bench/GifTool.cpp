// The GIF tool's two long jobs beside ffmpeg, in one run.
//
// Writing: the same JPEG frame files (frames of a moving testsrc2 clip) into a
// looping GIF through our writer (QNGifWriter: load, scale, spool, palette,
// map, write) and through ffmpeg's two-pass palettegen/paletteuse: 101 frames
// of 960x540 and 600 of 480x270. Counters: bytes, mean colour error (mean
// absolute difference per channel, 0-255, of the decoded GIF against the
// frame files), peak resident megabytes of this process (ours) or of the
// ffmpeg child.
//
// Import: a 1080p30 H.264 clip (a key frame every 2 s) of 10 s and of 60 s
// sampled every 0.1 s into half-size JPEG files by QNGifFrameImport, beside
// `ffmpeg -i clip -vf fps=10,scale=iw/2:ih/2 -q:v 1 %d.jpg`.
//
// Run on two cores with `taskset -c 0,1 build/bench/bench_GifTool`.
#include "bench/BenchSupport.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "tools/timeline/gif/QNGifFrameImport.h"
#include "tools/timeline/gif/QNGifWriter.h"

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct FrameSet {
    fs::path folder;
    std::vector<std::string> paths;
    int width = 0, height = 0;
};

// `count` JPEG frames at 10 fps of a moving testsrc2 picture, made once.
const FrameSet& frameSet(int width, int height, int count) {
    static std::map<std::string, FrameSet> sets;
    const std::string key = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(count);
    auto found = sets.find(key);
    if (found != sets.end()) return found->second;
    FrameSet set{bench::workFolder("gif") / ("frames-" + key), {}, width, height};
    fs::create_directories(set.folder);
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                                std::to_string(height) + ":rate=10 -frames:v " + std::to_string(count) +
                                " -q:v 1 -start_number 1 '" + (set.folder / "%d.jpg").string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    for (int i = 1; i <= count; ++i) set.paths.push_back((set.folder / (std::to_string(i) + ".jpg")).string());
    return sets.emplace(key, std::move(set)).first->second;
}

double meanColourError(const fs::path& gifPath, const FrameSet& set) {
    const auto bytes = dataWithContentsOfFile(gifPath);
    auto animation = bytes ? GifAnimation::create(*bytes) : nullptr;
    if (!animation || animation->frameCount() != set.paths.size()) return -1;
    double total = 0;
    double count = 0;
    for (size_t i = 0; i < set.paths.size(); ++i) {
        const CGImageRef decoded = animation->frameImage(i);
        const CGImageRef source = UIImage::imageWithContentsOfFile(set.paths[i])->uprightCGImage();
        if (!decoded || decoded->width() != source->width() || decoded->height() != source->height()) return -1;
        const size_t bytesCount = source->width() * source->height() * 4;
        for (size_t p = 0; p < bytesCount; p += 4) {
            for (int c = 0; c < 3; ++c) total += std::abs(int(decoded->data()[p + c]) - int(source->data()[p + c]));
            count += 3;
        }
    }
    return total / count;
}

bool runMainUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return NSRunLoop::mainRunLoop().runUntil(done, timeoutSeconds);
}

void BM_GifWriteOurs(benchmark::State& state) {
    const FrameSet& set = frameSet(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const fs::path out = set.folder / "ours.gif";
    for (auto _ : state) {
        auto writer = std::make_shared<QNGifWriter>();
        bool finished = false;
        writer->onFinished = [&](const NSErrorPtr& error) {
            if (error) std::abort();
            finished = true;
        };
        writer->start({set.paths, out.string(), CGSizeMake(set.width, set.height), 0.1, 0});
        if (!runMainUntil([&] { return finished; }, 600)) state.SkipWithError("timed out");
    }
    // Before the read-back, which holds the whole GIF; run one size per
    // process (--benchmark_filter) for the writer's own peak.
    state.counters["peak_MB"] = bench::peakMegabytes(RUSAGE_SELF);
    state.counters["bytes"] = double(fs::file_size(out));
    state.counters["mean_colour_error"] = meanColourError(out, set);
}

void BM_GifWriteFfmpeg(benchmark::State& state) {
    const FrameSet& set = frameSet(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const fs::path out = set.folder / "ffmpeg.gif";
    bench::timeCommand(state, "cd '" + set.folder.string() +
                                  "' && ffmpeg -v error -y -framerate 20 -i %d.jpg -vf "
                                  "'split[a][b];[a]palettegen[p];[b][p]paletteuse' -loop 0 ffmpeg.gif");
    state.counters["bytes"] = double(fs::file_size(out));
    state.counters["mean_colour_error"] = meanColourError(out, set);
    state.counters["peak_MB"] = bench::peakMegabytes(RUSAGE_CHILDREN);
}

fs::path hdClip(int seconds) {
    return bench::ffmpegClip(bench::workFolder("gif") / ("hd-" + std::to_string(seconds) + "s.mp4"),
                             "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(seconds) +
                                 " -c:v libx264 -preset veryfast -crf 20 -g 60 -pix_fmt yuv420p");
}

void BM_GifImportOurs(benchmark::State& state) {
    const fs::path clip = hdClip(int(state.range(0)));
    auto asset = AVURLAsset::URLAssetWithURL(clip.string());
    const fs::path folder = bench::workFolder("gif") / "import-ours";
    size_t frames = 0;
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        auto import = std::make_shared<QNGifFrameImport>();
        bool finished = false;
        import->onFinished = [&](size_t count) {
            frames = count;
            finished = true;
        };
        import->start({asset, folder.string(), CMTimeGetSeconds(asset->duration()),
                       double(asset->duration().timescale), CGSizeMake(960, 540)});
        if (!runMainUntil([&] { return finished; }, 900)) state.SkipWithError("timed out");
    }
    state.counters["frames"] = double(frames);
    state.counters["cpu_s"] = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
}

void BM_GifImportFfmpeg(benchmark::State& state) {
    const fs::path clip = hdClip(int(state.range(0)));
    const fs::path folder = bench::workFolder("gif") / "import-ffmpeg";
    fs::create_directories(folder);
    const double cpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
    bench::timeCommand(state, "ffmpeg -v error -y -i '" + clip.string() + "' -vf fps=10,scale=iw/2:ih/2 -q:v 1 '" +
                                  (folder / "%d.jpg").string() + "'");
    state.counters["cpu_s"] = bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
}

}  // namespace

BENCHMARK(BM_GifWriteOurs)->Args({960, 540, 101})->Args({480, 270, 600})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GifWriteFfmpeg)->Args({960, 540, 101})->Args({480, 270, 600})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GifImportOurs)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GifImportFfmpeg)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
