// Reverse and Capture against the ffmpeg command, each run in a process of
// its own (peak memory is the child's), on all cores and on two (taskset):
//
// - Reverse: S s of 1080p30 H.264 with sound at about 16 Mbit/s, a key frame
//   every second and every 250 frames, reversed by PPVideoReverser and by
//   `ffmpeg -an -vf reverse -r 25 -c:v libx264 -preset veryfast -b:v <rate>`.
// - Backward preview: 10 s (and 20 s, to see memory stay flat) at 720p30 and
//   10 s at 1080p30, both key intervals, played from the end at rate -1 in
//   real time on two cores: frames shown, dropped, peak memory.
// - Capture: the marker moved to random times of S s of 1080p30 (key frame
//   each second) until the exact frame shows, on two cores, against
//   `ffmpeg -ss T -i clip -frames:v 1 -f null -` in the same run: medians.
//
//   bench_ReverseAndCapture [seconds [reverse|preview|capture]]   (S: 60; all parts)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "tools/timeline/reverse/PPVideoReverser.h"

namespace fs = std::filesystem;

namespace {

// What the parent learns about one child run. The fields keep their defaults when no pipe can be
// made, so ok stays false and the tables print FAILED.
struct Measured {
    bool ok = false;
    double seconds = 0;
    double peakMegabytes = 0;
    std::string output;
};

// Runs argv in a child (its stdout captured), waiting for it: wall time and the child's peak memory.
Measured runMeasured(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    // The clock starts before the fork and stops after the wait, so the time includes starting the
    // program, and taskset where it is used, as well as its exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // execvp wants a null-terminated array of char* and leaves the strings alone, which makes
        // the const_cast harmless. It returns only on failure; then 127, the shell's code for a
        // command that cannot be run, marks the run as failed. _exit, unlike exit, doesn't flush
        // the copy of the parent's unprinted stdio text, which would otherwise land in the
        // captured output.
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent had to close its own write end first, or read would never see the end of the
    // output. The pipe is drained before waiting: a child that fills it blocks in write, and a
    // parent already waiting would then never return.
    Measured measured;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) measured.output.append(buffer, size_t(got));
    ::close(pipeFds[0]);
    int status = 0;
    // wait4 rather than waitpid, because it hands back the resource usage of just this child.
    // getrusage with RUSAGE_CHILDREN would give the largest peak of all children so far.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes, so 512000 becomes 500 MB.
    measured.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal counts as
    // failed.
    measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measured;
}

// Puts taskset in front when cores are named: {"ffmpeg", "-v"} with "0,1" becomes {"taskset",
// "-c", "0,1", "ffmpeg", "-v"}. taskset replaces itself with the command, so the pid, exit status
// and peak memory are still the command's own. An empty string means all cores.
std::vector<std::string> onCores(const std::string& cores, std::vector<std::string> argv) {
    if (cores.empty()) return argv;
    argv.insert(argv.begin(), {"taskset", "-c", cores});
    return argv;
}

