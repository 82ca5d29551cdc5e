// quillon-resgen <source folder> <bundle folder>
// Writes every resource of the app bundle reproducibly from the committed
// sources: each kind of resource is made in memory first, and only when all of
// them succeed are the files written, each atomically and only when changed.
#include "resources/generator/BundleOutput.h"
#include "resources/generator/FilterImages.h"
#include "resources/generator/InterfaceImages.h"
#include "resources/generator/ResourceKinds.h"

#include <cstdio>
#include <filesystem>

namespace {

struct ResourceKind {
    const char* name;
    NSErrorPtr (*add)(const std::filesystem::path& sources, BundleOutput& bundle);
};

constexpr ResourceKind kResourceKinds[] = {
    {"string tables", addStringTables},
    {"bundle info", addBundleInfo},
    {"catalogues", addCatalogues},
    {"filter images", addFilterImages},
    {"interface images", addInterfaceImages},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillon-resgen <source folder> <bundle folder>\n");
        return 2;
    }
    std::filesystem::path sources = argv[1];
    std::filesystem::path bundlePath = argv[2];

    BundleOutput bundle;
    for (const ResourceKind& kind : kResourceKinds) {
        if (NSErrorPtr error = kind.add(sources, bundle)) {
            std::fprintf(stderr, "quillon-resgen: %s: %s\n", kind.name, error->localizedDescription().c_str());
            return 1;
        }
    }
    size_t filesWritten = 0;
    if (NSErrorPtr error = bundle.writeInto(bundlePath, filesWritten)) {
        std::fprintf(stderr, "quillon-resgen: %s\n", error->localizedDescription().c_str());
        return 1;
    }
    std::printf("quillon-resgen: %zu of %zu files changed in %s\n", filesWritten, bundle.fileCount(),
                bundlePath.c_str());
    return 0;
}
