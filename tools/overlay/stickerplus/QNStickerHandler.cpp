#include "tools/overlay/stickerplus/QNStickerHandler.h"

#include "engine/media/PPImageUtils.h"

#include <optional>
#include "engine/media/UIImageGIF.h"
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/library/Thumbnails.h"
#include "platform/ui/UIView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/stickerplus/QNStickerFrameCache.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
bool hasEntries(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder, error) && !fs::is_empty(folder, error) && !error;
}

// Writes the frames of `data` (read from `source`) into the empty folder.
void writeFrames(const std::string& source, const std::optional<std::string>& data, const fs::path& folder) {
    if (!data) return;
    if (lower(fs::path(source).extension().string()) == ".gif" && QNStickerHandler::isGifWithImageData(*data)) {
        PPImageUtils::parseGIFData(*data, folder);
        return;
    }
    if (source.size() >= 4 && source.compare(source.size() - 4, 4, ".swf") == 0) return;
    const auto type = PPImageUtils::contentTypeWithImageData(*data);
    if (type != "png" && type != "jpeg") return;
    UIImagePtr image = UIImageGIF::normalizedImage(UIImage::imageWithData(*data));
    if (!image || !image->CGImage()) return;
    const CGSize stored = QNStickerHandler::stillFrameSize(image->size());
    if (stored.width != image->size().width || stored.height != image->size().height)
        image = PPImageUtils::scaleImage(image, stored);
    const std::string png = UIImagePNGRepresentation(image);
    if (png.empty()) return;
    writeDataAtomically(folder / ("1" + fs::path(source).extension().string()), png);
}

// Splits `data`, read from `path`, into the folder named after the file under
// parentDir, beside it under another name first: only a finished split takes
// the folder's name.
std::string splitIntoFolder(const std::string& path, const std::optional<std::string>& data,
                            const std::string& parentDir) {
    const fs::path folder = fs::path(parentDir) / fs::path(path).stem();
    std::error_code error;
    fs::create_directories(parentDir, error);
    const fs::path partial = fs::path(parentDir) / ("." + folder.filename().string() + ".splitting");
    fs::remove_all(partial, error);
    fs::create_directory(partial, error);
    writeFrames(path, data, partial);
    fs::remove_all(folder, error);
    fs::rename(partial, folder, error);
    QNStickerFrameCache::shared().forgetFolder(folder.string());
    if (error) fs::create_directories(folder, error);
    return folder.string();
}
}  // namespace

CGSize QNStickerHandler::stillFrameSize(CGSize size) {
    const double longer = std::max(size.width, size.height);
    if (!(longer > 500)) return size;
    const double factor = 500 / longer;
    return CGSizeMake(size.width * factor, size.height * factor);
}

std::string QNStickerHandler::sourceHashPath(const std::string& folder) {
    const fs::path path(folder);
    return (path.parent_path() / ("." + path.filename().string() + ".source")).string();
}

std::string QNStickerHandler::parseImagesFromDynStickerFile(const std::string& path, const std::string& parentDir,
                                                            bool overwrite) {
    const fs::path folder = fs::path(parentDir) / fs::path(path).stem();
    if (!overwrite && hasEntries(folder)) return folder.string();
    return splitIntoFolder(path, dataWithContentsOfFile(path), parentDir);
}

std::string QNStickerHandler::parseImagesFromDynStickerFileOfApp(const std::string& path) {
    return parseImagesFromDynStickerFile(path, QNAppCommon::getImagesDirForStickersFromApp(), false);
}

std::string QNStickerHandler::parseImagesFromDynStickerFileOfUserPhoto(const std::string& path) {
    const std::string parent = QNAppCommon::getImagesDirForStickersFromUserPhoto();
    const std::string folder = (fs::path(parent) / fs::path(path).stem()).string();
    const auto data = dataWithContentsOfFile(path);
    const std::string hash = data ? md5Hex(*data) : std::string();
    const auto kept = dataWithContentsOfFile(sourceHashPath(folder));
    // Two pictures of one file name (from two folders of Photos) must not share frames.
    const bool same = data && kept && *kept == hash;
    if (same && hasEntries(folder)) return folder;
    const std::string result = splitIntoFolder(path, data, parent);
    if (!same && data) writeDataAtomically(sourceHashPath(folder), hash);
    return result;
}

bool QNStickerHandler::isGifWithImageData(std::string_view data) {
    return PPImageUtils::contentTypeWithImageData(data) == "gif";
}

UIImagePtr QNStickerHandler::getCoverImageFromImageDir(const std::string& dir) {
    const auto paths = PPFileUtils::getAllFilePathInFolder(dir);
    if (paths.empty()) return nullptr;
    return QNStickerFrameCache::shared().frame(paths.front(), 1);
}

std::vector<CGImageRef> QNStickerHandler::getImagesByDir(const std::string& dir, double scale) {
    std::vector<CGImageRef> images;
    for (const auto& path : PPFileUtils::getAllFilePathInFolder(dir))
        if (auto image = QNStickerFrameCache::shared().frame(path, scale)) images.push_back(image->CGImage());
    return images;
}

void QNStickerHandler::showDynamicImages(const std::string& dir, const std::shared_ptr<UIView>& view, double scale,
                                         double interval, long repeatCount) {
    std::weak_ptr<UIView> weak = view;
    dispatch_async(dispatch_get_main_queue(), [dir, weak, scale, interval, repeatCount] {
        auto target = weak.lock();
        if (!target) return;
        const auto images = getImagesByDir(dir, scale);
        auto animation = CAKeyframeAnimation::animationWithKeyPath("contents");
        std::vector<CAValue> values(images.begin(), images.end());
        animation->setValues(std::move(values));
        animation->setDuration(interval * static_cast<double>(images.size()));
        animation->setRepeatCount(static_cast<float>(repeatCount));
        // Begin time 0 stands for "now" on the platform.
        animation->setBeginTime(target->layer()->localTimeFromRoot(CACurrentMediaTime()));
        target->layer()->addAnimation(animation, "shiftImages");
    });
}
