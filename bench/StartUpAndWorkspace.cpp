// Start-up and the road into the workspace, as a user meets them:
//  - ProcessStartToHome: the `quillon` process, headless, from exec until it
//    prints its first screen's line, which it does once home is drawn (home
//    has slid in under the UI driver's clock, so no animation time counts).
//  - TapToFirstWorkspaceFrame/720 and /1080: in process, from the tap on the
//    picker's video to the workspace's player holding its first decoded frame.
//
//   taskset -c 0,1 build/bench/bench_StartUpAndWorkspace --benchmark_repetitions=10
//
// Clips (1280x720 and 1920x1080, 30 fps, 10 s, H.264 + AAC) are made once with
// the ffmpeg command in the temporary folder.
#include <benchmark/benchmark.h>

#include "platform/animation/AVPlayerLayer.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNHomeVC.h"
#include "shell/library/QNVidPickerVC.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable; the process benchmark reads it to pick
// what the child may inherit.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The folder is kept and not emptied, so whatever an earlier run left under the same name is still
// there on the next one.
fs::path scratch(const std::string& name) {
    fs::path path = fs::temp_directory_path() / ("quillon-bench-startup-" + name);
    fs::create_directories(path);
    return path;
}

// The size is part of the file name, so 1280x720 gives clip-1280x720.mp4 and a later run finds it
// again without encoding. An empty string means that ffmpeg failed.
std::string makeClip(const fs::path& folder, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const fs::path path = folder / ("clip-" + size + ".mp4");
    if (!fs::exists(path)) {
        // ffmpeg writes under a temporary name that is renamed only on success, so an interrupted
        // run can't leave half a clip that passes the exists check. The name still ends in .mp4
        // because ffmpeg picks the container from the extension.
        const std::string partial = path.string() + ".part.mp4";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                                    ":rate=30:duration=10 -f lavfi -i sine=frequency=440:duration=10 "
                                    "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" +
                                    partial + "'";
        if (std::system(command.c_str()) != 0) return {};
        fs::rename(partial, path);
    }
    return path.string();
}

// Goes two folders up from the running binary: build/bench/bench_X leads to build/app/quillon. If
// the link can't be read, the result is the relative path app/quillon, and the caller's exists
// check decides.
fs::path appPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "app" / "quillon";
}

