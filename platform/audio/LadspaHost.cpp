/*
 * Builds a chain of LADSPA plugin instances and passes audio through it in place. make() looks up
 * each label in a table shared by the process, settles the control values, allocates the buffers,
 * connects the ports and lets the finished chain hear silence. run() then only copies between the
 * interleaved stream and the port buffers and calls the plugins, each stage reading what the one
 * before it wrote. The plugins keep raw pointers into a stage's vectors, so those must not be
 * resized once connected.
 */
#include "platform/audio/LadspaHost.h"

#include <ladspa.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/media/AVAsset.h"

namespace {

// Label -> descriptor of every plugin in the search path, read once.
const std::map<std::string, const LADSPA_Descriptor*>& pluginsByLabel() {
    static std::once_flag once;
    static std::map<std::string, const LADSPA_Descriptor*> plugins;
    std::call_once(once, [] {
        const char* env = std::getenv("LADSPA_PATH");
        std::stringstream path(env && *env ? env : "/usr/lib/ladspa");
        std::string folder;
        while (std::getline(path, folder, ':')) {
            std::error_code error;
            std::vector<std::filesystem::path> files;
            // With the error code passed in, a folder that cannot be opened gives an empty listing
            // instead of an exception, and the search goes on with the next one.
            for (const auto& entry : std::filesystem::directory_iterator(folder, error))
                if (entry.path().extension() == ".so") files.push_back(entry.path());
            // Directory order is unspecified; sorting makes the choice between two files with the
            // same label repeatable.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // Kept open for the life of the process: instances may live until exit.
                void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!library) continue;
                auto describe = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
                if (!describe) continue;
                for (unsigned long i = 0;; ++i) {
                    const LADSPA_Descriptor* descriptor = describe(i);
                    if (!descriptor) break;
                    // emplace leaves an existing entry alone, so for a duplicate label the earlier
                    // folder wins, then the earlier file name.
                    plugins.emplace(descriptor->Label, descriptor);
                }
            }
        }
    });
    return plugins;
}

// Works out a control's starting value from the plugin's range hint. Bounds marked as relative to
// the sample rate are scaled first: an upper bound of 0.5 at 48000 Hz becomes 24000.
float defaultValue(const LADSPA_PortRangeHint& hint, double sampleRate) {
    const auto flags = hint.HintDescriptor;
    float low = hint.LowerBound, high = hint.UpperBound;
    if (LADSPA_IS_HINT_SAMPLE_RATE(flags)) {
        low *= float(sampleRate);
        high *= float(sampleRate);
    }
    // Logarithms need positive bounds, so other ranges fall back to linear steps. Between 100 and
    // 10000 the middle is 1000 on the logarithmic scale and 5050 on the linear one.
    const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(flags) && low > 0 && high > 0;
    auto between = [&](float fraction) {
        return logarithmic ? std::exp(std::log(low) * (1 - fraction) + std::log(high) * fraction)
                           : low * (1 - fraction) + high * fraction;
    };
    switch (flags & LADSPA_HINT_DEFAULT_MASK) {
        case LADSPA_HINT_DEFAULT_MINIMUM: return low;
        case LADSPA_HINT_DEFAULT_LOW: return between(0.25f);
        case LADSPA_HINT_DEFAULT_MIDDLE: return between(0.5f);
        case LADSPA_HINT_DEFAULT_HIGH: return between(0.75f);
        case LADSPA_HINT_DEFAULT_MAXIMUM: return high;
        case LADSPA_HINT_DEFAULT_0: return 0;
        case LADSPA_HINT_DEFAULT_1: return 1;
        case LADSPA_HINT_DEFAULT_100: return 100;
        case LADSPA_HINT_DEFAULT_440: return 440;
        // Without a default hint the lower bound serves if the plugin declares one, otherwise 0.
        default: return LADSPA_IS_HINT_BOUNDED_BELOW(flags) ? low : 0;
    }
}

// Searching from position 0 backwards can only match at the very start. An empty prefix matches
// every text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// One plugin of the chain with its instances and the memory their ports point to. The buffer lists
// are flat: port k of instance i is at i * ports per instance + k, so with two outputs each, the
// second instance owns outputs 2 and 3.
struct LadspaChain::Stage {
    const LADSPA_Descriptor* descriptor = nullptr;
    std::vector<LADSPA_Handle> instances;
    std::vector<float> controls;                  // one slot per port (audio ports unused)
    std::vector<std::vector<float>> inputs;       // per instance input: one per audio input
    std::vector<std::vector<float>> outputs;      // per audio output of each instance
    unsigned audioInputs = 0;
    unsigned audioOutputs = 0;
    unsigned heardOutput = 0;

