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
// - A folder is split under a temporary name and renamed into place once
//   every frame is written and synced, so a split cut short (killed, full
//   disk, cancelled) publishes nothing: its partial folder is removed and
//   whatever had the folder's name stays as it was.
// - Before anything is decoded, a GIF's logical screen and each frame's
//   descriptor are held to the sticker limits (kMaxSide on a side, kMaxFrames
//   frames, kMaxDecodedBytes of decoded pictures), and a still picture's
//   header to kMaxStillMegapixels; a file past one gives no frames and a
//   reason naming it.
// - Shipped stickers are found again by name. A GIF from Photos is split
//   again when its bytes differ from those its frames came from: the hash of
//   those bytes is kept beside the folder (never inside it, whose listing is
//   the frame list).
// - Frame order everywhere is PPFileUtils::getAllFilePathInFolder's (2 before 10).
// Class-level operations only, no state. Main thread, except
// splitFileOfUserPhoto, which touches no screen and no cache and may run on
// any thread.
#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GifReadLimits;

class UIView;

class QNStickerHandler {
public:
    QNStickerHandler() = delete;

    // A GIF at these limits still costs a few seconds of CPU and about 100 MB
    // to split (bench_GifBombs); the frames show at a fraction of that size.
    static constexpr size_t kMaxSide = 2048;
    static constexpr size_t kMaxFrames = 600;
    // A still is one frame, stored at 500 at most: a phone's photo passes.
    static constexpr size_t kMaxStillMegapixels = 16;
    static constexpr size_t kMaxDecodedBytes = size_t(256) << 20;
    static GifReadLimits gifLimits();

    // How a split ended. `failure` is empty when the folder holds the file's
    // frames; otherwise it says why there are none, in the user's words.
    struct Split {
        std::string folder;
        std::string failure;
        bool cancelled = false;
    };
    // The split of a GIF taken from Photos into its folder under
    // `parentDir`, done again only when its bytes differ from those the
    // folder's frames came from. `keepGoing` is asked before each frame with
    // the frames written and the frame count; false cancels the split.
    static Split splitFileOfUserPhoto(const std::string& path, const std::string& parentDir,
                                      const std::function<bool(size_t written, size_t count)>& keepGoing = {});

    static std::string parseImagesFromDynStickerFile(const std::string& path, const std::string& parentDir,
                                                     bool overwrite);
    static std::string parseImagesFromDynStickerFileOfApp(const std::string& path);
    static std::string parseImagesFromDynStickerFileOfUserPhoto(const std::string& path);

    static bool isGifWithImageData(std::string_view data);
    // Why a sticker file or frame was not saved, in the user's words ("the
    // disk is full" for a full disk).
    static std::string savingFailure(const NSErrorPtr& error);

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
