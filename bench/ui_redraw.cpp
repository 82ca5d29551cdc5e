// Drawing a settings screen at 3x: a grouped table of twelve value-1 cells
// with chevrons over a toolbar of three buttons, 390x844 points (1170x2532
// pixels). Each iteration invalidates every view, so all text and shapes are
// drawn again and composited (a full redraw, read back as the window is).
// Also: measuring one label's text with a warm cache, and with a new string
// each time. Run on two cores: taskset -c 0,1 with LP_NUM_THREADS=2.
#include "platform/animation/CATextDrawing.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class Settings : public UITableViewDataSource, public UITableViewDelegate {
public:
    long numberOfSectionsInTableView(UITableView&) override { return 2; }
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 6; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath path) override {
        static const char* titles[] = {"Resolution", "Frame rate", "Quality", "Volume", "Fade in", "Fade out"};
        static const char* details[] = {"1080p", "30 fps", "High", "80 %", "0.5 s", "1.0 s"};
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, "Cell");
            cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
        }
        cell->textLabel()->setText(titles[path.row]);
        cell->detailTextLabel()->setText(details[path.row]);
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, long section) override {
        return section == 0 ? "Video" : "Audio";
    }
};

void invalidate(UIView& view) {
    view.setNeedsDisplay();
    for (const auto& subview : view.subviews()) invalidate(*subview);
}

std::shared_ptr<UIWindow> settingsScreen(const std::shared_ptr<Settings>& settings) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setBackgroundColor(UIColor::whiteColor());
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 390, 800), UITableViewStyleGrouped);
    table->dataSource = settings;
    table->delegate = settings;
    window->addSubview(table);
    table->reloadData();
    auto toolbar = std::make_shared<UIView>(CGRectMake(0, 800, 390, 44));
    toolbar->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    const char* items[] = {"Cancel", "Preview", "Save"};
    for (int i = 0; i < 3; ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setTitle(items[i], UIControlStateNormal);
        button->setFrame(CGRectMake(10 + i * 130, 0, 110, 44));
        toolbar->addSubview(button);
    }
    window->addSubview(toolbar);
    window->makeKeyAndVisible();
    return window;
}

// invalidateAll: every view draws again (a full redraw); else only compositing and reading back.
void redraw(benchmark::State& state, bool invalidateAll) {
    auto settings = std::make_shared<Settings>();
    auto window = settingsScreen(settings);
    if (!window->snapshot(3)) {
        state.SkipWithError("no GL");
        return;
    }
    for (auto _ : state) {
        if (invalidateAll) invalidate(*window);
        auto frame = window->snapshot(3);
        benchmark::DoNotOptimize(frame);
    }
}

void BM_GroupedTableFullRedraw3x(benchmark::State& state) { redraw(state, true); }
void BM_GroupedTableCompositeOnly3x(benchmark::State& state) { redraw(state, false); }
BENCHMARK(BM_GroupedTableCompositeOnly3x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupedTableFullRedraw3x)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under both: an empty white window of the same size, cleared and read back.
void BM_EmptyWindow3x(benchmark::State& state) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    for (auto _ : state) benchmark::DoNotOptimize(window->snapshot(3));
}
BENCHMARK(BM_EmptyWindow3x)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureLabelWarm(benchmark::State& state) {
    CATextStyle style;
    style.fontSize = 17;
    const std::string text = "Frame rate";
    benchmark::DoNotOptimize(CATextMeasure(text, style, 0));
    for (auto _ : state) benchmark::DoNotOptimize(CATextMeasure(text, style, 0));
}
BENCHMARK(BM_MeasureLabelWarm)->Unit(benchmark::kMicrosecond);

void BM_MeasureLabelNewText(benchmark::State& state) {
    CATextStyle style;
    style.fontSize = 17;
    long n = 0;
    for (auto _ : state) {
        const std::string text = "Clip " + std::to_string(++n);
        benchmark::DoNotOptimize(CATextMeasure(text, style, 0));
    }
}
BENCHMARK(BM_MeasureLabelNewText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
