#pragma once
// Photos: pictures, data and playable assets of library assets.
//
// Every request answers once, on a thread of the manager (never the caller's
// turn of the main queue); callers hop to the main queue themselves.
// - Images up to 512 pixels a side come from the shared freedesktop thumbnail
//   cache (Thumbnails.h), larger ones from the file itself; an image request
//   at the asset's own pixel size gives the full picture. A GIF gives its
//   first frame only.
// - A video request gives an AVURLAsset of the file.
// - Data requests read the file; a GIF over 10,000,000 bytes is never read
//   whole and answers an error naming its size.
// - A file that cannot be read now (unreadable, or its folder gone like an
//   unmounted drive) is not locally available: the answer has no result and
//   PHImageResultIsInCloudKey set. A file that has gone answers a readable
//   error and leaves the index.
// Cancelled requests, and requests made while the process exits, answer
// nothing. Any thread.
#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/library/PHAsset.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class AVAsset;
class AVMutableAudioMix;
using AVAudioMix = AVMutableAudioMix;  // as platform/media/AVAudioMix.h names it
class UIImage;

using PHImageRequestID = int32_t;
inline constexpr PHImageRequestID PHInvalidImageRequestID = 0;

inline const CGSize PHImageManagerMaximumSize = CGSizeMake(-1, -1);

enum PHImageContentMode { PHImageContentModeAspectFit = 0, PHImageContentModeAspectFill = 1 };
enum PHImageRequestOptionsResizeMode {
    PHImageRequestOptionsResizeModeNone = 0,
    PHImageRequestOptionsResizeModeFast = 1,
    PHImageRequestOptionsResizeModeExact = 2,
};
enum PHImageRequestOptionsDeliveryMode {
    PHImageRequestOptionsDeliveryModeOpportunistic = 0,
    PHImageRequestOptionsDeliveryModeHighQualityFormat = 1,
    PHImageRequestOptionsDeliveryModeFastFormat = 2,
};
enum PHImageRequestOptionsVersion {
    PHImageRequestOptionsVersionCurrent = 0,
    PHImageRequestOptionsVersionUnadjusted = 1,
    PHImageRequestOptionsVersionOriginal = 2,
};
enum PHVideoRequestOptionsVersion { PHVideoRequestOptionsVersionCurrent = 0, PHVideoRequestOptionsVersionOriginal = 1 };
enum PHVideoRequestOptionsDeliveryMode {
    PHVideoRequestOptionsDeliveryModeAutomatic = 0,
    PHVideoRequestOptionsDeliveryModeHighQualityFormat = 1,
    PHVideoRequestOptionsDeliveryModeMediumQualityFormat = 2,
    PHVideoRequestOptionsDeliveryModeFastFormat = 3,
};

struct PHImageRequestOptions {
    PHImageRequestOptionsVersion version = PHImageRequestOptionsVersionCurrent;
    PHImageRequestOptionsDeliveryMode deliveryMode = PHImageRequestOptionsDeliveryModeOpportunistic;
    PHImageRequestOptionsResizeMode resizeMode = PHImageRequestOptionsResizeModeFast;
    bool networkAccessAllowed = false;
    // Answer before returning, on the calling thread.
    bool synchronous = false;
};

struct PHVideoRequestOptions {
    PHVideoRequestOptionsVersion version = PHVideoRequestOptionsVersionCurrent;
    PHVideoRequestOptionsDeliveryMode deliveryMode = PHVideoRequestOptionsDeliveryModeAutomatic;
    bool networkAccessAllowed = false;
};

inline constexpr const char* PHImageResultIsInCloudKey = "PHImageResultIsInCloudKey";
inline constexpr const char* PHImageCancelledKey = "PHImageCancelledKey";
inline constexpr const char* PHImageErrorKey = "PHImageErrorKey";
inline constexpr const char* PHImageResultRequestIDKey = "PHImageResultRequestIDKey";
inline constexpr const char* PHImageFileSandboxExtensionTokenKey = "PHImageFileSandboxExtensionTokenKey";

// The info dictionary of an answer.
struct PHImageResultInfo {
    PHImageRequestID requestID = PHInvalidImageRequestID;
    bool isInCloud = false;  // PHImageResultIsInCloudKey
    bool cancelled = false;  // PHImageCancelledKey
    NSErrorPtr error;        // PHImageErrorKey
    // Files are handed over by path, so there is never a sandbox token.
    std::string fileSandboxExtensionToken;
};

inline constexpr long kPHImageManagerGifDataLimitBytes = 10000000;

class PHImageManager {
public:
    using ImageHandler = std::function<void(std::shared_ptr<const UIImage> result, const PHImageResultInfo& info)>;
    using VideoHandler = std::function<void(std::shared_ptr<AVAsset> asset, std::shared_ptr<AVAudioMix> audioMix,
                                            const PHImageResultInfo& info)>;
    using DataHandler = std::function<void(std::optional<std::string> data, const std::string& dataUTI,
                                           const PHImageResultInfo& info)>;

    PHImageManager();
    virtual ~PHImageManager();
    static std::shared_ptr<PHImageManager> defaultManager();

    // Virtual so that tests can hold answers back and deliver them in any order.
    virtual PHImageRequestID requestImageForAsset(const PHAssetPtr& asset, CGSize targetSize, PHImageContentMode contentMode,
                                          const PHImageRequestOptions& options, ImageHandler resultHandler);
    virtual PHImageRequestID requestAVAssetForVideo(const PHAssetPtr& asset, const PHVideoRequestOptions& options,
                                            VideoHandler resultHandler);
    virtual PHImageRequestID requestImageDataForAsset(const PHAssetPtr& asset, const PHImageRequestOptions& options,
                                              DataHandler resultHandler);
    virtual void cancelImageRequest(PHImageRequestID requestID);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Keeps nothing ahead here: every request reads the shared thumbnail cache.
class PHCachingImageManager : public PHImageManager {
public:
    void startCachingImagesForAssets(const std::vector<PHAssetPtr>&, CGSize, PHImageContentMode,
                                     const PHImageRequestOptions&) {}
    void stopCachingImagesForAllAssets() {}
};