fs::path clip(const fs::path& folder, int height, int seconds, int keyInterval, bool sixteenMegabits) {
    // Multiplying first keeps the integer division exact for the heights used: 1080 gives 1920 and
    // 720 gives 1280, whereas 16 / 9 alone would be 1.
    const int width = height * 16 / 9;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = sixteenMegabits ? "-b:v 16M -maxrate 16M -bufsize 32M" : "-crf 20";
    // Equal -g and -keyint_min with scene-cut detection off put key frames at fixed distances. At
    // 30 fps an interval of 30 is one each second; 250 is one every 8.3 s, so a 10 s clip of 300
    // frames has just two, at frames 0 and 250.
    return bench::ffmpegClip(
        folder / ("clip-" + std::to_string(height) + "p30-" + std::to_string(seconds) + "s-g" +
                  std::to_string(keyInterval) + ".mp4"),
        "-f lavfi -i testsrc2=size=" + size + ":rate=30:duration=" + std::to_string(seconds) +
            " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
            " -c:v libx264 -preset veryfast " + rate + " -g " + std::to_string(keyInterval) +
            " -keyint_min " + std::to_string(keyInterval) + " -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

// --- Child modes --------------------------------------------------------------

struct Done : PPVideoReverserDelegate {
    // Set only by reversedToFile, so progress calls alone never count as success. Atomic, so the
    // delegate may be called on another thread than the one that reads it.
    std::atomic<bool> finished{false};
    void reverserProgress(double) override {}
    void reversedToFile(const std::string&) override { finished = true; }
};

// Runs in a process of its own so that the peak memory the parent reads belongs to one reversal.
// The exit code is the success signal: 0 only if the file had been reported by the time resverse
// returned and the counts were printed.
int reverseChild(const std::string& file) {
    const fs::path folder = bench::workFolder("reverse-child");
    auto reverser = std::make_shared<PPVideoReverser>(AVURLAsset::URLAssetWithURL(file));
    auto done = std::make_shared<Done>();
    reverser->setReverserDelegate(done);
    reverser->resverse();
    std::printf("decoded %lld windows %lld\n", (long long)reverser->decodedFrameCount(),
                (long long)reverser->windowCount());
    // With an error_code, a failed clean-up doesn't throw and so cannot turn a good run into a
    // failed one.
    std::error_code error;
    fs::remove_all(folder, error);
    return done->finished ? 0 : 1;
}

int backwardChild(const std::string& file) {
    // The last argument 0 keeps a driver the caller has already chosen. This comes before the
    // player is made, so that the audio device opens with it.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL(file));
    auto player = AVPlayer::playerWithPlayerItem(item);
    auto& loop = NSRunLoop::mainRunLoop();
    loop.runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 30);
    bool sought = false;
    // Backward play needs the position at the end first, since from time zero the loop below would
    // stop at once.
    player->seekToTime(item->duration(), kCMTimeZero, kCMTimeZero, [&](bool) { sought = true; });
    loop.runUntil([&] { return sought; }, 30);
    // The counters run on over the player's life, so the frames shown while loading and seeking
    // are subtracted from the totals.
    const int64_t shownBefore = player->videoOutput()->presentedFrameCount();
    const int64_t droppedBefore = player->videoOutput()->droppedFrameCount();
    player->setRate(-1.0f);
    // The limit leaves ample room, as the longest preview clip lasts 20 s at rate -1.
    loop.runUntil([&] { return CMTimeCompare(player->currentTime(), kCMTimeZero) <= 0; }, 120);
    // A condition that is never true makes the loop run for the full 0.2 s.
    loop.runUntil([] { return false; }, 0.2);  // the last frames
    std::printf("shown %lld dropped %lld\n",
                (long long)(player->videoOutput()->presentedFrameCount() - shownBefore),
                (long long)(player->videoOutput()->droppedFrameCount() - droppedBefore));
    player->pause();
    return 0;
}

// Seeks with zero tolerance to each time in turn, as the capture marker's
// preview does, and prints the milliseconds until the exact frame showed.
int seekChild(const std::string& file, const std::vector<double>& times) {
    auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL(file));
    auto player = AVPlayer::playerWithPlayerItem(item);
    auto& loop = NSRunLoop::mainRunLoop();
    loop.runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 30);
    for (double seconds : times) {
        bool shown = false;
        const auto start = std::chrono::steady_clock::now();
        // A timescale of 600 makes a 30 fps frame exactly 20 ticks, while a random time is rounded
        // to the nearest 1/600 s.
        player->seekToTime(CMTimeMakeWithSeconds(seconds, 600), kCMTimeZero, kCMTimeZero, [&](bool) { shown = true; });
        loop.runUntil([&] { return shown; }, 30);
        std::printf("ms %.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return 0;
}

// Collects the number after each occurrence of key, in order: "shown 298 dropped 2" with "dropped
// " gives {2}. atof stops at the first character that doesn't fit a number. No match gives an
// empty vector. The key must not be empty, or the search would never move on.
std::vector<double> valuesAfter(const std::string& text, const std::string& key) {
    std::vector<double> values;
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        at += key.size();
        values.push_back(std::atof(text.c_str() + at));
    }
    return values;
}

}  // namespace

void reverseRuns(const std::string& self, const fs::path& folder, int seconds) {
    std::printf("Reverse, %d s of 1080p30 at 16 Mbit/s with sound\n", seconds);
    std::printf("%-10s %-6s %-8s %10s %12s\n", "key every", "cores", "who", "seconds", "peak MB");
    for (int keyInterval : {30, 250}) {
        const fs::path source = clip(folder, 1080, seconds, keyInterval, true);
        // ffmpeg gets the source's own average rate as its target, as a whole number for -b:v.
        const long bitsPerSecond = std::lround(PPVideoUtils::getBps(AVURLAsset::URLAssetWithURL(source.string())));
        for (const std::string cores : {"", "0,1"}) {
            const Measured ours = runMeasured(onCores(cores, {self, "--reverse", source.string()}));
            const fs::path out = folder / "ffmpeg-reversed.mp4";
            fs::remove(out);
            const Measured theirs = runMeasured(onCores(
                cores, {"ffmpeg", "-v", "error", "-y", "-i", source.string(), "-an", "-vf", "reverse", "-r", "25",
                        "-c:v", "libx264", "-preset", "veryfast", "-b:v", std::to_string(bitsPerSecond), out.string()}));
            const char* coreText = cores.empty() ? "all" : "2";
            // No line break in this format: the child's output, the decoded and window counts,
            // ends the row with its own.
            std::printf("%-10d %-6s %-8s %10.1f %12.0f %s%s", keyInterval, coreText, "quillon", ours.seconds,
                        ours.peakMegabytes, ours.ok ? "" : "FAILED ", ours.output.c_str());
            std::printf("%-10d %-6s %-8s %10.1f %12.0f %s\n", keyInterval, coreText, "ffmpeg", theirs.seconds,
                        theirs.peakMegabytes, theirs.ok ? "" : "FAILED");
            // Shows each row as soon as it is measured, even when stdout goes to a file or a pipe.
            std::fflush(stdout);
        }
    }

}

