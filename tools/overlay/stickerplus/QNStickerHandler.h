#pragma once
// The animated-sticker frame store: a sticker file (a GIF, or a still PNG or
// JPEG) becomes a folder of frame images under a parent folder, named after
// the file without its extension; the screens then work with frame folders
// and frame paths only.
//
// - A GIF gives "0.png", "1.png", ... in frame order (its delays are dropped:
//   the screen that plays a sticker sets its speed); a still image gives one
//   frame "1.<extension>" holding PNG data, its longer side at most 500.
//   Anything else (".swf", WebP, TIFF, text, a GIF that cannot be read) gives
//   an empty folder; the folder path is returned all the same.
// - A folder is split under a temporary name and renamed into place, so a
//   split cut short (killed, full disk) leaves no folder that looks done.
// - Shipped stickers are found again by name. A GIF from Photos is split
//   again when its bytes differ from those its frames came from: the hash of
//   those bytes is kept beside the folder (never inside it, whose listing is
//   the frame list).
// - Frame order everywhere is PPFileUtils::getAllFilePathInFolder's (2 before 10).
// Class-level operations only, no state. Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

#include <memory>
#include <string>
#include <vector>

class UIView;

class QNStickerHandler {
public:
    QNStickerHandler() = delete;

    static std::string parseImagesFromDynStickerFile(const std::string& path, const std::string& parentDir,
                                                     bool overwrite);
    static std::string parseImagesFromDynStickerFileOfApp(const std::string& path);
    static std::string parseImagesFromDynStickerFileOfUserPhoto(const std::string& path);

    static bool isGifWithImageData(std::string_view data);

    // The first frame of the folder, or nil when it holds none.
    // Both read through QNStickerFrameCache::shared().
    static UIImagePtr getCoverImageFromImageDir(const std::string& dir);
    // Every frame in order, scaled by the factor unless it is exactly 1.
    static std::vector<CGImageRef> getImagesByDir(const std::string& dir, double scale);
    // Later, on the main queue: the frames as a "contents" keyframe animation of
    // interval x frames, repeated `repeatCount` times, under "shiftImages".
    static void showDynamicImages(const std::string& dir, const std::shared_ptr<UIView>& view, double scale,
                                  double interval, long repeatCount);

    // The stored size of a still image: its longer side cut to 500.
    static CGSize stillFrameSize(CGSize size);

private:
    // Where the hash of the bytes a user photo's frames came from is kept.
    static std::string sourceHashPath(const std::string& folder);
};
