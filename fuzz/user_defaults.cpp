// The user defaults file: whatever is on disk is read at start-up. A file
// that does not parse is moved aside and the defaults start empty.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/ScratchFolder.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {
std::filesystem::path folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = makeScratchFolder("quillon-fuzz-defaults-");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = folder / "defaults.json";
    std::error_code ignored;
    std::filesystem::remove(folder / "defaults.json.corrupt", ignored);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    NSUserDefaults defaults(file);
    (void)defaults.objectForKey("QNToolOrder");
    defaults.setObject(nlohmann::json(1), "fuzz");
    return 0;
}
