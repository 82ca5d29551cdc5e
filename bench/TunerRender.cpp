// The Tuner's offline render of 60 s of 44.1 kHz stereo M4A to M4A, against
// ffmpeg's audio filters doing the same (or the nearest) work at the same AAC
// settings (160 kb/s). Run on two cores with
//   taskset -c 0,1 build/bench/bench_TunerRender
// and compare each Tuner_* time with its Ffmpeg_* neighbour.
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "tools/audio/tuner/QNAudioEngine.h"

namespace {

// Times the tuner engine and the ffmpeg command on one shared clip, a quiet pink noise mixed under
// a 220 Hz tone. The clip is made by the first benchmark that asks for it and its path is kept for
// the rest of the run. Each registration passes either effect settings or a filter string, and
// both kinds read the same input and write their own output file beside it. Pairs sit next to each
// other in registration order, which is what makes the report readable.
const std::filesystem::path& source() {
    static const auto file = bench::ffmpegClip(bench::workFolder("tuner") / "voice-60s.m4a",
                                               "-f lavfi -i \"sine=frequency=220:sample_rate=44100:duration=60\" "
                                               "-f lavfi -i \"anoisesrc=d=60:c=pink:r=44100:a=0.05\" "
                                               "-filter_complex amix=inputs=2 -ac 2 -c:a aac -b:a 160k");
    return file;
}

// Effects for one render. A negative preset means the effect is not set at all, because 0 is a
// real preset: Tuner_BitBrush passes distortion 0.
struct Settings {
    double cents = 0;
    long distortion = -1;
    long reverb = -1;
};

// Setup and effect choice happen once, before the loop, so the time covers only the repeated
// exports and the removal of the previous file. One engine serves all iterations and keeps its
// settings between them.
void tuner(benchmark::State& state, Settings settings) {
    auto engine = std::make_shared<QNAudioEngine>();
    if (!engine->setupWithURL(source().string())) {
        state.SkipWithError("no engine");
        return;
    }
    engine->setPitch(settings.cents);
    if (settings.distortion >= 0) engine->setDistortionPreset(settings.distortion);
    if (settings.reverb >= 0) engine->setReverbPreset(settings.reverb);
    const auto out = bench::workFolder("tuner") / "out.m4a";
    for (auto _ : state) {
        // On the first pass there may be nothing to remove, which is not an error here.
        std::filesystem::remove(out);
        NSErrorPtr error;
        if (!engine->exportEffectAudioToFile(out.string(), &error)) {
            state.SkipWithError(error ? error->localizedFailureReason().c_str() : "render failed");
            break;
        }
    }
}

void ffmpeg(benchmark::State& state, const std::string& filter) {
    const auto out = bench::workFolder("tuner") / "ffmpeg-out.m4a";
    // The filter sits in double quotes so that a | inside it, as in the aecho strings, stays part
    // of the argument.
    bench::timeCommand(state, "ffmpeg -y -v error -i '" + source().string() + "' -af \"" + filter +
                                  "\" -c:a aac -b:a 160k '" + out.string() + "'");
}

}  // namespace

// 700 cents is a ratio of 2^(700/1200) = 1.4983, the pitch given to rubberband below.
BENCHMARK_CAPTURE(tuner, Tuner_Pitch700, Settings{700, -1, -1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_Rubberband, "rubberband=pitch=1.4983")->Unit(benchmark::kMillisecond)->UseRealTime();
// The same shift by resampling: 44100 x 1.4983 = 66075 raises the pitch but shortens 60 s to about
// 40 s, and atempo 0.6674 = 1 / 1.4983 stretches it back.
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_AsetrateAtempo, "asetrate=66075,aresample=44100,atempo=0.6674")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tuner, Tuner_Cathedral, Settings{0, -1, 8})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_TapReverb, "ladspa=f=tap_reverb:p=tap_reverb:c=c0=4500|c1=-70|c2=0|c7=5")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_Aecho, "aecho=0.8:0.7:1000|1800:0.5|0.3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tuner, Tuner_Echo1, Settings{0, 12, -1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_EchoAecho, "aecho=1:1:250:0.3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tuner, Tuner_AlienChatter, Settings{0, 17, -1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_Afreqshift, "afreqshift=shift=-230")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tuner, Tuner_BitBrush, Settings{0, 0, -1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_Acrusher, "acrusher=bits=3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tuner, Tuner_Cubed, Settings{0, 10, -1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_Asoftclip, "asoftclip=type=cubic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tuner, Tuner_AllThree, Settings{500, 12, 8})->Unit(benchmark::kMillisecond)->UseRealTime();
// The anull filter passes audio through unchanged, so this is the cost of decoding and encoding
// alone.
BENCHMARK_CAPTURE(ffmpeg, Ffmpeg_Copy, "anull")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
