#pragma once
// A layer that shows what a player presents: the player's latest frame, placed
// in the bounds by the video gravity (aspect fit, the default; aspect fill,
// cropped evenly; or stretched).
//
// The frame is handed over on the player's presenting thread (or the thread
// stepping a virtual clock) as soon as it is presented, which marks the layer
// tree changed so the window draws again; the compositor reads the newest.
// Setting a player shows its current frame at once. A player feeds one layer:
// a second layer given the same player takes its frames over. Geometry and the
// player are set on the main thread.
//
// The layer tells its player the device-pixel size it is drawn at each time
// the window draws it, so a player renders the frames of a composition at
// the size they are seen (AVPlayer::setVideoDisplaySize).
#include "platform/animation/CAEAGLLayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class AVPlayer;

using AVLayerVideoGravity = std::string;
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const AVLayerVideoGravity AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVPlayerLayer : public CAEAGLLayer {
public:
    static std::shared_ptr<AVPlayerLayer> playerLayerWithPlayer(std::shared_ptr<AVPlayer> player);
    AVPlayerLayer();
    ~AVPlayerLayer() override;

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);

    const AVLayerVideoGravity& videoGravity() const { return videoGravity_; }
    // An unknown name is taken as aspect fit.
    void setVideoGravity(AVLayerVideoGravity gravity);

    // Whether a frame has been shown since the player was set.
    bool isReadyForDisplay() const { return presentedPixelBuffer() != nullptr; }

    void willDrawAtPixelSize(CGSize pixels) override;

private:
    void showLatestFrame();
    std::shared_ptr<AVPlayer> player_;
    // Bumped by setPlayer; read on the presenting thread.
    std::atomic<uint64_t> playerGeneration_{0};
    AVLayerVideoGravity videoGravity_ = AVLayerVideoGravityResizeAspect;
};
