// What hostile files cost before they are refused or streamed: 50,000 nested
// XML elements (refused by depth), an hour-long WAV as the microphone file
// (opened and its first block handed out) and a font list of names that are
// not UTF-8 (saved and read back through the settings). Each reports CPU
// seconds per run and the growth of the resident set, which must stay flat.
#include "bench/BenchSupport.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/audio/AudioFileCapture.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/kit/XMLElement.h"
#include "tools/overlay/text/QNFontInfo.h"

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Runs `work` once per iteration and reports its CPU time and what it left resident.
template <class Work>
void measure(benchmark::State& state, Work&& work) {
    const uint64_t residentBefore = SystemInfo::residentSizeBytes();
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state)
        if (!work()) state.SkipWithError("the input was not handled as expected");
    state.counters["cpu_s"] = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
    state.counters["resident_growth_MB"] =
        double(SystemInfo::residentSizeBytes() - std::min(residentBefore, SystemInfo::residentSizeBytes())) / 1e6;
}

void DeepXMLRefused(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 50000; ++i) text += "<e>";
    for (int i = 0; i < 50000; ++i) text += "</e>";
    measure(state, [&] {
        NSErrorPtr error;
        return !XMLElement::parseText(text, &error) && error && error->code() == XMLElement::tooDeep;
    });
}
BENCHMARK(DeepXMLRefused)->Unit(benchmark::kMillisecond);

// An hour of 16 kHz mono: a second of tone, then a sparse hole of silence.
void HourLongMicrophoneFirstBlock(benchmark::State& state) {
    const fs::path path = bench::workFolder("hostile") / "hour.wav";
    if (!fs::exists(path)) {
        constexpr uint32_t kRate = 16000, kBytes = 3600u * kRate * 2;
        std::ofstream out(path, std::ios::binary);
        const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        u32(36 + kBytes);
        out << "WAVEfmt ";
        u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
        out << "data";
        u32(kBytes);
        for (uint32_t i = 0; i < kRate; ++i) u16(uint16_t(int16_t(8000 * std::sin(2 * M_PI * 440 * i / kRate))));
        out.close();
        fs::resize_file(path, 44 + uintmax_t(kBytes));
    }
    measure(state, [&] {
        auto device = AudioFileCapture::open(path.string(), AudioFileCapture::Pace::AsFastAsPulled, nullptr);
        if (!device) return false;
        // The first block is taken; the next is refused (and offered again), so nothing more is read.
        std::atomic<bool> got{false};
        device->start([&](const float*, int) { return !got.exchange(true); }, nullptr, nullptr);
        while (!got.load()) std::this_thread::yield();
        device->stop();
        return device->framesRead() <= 2 * AudioFileCapture::kFramesPerBlock;
    });
}
BENCHMARK(HourLongMicrophoneFirstBlock)->Unit(benchmark::kMillisecond);

// 200 records whose names and paths hold bytes that are not UTF-8.
void FontListNotUTF8RoundTrip(benchmark::State& state) {
    std::vector<QNFontInfo> infos;
    for (int i = 0; i < 200; ++i)
        infos.push_back({"Font \xff" + std::to_string(i), "/fonts/\xff\xfe" + std::to_string(i) + ".ttf"});
    const fs::path file = bench::workFolder("hostile") / "fonts-defaults.json";
    measure(state, [&] {
        {
            NSUserDefaults defaults(file);
            defaults.setObject(fontInfosToJSON(infos), "fontInfos");
        }
        const auto back = fontInfosFromJSON(NSUserDefaults(file).objectForKey("fontInfos"));
        return back && *back == infos;
    });
}
BENCHMARK(FontListNotUTF8RoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
