/*
 * Pulls sound through a chain of nodes into a mixer that converts it to the output format and
 * limits it. The chain is not stored: it is rebuilt by walking back from the mixer's input,
 * pairing the nodes with the formats recorded by connect. Starting sets the mixer's output format,
 * prepares the nodes from the source onward and the mixer last. After that either the device
 * callback or renderOffline calls the mixer's render, which draws what it needs from the chain.
 */
#include "platform/audio/AVAudioEngine.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "platform/media/AVPlayerAudioOutput.h"

namespace {
// The largest block a live render passes to the mixer; nodes are prepared for it, and the device
// callback splits bigger requests.
constexpr AVAudioFrameCount kLiveMaxFrames = 8192;
constexpr AVAudioFrameCount kConvertBlock = 1024;

NSErrorPtr engineError(const std::string& description, const std::string& reason) {
    // AVFoundation's domain and its "unknown" code: FFmpeg's headers here hide AVAsset.h.
    return NSError::make("AVFoundationErrorDomain", -11800, description, reason);
}

// NaN needs its own test because comparisons with it are false, so clamp would hand it back
// unchanged.
void holdInRange(float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        samples[i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
}
}  // namespace

// --- Main mixer -----------------------------------------------------------------

AVAudioMixerNode::~AVAudioMixerNode() { swr_free(&converter_); }

// Starts the conversion afresh, dropping the old converter and its waiting frames so that nothing
// from an earlier run is heard. A null converter_ afterwards means either that the formats match
// or that the setup failed; render tells the two apart by comparing the formats.
void AVAudioMixerNode::prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) {
    AVAudioNode::prepare(format, maxFrames, offline);
    if (!outputFormat_.isValid()) outputFormat_ = format;
    swr_free(&converter_);
    fifo_.clear();
    if (outputFormat_ == format) return;
    AVChannelLayout in, out;
    av_channel_layout_default(&in, int(format.channelCount));
    av_channel_layout_default(&out, int(outputFormat_.channelCount));
    swr_alloc_set_opts2(&converter_, &out, AV_SAMPLE_FMT_FLT, int(outputFormat_.sampleRate), &in, AV_SAMPLE_FMT_FLT,
                        int(format.sampleRate), 0, nullptr);
    // Mono goes to both channels at full level, as the decoders give it.
    if (converter_ && format.channelCount == 1 && outputFormat_.channelCount == 2) {
        // One gain per output channel for the single input channel. The matrix has to be set
        // before swr_init.
        const double toBoth[] = {1.0, 1.0};
        swr_set_matrix(converter_, toBoth, 1);
    }
    // swr_free also nulls the pointer, so a failed setup leads render to silence instead of to an
    // unusable context.
    if (converter_ && swr_init(converter_) < 0) swr_free(&converter_);
    input_.assign(size_t(kConvertBlock) * format.channelCount, 0.0f);
    // Room for the output of one input block: from 44100 to 48000, 1024 frames give at most 1115
    // by the ratio, and 256 more make 1371. The margin allows for frames the resampler held back
    // earlier.
    const size_t most = size_t(std::ceil(double(kConvertBlock) * outputFormat_.sampleRate / format.sampleRate)) + 256;
    converted_.assign(most * outputFormat_.channelCount, 0.0f);
    // pullConverted adds a block while the queue is still short of the request, so this capacity
    // spares it from reallocating during a render of up to maxFrames.
    fifo_.reserve((size_t(maxFrames) + 2 * most) * outputFormat_.channelCount);
}

void AVAudioMixerNode::resetState() { fifo_.clear(); }

// Input is taken in whole blocks, so the chain may run ahead of the request and the surplus waits
// in fifo_. With mono to stereo at one rate, a request for 600 frames pulls 1024 and leaves 424;
// the next pulls again and leaves 848; the third pulls nothing. Sizes count floats, hence the
// factor of the channels.
void AVAudioMixerNode::pullConverted(AVAudioFrameCount frames) {
    const size_t outChannels = outputFormat_.channelCount;
    while (fifo_.size() < size_t(frames) * outChannels) {
        pullInput(input_.data(), kConvertBlock);
        const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(input_.data())};
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(converted_.data())};
        const int made = swr_convert(converter_, out, int(converted_.size() / outChannels), in, int(kConvertBlock));
        // The queue stays short on a conversion error, and render fills the gap with silence.
        if (made < 0) break;
        fifo_.insert(fifo_.end(), converted_.begin(), converted_.begin() + std::ptrdiff_t(size_t(made) * outChannels));
    }
}

