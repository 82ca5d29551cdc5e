/*
 * Turns sticker files into folders of frame images and reads those folders back as a cover, an
 * image list or a layer animation. The parse and split methods all lead to splitIntoFolder, which
 * fills a hidden folder beside the final one and renames it when done. For user photos a hash of
 * the source file, kept next to the folder, decides whether existing frames can be reused. Reads
 * go through the shared QNStickerFrameCache; the parse methods drop a folder's cached frames after
 * splitting, while splitFileOfUserPhoto leaves the cache alone.
 */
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

#include "platform/graphics/GifCoding.h"
#include "platform/graphics/ImageCoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
std::string lower(std::string text) {
    // Taking unsigned char matters: tolower is undefined for negative values, which plain char can
    // give for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
bool hasEntries(const fs::path& folder) {
    std::error_code error;
    // The last test is needed because is_empty returns false on an error, which would otherwise
    // read as a folder with entries.
    return fs::is_directory(folder, error) && !fs::is_empty(folder, error) && !error;
}

// The format must use %zu, since both values are size_t. `second` is passed even when the format
// has one field; printf ignores surplus arguments.
std::string formatted(const std::string& format, size_t first, size_t second = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), first, second);
    return text;
}
std::string tooLarge(size_t width, size_t height) {
    const std::string side = std::to_string(QNStickerHandler::kMaxSide);
    // The side limit is part of the lookup text, so changing kMaxSide also changes the key that a
    // translation must match.
    return formatted(QNAppCommon::getLocalizedString("This GIF is too large to be a sticker: %zu x %zu pixels, at most " +
                                                     side + " x " + side + "."),
                     width, height);
}

std::string gifFailure(const PPImageUtils::GIFSplit& split) {
    switch (split.status) {
    case GifReadStatus::ok: return {};
    case GifReadStatus::emptyPicture:
        return QNAppCommon::getLocalizedString("This GIF is empty: its picture is 0 x 0 pixels.");
    case GifReadStatus::pictureTooLarge: return tooLarge(split.width, split.height);
    case GifReadStatus::tooManyFrames:
        return formatted(QNAppCommon::getLocalizedString("This GIF has more than %zu frames, the most a sticker can have."),
                         QNStickerHandler::kMaxFrames);
    case GifReadStatus::tooManyDecodedBytes:
        // The shift by 20 turns bytes into units of 1,048,576 bytes, so 64 << 20 would be shown as
        // 64.
        return formatted(QNAppCommon::getLocalizedString(
                             "This GIF is too large to be a sticker: its frames would take more than %zu MB."),
                         QNStickerHandler::kMaxDecodedBytes >> 20);
    // These two leave the switch and share the general message below it.
    case GifReadStatus::noFrames:
    case GifReadStatus::notGif: break;
    }
    return QNAppCommon::getLocalizedString("This GIF has no frame that can be read.");
}

std::string writeFailure(const NSErrorPtr& error) { return QNStickerHandler::savingFailure(error); }

std::string notAPicture() {
    return QNAppCommon::getLocalizedString("This file is not a GIF, PNG or JPEG picture.");
}

// How writing a folder's frames ended: `failure` as Split's; `publish` when
// the folder is whole (its frames, or none for a file that gives none).
struct Written {
    std::string failure;
    // Stays true, with `failure` set, when the source gives no usable frame: the empty folder then
    // still takes the final name. It turns false when the split is stopped or a frame cannot be
    // written.
    bool publish = true;
    bool cancelled = false;
};

