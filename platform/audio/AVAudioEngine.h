#pragma once
// An audio engine: attached nodes connected in one chain that ends in the
// main mixer, pulled either by the sound device or, in manual rendering
// mode, by the caller.
//
// - Live: start takes an output from AVPlayerAudioOutput's factory (the sound
//   device once the audio session is active; tests install their own) and the
//   device thread pulls the chain through it. The main mixer converts the
//   chain's format to the device's rate and channels (swresample) and holds
//   every sample within [-1, 1] (a NaN becomes 0). Without a factory, or when
//   the device will not open, the engine runs silent. stop waits for the pull
//   under way.
// - Offline: enableManualRenderingMode before start; renderOffline then
//   renders exactly the frames asked (at most the maximum) on the caller's
//   thread and advances manualRenderingSampleTime. A render in which a file
//   could not be read returns Error with the reason and does not advance.
// - start prepares every node of the chain (formats, buffers, threads) on the
//   calling thread. Control methods: main thread (or the offline caller).
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AVAudioNode.h"
#include "platform/audio/AVAudioPCMBuffer.h"
#include "platform/foundation/NSError.h"

class AVPlayerAudioOutput;
struct SwrContext;

// The main mixer: sums its one input and converts it to the engine's output format.
class AVAudioMixerNode : public AVAudioNode {
public:
    ~AVAudioMixerNode() override;
    void setOutputFormat(const AVAudioFormat& format) { outputFormat_ = format; }
    const AVAudioFormat& outputFormat() const { return outputFormat_; }
    void prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) override;
    // Frames of the output format.
    void render(float* out, AVAudioFrameCount frames) override;
    void resetState() override;

private:
    void pullConverted(AVAudioFrameCount frames);
    AVAudioFormat outputFormat_;
    SwrContext* converter_ = nullptr;
    std::vector<float> input_;
    std::vector<float> converted_;
    std::vector<float> fifo_;
};

enum class AVAudioEngineManualRenderingMode { Offline = 0, Realtime = 1 };
enum class AVAudioEngineManualRenderingStatus { Error = -1, Success = 0, InsufficientDataFromInputNode = 1, CannotDoInCurrentContext = 2 };

class AVAudioEngine {
public:
    AVAudioEngine();
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    void attachNode(const std::shared_ptr<AVAudioNode>& node);
    void detachNode(const std::shared_ptr<AVAudioNode>& node);
    // The chain's connection `from` -> `to` in the format.
    void connect(const std::shared_ptr<AVAudioNode>& from, const std::shared_ptr<AVAudioNode>& to,
                 const AVAudioFormat& format);
    const std::shared_ptr<AVAudioMixerNode>& mainMixerNode() const { return mainMixer_; }

    bool startAndReturnError(NSErrorPtr* error);
    void stop();
    void reset();
    bool isRunning() const { return running_; }
    // Whether a device pulls the live engine.
    bool hasOutput() const { return output_ != nullptr; }

    bool enableManualRenderingMode(AVAudioEngineManualRenderingMode mode, const AVAudioFormat& format,
                                   AVAudioFrameCount maximumFrameCount, NSErrorPtr* error);
    bool isInManualRenderingMode() const { return manual_; }
    const AVAudioFormat& manualRenderingFormat() const { return manualFormat_; }
    AVAudioFrameCount manualRenderingMaximumFrameCount() const { return manualMaxFrames_; }
    AVAudioFramePosition manualRenderingSampleTime() const { return sampleTime_; }
    AVAudioEngineManualRenderingStatus renderOffline(AVAudioFrameCount frames, AVAudioPCMBuffer& buffer,
                                                     NSErrorPtr* error);

    // The largest block the device asked for since start (benchmarks).
    AVAudioFrameCount largestPull() const { return largestPull_.load(); }

private:
    struct Connection {
        std::shared_ptr<AVAudioNode> node;
        AVAudioFormat format;
    };
    // The chain from the node feeding the mixer back to its source.
    std::vector<Connection> chain() const;

    std::vector<std::shared_ptr<AVAudioNode>> nodes_;
    std::vector<Connection> inputFormats_;  // per node: the format of its input connection
    std::shared_ptr<AVAudioMixerNode> mainMixer_;
    std::shared_ptr<AVPlayerAudioOutput> output_;
    bool running_ = false;
    bool manual_ = false;
    AVAudioFormat manualFormat_;
    AVAudioFrameCount manualMaxFrames_ = 0;
    AVAudioFramePosition sampleTime_ = 0;
    std::atomic<AVAudioFrameCount> largestPull_{0};
};
