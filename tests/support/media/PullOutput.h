#pragma once
// A sound device for tests: the engine's render block is called only when the
// test pulls, so what the device would play is read back exactly.
#include <mutex>
#include <vector>

#include "platform/media/AVPlayerAudioOutput.h"

namespace quillon::test::audio {

class PullOutput : public AVPlayerAudioOutput {
public:
    PullOutput(int rate, int channels) : rate_(rate), channels_(channels) {}
    bool start(RenderBlock render, NSErrorPtr*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        render_ = std::move(render);
        return true;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        render_ = nullptr;
    }
    int sampleRate() const override { return rate_; }
    int channelCount() const override { return channels_; }
    bool isStarted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return render_ != nullptr;
    }
    std::vector<float> pull(int frames) {
        std::vector<float> out(size_t(frames) * size_t(channels_), 0.0f);
        std::lock_guard<std::mutex> lock(mutex_);
        if (render_) render_(out.data(), frames);
        return out;
    }

private:
    std::mutex mutex_;
    int rate_;
    int channels_;
    RenderBlock render_;
};

}  // namespace quillon::test::audio
