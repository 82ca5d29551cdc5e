// Media probing as the asset loader does it: the bytes as a file, its tracks,
// duration and one frame. Time and memory are capped by libFuzzer's -timeout
// and -rss_limit_mb (scripts/fuzz sets both).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("probe", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    {
        auto asset = AVURLAsset::URLAssetWithURL("/proc/self/fd/" + std::to_string(fd));
        (void)asset->duration();
        for (const auto& track : asset->tracks()) {
            (void)track->nominalFrameRate();
            (void)track->naturalSize();
        }
        if (!asset->tracks().empty()) {
            auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
            generator->setAppliesPreferredTrackTransform(true);
            NSErrorPtr error;
            (void)generator->copyPixelBufferAtTime(kCMTimeZero, nullptr, &error);
        }
    }
    ::close(fd);
    return 0;
}