    // The body runs before the vectors are destroyed, so the port buffers still exist while the
    // plugin shuts down. deactivate is optional in LADSPA and may be null; cleanup comes last
    // because the handle is invalid after it.
    ~Stage() {
        for (LADSPA_Handle handle : instances) {
            if (descriptor->deactivate) descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
    }
};

LadspaChain::~LadspaChain() = default;

namespace {
// Some plugins build shared tables in the first instance of a process, and
// some leave filter and delay memory as the allocator gave it. So that every
// render of a preset is the same, a label's first use runs a throwaway
// instance; the chain then hears a second of silence (see make()).
void warmUp(const LADSPA_Descriptor* d, const std::vector<float>& stageControls, size_t frames, double sampleRate) {
    static std::mutex mutex;
    static std::set<const LADSPA_Descriptor*> warmed;
    // Held through the whole warm-up, so another thread that makes a chain with the same plugin
    // waits until the shared tables are complete.
    std::lock_guard<std::mutex> lock(mutex);
    if (!warmed.insert(d).second || frames == 0) return;
    LADSPA_Handle scratch = d->instantiate(d, (unsigned long)(sampleRate));
    if (!scratch) return;
    std::vector<std::vector<float>> buffers(d->PortCount, std::vector<float>(frames, 0.0f));
    // A copy, because control outputs are connected too and the throwaway instance must not write
    // into the stage's own slots.
    std::vector<float> controls(stageControls);
    for (unsigned long p = 0; p < d->PortCount; ++p)
        d->connect_port(scratch, p, LADSPA_IS_PORT_AUDIO(d->PortDescriptors[p]) ? buffers[p].data() : &controls[p]);
    if (d->activate) d->activate(scratch);
    d->run(scratch, frames);
    if (d->deactivate) d->deactivate(scratch);
    d->cleanup(scratch);
}
}  // namespace

std::unique_ptr<LadspaChain> LadspaChain::make(const std::vector<LadspaStage>& stages, double sampleRate,
                                               int channelCount, unsigned maxFrames, NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<LadspaChain> {
        if (error) *error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The sound effect could not be loaded.", reason);
        return nullptr;
    };
    // The constructor is private, which rules out make_unique. Owning the chain from here lets
    // each early return free the stages built so far.
    std::unique_ptr<LadspaChain> chain(new LadspaChain());
    // A request for 6 channels becomes 2. run() steps through the stream with this count, so
    // callers must interleave by channelCount(), not by what they asked for.
    chain->channelCount_ = std::clamp(channelCount, 1, 2);
    chain->maxFrames_ = maxFrames;
    const auto& plugins = pluginsByLabel();
    for (const LadspaStage& wanted : stages) {
        const auto found = plugins.find(wanted.label);
        if (found == plugins.end()) return fail("The LADSPA plugin \"" + wanted.label + "\" is not installed.");
        auto stage = std::make_unique<Stage>();
        const LADSPA_Descriptor* d = found->second;
        stage->descriptor = d;
        // Sized once for all ports, since the addresses of these slots are handed to the plugin
        // below.
        stage->controls.assign(d->PortCount, 0.0f);
        std::vector<unsigned long> inPorts, outPorts;
        for (unsigned long p = 0; p < d->PortCount; ++p) {
            const auto kind = d->PortDescriptors[p];
            if (LADSPA_IS_PORT_AUDIO(kind)) {
                (LADSPA_IS_PORT_INPUT(kind) ? inPorts : outPorts).push_back(p);
            } else if (LADSPA_IS_PORT_INPUT(kind)) {
                stage->controls[p] = defaultValue(d->PortRangeHints[p], sampleRate);
                // Names match as prefixes, so one entry can set several ports, and a later entry
                // overrides an earlier one on the same port. A name that matches nothing has no
                // effect.
                for (const auto& [name, value] : wanted.controls)
                    if (startsWith(d->PortNames[p], name)) stage->controls[p] = value;
            }
        }
        // run() can feed one or two audio inputs and needs at least one output to read back.
        if (inPorts.empty() || inPorts.size() > 2 || outPorts.empty())
            return fail("The LADSPA plugin \"" + wanted.label + "\" has an unexpected shape.");
        stage->audioInputs = unsigned(inPorts.size());
        stage->audioOutputs = unsigned(outPorts.size());
        if (!wanted.output.empty()) {
            bool matched = false;
            for (unsigned o = 0; o < outPorts.size(); ++o)
                if (startsWith(d->PortNames[outPorts[o]], wanted.output)) {
                    stage->heardOutput = o;
                    matched = true;
                }
            if (!matched) return fail("The LADSPA plugin \"" + wanted.label + "\" has no output " + wanted.output + ".");
        }
        // A one-input plugin gets an instance per channel, so that left and right keep separate
        // filter and delay state. A two-input plugin takes both sides in one instance.
        const unsigned instanceCount = stage->audioInputs == 1 ? unsigned(chain->channelCount_) : 1;
        for (unsigned i = 0; i < instanceCount; ++i) {
            LADSPA_Handle handle = d->instantiate(d, (unsigned long)(sampleRate));
            if (!handle) return fail("The LADSPA plugin \"" + wanted.label + "\" could not be made.");
            stage->instances.push_back(handle);
            for (unsigned k = 0; k < stage->audioInputs; ++k) stage->inputs.emplace_back(maxFrames, 0.0f);
            for (unsigned k = 0; k < stage->audioOutputs; ++k) stage->outputs.emplace_back(maxFrames, 0.0f);
            // The instances share the stage's control slots, which gives both channels the same
            // settings.
            for (unsigned long p = 0; p < d->PortCount; ++p)
                if (LADSPA_IS_PORT_CONTROL(d->PortDescriptors[p])) d->connect_port(handle, p, &stage->controls[p]);
        }
        // Audio ports are connected once every buffer is made.
        for (unsigned i = 0; i < instanceCount; ++i) {
            for (unsigned k = 0; k < stage->audioInputs; ++k)
                d->connect_port(stage->instances[i], inPorts[k], stage->inputs[i * stage->audioInputs + k].data());
            for (unsigned k = 0; k < stage->audioOutputs; ++k)
                d->connect_port(stage->instances[i], outPorts[k], stage->outputs[i * stage->audioOutputs + k].data());
            if (d->activate) d->activate(stage->instances[i]);
        }
        warmUp(d, stage->controls, maxFrames, sampleRate);
        // Only the pointer moves; the Stage stays at its address, and the connected ports remain
        // valid.
        chain->stages_.push_back(std::move(stage));
    }
    // Through the whole chain, so that each stage settles on what the stages
    // before it give for silence (a DC remover on a decimator's rest level).
    std::vector<float> silence(size_t(maxFrames) * size_t(chain->channelCount_));
    // At 48000 Hz with 1024 frames this takes 47 passes, rounding the second up. The check on
    // maxFrames prevents an endless loop, as done would not grow with 0.
    for (size_t done = 0; maxFrames > 0 && done < size_t(sampleRate); done += maxFrames) {
        // run() works in place, so the buffer holds the last pass's output and has to be cleared
        // again.
        std::fill(silence.begin(), silence.end(), 0.0f);
        chain->run(silence.data(), maxFrames);
    }
    return chain;
}

void LadspaChain::run(float* interleaved, unsigned frames) {
    // The port buffers hold maxFrames_ frames; frames past that stay in the caller's buffer
    // unprocessed.
    frames = std::min(frames, maxFrames_);
    const unsigned channels = unsigned(channelCount_);
    for (auto& stage : stages_) {
        const LADSPA_Descriptor* d = stage->descriptor;
        if (stage->audioInputs == 1) {
            for (unsigned c = 0; c < channels; ++c) {
                // With one input per instance, the channel number is also the index of the input
                // buffer.
                float* in = stage->inputs[c].data();
                for (unsigned i = 0; i < frames; ++i) in[i] = interleaved[i * channels + c];
                d->run(stage->instances[c], frames);
                // Outputs do need the full index: with three per instance and the second one
                // heard, channel 1 reads buffer 4.
                const float* out = stage->outputs[c * stage->audioOutputs + stage->heardOutput].data();
                for (unsigned i = 0; i < frames; ++i) interleaved[i * channels + c] = out[i];
            }
        } else {
            float* left = stage->inputs[0].data();
            float* right = stage->inputs[1].data();
            for (unsigned i = 0; i < frames; ++i) {
                left[i] = interleaved[i * channels];
                // In stereo this is the second sample of the frame; in mono it is the same sample
                // as the left, so both inputs get the one channel.
                right[i] = interleaved[i * channels + channels - 1];
            }
            d->run(stage->instances[0], frames);
            const float* outLeft = stage->outputs[0].data();
            // A plugin with a single output gives index 0, and both sides hear it. With two or
            // more, the second output goes to the right.
            const float* outRight = stage->outputs[std::min(1u, stage->audioOutputs - 1)].data();
            for (unsigned i = 0; i < frames; ++i) {
                if (channels == 1) {
                    interleaved[i] = 0.5f * (outLeft[i] + outRight[i]);
                } else {
                    interleaved[i * 2] = outLeft[i];
                    interleaved[i * 2 + 1] = outRight[i];
                }
            }
        }
    }
}
