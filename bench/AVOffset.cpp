// Picture and sound in step while the workspace's player plays: a clip with a
// white flash and a click every second, the window drawn by a 60 Hz display
// loop and the sound played into a private PulseAudio server whose sink's
// monitor is recorded. Prints, per second, how far the flash's drawing came
// after the click was played, and the mean, extremes and drift (the last
// sixth's mean minus the first's) over the run. Goals: offset within 45 ms,
// drift within 10 ms over 60 s. Run with
//   bench_AVOffset [path/to/test_tools_audio] [seconds]
// (default: the test binary of this build tree, 60 s), under `taskset -c 0,1`
// for the two-core figures. The measuring runs in the test binary
// (AVOffsetFigures.Child), which has the private sound server and the app's
// window at hand.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path program = argc > 1 ? fs::path(argv[1]) : self.parent_path().parent_path() / "tests" / "test_tools_audio";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "no test binary at %s (build test_tools_audio or give its path)\n", program.c_str());
        return 2;
    }
    // What the test environment gives the tests; llvmpipe takes every core it is given, as in the app.
    ::setenv("EGL_PLATFORM", "surfaceless", 0);
    ::setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("QUILLON_AV_OFFSET_FIGURES", "1", 1);
    ::setenv("QUILLON_AV_OFFSET_SECONDS", argc > 2 ? argv[2] : "60", 1);
    std::string path = program.string();
    std::string filter = "--gtest_filter=AVOffsetFigures.Child";
    char* arguments[] = {path.data(), filter.data(), nullptr};
    ::execv(path.c_str(), arguments);
    std::perror("execv");
    return 1;
}