// Writes the frames of `data` (read from `source`) into the empty folder.
Written writeFrames(const std::string& source, const std::optional<std::string>& data, const fs::path& folder,
                    const std::function<bool(size_t, size_t)>& keepGoing) {
    Written result;
    if (!data) {
        result.failure = QNAppCommon::getLocalizedString("The file could not be read.");
        return result;
    }
    // Both the name and the content must say GIF. GIF data under a .png name goes on to the
    // still-picture path and is refused there by its content type.
    if (lower(fs::path(source).extension().string()) == ".gif" && QNStickerHandler::isGifWithImageData(*data)) {
        const auto split = PPImageUtils::splitGIFData(*data, folder, QNStickerHandler::gifLimits(), keepGoing);
        // A stop and a write error are tested before the frame count, since either can also leave
        // no frames written.
        if (split.stopped) {
            result.cancelled = true;
            result.publish = false;
        } else if (split.writeError) {
            result.failure = writeFailure(split.writeError);
            result.publish = false;
        } else if (split.written == 0) {
            result.failure = gifFailure(split);
        }
        return result;
    }
    // From here `failure` holds the message for the next possible early return and is replaced as
    // the checks advance; success clears it at the end.
    result.failure = notAPicture();
    if (source.size() >= 4 && source.compare(source.size() - 4, 4, ".swf") == 0) return result;
    const auto type = PPImageUtils::contentTypeWithImageData(*data);
    if (type != "png" && type != "jpeg") return result;
    // The header's size first: a picture past the limits is never decoded.
    const auto declared = declaredPictureSize(*data);
    // A header that gives no size is let through, and the decoder decides.
    if (declared && declared->width * declared->height > QNStickerHandler::kMaxStillMegapixels * 1000000) {
        result.failure = formatted(QNAppCommon::getLocalizedString(
                                       "This picture is too large to be a sticker: %zu x %zu pixels, more than " +
                                       std::to_string(QNStickerHandler::kMaxStillMegapixels) + " megapixels."),
                                   declared->width, declared->height);
        return result;
    }
    result.failure = QNAppCommon::getLocalizedString("This picture cannot be read.");
    UIImagePtr image = UIImageGIF::normalizedImage(UIImage::imageWithData(*data));
    if (!image || !image->CGImage()) return result;
    const CGSize stored = QNStickerHandler::stillFrameSize(image->size());
    // Scaling is skipped when the size is unchanged, so a small picture keeps its pixels as
    // decoded.
    if (stored.width != image->size().width || stored.height != image->size().height)
        image = PPImageUtils::scaleImage(image, stored);
    const std::string png = UIImagePNGRepresentation(image);
    if (png.empty()) return result;
    // The single frame is named 1 plus the source's extension, but its bytes are PNG: cat.jpg
    // gives 1.jpg holding PNG data.
    if (const NSErrorPtr error = writeDataAtomically(folder / ("1" + fs::path(source).extension().string()), png)) {
        result.failure = writeFailure(error);
        result.publish = false;
        return result;
    }
    result.failure.clear();
    return result;
}

// Flushes a folder's entries (its names) to disk.
bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Splits `data`, read from `path`, into the folder named after the file under
// parentDir, beside it under another name first: only a finished split takes
// the folder's name. A split that did not finish is removed, and whatever had
// the folder's name stays.
QNStickerHandler::Split splitIntoFolder(const std::string& path, const std::optional<std::string>& data,
                                        const std::string& parentDir,
                                        const std::function<bool(size_t, size_t)>& keepGoing) {
    QNStickerHandler::Split result;
    // The stem names the folder: cat.gif goes to parentDir/cat and is built in
    // parentDir/.cat.splitting. Names that differ just in extension share a folder.
    const fs::path folder = fs::path(parentDir) / fs::path(path).stem();
    result.folder = folder.string();
    std::error_code error;
    fs::create_directories(parentDir, error);
    const fs::path partial = fs::path(parentDir) / ("." + folder.filename().string() + ".splitting");
    // Clears what an interrupted split may have left, so old frames don't mix with the new ones.
    fs::remove_all(partial, error);
    error.clear();
    if (!fs::create_directory(partial, error) || error) {
        result.failure = writeFailure(NSFileWriteErrorFromErrno(error.value(), partial));
        return result;
    }
    Written written = writeFrames(path, data, partial, keepGoing);
    // The entries are flushed before the rename, so the final name isn't given to a folder whose
    // contents have not reached the disk.
    if (written.publish && !syncFolder(partial)) {
        written.failure = writeFailure(NSFileWriteErrorFromErrno(errno, partial));
        written.publish = false;
    }
    result.failure = written.failure;
    result.cancelled = written.cancelled;
    // The previous folder has not been touched yet at this point, so dropping the partial one
    // leaves it as it was.
    if (!written.publish) {
        fs::remove_all(partial, error);
        return result;
    }
    // A rename cannot replace a directory that has entries, so the old folder has to go first.
    fs::remove_all(folder, error);
    fs::rename(partial, folder, error);
    if (error) {
        fs::remove_all(partial, error);
        result.failure = writeFailure(NSFileWriteErrorFromErrno(error.value(), folder));
        return result;
    }
    // Flushes the rename itself. The result is ignored because the new folder is already in place.
    syncFolder(parentDir);
    return result;
}
}  // namespace

GifReadLimits QNStickerHandler::gifLimits() {
    GifReadLimits limits;
    limits.maxSide = kMaxSide;
    // The square of the side limit, so a picture whose sides are both within the limit is also
    // within this one.
    limits.maxPixels = kMaxSide * kMaxSide;
    limits.maxFrames = kMaxFrames;
    limits.maxDecodedBytes = kMaxDecodedBytes;
    limits.keepFramesBeforeALimit = false;
    return limits;
}

// Fits the longer side to 500 and keeps the proportions: 1000 x 400 has factor 0.5 and becomes 500
// x 200, while 400 x 300 is returned as it is. The negated comparison also returns the size
// unchanged when the longer side is not a number.
CGSize QNStickerHandler::stillFrameSize(CGSize size) {
    const double longer = std::max(size.width, size.height);
    if (!(longer > 500)) return size;
    const double factor = 500 / longer;
    return CGSizeMake(size.width * factor, size.height * factor);
}

