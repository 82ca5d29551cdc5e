// GIF bombs handed to Sticker+'s frame store, as a GIF picked from Photos is
// split: each in a child process of its own (forked, its peak resident memory
// reset through /proc/self/clear_refs), which reads the file, judges it and
// splits it into frames or refuses it. Printed per bomb: the verdict, the
// child's CPU seconds for that work, and its extra peak memory (peak resident
// minus resident before). Goal: every bomb refused in under 1 s of CPU and
// under 100 MB of extra memory. For comparison, a fine GIF and the largest
// one the limits take are split.
//
// Run with `build/bench/bench_GifBombs [PART-OF-A-NAME]` (two cores:
// `taskset -c 0,1`); a name part runs only the GIFs whose names hold it.
#include "bench/BenchSupport.h"

#include "tests/platform/graphics/HandMadeGifs.h"
#include "platform/foundation/NSFileManager.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

struct Bomb {
    std::string name;
    std::string bytes;
    bool refused = true;
};

std::vector<Bomb> bombs() {
    const std::string tiny = smallGif(16, 16, 4);
    return {
        {"fine: 30 frames of 320x240", smallGif(320, 240, 30), false},
        {"the most taken: 12 frames of 2048x2048", smallGif(2048, 2048, 12), false},
        {"13 frames of 2048x2048", smallGif(2048, 2048, 13)},
        {"6 frames of 4096x4096", smallGif(4096, 4096, 6)},
        {"screen patched to 16384x4096", withScreen(smallGif(64, 64, 20), 16384, 4096)},
        {"4 frames of 8192x8192", withFrameSize(withScreen(tiny, 8192, 8192), 0, 8192, 8192)},
        {"60 frames of 8192x8192", withFrameSize(withScreen(smallGif(16, 16, 60), 8192, 8192), 0, 8192, 8192)},
        {"frames of 8192x8192 on a 16x16 screen", withFrameSize(smallGif(16, 16, 60), 0, 8192, 8192)},
        {"10,000 frames of 16x16", smallGif(16, 16, 10000)},
        {"2048x2048 screen, 600 small frames", withScreen(smallGif(16, 16, 600), 2048, 2048)},
        {"header only", headerOnly(tiny)},
        {"0x0 screen", withScreen(tiny, 0, 0)},
    };
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

struct Figures {
    double cpuSeconds = 0;
    double extraMegabytes = 0;
    char failure[200] = {};
};

// In the child: the split, measured.
Figures splitMeasured(const fs::path& gif, const fs::path& parent) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long residentBefore = statusKilobytes("VmRSS:");
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    const auto split = QNStickerHandler::splitFileOfUserPhoto(gif.string(), parent.string());
    Figures figures;
    figures.cpuSeconds = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    figures.extraMegabytes = double(statusKilobytes("VmHWM:") - residentBefore) / 1024.0;
    std::snprintf(figures.failure, sizeof figures.failure, "%s",
                  split.failure.empty() ? "split" : split.failure.c_str());
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const fs::path folder = bench::workFolder("gif-bombs");
    bool met = true;
    std::printf("%-40s %8s %9s  %s\n", "GIF", "CPU s", "extra MB", "verdict");
    for (const Bomb& bomb : bombs()) {
        if (bomb.name.find(only) == std::string::npos) continue;
        const fs::path gif = folder / "bomb.gif";
        const fs::path parent = folder / "frames";
        fs::remove_all(parent);
        writeDataAtomically(gif, bomb.bytes);
        int channel[2];
        if (::pipe(channel) != 0) return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            const Figures figures = splitMeasured(gif, parent);
            const bool sent = ::write(channel[1], &figures, sizeof figures) == ssize_t(sizeof figures);
            ::_exit(sent ? 0 : 1);
        }
        ::close(channel[1]);
        Figures figures;
        const bool received = ::read(channel[0], &figures, sizeof figures) == ssize_t(sizeof figures);
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!received) {
            std::printf("%-40s the child failed\n", bomb.name.c_str());
            met = false;
            continue;
        }
        const bool refused = std::string(figures.failure) != "split";
        if (bomb.refused && (!refused || figures.cpuSeconds >= 1 || figures.extraMegabytes >= 100)) met = false;
        std::printf("%-40s %8.3f %9.1f  %s (%zu bytes)\n", bomb.name.c_str(), figures.cpuSeconds,
                    figures.extraMegabytes, figures.failure, bomb.bytes.size());
    }
    std::printf("\ngoal (each bomb refused, under 1 s CPU and 100 MB extra): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
