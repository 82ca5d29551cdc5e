#include "tools/overlay/stickerplus/QNStickerFrameCache.h"

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/CGImage.h"

#include <sys/stat.h>

#include <cstring>

namespace {
// Room for the preview's ten 12-frame 320-pixel stickers and the panel's shrunk frames.
constexpr size_t kSharedByteLimit = 96u << 20;

// What tells this version of the file from an earlier or later one at the same
// path, or "" when it cannot be read.
std::string fileVersion(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
           std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ino) + ':' +
           std::to_string(info.st_dev);
}

std::string scaleKey(double scale) {
    char bits[sizeof scale];
    std::memcpy(bits, &scale, sizeof scale);
    return std::string(bits, sizeof bits);
}

size_t pixelBytes(const UIImagePtr& image) {
    const auto& cg = image->CGImage();
    return cg ? cg->bytesPerRow() * cg->height() : 0;
}
}  // namespace

QNStickerFrameCache::QNStickerFrameCache(size_t byteLimit) : byteLimit_(byteLimit) {}

QNStickerFrameCache& QNStickerFrameCache::shared() {
    // Never destroyed: screens released during exit still reach it.
    static auto* cache = new QNStickerFrameCache(kSharedByteLimit);
    return *cache;
}

UIImagePtr QNStickerFrameCache::frame(const std::string& path, double scale) {
    const std::string version = fileVersion(path);
    if (version.empty()) return nullptr;
    const std::string key = path + '\0' + scaleKey(scale) + '\0' + version;
    if (auto found = index_.find(key); found != index_.end()) {
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->image;
    }
    UIImagePtr image = UIImage::imageWithContentsOfFile(path);
    if (image && scale != 1) image = PPImageUtils::scaleImage(image, scale);
    if (!image || !image->CGImage()) return nullptr;
    // An older version of the file at this scale is of no more use.
    dropWhere([&](const Entry& entry) { return entry.path == path && entry.scale == scale; });
    const size_t size = pixelBytes(image);
    if (size > byteLimit_) return image;
    evictOver(byteLimit_ - size);
    entries_.push_front({key, path, scale, image, size});
    index_.emplace(key, entries_.begin());
    bytes_ += size;
    return image;
}

void QNStickerFrameCache::forgetFolder(const std::string& folder) {
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    dropWhere([&](const Entry& entry) { return entry.path.compare(0, prefix.size(), prefix) == 0; });
}

void QNStickerFrameCache::dropWhere(const std::function<bool(const Entry&)>& predicate) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (predicate(*it)) {
            bytes_ -= it->bytes;
            index_.erase(it->key);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void QNStickerFrameCache::removeAll() {
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

void QNStickerFrameCache::evictOver(size_t limit) {
    while (bytes_ > limit && !entries_.empty()) {
        bytes_ -= entries_.back().bytes;
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}
