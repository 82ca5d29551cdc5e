// Costs of the Text tool's drawing, on the window's own path (a 390x844
// window snapshot at 3x, read back):
// - one typed character in a 200-character label with stroke, shadow and
//   underline: the label refitted and the window drawn again;
// - the same typed on the Text screen itself (player, cover view, style bar,
//   text entry panel), window drawn at 1x and 3x, and at 3x without the
//   underline (a part redrawn narrows to the typed line): wall time per keystroke
//   (p50, p95 over the iterations) and the main thread's CPU time (p50);
//   run it again under taskset -c 0,1 with LP_NUM_THREADS=2 for two cores;
// - the font bar: 86 "Abc" samples, each in its own font, made and drawn
//   (fontconfig's cache is warm after the first iteration; the first
//   iteration's time is reported apart as the cold figure).
// - ten styled labels (stroke, shadow, underline, each its own colour) over a
//   720p clip played by the Text screen's own player in real time, the
//   window drawn by a 60 Hz display loop: "dropped" frames of the 299 (goal 0).
//   "runqueue_s" is how long the process's threads waited for a processor
//   while playing: drops that come with a large wait were late for want of a
//   core (a shared machine), not for the screen's own work.
// Run on two cores: taskset -c 0,1 with LP_NUM_THREADS=2.
#include "bench/ToolScreenBench.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "tools/overlay/text/QNFontPickerView.h"
#include "tools/overlay/text/QNLabelView.h"
#include "tools/overlay/text/QNTextVC.h"
#include "widgets/panels/QNTextEditView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

void invalidate(UIView& view) {
    view.setNeedsDisplay();
    for (const auto& subview : view.subviews()) invalidate(*subview);
}

void BM_TypedCharacterIn200CharacterLabel(benchmark::State& state) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setBackgroundColor(UIColor::blackColor());
    auto label = QNLabelView::create(CGRectZero);
    label->setCenter({195, 300});
    label->attriDic()[NSStrokeColorAttributeName] = UIColor::redColor();
    label->attriDic()[NSStrokeWidthAttributeName] = -3.0;
    label->attriDic()[NSUnderlineStyleAttributeName] = 1.0;
    label->textLabel()->setShadowColor(UIColor::blueColor());
    label->textLabel()->setShadowOffset(CGSizeMake(6, 3));
    label->textLabel()->setFont(UIFont::fontWithName("Lobster-Regular", 24));
    window->addSubview(label);
    std::string text;
    for (int i = 0; i < 200; ++i) text += (i % 40 == 39) ? '\n' : char('a' + i % 26);
    label->modifyText(text);
    window->snapshot(3);
    int typed = 0;
    for (auto _ : state) {
        const std::string next = text + char('a' + typed++ % 26);
        label->modifyText(next);
        invalidate(*label);
        benchmark::DoNotOptimize(window->snapshot(3));
    }
}
BENCHMARK(BM_TypedCharacterIn200CharacterLabel)->Unit(benchmark::kMillisecond)->UseRealTime();

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
}

// Argument: the window's scale.
void typeOnTextScreen(benchmark::State& state, bool underlined) {
    const double scale = double(state.range(0));
    bench::TypedToolScreen<QNTextVC> screen("QNTextVC", bench::toneClip(bench::workFolder("text"), 1280, 720));
    auto& tool = *screen.tool;
    auto label = tool.addText();
    if (!label) {
        state.SkipWithError("no label");
        return;
    }
    tool.changeFontName("Lobster-Regular");
    label->applyPointSize(24);
    tool.changeStrokeColor(UIColor::redColor());
    tool.changeStrokeWidth(3);
    if (underlined) tool.changeUnderlineStyle(1);
    tool.changeShadowColor(UIColor::blueColor());
    tool.changeShadowWidth(3);
    std::string text;
    for (int i = 0; i < 200; ++i) text += (i % 40 == 39) ? '\n' : char('a' + i % 26);
    tool.beginEditText();
    tool.textEditView()->textView()->setText(text);
    tool.changeText(text);
    screen.driver.step();
    screen.window->snapshot(scale);
    std::vector<double> wallMs, mainCpuMs;
    int typed = 0;
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        screen.driver.type(std::string(1, char('a' + typed++ % 26)));
        benchmark::DoNotOptimize(screen.window->snapshot(scale));
        mainCpuMs.push_back(threadCpuMs() - cpuStart);
        wallMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpuMs = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) * 1e3;
    if (label->textLabel()->text().size() != text.size() + size_t(typed)) state.SkipWithError("the typing did not reach the label");
    state.counters["p50_ms"] = percentile(wallMs, 0.5);
    state.counters["p95_ms"] = percentile(wallMs, 0.95);
    state.counters["main_cpu_p50_ms"] = percentile(mainCpuMs, 0.5);
    state.counters["cpu_ms_per_key"] = typed > 0 ? cpuMs / typed : 0;
}
void BM_TypedCharacterOnTextScreen(benchmark::State& state) { typeOnTextScreen(state, true); }
BENCHMARK(BM_TypedCharacterOnTextScreen)->Arg(1)->Arg(3)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same label without its underline.
void BM_TypedCharacterOnTextScreenNoUnderline(benchmark::State& state) { typeOnTextScreen(state, false); }
BENCHMARK(BM_TypedCharacterOnTextScreenNoUnderline)->Arg(3)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FontBarMadeAndDrawn(benchmark::State& state) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    bool first = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto bar = std::make_shared<QNFontPickerView>(CGRectMake(0, 700, 390, 45));
        window->addSubview(bar);
        // Every sample drawn, not only those in view: scroll along the row.
        const double step = 390 - 45;
        for (double x = 0; x < bar->fontBar()->contentSize().width; x += step) {
            bar->fontBar()->setContentOffset({x, 0});
            benchmark::DoNotOptimize(window->snapshot(3));
        }
        bar->removeFromSuperview();
        if (first) {
            first = false;
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "font bar, first (cold) iteration: %.1f ms\n", ms);
        }
    }
}
BENCHMARK(BM_FontBarMadeAndDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewTenLabels(benchmark::State& state) {
    bench::TypedToolScreen<QNTextVC> screen("QNTextVC", bench::toneClip(bench::workFolder("text"), 1280, 720));
    auto& tool = *screen.tool;
    const UIColorPtr colours[] = {UIColor::redColor(), UIColor::blueColor(), UIColor::greenColor()};
    const CGSize cover = tool.coverView()->bounds().size;
    for (int i = 0; i < 10; ++i) {
        auto label = tool.addText();
        if (!label) {
            state.SkipWithError("no label");
            return;
        }
        tool.changeFontName("Lobster-Regular");
        label->applyPointSize(18);
        tool.changeText("Label " + std::to_string(i + 1));
        tool.changeTextColor(colours[i % 3]);
        tool.changeStrokeColor(UIColor::whiteColor());
        tool.changeStrokeWidth(2);
        tool.changeUnderlineStyle(1);
        tool.changeShadowColor(UIColor::blackColor());
        tool.changeShadowWidth(2);
        label->setCenter(bench::spreadCentre(size_t(i), cover));
    }
    tool.tapCoverView();
    screen.driver.step();
    bench::ScreenPreviewRun preview;
    for (auto _ : state) {
        preview = bench::playScreenInRealTime(screen);
        state.SetIterationTime(preview.run.playSeconds);
    }
    state.counters["labels"] = double(tool.allTextsInfo().size());
    bench::reportScreenPreview(state, preview);
}
BENCHMARK(BM_PreviewTenLabels)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
