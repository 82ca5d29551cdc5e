#pragma once
// Plays a sound file once from its start through the shared player
// (AVPlayer), so it sounds on the device the active audio session routes to.
// isPlaying is true from play until stop or the file's end. Main thread.
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"

class AVPlayer;
class AVAsset;

class AVAudioPlayer {
public:
    // Empty with an error when the file holds no sound.
    static std::shared_ptr<AVAudioPlayer> initWithContentsOfURL(const std::string& path, NSErrorPtr* error);
    ~AVAudioPlayer();

    bool play();
    void stop();
    bool isPlaying() const;
    double duration() const;
    const std::string& url() const { return path_; }

private:
    AVAudioPlayer() = default;
    std::string path_;
    std::shared_ptr<AVAsset> asset_;
    std::shared_ptr<AVPlayer> player_;
};
