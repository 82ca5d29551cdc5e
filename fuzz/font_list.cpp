// The font list of "My Fonts" through the user defaults: any names and paths
// (bytes a font or the file system could give, UTF-8 or not) come back from
// the saved file exactly; any stored value reads without a crash.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/ScratchFolder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tools/overlay/text/QNFontInfo.h"

namespace {
std::filesystem::path folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = makeScratchFolder("quillon-fuzz-fonts-");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The input as a stored value: whatever records it holds, none crashes.
    (void)fontInfosFromJSON(nlohmann::json::parse(input, nullptr, false));

    // The input as records: fields separated by NUL, two to a record.
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t end = input.find('\0', start);
        fields.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::vector<QNFontInfo> infos;
    for (size_t i = 0; i + 1 < fields.size(); i += 2) infos.push_back({fields[i], fields[i + 1]});

    const std::filesystem::path file = folder / "defaults.json";
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    {
        NSUserDefaults defaults(file);
        defaults.setObject(fontInfosToJSON(infos), "fontInfos");
        if (!defaults.synchronize()) std::abort();
    }
    NSUserDefaults reread(file);
    const auto back = fontInfosFromJSON(reread.objectForKey("fontInfos"));
    if (!back || *back != infos) std::abort();
    return 0;
}
