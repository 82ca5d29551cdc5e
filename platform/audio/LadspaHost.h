#pragma once
// A small host for LADSPA plugins, the distortion and reverb units' DSP.
//
// Plugins are found by label in the folders of LADSPA_PATH (default
// /usr/lib/ladspa); each library is opened once per process and kept open.
// A LadspaChain runs stages in order over interleaved float frames, in place:
// a stage whose plugin has one audio input runs one instance per channel; one
// with two inputs runs once (a mono stream feeds both and hears their mean).
// Controls are named by the start of their port name; others keep the
// plugin's default. Everything is allocated when the chain is made (any
// thread but the device's); run() neither allocates nor locks, so the device
// thread may call it. A chain is used by one thread at a time.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSError.h"

struct LadspaStage {
    std::string label;
    std::vector<std::pair<std::string, float>> controls;
    // The audio output heard, by the start of its name; empty for the first.
    std::string output;
};

class LadspaChain {
public:
    // Empty with an error when a plugin is missing or does not fit.
    static std::unique_ptr<LadspaChain> make(const std::vector<LadspaStage>& stages, double sampleRate, int channelCount,
                                             unsigned maxFrames, NSErrorPtr* error);
    ~LadspaChain();
    LadspaChain(const LadspaChain&) = delete;
    LadspaChain& operator=(const LadspaChain&) = delete;

    // frames <= maxFrames, interleaved at the chain's channel count.
    void run(float* interleaved, unsigned frames);
    int channelCount() const { return channelCount_; }
    unsigned maxFrames() const { return maxFrames_; }

    struct Stage;

private:
    LadspaChain() = default;
    int channelCount_ = 0;
    unsigned maxFrames_ = 0;
    std::vector<std::unique_ptr<Stage>> stages_;
};
