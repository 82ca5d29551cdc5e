#pragma once
// A simple audio player for one sound file: play, pause, stop, the current
// time, and a delegate told when the file played to its end.
//
// It plays through a media player on the file (so through the shared audio
// session's route, or silently when there is none) and starts at time 0.
// Creation fails with an error, and gives no player, for a file that has no
// decodable sound or no duration. The end report comes on the main queue,
// once per run to the end; stop() sets the time back to 0 and sends none.
// Main thread.
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"

class AVPlayer;
class AVAudioPlayer;

class AVAudioPlayerDelegate {
public:
    virtual ~AVAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AVAudioPlayer& /*player*/, bool /*successfully*/) {}
};

class AVAudioPlayer : public std::enable_shared_from_this<AVAudioPlayer> {
public:
    static std::shared_ptr<AVAudioPlayer> initWithContentsOfURL(const std::string& path, NSErrorPtr* error);
    ~AVAudioPlayer();
    AVAudioPlayer(const AVAudioPlayer&) = delete;
    AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

    bool play();
    void pause();
    void stop();
    bool isPlaying() const;
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return duration_; }
    const std::string& url() const { return url_; }

    std::weak_ptr<AVAudioPlayerDelegate> delegate;

private:
    AVAudioPlayer() = default;

    std::string url_;
    double duration_ = 0;
    std::shared_ptr<AVPlayer> player_;
    NSNotificationToken endToken_;
};
