// Opening a tool screen as the first thing a fresh process does: wall and CPU
// time (user + sys) from pushing the screen until its paused first frame
// shows in the window, for Filter and Border side by side, on a 1080p clip
// coded landscape and shown portrait (with sound). Each opening runs in a
// process of its own (this program, started again with "child"), the two
// screens taking turns. Run with
//   bench_ToolOpening [rounds]
// under `taskset -c 6,7` for the two-core figures. One opening alone:
//   bench_ToolOpening child QNBorderVC clip.mp4
// prints "figure: <wall s> <CPU s>"; with QUILLON_TOOL_OPENING_SHOT=file.png
// it then saves a grab, after tapping the QUILLON_TOOL_OPENING_BUTTON-th tool
// button and waiting QUILLON_TOOL_OPENING_SETTLE seconds when they are set.
#include "bench/BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/media/AVAsset.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/screens/QNActionBaseVC.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "tools/common/QNToolFrameVC.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A fifth of the picture's area on screen is colourful (the clip is colour
// bars; the page is grey, the cover black): the first frame is drawn.
bool pictureShown(UIDriver& driver, const QNActionBaseVC& tool) {
    if (!tool.playerView() || !tool.playerView()->videoPlayer()) return false;
    const auto& picture = tool.playerView()->videoPlayer();
    const CGRect rect = picture->convertRectToView(picture->bounds(), nullptr);
    const auto grab = driver.snapshot();
    if (!grab || rect.size.width < 4 || rect.size.height < 4) return false;
    size_t lit = 0, total = 0;
    for (double fy = 0.1; fy < 0.95; fy += 0.1)
        for (double fx = 0.1; fx < 0.95; fx += 0.1) {
            const auto x = size_t(rect.origin.x + fx * rect.size.width), y = size_t(rect.origin.y + fy * rect.size.height);
            if (x >= grab->width() || y >= grab->height()) continue;
            const uint8_t* p = grab->baseAddressOfPlane(0) + y * grab->bytesPerRowOfPlane(0) + x * 4;
            ++total;
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60) ++lit;
        }
    return total > 0 && lit * 5 > total;
}

int child(const std::string& screenClass, const fs::path& clip) {
    const fs::path folder = bench::workFolder("tool-opening");
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    registerToolScreens();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    UIDriver driver(window);
    auto source = AVURLAsset::URLAssetWithURL(clip.string());
    auto tool = makeToolScreen(screenClass, {source, 0, clip.string(), clip.filename().string(), "Tool"});
    auto navigation = UINavigationController::create(tool);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    const bool shown = driver.runUntil([&] { return pictureShown(driver, *tool); }, 30);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    // For a look at the screen: a grab after a wait, with the n-th tool button tapped first.
    if (const char* shot = std::getenv("QUILLON_TOOL_OPENING_SHOT")) {
        auto frame = std::dynamic_pointer_cast<QNToolFrameVC>(tool);
        if (const char* button = std::getenv("QUILLON_TOOL_OPENING_BUTTON"); frame && button &&
                                                                            size_t(std::atoi(button)) < frame->toolbarButtons().size())
            driver.tap(*frame->toolbarButtons()[size_t(std::atoi(button))]);
        if (const char* settle = std::getenv("QUILLON_TOOL_OPENING_SETTLE")) driver.runUntil([] { return false; }, std::atof(settle));
        driver.saveScreenshot(shot);
    }
    std::error_code error;
    fs::remove_all(folder, error);
    if (!shown) return 1;
    std::printf("figure: %.3f %.3f\n", wall, cpu);
    std::fflush(stdout);
    // Without the screen's and the GL context's teardown, which no user waits on.
    ::_exit(0);
}

struct Figure {
    double wall = 0, cpu = 0;
};

bool runChild(const fs::path& self, const std::string& screenClass, const fs::path& clip, Figure& figure) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[0]);
        ::execl(self.c_str(), self.c_str(), "child", screenClass.c_str(), clip.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const size_t at = output.find("figure: ");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos &&
           std::sscanf(output.c_str() + at, "figure: %lf %lf", &figure.wall, &figure.cpu) == 2;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("EGL_PLATFORM", "surfaceless", 0);
    ::setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (argc == 4 && std::string(argv[1]) == "child") return child(argv[2], argv[3]);

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = bench::workFolder("tool-opening-clips");
    const fs::path landscape = bench::toneClip(folder, 1920, 1080);
    const fs::path clip = folder / "turned-1080p.mp4";
    bench::ffmpegClip(clip, "-i '" + landscape.string() + "' -c copy -metadata:s:v:0 rotate=90");
    const fs::path self = fs::read_symlink("/proc/self/exe");

    const std::vector<std::string> screens = {"QNFilterVC", "QNBorderVC"};
    std::map<std::string, std::vector<Figure>> figures;
    for (int round = 0; round < rounds; ++round)
        for (const auto& screen : screens) {
            Figure figure;
            if (!runChild(self, screen, clip, figure)) {
                std::fprintf(stderr, "%s: the picture never showed\n", screen.c_str());
                return 1;
            }
            figures[screen].push_back(figure);
            std::printf("%-12s round %d: %.2f s wall, %.2f s CPU\n", screen.c_str(), round + 1, figure.wall, figure.cpu);
            std::fflush(stdout);
        }
    std::printf("\n%-12s %14s %14s %14s\n", "screen", "median wall s", "median CPU s", "wall vs Filter");
    std::vector<double> filterWall;
    for (const auto& f : figures["QNFilterVC"]) filterWall.push_back(f.wall);
    for (const auto& screen : screens) {
        std::vector<double> wall, cpu;
        for (const auto& f : figures[screen]) wall.push_back(f.wall), cpu.push_back(f.cpu);
        std::printf("%-12s %14.2f %14.2f %14.2f\n", screen.c_str(), median(wall), median(cpu),
                    median(wall) / std::max(1e-9, median(filterWall)));
    }
    fs::remove_all(folder);
    return 0;
}
