// The photo library over 2,000 small generated files in 50 folders (1,600 tiny
// clips and 400 stills): the first index (files per second) against ffprobe
// reading a sample of the same files, a rescan with nothing changed against
// `find` walking the folders, and the video picker opening until every visible
// thumbnail is shown and the album list is built, with the thumbnail cache
// warm and cold.
//
//   bench_LibraryIndexThroughput            (all cores)
//   taskset -c 0,1 bench_LibraryIndexThroughput
//
// A small timing program rather than Google Benchmark: each figure is one
// end-to-end operation, repeated and reported as the median. Everything lives
// in a temporary folder removed at exit.
#include "platform/foundation/NSRunLoop.h"
#include "platform/library/LibraryIndex.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/library/Thumbnails.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/library/PPAssetGridViewCell.h"
#include "shell/library/QNAssetConllectionListView.h"
#include "shell/library/QNVidPickerVC.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 40;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return secondsSince(start);
}

int run(const std::string& command) { return std::system(command.c_str()); }

struct Workspace {
    fs::path folder;
    fs::path library;
    Workspace() {
        std::string templ = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::exit(1);
        folder = templ;
        library = folder / "library";
        for (const char* name : {"config", "cache", "data", "documents"}) fs::create_directories(folder / name);
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("QUILLON_HOME", (folder / "documents").c_str(), 1);
        setenv("QUILLON_LIBRARY", library.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("EGL_PLATFORM", "surfaceless", 1);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void makeLibrary(const Workspace& workspace) {
    const fs::path clip = workspace.folder / "seed.mp4";
    const fs::path still = workspace.folder / "seed.png";
    if (run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=s=96x64:r=25:d=0.4 -pix_fmt yuv420p "
            "-c:v libx264 -preset ultrafast '" + clip.string() + "'") != 0 ||
        run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=s=96x64:r=1:d=1 -frames:v 1 '" +
            still.string() + "'") != 0) {
        std::fprintf(stderr, "ffmpeg could not make the seed files\n");
        std::exit(1);
    }
    for (int f = 0; f < kFolders; ++f) {
        const fs::path dir = workspace.library / ("Folder " + std::to_string(f));
        fs::create_directories(dir);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const bool isStill = i % 5 == 4;
            fs::copy_file(isStill ? still : clip, dir / ("item" + std::to_string(i) + (isStill ? ".png" : ".mp4")));
        }
    }
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1;
}

// Opens the picker in a phone window and turns the loop until the visible
// cells all show their thumbnails.
double openPicker() {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    auto home = std::make_shared<UIViewController>();
    auto navigation = UINavigationController::create(home);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    const auto start = Clock::now();
    auto picker = std::make_shared<QNVidPickerVC>();
    navigation->pushViewController(picker, false);
    auto& grid = *picker->assetsCollectionView();
    const bool shown = NSRunLoop::mainRunLoop().runUntil(
        [&] {
            grid.layoutIfNeeded();
            auto cells = grid.visibleCells();
            return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const auto& cell) {
                return std::static_pointer_cast<PPAssetGridViewCell>(cell)->imageView()->image() != nullptr;
            });
        },
        60);
    const double seconds = secondsSince(start);
    if (!shown || picker->assetConllectionListView()->assetCollections().empty())
        std::fprintf(stderr, "the picker did not show its thumbnails\n");
    navigation->popViewControllerAnimated(false);
    return seconds;
}

}  // namespace

int main() {
    Workspace workspace;
    makeLibrary(workspace);
    const int files = kFolders * kFilesPerFolder;
    std::printf("library: %d files in %d folders, %u usable cores\n", files, kFolders, usableCores());

    std::vector<double> first, rescan, probeSample, walk;
    fs::path database;
    for (int round = 0; round < 3; ++round) {
        auto index = std::make_shared<LibraryIndex>(LibraryIndex::Kind::Photos, std::vector<fs::path>{workspace.library});
        database = index->databasePath();
        first.push_back(timed([&] { index->scanNow(); }));
        for (int i = 0; i < 3; ++i) rescan.push_back(timed([&] { index->scanNow(); }));
        index.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);
    }
    // ffprobe on 100 of the files, one process each, as a file manager's probe would run.
    const std::string sample = "find '" + workspace.library.string() +
                               "' -type f | head -100 | while read -r f; do ffprobe -v quiet -show_format \"$f\" "
                               ">/dev/null; done";
    for (int i = 0; i < 3; ++i) probeSample.push_back(timed([&] { run(sample); }) / 100);
    const std::string find = "find '" + workspace.library.string() + "' -type f -printf '%s %T@\\n' >/dev/null";
    for (int i = 0; i < 3; ++i) walk.push_back(timed([&] { run(find); }));

    std::printf("first index:        %8.0f files/s  (%.2f s)   ffprobe per file: %.0f files/s\n",
                files / median(first), median(first), 1 / median(probeSample));
    std::printf("rescan, no change:  %8.1f ms              find over the folders: %.1f ms\n", median(rescan) * 1000,
                median(walk) * 1000);

    // The picker on the shared index of QUILLON_LIBRARY.
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    std::vector<double> cold, warm;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(library_thumbnails::thumbnailsRoot());
        cold.push_back(openPicker());
        warm.push_back(openPicker());
    }
    std::printf("picker open, cold:  %8.1f ms\n", median(cold) * 1000);
    std::printf("picker open, warm:  %8.1f ms\n", median(warm) * 1000);
    return 0;
}