void AVAudioMixerNode::render(float* out, AVAudioFrameCount frames) {
    const size_t outChannels = outputFormat_.channelCount;
    const size_t count = size_t(frames) * outChannels;
    if (!converter_) {
        // Matching formats need no queue: the chain writes straight into the caller's buffer.
        if (outputFormat_ == format_) {
            pullInput(out, frames);
        } else {
            // The formats differ but no converter could be made. The chain is not pulled, since
            // its frames would have the wrong rate or channel count.
            std::fill(out, out + count, 0.0f);
        }
    } else {
        pullConverted(frames);
        const size_t have = std::min(count, fifo_.size());
        std::copy(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(have), out);
        std::fill(out + have, out + count, 0.0f);
        fifo_.erase(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(have));
    }
    // Limiting comes after the conversion because resampling can overshoot peaks that were in
    // range before.
    holdInRange(out, count);
}

// --- Engine -----------------------------------------------------------------------

AVAudioEngine::AVAudioEngine() : mainMixer_(std::make_shared<AVAudioMixerNode>()) { mainMixer_->setEngine(this); }

// The pull must end before the nodes are let go. Attached nodes are shared and may outlive the
// engine, so their pointer back to it is cleared.
AVAudioEngine::~AVAudioEngine() {
    stop();
    for (const auto& node : nodes_) node->setEngine(nullptr);
}

// Null and repeated nodes are ignored, which keeps nodes_ free of duplicates, so detachNode needs
// to erase one entry at most.
void AVAudioEngine::attachNode(const std::shared_ptr<AVAudioNode>& node) {
    if (!node || std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end()) return;
    nodes_.push_back(node);
    node->setEngine(this);
}

void AVAudioEngine::detachNode(const std::shared_ptr<AVAudioNode>& node) {
    const auto found = std::find(nodes_.begin(), nodes_.end(), node);
    if (found == nodes_.end()) return;
    node->shutDown();
    node->setEngine(nullptr);
    nodes_.erase(found);
}

// Formats are kept by destination, so connecting another source to the same node replaces its
// earlier format instead of adding a second entry.
void AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& from, const std::shared_ptr<AVAudioNode>& to,
                            const AVAudioFormat& format) {
    if (!from || !to) return;
    to->setInput(from);
    for (auto& connection : inputFormats_)
        if (connection.node == to) {
            connection.format = format;
            return;
        }
    inputFormats_.push_back({to, format});
}

std::vector<AVAudioEngine::Connection> AVAudioEngine::chain() const {
    // Each node runs in the format of the connection leaving it.
    std::vector<Connection> nodes;
    auto formatInto = [&](const std::shared_ptr<AVAudioNode>& node) {
        for (const auto& connection : inputFormats_)
            if (connection.node == node) return connection.format;
        return AVAudioFormat{};
    };
    std::shared_ptr<AVAudioNode> to = mainMixer_;
    // For a source A feeding B feeding the mixer, this gives B with the format into the mixer,
    // then A with the format into B. The cap of 64 ends the walk if the inputs form a loop.
    for (std::shared_ptr<AVAudioNode> node = mainMixer_->input(); node && nodes.size() < 64; node = node->input()) {
        nodes.push_back({node, formatInto(to)});
        to = node;
    }
    return nodes;
}

