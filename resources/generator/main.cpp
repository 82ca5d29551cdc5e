// quillon-resgen <source folder> <bundle folder> [<contact sheet folder>] [--timings] [--kind NAME]...
// Writes every resource of the app bundle reproducibly from the committed
// sources: each kind of resource is made in memory first (kinds in parallel,
// each into its own output, merged in a fixed order so the bytes never depend
// on the timing), and only when all of them succeed are the files written,
// each atomically and only when changed. Any failure stops the run with a
// non-zero exit, naming the file and the reason, and nothing is written.
#include "resources/generator/BundleOutput.h"
#include "resources/generator/ContactSheets.h"
#include "resources/generator/FilterImages.h"
#include "resources/generator/InterfaceImages.h"
#include "resources/generator/ResourceKinds.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

struct ResourceKind {
    const char* name;
    NSErrorPtr (*add)(const std::filesystem::path& sources, BundleOutput& bundle);
};

// Slowest first, so the longest kinds start at once on few cores.
constexpr ResourceKind kResourceKinds[] = {
    {"sound effects", addSoundEffects},
    {"music", addMusic},
    {"animated stickers", addAnimatedStickers},
    {"borders", addBorderImages},
    {"stickers", addStickerImages},
    {"backgrounds", addBackgroundImages},
    {"shapes", addShapeImages},
    {"particles", addParticleTemplates},
    {"scene pictures", addScenePictures},
    {"string tables", addStringTables},
    {"bundle info", addBundleInfo},
    {"catalogues", addCatalogues},
    {"font aliases", addFontAliases},
    {"filter images", addFilterImages},
    {"interface images", addInterfaceImages},
    {"tool icons", addToolIcons},
    {"screen icons", addScreenIcons},
    {"bar icons", addBarIcons},
};
constexpr size_t kKindCount = std::size(kResourceKinds);

struct KindResult {
    BundleOutput output;
    NSErrorPtr error;
    double seconds = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `chosen[i]` says whether kind i runs (all of them, unless --kind names some).
void runKinds(const std::filesystem::path& sources, const std::vector<bool>& chosen, std::vector<KindResult>& results) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < kKindCount; i = next++) {
            if (!chosen[i]) continue;
            auto start = std::chrono::steady_clock::now();
            results[i].error = kResourceKinds[i].add(sources, results[i].output);
            results[i].seconds = secondsSince(start);
        }
    };
    const size_t threadCount = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kKindCount);
    std::vector<std::thread> threads;
    for (size_t i = 1; i < threadCount; ++i) threads.emplace_back(worker);
    worker();
    for (auto& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    bool timings = false;
    std::vector<bool> chosen(kKindCount, true);
    bool kindNamed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timings") == 0) {
            timings = true;
        } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            // Only the named kinds run (tests and measurements of one kind).
            if (!kindNamed) chosen.assign(kKindCount, false);
            kindNamed = true;
            const char* name = argv[++i];
            auto it = std::find_if(std::begin(kResourceKinds), std::end(kResourceKinds),
                                   [name](const ResourceKind& kind) { return std::strcmp(kind.name, name) == 0; });
            if (it == std::end(kResourceKinds)) {
                std::fprintf(stderr, "quillon-resgen: no kind \"%s\"\n", name);
                return 2;
            }
            chosen[size_t(it - std::begin(kResourceKinds))] = true;
        } else {
            arguments.emplace_back(argv[i]);
        }
    }
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::fprintf(stderr,
                     "usage: quillon-resgen <source folder> <bundle folder> [<contact sheet folder>] [--timings] "
                     "[--kind NAME]...\n");
        return 2;
    }
    // The encoders' progress notes would drown the build log; errors still show.
    av_log_set_level(AV_LOG_ERROR);
    const std::filesystem::path sources = arguments[0];
    const std::filesystem::path bundlePath = arguments[1];
    const auto start = std::chrono::steady_clock::now();

    std::vector<KindResult> results(kKindCount);
    runKinds(sources, chosen, results);

    BundleOutput bundle;
    for (size_t i = 0; i < kKindCount; ++i) {
        if (!chosen[i]) continue;
        NSErrorPtr error = results[i].error;
        if (!error) error = bundle.merge(std::move(results[i].output));
        if (error) {
            std::fprintf(stderr, "quillon-resgen: %s: %s\n", kResourceKinds[i].name, error->localizedDescription().c_str());
            return 1;
        }
        if (timings) std::printf("quillon-resgen: %-18s %7.2f s\n", kResourceKinds[i].name, results[i].seconds);
    }

    BundleOutput sheets;
    if (arguments.size() == 3) {
        auto sheetStart = std::chrono::steady_clock::now();
        if (NSErrorPtr error = addContactSheets(bundle, sheets)) {
            std::fprintf(stderr, "quillon-resgen: contact sheets: %s\n", error->localizedDescription().c_str());
            return 1;
        }
        if (timings) std::printf("quillon-resgen: %-18s %7.2f s\n", "contact sheets", secondsSince(sheetStart));
    }

    size_t filesWritten = 0;
    if (NSErrorPtr error = bundle.writeInto(bundlePath, filesWritten)) {
        std::fprintf(stderr, "quillon-resgen: %s\n", error->localizedDescription().c_str());
        return 1;
    }
    if (arguments.size() == 3) {
        size_t sheetsWritten = 0;
        if (NSErrorPtr error = sheets.writeInto(arguments[2], sheetsWritten)) {
            std::fprintf(stderr, "quillon-resgen: %s\n", error->localizedDescription().c_str());
            return 1;
        }
    }
    std::printf("quillon-resgen: %zu of %zu files changed in %s (%.1f MB, %.1f s)\n", filesWritten, bundle.fileCount(),
                bundlePath.c_str(), bundle.byteCount() / 1e6, secondsSince(start));
    return 0;
}
