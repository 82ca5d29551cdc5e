#pragma once
// Assets: timed media made of tracks, with metadata.
//
// AVAsset is the interface that compositions also implement. AVURLAsset reads
// a file through FFmpeg: the file is probed once, on the first question asked
// of the asset (or by loadValuesAsynchronouslyForKeys on a global queue), under
// a lock, so an asset can be shared between threads. Tracks are listed in file
// order. The asset keeps no file open after loading; decoders open their own.
//
// A file that is missing, empty, truncated, not media, or whose codec FFmpeg
// cannot decode loads as an asset with no tracks (or without the unusable
// track), duration zero, and error() telling the user why; statusOfValueForKey
// then reports AVKeyValueStatusFailed with that error for "tracks" and
// "duration" when no track could be read.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVMetadataItem.h"
#include "platform/media/CMTime.h"

struct AVFormatContext;
struct AVStream;

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
inline constexpr long AVErrorUnknown = -11800;
inline constexpr long AVErrorDecodeFailed = -11821;
inline constexpr long AVErrorFileFormatNotRecognized = -11828;
inline constexpr long AVErrorFileFailedToParse = -11829;
inline constexpr long AVErrorNoDataCaptured = -11805;
inline constexpr long AVErrorNoSourceTrack = -11869;
inline constexpr long AVErrorFileNotFound = -11835;
inline constexpr long AVErrorOperationInterrupted = -11847;

enum AVKeyValueStatus {
    AVKeyValueStatusUnknown = 0,
    AVKeyValueStatusLoading = 1,
    AVKeyValueStatusLoaded = 2,
    AVKeyValueStatusFailed = 3,
    AVKeyValueStatusCancelled = 4,
};

class AVAsset : public std::enable_shared_from_this<AVAsset> {
public:
    virtual ~AVAsset() = default;

    virtual CMTime duration() const = 0;
    virtual std::vector<AVAssetTrackPtr> tracks() const = 0;
    // Tracks of one media type, in file order ("first" = front()).
    virtual std::vector<AVAssetTrackPtr> tracksWithMediaType(const std::string& mediaType) const;
    virtual AVAssetTrackPtr trackWithTrackID(CMPersistentTrackID trackID) const;
    virtual CGAffineTransform preferredTransform() const { return CGAffineTransformIdentity; }
    virtual float preferredRate() const { return 1.0f; }
    virtual float preferredVolume() const { return 1.0f; }
    virtual bool providesPreciseDurationAndTiming() const { return true; }

    // Items in their own key spaces (see AVMetadataItem.h for how a file maps).
    virtual std::vector<AVMetadataItemPtr> metadata() const { return {}; }
    // The items that have a common key, restated in the common key space.
    virtual std::vector<AVMetadataItemPtr> commonMetadata() const;
    virtual std::vector<AVMetadataFormat> availableMetadataFormats() const;
    virtual std::vector<AVMetadataItemPtr> metadataForFormat(const AVMetadataFormat& format) const;

    // Whether its tracks can be read (a file with at least one track).
    virtual bool isReadable() const { return !tracks().empty(); }
    virtual bool isPlayable() const { return isReadable(); }

    // Loads what the keys need, then calls completion on a global queue.
    virtual void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys,
                                                 std::function<void()> completion);
    virtual AVKeyValueStatus statusOfValueForKey(const std::string& key, NSErrorPtr* error) const;
};

using AVAssetPtr = std::shared_ptr<AVAsset>;

// Option key: whether the duration and timing must be exact. FFmpeg's
// demuxers give exact durations either way; the value is kept and reported.
inline constexpr const char* AVURLAssetPreferPreciseDurationAndTimingKey = "AVURLAssetPreferPreciseDurationAndTimingKey";

struct AVURLAssetOptions {
    bool preferPreciseDurationAndTiming = false;
};

class AVURLAsset : public AVAsset {
public:
    static std::shared_ptr<AVURLAsset> URLAssetWithURL(const std::string& path, AVURLAssetOptions options = {});
    ~AVURLAsset() override;

    // The file's path as given.
    const std::string& URL() const { return path_; }

    CMTime duration() const override;
    std::vector<AVAssetTrackPtr> tracks() const override;
    bool providesPreciseDurationAndTiming() const override { return options_.preferPreciseDurationAndTiming; }
    std::vector<AVMetadataItemPtr> metadata() const override;
    void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys,
                                         std::function<void()> completion) override;
    AVKeyValueStatus statusOfValueForKey(const std::string& key, NSErrorPtr* error) const override;

    // Why the file could not be read, or empty.
    NSErrorPtr error() const;
    // True for a single picture (PNG, JPEG, ...), which loads as a one-frame
    // video track; animated pictures (GIF) are movies.
    bool isStillImage() const;

    AVURLAsset(const std::string& path, AVURLAssetOptions options);

private:
    struct Loaded;
    const Loaded& load() const;
    std::shared_ptr<AVAssetTrack> makeTrack(AVFormatContext* context, AVStream* stream, bool quickTime) const;

    std::string path_;
    AVURLAssetOptions options_;
    mutable std::once_flag loadOnce_;
    mutable std::unique_ptr<Loaded> loaded_;
    mutable std::atomic<bool> loadedFlag_{false};
};