bool AVAudioEngine::startAndReturnError(NSErrorPtr* error) {
    if (running_) return true;
    const auto nodes = chain();
    // The front entry is the node that feeds the mixer; its format becomes the mixer's input
    // format, so it must be valid.
    if (nodes.empty() || !nodes.front().format.isValid()) {
        if (error) *error = engineError("The sound could not be started.", "Nothing is connected to the main mixer.");
        return false;
    }
    const AVAudioFormat chainFormat = nodes.front().format;
    const AVAudioFrameCount maxFrames = manual_ ? manualMaxFrames_ : kLiveMaxFrames;
    if (manual_) {
        mainMixer_->setOutputFormat(manualFormat_);
    } else {
        output_ = AVPlayerAudioOutput::makeDefault();
        if (output_)
            mainMixer_->setOutputFormat({double(output_->sampleRate()), uint32_t(output_->channelCount())});
        else
            mainMixer_->setOutputFormat(chainFormat);
    }
    // Walking the list backwards prepares the source first, so a node's input is ready before the
    // node itself. The mixer follows because it builds its converter from the output format set
    // above.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) it->node->prepare(it->format, maxFrames, manual_);
    mainMixer_->prepare(chainFormat, maxFrames, manual_);
    sampleTime_ = 0;
    largestPull_ = 0;
    running_ = true;
    if (output_) {
        // The callback holds its own share of the mixer but a plain pointer to the engine's
        // counter, so the output has to be stopped before the engine goes away, as the destructor
        // does through stop.
        auto mixer = mainMixer_;
        auto* largest = &largestPull_;
        const bool started = output_->start(
            [mixer, largest](float* frames, int count) {
                if (count > int(largest->load())) largest->store(AVAudioFrameCount(count));
                const size_t channels = mixer->outputFormat().channelCount;
                // A request for 20000 frames is rendered as 8192, 8192 and 3616, as the nodes were
                // prepared for no more than 8192 at once.
                for (int done = 0; done < count;) {
                    const int n = std::min<int>(count - done, int(kLiveMaxFrames));
                    mixer->render(frames + size_t(done) * channels, AVAudioFrameCount(n));
                    done += n;
                }
            },
            nullptr);
        if (!started) {
            // No device at all: the engine runs silent (the mixer has said why).
            output_.reset();
        }
    }
    return true;
}

void AVAudioEngine::stop() {
    // The device is stopped before the nodes shut down, so that no pull runs through a node being
    // taken apart.
    if (output_) {
        output_->stop();
        output_.reset();
    }
    if (!running_) return;
    running_ = false;
    for (const auto& connection : chain()) connection.node->shutDown();
}

// Connections and the running state are kept; queued sound is dropped and the offline clock
// returns to 0.
void AVAudioEngine::reset() {
    for (const auto& connection : chain()) connection.node->resetState();
    mainMixer_->resetState();
    sampleTime_ = 0;
}

bool AVAudioEngine::enableManualRenderingMode(AVAudioEngineManualRenderingMode mode, const AVAudioFormat& format,
                                              AVAudioFrameCount maximumFrameCount, NSErrorPtr* error) {
    // A running engine is refused because start has already prepared its nodes for one format and
    // block size. Realtime mode is refused too.
    if (running_ || mode != AVAudioEngineManualRenderingMode::Offline || !format.isValid() || maximumFrameCount == 0) {
        if (error) *error = engineError("The sound could not be rendered.", "Offline rendering cannot be set up here.");
        return false;
    }
    manual_ = true;
    manualFormat_ = format;
    manualMaxFrames_ = maximumFrameCount;
    return true;
}

AVAudioEngineManualRenderingStatus AVAudioEngine::renderOffline(AVAudioFrameCount frames, AVAudioPCMBuffer& buffer,
                                                                NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = engineError("The sound could not be rendered.", reason);
        return AVAudioEngineManualRenderingStatus::Error;
    };
    if (!manual_ || !running_) return fail("The engine is not rendering offline.");
    // The mixer writes straight into the buffer's storage, so the format must match exactly and
    // the frames must fit both the capacity and the prepared maximum.
    if (frames > manualMaxFrames_ || frames > buffer.frameCapacity() || buffer.format() != manualFormat_)
        return fail("The buffer does not fit the rendering format.");
    mainMixer_->render(buffer.floatData(), frames);
    // render returns no status, so a failure is asked for afterwards. The length is set to 0 so
    // that the frames of a failed render are not taken for sound.
    if (mainMixer_->takeRenderFailure()) {
        buffer.setFrameLength(0);
        return fail("The sound file could not be decoded.");
    }
    buffer.setFrameLength(frames);
    sampleTime_ += frames;
    return AVAudioEngineManualRenderingStatus::Success;
}
