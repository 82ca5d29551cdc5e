// The app's other writers on a full disk and past the file-size limit: the
// GIF writer, the still writers and the user defaults save. Each reports the
// failure, keeps the file that was there under that name, and leaves no
// partial file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/UTType.h"
#include "tests/engine/export/FullDisk.h"
#include "tests/support/TestHome.h"

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

CGImageRef noisyImage(size_t side, uint32_t seed) {
    std::vector<uint8_t> pixels(side * side * 4);
    uint32_t state = seed;
    for (auto& byte : pixels) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return CGImage::createWithBGRAPixels(side, side, std::move(pixels), kCGImageAlphaNoneSkipLast);
}

bool writeImages(const fs::path& path, const char* type, size_t count) {
    auto destination = CGImageDestinationCreateWithURL(path, type, count);
    if (!destination) return false;
    for (size_t i = 0; i < count; ++i) destination->addImage(noisyImage(96, uint32_t(i + 1)), {.gifDelayTime = 0.1});
    return destination->finalize();
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process's file-size limit, lowered while it lives; a write past it
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace

TEST(FileWritersFullDisk, EachWriterFailsKeepsTheEarlierFileAndLeavesNoPartialFile) {
    // Noise does not compress: every writer needs more than this.
    constexpr int64_t kCapacity = 16 * 1024;
    struct Writer {
        std::string name;
        std::string fileName;
        std::function<bool(const fs::path&)> write;  // true when it reports success
    };
    const std::vector<Writer> writers = {
        {"GIF writer", "anim.gif", [](const fs::path& path) { return writeImages(path, kUTTypeGIF, 4); }},
        {"PNG still", "still.png", [](const fs::path& path) { return writeImages(path, kUTTypePNG, 1); }},
        {"JPEG still", "still.jpg", [](const fs::path& path) { return writeImages(path, kUTTypeJPEG, 1); }},
        {"defaults save", "defaults.json",
         [](const fs::path& path) {
             NSUserDefaults defaults(path);
             defaults.setObject(nlohmann::json(std::string(64 * 1024, 'x')), "big");
             return defaults.synchronize();
         }},
    };
    for (const std::string fault : {"tmpfs", "interposed write", "file-size limit"}) {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(fault + ", " + writer.name);
            std::unique_ptr<TmpfsFullDisk> tmpfs;
            std::unique_ptr<InterposedFullDisk> interposed;
            std::unique_ptr<FileSizeLimit> limit;
            fs::path folder;
            if (fault == "tmpfs") {
                tmpfs = std::make_unique<TmpfsFullDisk>(kCapacity);
                folder = tmpfs->path();
                if (folder.empty()) continue;  // not root, or no mounting here: the interposed rows still run
            } else if (fault == "interposed write") {
                interposed = std::make_unique<InterposedFullDisk>(kCapacity);
                folder = interposed->path();
            } else {
                folder = makeScratchDir("size-limit");
                limit = std::make_unique<FileSizeLimit>(kCapacity);
            }
            const std::string earlier = writer.name == "defaults save" ? R"({"kept": true})" : "the earlier file";
            std::ofstream(folder / writer.fileName) << earlier;
            EXPECT_FALSE(writer.write(folder / writer.fileName));
            EXPECT_EQ(contents(folder / writer.fileName), earlier);
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{writer.fileName});
        }
    }
}