void previewRuns(const std::string& self, const fs::path& folder) {
    std::printf("\nBackward preview in real time on 2 cores\n");
    std::printf("%-8s %-8s %-10s %8s %8s %10s\n", "size", "seconds", "key every", "shown", "dropped", "peak MB");
    struct Preview {
        int height, seconds, keyInterval;
    };
    // The first two rows differ only in length, so their peaks show whether memory grows with the
    // clip.
    for (const Preview p : {Preview{720, 10, 30}, Preview{720, 20, 30}, Preview{720, 10, 250}, Preview{1080, 10, 30},
                            Preview{1080, 10, 250}}) {
        const fs::path source = clip(folder, p.height, p.seconds, p.keyInterval, false);
        const Measured run = runMeasured(onCores("0,1", {self, "--backward", source.string()}));
        const auto shown = valuesAfter(run.output, "shown ");
        const auto dropped = valuesAfter(run.output, "dropped ");
        // -1 stands for a count the child never printed, which keeps a failed run apart from a
        // true 0.
        std::printf("%-8d %-8d %-10d %8.0f %8.0f %10.0f\n", p.height, p.seconds, p.keyInterval,
                    shown.empty() ? -1 : shown[0], dropped.empty() ? -1 : dropped[0], run.peakMegabytes);
        std::fflush(stdout);
    }

}

void captureRuns(const std::string& self, const fs::path& folder, int seconds) {
    std::printf("\nCapture: marker to exact frame, %d s of 1080p30 (key frame each second), 2 cores\n", seconds);
    const fs::path source = clip(folder, 1080, seconds, 30, true);
    // The fixed seed gives the same times on each run with the same clip length, so results can be
    // compared.
    std::mt19937 random(39);
    // Stops 0.1 s, or three frames, before the end, so that a frame exists at each time. The
    // minimum of 1 s set in main keeps the range valid.
    std::uniform_real_distribution<double> anyTime(0, seconds - 0.1);
    std::vector<std::string> seekArgs{self, "--seek", source.string()};
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) times.push_back(anyTime(random));
    // Both sides get the time as the same six-decimal text, so they look for the same position.
    for (double t : times) seekArgs.push_back(std::to_string(t));
    // One child does all the seeks with one open player, so its times leave out launching and
    // loading. Below, ffmpeg starts anew for each time, and its figure includes that.
    const Measured seeks = runMeasured(onCores("0,1", seekArgs));
    std::vector<double> ffmpegMs;
    for (double t : times) {
        const Measured one = runMeasured(
            onCores("0,1", {"ffmpeg", "-v", "error", "-ss", std::to_string(t), "-i", source.string(), "-frames:v",
                            "1", "-f", "null", "-"}));
        ffmpegMs.push_back(one.seconds * 1000);
    }
    std::printf("quillon median %.1f ms, ffmpeg median %.1f ms (%zu times)\n", bench::median(valuesAfter(seeks.output, "ms ")),
                bench::median(ffmpegMs), times.size());
}

int main(int argc, char** argv) {
    // The full path of the running program, so that the children can be started whatever the
    // current folder or argv[0] is.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The child modes return before the work folder is touched, so a child neither starts further
    // runs nor deletes the clips its parent still needs.
    if (argc >= 3 && std::strcmp(argv[1], "--reverse") == 0) return reverseChild(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--backward") == 0) return backwardChild(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--seek") == 0) {
        std::vector<double> times;
        for (int i = 3; i < argc; ++i) times.push_back(std::atof(argv[i]));
        return seekChild(argv[2], times);
    }
    // atoi gives 0 for text that isn't a number, which max raises to 1 s.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // A name that matches no part runs nothing.
    const std::string only = argc > 2 ? argv[2] : "";
    const fs::path folder = bench::workFolder("reverse");
    if (only.empty() || only == "reverse") reverseRuns(self, folder, seconds);
    if (only.empty() || only == "preview") previewRuns(self, folder);
    if (only.empty() || only == "capture") captureRuns(self, folder, seconds);

    // Only after the last part, because reverse and capture use the same 16 Mbit/s clip with a key
    // frame each second.
    fs::remove_all(folder);
    return 0;
}