void ProcessStartToHome(benchmark::State& state) {
    const fs::path app = appPath();
    if (!fs::exists(app)) {
        state.SkipWithError("build the quillon target first");
        return;
    }
    const fs::path work = scratch("process");
    // The child gets this list in place of the caller's environment, so settings in the user's
    // shell don't change the figure; just the three variables picked below pass through.
    std::vector<std::string> environment = {"QUILLON_HEADLESS=1", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                            "EGL_PLATFORM=surfaceless", "MESA_GLES_VERSION_OVERRIDE=2.0",
                                            "QUILLON_PHOTOS_AUTHORIZATION=denied",
                                            "QUILLON_HOME=" + (work / "home").string(),
                                            "XDG_CONFIG_HOME=" + (work / "config").string(),
                                            "QUILLON_LIBRARY=" + (work / "library").string()};
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        // rfind with position 0 matches a prefix only: "HOME=/x" passes, while an inherited
        // "QUILLON_HOME=/x" doesn't and so can't compete with the entry above.
        if (entry.rfind("PATH=", 0) == 0 || entry.rfind("HOME=", 0) == 0 || entry.rfind("LP_NUM_THREADS=", 0) == 0)
            environment.push_back(entry);
    }
    // These pointers lead into the strings of `environment`, which must not grow or change from
    // here on. posix_spawn finds the end of the list by the closing null.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = app.string(), flag = "--screenshots", shots = (work / "shots").string();
    char* argv[] = {program.data(), flag.data(), shots.data(), nullptr};
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end; its copy of the read end is of
        // no use to it and is closed.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        pid_t pid = 0;
        const auto start = Clock::now();
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its own write end: while that is open, read never reports end of
        // file, and a child that exits without drawing home would leave the loop below waiting
        // forever.
        close(pipeEnds[1]);
        if (spawned != 0) {
            close(pipeEnds[0]);
            state.SkipWithError("the app could not be started");
            return;
        }
        // Reads until the line of screen 1 (home) has come.
        std::string output;
        bool homeDrawn = false;
        char buffer[512];
        while (!homeDrawn) {
            const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
            if (count <= 0) break;
            output.append(buffer, size_t(count));
            // The whole output is searched because one read may end in mid-line, say after "\n1
            // QNHo". The leading newline keeps a line such as "11 QNHomeVC" from matching.
            homeDrawn = output.find("\n1 QNHomeVC") != std::string::npos;
        }
        // Taken before the wait for the child's exit, so whatever it does after home isn't
        // counted.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Closed before waitpid: a child still printing could otherwise fill the unread pipe and
        // block, and the wait would never end.
        close(pipeEnds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!homeDrawn) {
            state.SkipWithError("the app drew no home screen");
            return;
        }
    }
}
BENCHMARK(ProcessStartToHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void TapToFirstWorkspaceFrame(benchmark::State& state) {
    const int height = int(state.range(0));
    // Any height but 720 gets a width of 1920, so a new Arg needs its own case here.
    const int width = height == 720 ? 1280 : 1920;
    const fs::path work = scratch("tap-" + std::to_string(height));
    const fs::path library = work / "library";
    fs::create_directories(library);
    const std::string clip = makeClip(fs::temp_directory_path(), width, height);
    if (clip.empty()) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    if (!fs::exists(library / "clip.mp4")) fs::copy_file(clip, library / "clip.mp4");
    // Set ahead of the launch below. The final 1 overwrites, which the 1080 case needs because the
    // 720 case has already set these in the same process.
    setenv("QUILLON_LIBRARY", library.c_str(), 1);
    setenv("QUILLON_HOME", (work / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusAuthorized);

    AppDelegate::registerClassesMadeByName();
    auto delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication().setDelegate(delegate);
    delegate->didFinishLaunching(UIApplication::sharedApplication());
    UIDriver driver(delegate->window);
    driver.advance(1.0);
    driver.tap(*delegate->homeVC()->startBtn());
    driver.advance(0.5);
    auto picker = std::dynamic_pointer_cast<QNVidPickerVC>(delegate->navigationController()->topViewController());
    // A null picker ends the test before the lambda can dereference it.
    if (!picker || !driver.runUntil([&] { return !picker->phAssets().empty(); }, 30)) {
        state.SkipWithError("the picker shows no video");
        return;
    }
    driver.advance(1.0);
    const std::string identifier = picker->phAssets().front()->localIdentifier();
    auto& navigation = *delegate->navigationController();
    for (auto _ : state) {
        const auto start = Clock::now();
        driver.tap(identifier);
        // Declared outside the lambda so that it is looked up afresh on each poll; until the push
        // has happened the cast gives null, and each later link is checked before use.
        std::shared_ptr<QNActionTypeVC> workspace;
        const bool shown = driver.runUntil(
            [&] {
                workspace = std::dynamic_pointer_cast<QNActionTypeVC>(navigation.topViewController());
                return workspace && workspace->playerView() && workspace->playerView()->playerLayer() &&
                       workspace->playerView()->playerLayer()->isReadyForDisplay();
            },
            10);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!shown) {
            // Leaves the loop instead of returning, so the delegate is still taken off the
            // application below.
            state.SkipWithError("the workspace showed no frame");
            break;
        }
        // Back to the picker after the time is recorded, so that a further iteration would find
        // the video to tap again.
        navigation.popViewControllerAnimated(false);
        driver.step();
    }
    // The application object is shared by both sizes, so this run's delegate is removed before the
    // next run installs its own.
    UIApplication::sharedApplication().setDelegate(nullptr);
}
BENCHMARK(TapToFirstWorkspaceFrame)->Arg(720)->Arg(1080)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
