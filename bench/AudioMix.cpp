// The Audio tool's mix alone: ten clips over a 60 s source (two overlapping,
// one a copy: 21+ tracks at 44.1 kHz stereo) read through the composition
// audio reader in 1024-frame blocks, against ffmpeg mixing the same graph in
// one run. Run on two cores with
//   taskset -c 0,1 build/bench/bench_AudioMix
// and compare Quillon_Mix with Ffmpeg_Mix; "seeks" counts the decoders' seeks
// (the goal is one per stretch that starts late).
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/media/AVComposition.h"
#include "platform/media/CompositionAudioReader.h"
#include "tools/audio/music/QNAudioMixBuilder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() { return bench::workFolder("audiomix"); }

fs::path sourceFile() {
    return bench::ffmpegClip(folder() / "source-60s.m4a",
                             "-f lavfi -i \"sine=frequency=1000:sample_rate=44100:duration=60\" -ac 2 -c:a aac -b:a 160k");
}

fs::path clipFile(int i) {
    return bench::ffmpegClip(folder() / ("clip" + std::to_string(i) + ".m4a"),
                             "-f lavfi -i \"sine=frequency=" + std::to_string(300 + 100 * i) +
                                 ":sample_rate=44100:duration=20\" -ac 2 -c:a aac -b:a 160k");
}

// Clip i: trim [1, 6) of its sound placed at 6 i; clip 2 overlaps clip 1; clip 9 copies clip 8.
std::vector<QNAudioInfoPtr> clips() {
    std::vector<QNAudioInfoPtr> list;
    for (int i = 0; i < 10; ++i) {
        auto info = std::make_shared<QNAudioInfo>();
        info->sequence = uint64_t(i + 1);
        info->audioURL = clipFile(i == 9 ? 8 : i).string();
        info->startTimeTrimmed = 1;
        info->endTimeTrimmed = 6;
        info->startTimeInBg = i == 2 ? 8.5 : i == 9 ? 48 : 6.0 * i;
        info->endTimeInBg = info->startTimeInBg + 5;
        info->volume = 0.5;
        info->volumeOfBg = 0.25;
        list.push_back(info);
    }
    return list;
}

void quillonMix(benchmark::State& state) {
    const auto source = AVURLAsset::URLAssetWithURL(sourceFile().string());
    const auto list = clips();
    const QNAudioMixSource mixSource{source, 60, 44100, CGSizeZero, 30};
    int64_t seeks = 0;
    size_t tracks = 0;
    for (auto _ : state) {
        const auto build = QNAudioMixBuilder::buildComposition(mixSource, list);
        tracks = build.composition->tracksWithMediaType(AVMediaTypeAudio).size();
        auto reader = CompositionAudioReader::create(build.composition, 44100, 2, nullptr);
        for (int64_t frame = 0; frame < 60 * 44100; frame += 1024) {
            const auto block = reader->readMix(CMTimeRangeMake(CMTimeMake(frame, 44100), CMTimeMake(1024, 44100)),
                                               build.audioMix, nullptr);
            benchmark::DoNotOptimize(block.data());
        }
        seeks = reader->decoderSeekCount();
    }
    state.counters["tracks"] = double(tracks);
    state.counters["seeks"] = double(seeks);
}

void ffmpegMix(benchmark::State& state) {
    const auto list = clips();
    std::string inputs = " -i '" + sourceFile().string() + "'";
    std::string graph;
    int labels = 0;
    auto add = [&](const std::string& chain) { graph += chain + "[a" + std::to_string(labels++) + "];"; };
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& c = *list[i];
        inputs += " -i '" + c.audioURL + "'";
        const std::string delay = std::to_string(int(c.startTimeInBg * 1000));
        add("[" + std::to_string(i + 1) + "]atrim=" + std::to_string(c.startTimeTrimmed) + ":" +
            std::to_string(c.endTimeTrimmed) + ",asetpts=PTS-STARTPTS,adelay=" + delay + ":all=1,volume=0.5");
        add("[0]atrim=" + std::to_string(c.startTimeInBg) + ":" + std::to_string(c.endTimeInBg) +
            ",asetpts=PTS-STARTPTS,adelay=" + delay + ":all=1,volume=0.25");
    }
    // The uncovered stretches, as the builder lays them.
    for (const auto& stretch : QNAudioMixBuilder::getSpaceTimeSections(list, 60, 44100, CMTimeMake(60, 1))) {
        const double from = CMTimeGetSeconds(stretch.start), to = CMTimeGetSeconds(CMTimeRangeGetEnd(stretch));
        add("[0]atrim=" + std::to_string(from) + ":" + std::to_string(to) + ",asetpts=PTS-STARTPTS,adelay=" +
            std::to_string(int(from * 1000)) + ":all=1");
    }
    std::string mixInputs;
    for (int i = 0; i < labels; ++i) mixInputs += "[a" + std::to_string(i) + "]";
    graph += mixInputs + "amix=inputs=" + std::to_string(labels) + ":normalize=0";
    state.counters["tracks"] = labels;
    bench::timeCommand(state, "ffmpeg -v error -nostdin" + inputs + " -filter_complex \"" + graph + "\" -f null -");
}

}  // namespace

BENCHMARK(quillonMix)->Name("Quillon_Mix")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ffmpegMix)->Name("Ffmpeg_Mix")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
