// Costs of the Text tool's drawing, on the window's own path (a 390x844
// window snapshot at 3x, read back):
// - one typed character in a 200-character label with stroke, shadow and
//   underline: the label refitted and the window drawn again;
// - the font bar: 86 "Abc" samples, each in its own font, made and drawn
//   (fontconfig's cache is warm after the first iteration; the first
//   iteration's time is reported apart as the cold figure).
// Run on two cores: taskset -c 0,1 with LP_NUM_THREADS=2.
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "tools/overlay/text/QNFontPickerView.h"
#include "tools/overlay/text/QNLabelView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
