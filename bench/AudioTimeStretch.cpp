// Seconds of 44.1 kHz stereo audio the pitch-keeping stretcher turns out per
// second of work, at x0.2, x2 and x5 speed. Run on two cores with
//   taskset -c 0,1 build/bench/bench_AudioTimeStretch
// "audio_s_per_s" is the figure to read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/audio/AudioTimeStretcher.h"

static void StretchTenSeconds(benchmark::State& state) {
    const double speed = double(state.range(0)) / 10.0;
    constexpr int kRate = 44100;
    const size_t frames = size_t(10 * kRate);
    std::vector<float> input(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        input[2 * i] = input[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / kRate));
    const double ratio = 1.0 / speed;
    double seconds = 0;
    for (auto _ : state) {
        AudioTimeStretcher stretcher(kRate, 2, ratio, int64_t(double(frames) * ratio));
        std::vector<float> out;
        out.reserve(size_t(double(frames) * ratio * 2) + 4096);
        for (size_t at = 0; at < frames; at += 4096) {
            const size_t n = std::min<size_t>(4096, frames - at);
            stretcher.process(input.data() + at * 2, n, at + n == frames, out);
        }
        benchmark::DoNotOptimize(out.data());
        seconds += double(out.size() / 2) / kRate;
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(StretchTenSeconds)->Arg(2)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