std::string QNStickerHandler::sourceHashPath(const std::string& folder) {
    const fs::path path(folder);
    // For parentDir/cat this is parentDir/.cat.source. Lying beside the folder, it isn't listed
    // among the frames and isn't removed when the folder is replaced.
    return (path.parent_path() / ("." + path.filename().string() + ".source")).string();
}

// Without `overwrite`, a non-empty folder of the same name is taken as already split, with no look
// at the file's content. The failure text is dropped and the folder's path is returned either way,
// so a caller learns of a failed split from the folder's contents.
std::string QNStickerHandler::parseImagesFromDynStickerFile(const std::string& path, const std::string& parentDir,
                                                            bool overwrite) {
    const fs::path folder = fs::path(parentDir) / fs::path(path).stem();
    if (!overwrite && hasEntries(folder)) return folder.string();
    const Split split = splitIntoFolder(path, dataWithContentsOfFile(path), parentDir, {});
    // The paths may now hold different frames, so images cached under them are dropped.
    QNStickerFrameCache::shared().forgetFolder(split.folder);
    return split.folder;
}

std::string QNStickerHandler::parseImagesFromDynStickerFileOfApp(const std::string& path) {
    return parseImagesFromDynStickerFile(path, QNAppCommon::getImagesDirForStickersFromApp(), false);
}

std::string QNStickerHandler::parseImagesFromDynStickerFileOfUserPhoto(const std::string& path) {
    // Reuse is decided by the file's hash here, unlike the name-only check for the app's own
    // stickers.
    const Split split = splitFileOfUserPhoto(path, QNAppCommon::getImagesDirForStickersFromUserPhoto());
    QNStickerFrameCache::shared().forgetFolder(split.folder);
    return split.folder;
}

QNStickerHandler::Split QNStickerHandler::splitFileOfUserPhoto(const std::string& path, const std::string& parentDir,
                                                               const std::function<bool(size_t, size_t)>& keepGoing) {
    const std::string folder = (fs::path(parentDir) / fs::path(path).stem()).string();
    const auto data = dataWithContentsOfFile(path);
    const std::string hash = data ? md5Hex(*data) : std::string();
    const auto kept = dataWithContentsOfFile(sourceHashPath(folder));
    // Two pictures of one file name (from two folders of Photos) must not share frames.
    const bool same = data && kept && *kept == hash;
    // A matching hash is not enough: the folder may have been removed or be empty while the record
    // remains. On reuse keepGoing is not called.
    if (same && hasEntries(folder)) return {folder, {}, false};
    Split split = splitIntoFolder(path, data, parentDir, keepGoing);
    // Recorded only once the split has succeeded, so a failed or cancelled one doesn't mark its
    // picture as done. When the hash already matched, the record needs no rewrite.
    if (!same && data && split.failure.empty() && !split.cancelled) writeDataAtomically(sourceHashPath(folder), hash);
    return split;
}

std::string QNStickerHandler::savingFailure(const NSErrorPtr& error) {
    // A full disk gets its own message; other errors append the system's reason, and a null error
    // leaves the bare prefix.
    if (error && error->code() == NSFileWriteOutOfSpaceError)
        return QNAppCommon::getLocalizedString("The sticker was not saved: the disk is full.");
    return QNAppCommon::getLocalizedString("The sticker was not saved: ") +
           (error ? error->localizedFailureReason() : std::string());
}

bool QNStickerHandler::isGifWithImageData(std::string_view data) {
    return PPImageUtils::contentTypeWithImageData(data) == "gif";
}

UIImagePtr QNStickerHandler::getCoverImageFromImageDir(const std::string& dir) {
    const auto paths = PPFileUtils::getAllFilePathInFolder(dir);
    if (paths.empty()) return nullptr;
    // The cover is whichever path the folder listing puts first, at full size; it is null if that
    // file cannot be decoded.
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
    // The view is held weakly until the block runs; if it is gone by then, no frames are loaded.
    std::weak_ptr<UIView> weak = view;
    dispatch_async(dispatch_get_main_queue(), [dir, weak, scale, interval, repeatCount] {
        auto target = weak.lock();
        if (!target) return;
        const auto images = getImagesByDir(dir, scale);
        auto animation = CAKeyframeAnimation::animationWithKeyPath("contents");
        std::vector<CAValue> values(images.begin(), images.end());
        animation->setValues(std::move(values));
        // `interval` is the time per frame: 12 images at 0.1 s make one pass of 1.2 s. Counting
        // the loaded images keeps the pace when some files were left out.
        animation->setDuration(interval * static_cast<double>(images.size()));
        animation->setRepeatCount(static_cast<float>(repeatCount));
        // Begin time 0 stands for "now" on the platform.
        animation->setBeginTime(target->layer()->localTimeFromRoot(CACurrentMediaTime()));
        // Adding under a fixed key replaces the animation that an earlier call put on the same
        // layer.
        target->layer()->addAnimation(animation, "shiftImages");
    });
}
