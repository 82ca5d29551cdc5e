#pragma once
// A player item: one asset (a file or a composition) as a player presents it,
// with the video composition and audio mix to apply.
//
// Making an item starts loading its asset on a global queue; the status then
// moves once, on the main queue, from unknown to ready-to-play (the duration
// becomes known) or to failed with the asset's error (a missing, empty or
// unreadable file). Status observers (the stand-in for observing "status")
// are called on the main queue after each change. An item belongs to at most
// one player. Its settings are made on the main thread before or while it
// plays; the player reads them when it (re)starts its pipeline. The item keeps
// copies of the video composition and audio mix it is handed, so the caller's
// later changes reach the player's threads only when handed again.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/CMTime.h"

class AVAsset;
class AVMutableVideoComposition;
class AVPlayer;

inline const std::string AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

enum AVPlayerItemStatus {
    AVPlayerItemStatusUnknown = 0,
    AVPlayerItemStatusReadyToPlay = 1,
    AVPlayerItemStatusFailed = 2,
};

class AVPlayerItem : public std::enable_shared_from_this<AVPlayerItem> {
public:
    static std::shared_ptr<AVPlayerItem> playerItemWithAsset(std::shared_ptr<AVAsset> asset);
    ~AVPlayerItem();

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }

    AVPlayerItemStatus status() const;
    NSErrorPtr error() const;
    // Invalid until the item is ready to play.
    CMTime duration() const;
    // The upright-less size of the first video track's frames once ready, else zero.
    CGSize presentationSize() const;
    // The position of the player playing it, or zero.
    CMTime currentTime() const;

    const std::shared_ptr<const AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setVideoComposition(const std::shared_ptr<const AVMutableVideoComposition>& videoComposition);
    const std::shared_ptr<const AVMutableAudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(const std::shared_ptr<const AVMutableAudioMix>& audioMix);
    // Varispeed lets the pitch follow the rate. Other algorithms are meant to keep
    // the pitch; the preview stretches them the same way (see the player).
    const AVAudioTimePitchAlgorithm& audioTimePitchAlgorithm() const { return audioTimePitchAlgorithm_; }
    void setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) {
        audioTimePitchAlgorithm_ = std::move(algorithm);
    }
    // Where forward playback ends; invalid (the default) or zero means the duration.
    CMTime forwardPlaybackEndTime() const { return forwardPlaybackEndTime_; }
    void setForwardPlaybackEndTime(CMTime time) { forwardPlaybackEndTime_ = time; }
    // Seeks always wait for the frame at the target; the flag is kept and reported.
    bool seekingWaitsForVideoCompositionRendering() const { return seekingWaitsForVideoCompositionRendering_; }
    void setSeekingWaitsForVideoCompositionRendering(bool waits) { seekingWaitsForVideoCompositionRendering_ = waits; }
    // A streaming hint; local files ignore it.
    double preferredPeakBitRate() const { return preferredPeakBitRate_; }
    void setPreferredPeakBitRate(double bitsPerSecond) { preferredPeakBitRate_ = bitsPerSecond; }

    // The end of forward playback: forwardPlaybackEndTime when it is a positive
    // time within the duration, else the duration (invalid until ready).
    CMTime effectiveEndTime() const;

    using StatusObserver = std::function<void(AVPlayerItem&)>;
    using StatusObserverToken = std::shared_ptr<StatusObserver>;
    // With `initial`, also called (on the main queue) with the status at the time of adding.
    StatusObserverToken addStatusObserver(StatusObserver observer, bool initial = false);
    void removeStatusObserver(const StatusObserverToken& token);

    explicit AVPlayerItem(std::shared_ptr<AVAsset> asset);

private:
    friend class AVPlayer;
    void startLoading();
    void finishLoading(AVPlayerItemStatus status, CMTime duration, CGSize presentationSize, NSErrorPtr error);
    // Called by the player on the main thread when the item's frames cannot be decoded.
    void failPlaying(NSErrorPtr error);
    void notifyStatusObservers();

    std::shared_ptr<AVAsset> asset_;
    std::shared_ptr<const AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<const AVMutableAudioMix> audioMix_;
    AVAudioTimePitchAlgorithm audioTimePitchAlgorithm_ = AVAudioTimePitchAlgorithmTimeDomain;
    CMTime forwardPlaybackEndTime_ = kCMTimeInvalid;
    bool seekingWaitsForVideoCompositionRendering_ = false;
    double preferredPeakBitRate_ = 0;

    mutable std::mutex mutex_;
    AVPlayerItemStatus status_ = AVPlayerItemStatusUnknown;
    NSErrorPtr error_;
    CMTime duration_ = kCMTimeInvalid;
    CGSize presentationSize_ = CGSizeZero;
    std::vector<StatusObserverToken> statusObservers_;
    std::weak_ptr<AVPlayer> player_;
};

using AVPlayerItemPtr = std::shared_ptr<AVPlayerItem>;
