// The component gallery: each component in its common states, compared with
// committed reference images at 1x, 2x and 3x, with the layout check on every
// label (tests/support/ui/ReferenceGallery.h). scripts/update-references
// rewrites the references after an intended change.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/ColorWheelView.h"
#include "platform/ui/HorizontalSelectionList.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RatingPrompt.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/ValueTrackingSlider.h"
#include "platform/ui/WaveformView.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/ui/ReferenceGallery.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using quillon::test::expectGalleryEntry;

// Draws components in windows of fixed size and hands each finished state to expectGalleryEntry,
// with the entry's name and the reference folder. A test builds a Page, adds configured views to
// its root view or presents a controller on it, advances the driver where something has to appear
// or settle, and then takes the picture. Small data source classes supply fixed rows, tiles and
// titles, so the content is the same on each run. Where a label would show something that varies,
// such as a scratch path or a file size, the test overwrites its text just before the picture.
const fs::path& folder() {
    static const fs::path path = quillon::test::sourcePath("tests/platform/ui/references");
    return path;
}

// A window of the given size holding a root screen, and a driver on it.
struct Page {
    // Declared before the driver because the constructor builds the driver from it, and members
    // are initialised in declaration order.
    std::shared_ptr<UIWindow> window;
    UIDriver driver;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    Page(double width, double height, UIColorPtr background = UIColor::whiteColor())
        : window(std::make_shared<UIWindow>(CGRectMake(0, 0, width, height))), driver(window) {
        window->setRootViewController(root);
        root->view()->setBackgroundColor(background);
        window->makeKeyAndVisible();
    }
    UIView& view() { return *root->view(); }
    void add(const UIViewPtr& v) { root->view()->addSubview(v); }
};

// A label with a fixed frame and the system font. Callers that want wrapping or a fitted frame set
// that themselves.
std::shared_ptr<UILabel> label(const std::string& text, CGRect frame, double size = 17) {
    auto l = std::make_shared<UILabel>(frame);
    l->setText(text);
    l->setFont(UIFont::systemFontOfSize(size));
    return l;
}

std::shared_ptr<UIButton> systemButton(const std::string& title, CGPoint origin) {
    auto b = UIButton::buttonWithType(UIButtonTypeSystem);
    b->setTitle(title, UIControlStateNormal);
    b->sizeToFit();
    // Keeps the size that sizeToFit worked out from the title and replaces the origin alone, so
    // the title has to be set before both steps.
    b->setFrame({origin, b->frame().size});
    return b;
}

TEST(Gallery, Controls) {
    Page p(390, 300);
    p.add(systemButton("Cancel", {16, 16}));
    p.add(systemButton("Delete", {110, 16}));
    p.add(systemButton("Take Video", {200, 16}));
    auto filled = std::make_shared<UIButton>(CGRectMake(16, 64, 170, 44));
    filled->setTitle("A button beneath", UIControlStateNormal);
    filled->setBackgroundColor(UIColor::colorWithRed(0, 122 / 255.0, 1, 1));
    filled->layer()->setCornerRadius(8);
    p.add(filled);
    auto pressed = std::make_shared<UIButton>(CGRectMake(200, 64, 170, 44));
    pressed->setTitle("Open", UIControlStateNormal);
    pressed->setBackgroundColor(UIColor::colorWithWhite(0.3, 1));
    pressed->setShowsTouchWhenHighlighted(true);
    // Set by hand because a still picture has no touch to cause it. Together with the setting
    // above it, this shows the pressed look.
    pressed->setHighlighted(true);
    p.add(pressed);
    // Zero width and height: the caller gives just the position and leaves the size to the switch.
    auto on = std::make_shared<UISwitch>(CGRectMake(16, 124, 0, 0));
    on->setOn(true);
    p.add(on);
    p.add(std::make_shared<UISwitch>(CGRectMake(90, 124, 0, 0)));
    // Starts with no segments, and the titles are then inserted at 0, 1 and 2, so the selected
    // index 1 is "Frame rate".
    auto segments = std::make_shared<UISegmentedControl>(std::vector<UISegmentedControl::Item>{});
    segments->insertSegmentWithTitle("Up", 0);
    segments->insertSegmentWithTitle("Frame rate", 1);
    segments->insertSegmentWithTitle("1080p", 2);
    segments->setFrame(CGRectMake(170, 124, 204, 30));
    segments->setSelectedSegmentIndex(1);
    p.add(segments);
    auto slider = std::make_shared<UISlider>(CGRectMake(16, 176, 358, 34));
    slider->setValue(0.35f);
    p.add(slider);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    // Placed by its centre, so the spinner's own size need not be known here.
    spinner->setCenter({40, 250});
    p.add(spinner);
    auto field = std::make_shared<UITextField>(CGRectMake(80, 232, 294, 36));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setPlaceholder("Frame rate");
    p.add(field);
    expectGalleryEntry(p.driver, "controls", folder());
}

TEST(Gallery, TextInEveryScript) {
    Page p(390, 420);
    const std::vector<std::string> lines = {
        "Latin: Crème brûlée, façade", "Greek: Καλημέρα κόσμε", "Cyrillic: Привет, мир",
        "Arabic: مرحبا بالعالم 2024",   "Hebrew: שלום עולם 3.2",  "Devanagari: नमस्ते दुनिया",
        "Thai: สวัสดีชาวโลก",           "Chinese: 你好，世界",     "Japanese: こんにちは世界",
        "Korean: 안녕하세요 세계",      "Emoji: 😀🎬👍🏽👨‍👩‍👧",
    };
    // Eleven lines at a pitch of 28 move y from 8 to 8 + 11 * 28 = 316, so the wrapped paragraph
    // starts at 322. Adding a script to the list pushes the paragraph down by 28 and needs a
    // taller page.
    double y = 8;
    for (const std::string& line : lines) {
        auto l = label(line, CGRectMake(16, y, 358, 26));
        // Shrinks the label to its own text, so the frame follows the script's measured size and
        // not the 358 by 26 it was made with.
        l->sizeToFit();
        p.add(l);
        y += 28;
    }
    auto wrapped = label("Wrapped lines keep their pitch: 漢字とかなが混ざった文 and 한국어 and 😀 emoji in a paragraph.",
                         CGRectMake(16, y + 6, 358, 100), 15);
    // Zero means no limit on the number of lines, which lets the paragraph wrap inside its frame.
    wrapped->setNumberOfLines(0);
    p.add(wrapped);
    expectGalleryEntry(p.driver, "text-scripts", folder());
}

// Adds the actions in the order given, presents without animation, and then advances 0.5 so the
// picture is taken after the alert has been laid out. The page must outlive the picture, since its
// root holds the presentation.
void presentAlert(Page& p, const std::string& title, const std::string& message, UIAlertControllerStyle style,
                  const std::vector<std::pair<std::string, UIAlertActionStyle>>& actions) {
    auto alert = UIAlertController::alertControllerWithTitle(title, message, style);
    for (const auto& [text, actionStyle] : actions) alert->addAction(UIAlertAction::actionWithTitle(text, actionStyle));
    p.root->presentViewController(alert, false);
    p.driver.advance(0.5);
}

// Each state has its own block and its own Page, so an alert still presented at the end of one
// block goes away with that page and cannot show in the next picture.
TEST(Gallery, Alerts) {
    {
        Page p(390, 520);
        // Gives the area behind the alert some content, so the picture also shows how the alert
        // covers the screen below.
        p.add(label("The screen under the alert", CGRectMake(16, 40, 358, 30)));
        presentAlert(p, "Delete Video", "This cannot be undone.", UIAlertControllerStyleAlert,
                     {{"Cancel", UIAlertActionStyleCancel}, {"Delete", UIAlertActionStyleDestructive}});
        expectGalleryEntry(p.driver, "alert-two-actions", folder());
    }
    {
        Page p(390, 520);
        presentAlert(p, "Export", "Choose a size", UIAlertControllerStyleAlert,
                     {{"720p", UIAlertActionStyleDefault},
                      {"1080p", UIAlertActionStyleDefault},
                      {"Original", UIAlertActionStyleDefault},
                      {"Cancel", UIAlertActionStyleCancel}});
        expectGalleryEntry(p.driver, "alert-four-actions", folder());
    }
    {
        // Empty title and message: the sheet is drawn with its buttons alone.
        Page p(390, 520);
        presentAlert(p, "", "", UIAlertControllerStyleActionSheet,
                     {{"Take Video", UIAlertActionStyleDefault},
                      {"Choose from Library", UIAlertActionStyleDefault},
                      {"Cancel", UIAlertActionStyleCancel}});
        expectGalleryEntry(p.driver, "action-sheet", folder());
    }
}

TEST(Gallery, ProgressHUD) {
    // The four states are reached through different static calls, so each case carries its own
    // call as a function next to the reference name.
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    const std::vector<Case> cases = {
        {"hud-ring", [] { ProgressHUD::showProgress(0.4f, "Exporting"); }},
        {"hud-spinner", [] { ProgressHUD::show(); }},
        {"hud-success", [] { ProgressHUD::showSuccessWithStatus("Saved"); }},
        {"hud-error", [] { ProgressHUD::showErrorWithStatus("Failed"); }},
    };
    for (const Case& c : cases) {
        Page p(300, 300, UIColor::colorWithWhite(0.9, 1));
        // These calls name no view or window, so the page has to exist, with its window made key,
        // before the HUD is shown.
        c.show();
        p.driver.advance(0.3);
        expectGalleryEntry(p.driver, c.name, folder());
        // The HUD is reached through static calls and does not belong to the page. It is dismissed
        // and given 0.5 to go while this page's driver still exists, so that it does not carry
        // over into the next case.
        ProgressHUD::dismiss();
        p.driver.advance(0.5);
    }
}

// Feeds the table from a list of section titles, each with its row titles. Counts, headers and
// cells all read that list, so adding a row there is enough to change them together.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> sections{
        {"Video", {"Resolution", "Frame rate", "Quality"}}, {"Audio", {"Volume", "Fade out"}}};
    long numberOfSectionsInTableView(UITableView&) override { return long(sections.size()); }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override {
        return long(sections[section].second.size());
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        // A cell is made only when none can be reused. The accessory is the same for all rows and
        // is set once here, while the texts below are set each time because a reused cell still
        // carries those of its former row.
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, "Cell");
            cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
        }
        cell->textLabel()->setText(sections[path.section].second[path.row]);
        // Depends on the position alone: the first row of each section reads "1080p", so "Volume"
        // does as well as "Resolution".
        cell->detailTextLabel()->setText(path.row == 0 ? "1080p" : "Auto");
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, long section) override {
        return sections[section].first;
    }
    // Matters for the editing case, where it marks each row as movable.
    bool tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath) override { return true; }
};

TEST(Gallery, Tables) {
    struct Case {
        const char* name;
        UITableViewStyle style;
        bool editing;
    };
    for (const Case& c : {Case{"table-plain", UITableViewStylePlain, false},
                          Case{"table-grouped", UITableViewStyleGrouped, false},
                          Case{"table-editing", UITableViewStylePlain, true}}) {
        Page p(390, 400);
        // The local keeps the object alive for the whole pass, while the table asks it for rows as
        // data source and as delegate.
        auto rows = std::make_shared<Rows>();
        auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 390, 400), c.style);
        table->dataSource = rows;
        table->delegate = rows;
        p.add(table);
        table->reloadData();
        // Switched on after the rows are loaded. The advance that follows gives the change to
        // editing time to finish before the picture.
        if (c.editing) table->setEditing(true);
        p.driver.advance(0.4);
        expectGalleryEntry(p.driver, c.name, folder());
        // Taken from the same table after its unscrolled picture, so the offset cannot affect that
        // one. Just the first of the three cases meets the condition.
        if (c.style == UITableViewStylePlain && !c.editing) {
            // Scrolled: the section's header band stays at the top over its rows.
            table->setContentOffset({0, 60});
            p.driver.advance(0.1);
            expectGalleryEntry(p.driver, "table-plain-scrolled", folder());
        }
    }
}

// A collection cell with one centred title filling its content view. The title is made without a
// frame and gets one when the cell is laid out.
class Tile : public UICollectionViewCell {
public:
    std::shared_ptr<UILabel> title = std::make_shared<UILabel>();
    Tile() {
        contentView()->setBackgroundColor(UIColor::colorWithHexString("dde6f0"));
        title->setTextAlignment(NSTextAlignmentCenter);
        contentView()->addSubview(title);
    }
    void layoutSubviews() override {
        // The base class goes first, so that the content view has its current bounds when the
        // title copies them.
        UICollectionViewCell::layoutSubviews();
        title->setFrame(contentView()->bounds());
    }
};

class Tiles : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return 9; }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                               NSIndexPath path) override {
        // The cast is unchecked. It holds because the test registers Tile under this same
        // identifier, so the two must change together.
        auto cell = std::static_pointer_cast<Tile>(view.dequeueReusableCellWithReuseIdentifier("Tile", path));
        // Items count from 0 and the captions from 1, so item 0 reads "Clip 1" and the last of the
        // nine "Clip 9". It is set on each request because a reused tile has an older caption.
        cell->title->setText("Clip " + std::to_string(path.item() + 1));
        return cell;
    }
};

TEST(Gallery, CollectionGrid) {
    Page p(390, 300);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    // Three columns fit: 3 * 110 + 2 * 10 + 2 * 15 = 380 of the 390 wide grid, and a fourth would
    // need 500. Nine tiles make three rows, 3 * 80 + 2 * 10 + 2 * 10 = 280 high, which stays
    // within 300, so the whole grid is in the picture.
    layout->setItemSize({110, 80});
    layout->setMinimumLineSpacing(10);
    layout->setMinimumInteritemSpacing(10);
    layout->setSectionInset({10, 15, 10, 15});
    auto grid = std::make_shared<UICollectionView>(CGRectMake(0, 0, 390, 300), layout);
    grid->setBackgroundColor(UIColor::whiteColor());
    // Must come before the reload, since the data source dequeues tiles by this identifier.
    grid->registerClass<Tile>("Tile");
    auto tiles = std::make_shared<Tiles>();
    grid->dataSource = tiles;
    grid->delegate = tiles;
    p.add(grid);
    grid->reloadData();
    p.driver.step();
    expectGalleryEntry(p.driver, "collection-grid", folder());
}

TEST(Gallery, TypingInTextFieldAndTextView) {
    Page p(390, 240);
    auto field = std::make_shared<UITextField>(CGRectMake(16, 16, 358, 36));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setPlaceholder("Title");
    p.add(field);
    auto view = std::make_shared<UITextView>(CGRectMake(16, 70, 358, 150));
    view->layer()->setBorderWidth(1);
    view->layer()->setBorderColor(CGColor{0.8, 0.8, 0.8, 1});
    p.add(view);
    // The empty field is found by its placeholder, and the tap gives it the focus, so the next
    // typed text goes there.
    ASSERT_TRUE(p.driver.tap("Title"));
    p.driver.type("Summer trip 2024");
    // Moves the focus from the field to the text view. Without this the caption would be typed
    // into the field after the title.
    ASSERT_TRUE(view->becomeFirstResponder());
    p.driver.type("A caption over\ntwo lines, 日本語も");
    p.driver.advance(0.1);
    expectGalleryEntry(p.driver, "text-typing", folder());
}

// White artwork, as the app's icons are: as segment images it takes the segment's colour.
UIImagePtr whiteBars() {
    // An 18 by 18 point canvas at scale 3, so 54 by 54 pixels. It is not opaque, so everything
    // outside the bars stays transparent.
    UIGraphicsBeginImageContextWithOptions({18, 18}, false, 3);
    cairo_t* cr = UIGraphicsGetCurrentContext()->cairoContext();
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Each bar starts 3 lower and is 3 shorter than the one before: tops at 4, 7 and 10 with
    // heights 14, 11 and 8. All of them end at 18, the bottom edge.
    for (int i = 0; i < 3; ++i) cairo_rectangle(cr, 2 + i * 5.5, 4 + i * 3, 3.5, 14 - i * 3);
    cairo_fill(cr);
    // The image has to be taken while the context is still current. The end call then balances the
    // begin call, so later drawing does not land in this context.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

TEST(Gallery, SegmentsSwitchAndValuePopUpOnLight) {
    Page p(390, 150);
    auto segments = std::make_shared<UISegmentedControl>(std::vector<UISegmentedControl::Item>{});
    for (size_t i = 0; i < 3; ++i) segments->insertSegmentWithImage(whiteBars(), i);
    segments->setFrame(CGRectMake(16, 16, 180, 32));
    segments->setSelectedSegmentIndex(0);
    p.add(segments);
    p.add(std::make_shared<UISwitch>(CGRectMake(220, 16, 0, 0)));
    auto slider = std::make_shared<ValueTrackingSlider>(CGRectMake(16, 100, 358, 34));
    // The maximum is raised first, so that 30 already lies inside the slider's range when it is
    // set.
    slider->setMaximumValue(100);
    slider->setValue(30);
    p.add(slider);
    // The pop-up is requested directly, as no finger is dragging the slider here.
    slider->showPopUpView(false);
    p.driver.advance(0.3);
    expectGalleryEntry(p.driver, "segments-switch-popup", folder());
}

TEST(Gallery, RatingPrompt) {
    Page p(375, 520, UIColor::colorWithWhite(0.9, 1));
    // Set before the prompt is shown, so that the prompt is built with this title.
    RatingPrompt::setCancelButtonTitle("No, Thanks");
    RatingPrompt::showPrompt();
    p.driver.advance(0.5);
    expectGalleryEntry(p.driver, "rating-prompt", folder());
    // The prompt is shown through a static call, so it is answered here, after the picture, and
    // not left open when the test ends.
    RatingPrompt::remindLater();
}

TEST(Gallery, ColourWheelAndBars) {
    Page p(320, 420, UIColor::colorWithWhite(0.15, 1));
    auto wheel = std::make_shared<ColorWheelView>(CGRectMake(10, 10, 300, 400));
    // This colour has a hue of 22.5 degrees, a saturation of 0.8 / 0.9, about 0.89, a brightness
    // of 0.9 and an alpha of 0.6. None of them sits at the end of its range, so a marker stuck at
    // a limit would show.
    wheel->setColor(UIColor::colorWithRed(0.9, 0.4, 0.1, 0.6));
    p.add(wheel);
    expectGalleryEntry(p.driver, "colour-wheel", folder());
}

class Filters : public HorizontalSelectionListDataSource {
public:
    // Must equal the number of titles below, since the index is used on that array without a
    // check.
    long numberOfItemsInSelectionList(HorizontalSelectionList&) override { return 6; }
    std::string selectionListTitleForItemWithIndex(HorizontalSelectionList&, long index) override {
        static const char* titles[] = {"None", "Sepia", "Mono", "Vivid", "Cool", "Warm"};
        return titles[index];
    }
    std::string selectionListBadgeValueForItemWithIndex(HorizontalSelectionList&, long index) override {
        // Only "Mono", at index 2, has a badge. The other items return an empty string.
        return index == 2 ? "New" : "";
    }
};

TEST(Gallery, SelectionList) {
    Page p(390, 60, UIColor::blackColor());
    auto list = std::make_shared<HorizontalSelectionList>(CGRectMake(0, 8, 390, 44));
    auto filters = std::make_shared<Filters>();
    list->dataSource = filters;
    list->setSelectionIndicatorColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    list->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    list->setTitleColor(UIColor::colorWithRed(1, 0.5, 0, 1), UIControlStateSelected);
    p.add(list);
    list->reloadData();
    // Selected after the reload, when the list has asked for its six items. Index 1 is "Sepia",
    // drawn in the same orange as the indicator, and false asks for no animation.
    list->setSelectedButtonIndex(1, false);
    p.driver.advance(0.5);
    expectGalleryEntry(p.driver, "selection-list", folder());
}

// A mono 16-bit WAV: a sine swelling from silence to full and back, 2 s.
fs::path writeSwell() {
    const auto path = quillon::test::makeScratchDir("swell") / "swell.wav";
    const int rate = 8000;
    // 2 * 8000 = 16000 samples, two seconds at this rate.
    std::vector<int16_t> samples(2 * rate);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Half a sine wave over the whole length: 0 at the first sample, 1 at sample 8000, and
        // almost 0 again at the end. M_PI makes the division a floating-point one.
        const double envelope = std::sin(M_PI * i / samples.size());
        // The peak of 30000 stays below 32767, so the rounded value always fits in 16 bits.
        samples[i] = static_cast<int16_t>(std::lround(envelope * 30000 * std::sin(2 * M_PI * 220 * i / rate)));
    }
    std::ofstream out(path, std::ios::binary);
    // Writes the value's bytes as they lie in memory. RIFF stores numbers with the low byte first,
    // so this matches the format on little-endian machines.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The header is 44 bytes, and the RIFF size leaves out its first 8, hence 36 + 32000 = 32036
    // here. The two ones mean PCM and one channel. They are followed by the rate, 8000 * 2 = 16000
    // bytes per second, 2 bytes per frame and 16 bits per sample.
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(rate),
        u32(rate * 2), u16(2), u16(16), out.write("data", 4), u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    // The stream is a local, so it is flushed and closed on return, before the caller opens the
    // file.
    return path;
}

TEST(Gallery, Waveform) {
    Page p(390, 100, UIColor::colorWithWhite(0.1, 1));
    auto wave = std::make_shared<WaveformView>(CGRectMake(10, 10, 370, 80));
    wave->setWaveColor(UIColor::colorWithRed(0.3, 0.8, 1, 1));
    wave->setAudioURL(writeSwell());
    p.add(wave);
    // The peaks are null until the audio has been read. Without this wait the picture could be
    // taken before there is a wave to draw.
    ASSERT_TRUE(p.driver.runUntil([&] { return wave->peaks() != nullptr; }, 10));
    expectGalleryEntry(p.driver, "waveform", folder());
}

class Rates : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    long numberOfComponentsInPickerView(UIPickerView&) override { return 2; }
    // Must match the lengths of the two arrays below, 8 rates and 3 sizes, because the row indexes
    // them unchecked.
    long pickerViewNumberOfRowsInComponent(UIPickerView&, long component) override { return component == 0 ? 8 : 3; }
    std::string pickerViewTitleForRow(UIPickerView&, long row, long component) override {
        static const char* rates[] = {"12 fps", "15 fps", "24 fps", "25 fps", "30 fps", "48 fps", "50 fps", "60 fps"};
        static const char* sizes[] = {"720p", "1080p", "4K"};
        return component == 0 ? rates[row] : sizes[row];
    }
};

TEST(Gallery, PickerView) {
    Page p(320, 216);
    auto picker = std::make_shared<UIPickerView>(CGRectMake(0, 0, 320, 216));
    auto rates = std::make_shared<Rates>();
    picker->dataSource = rates;
    picker->delegate = rates;
    p.add(picker);
    picker->reloadAllComponents();
    // Row 4 of the first wheel is "30 fps", and row 1 of the second is "1080p". Both are selected
    // after the reload and without animation.
    picker->selectRow(4, 0, false);
    picker->selectRow(1, 1, false);
    p.driver.advance(0.5);
    expectGalleryEntry(p.driver, "picker-view", folder());
}

TEST(Gallery, ShareSheetOverItsScreen) {
    const fs::path folderWithClip = quillon::test::makeScratchDir("share");
    const fs::path clip = folderWithClip / "Quillon_1.mp4";
    quillon::test::StampedClipOptions options;
    options.frameCount = 5;
    // A real clip is needed here, as the sheet takes its thumbnail from the video. Five frames are
    // enough for that.
    quillon::test::makeStampedClip(clip, options);
    Page p(390, 600, UIColor::colorWithHexString("2b3a4a"));
    p.add(label("The screen it was opened from", CGRectMake(16, 60, 358, 30)));
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{UIActivityItem::withURL(clip.string())});
    p.root->presentViewController(sheet, false);
    // The thumbnail arrives after the sheet is presented, so the driver runs until it is no longer
    // pending. The assertion below then checks that an image came, since the end of the wait alone
    // does not show it.
    ASSERT_TRUE(p.driver.runUntil([&] { return !sheet->isThumbnailPending(); }, 10));
    p.driver.advance(0.3);
    ASSERT_TRUE(sheet->thumbnailView()->image()) << "the video's first frame";
    EXPECT_TRUE(p.driver.find("Quillon_1.mp4"));
    EXPECT_TRUE(p.driver.find("The screen it was opened from")) << "the screen stays under the sheet";
    // The clip's size differs a little between encoder builds: the reference shows a fixed one.
    for (const auto& v : p.driver.findAll([](UIView& v) { return v.visibleText().find(" KB") != std::string::npos; }))
        std::static_pointer_cast<UILabel>(v)->setText("12 KB");
    expectGalleryEntry(p.driver, "share-sheet", folder(), {}, 1.5);
}

TEST(Gallery, FolderPicker) {
    const fs::path root = quillon::test::makeScratchDir("picker");
    for (const char* name : {"Clips", "Exports", "Music"}) fs::create_directories(root / name);
    // Each file holds just its own name as text. That is enough for a listing, as nothing here
    // opens them as video.
    for (const char* name : {"holiday.mp4", "take 2.mov"}) std::ofstream(root / name) << name;
    Page p(390, 400);
    auto picker = UIDocumentPickerViewController::createWithDocumentTypes({"public.movie", "public.item"},
                                                                          UIDocumentPickerModeOpen);
    // Set before presenting, so the picker opens on the scratch folder and its path label carries
    // exactly the text that the loop below searches for.
    picker->setDirectoryURL(root);
    p.root->presentViewController(picker, false);
    p.driver.advance(0.3);
    // The scratch folder's name changes from run to run; the path label is left out of the picture.
    for (const auto& v : p.driver.findAll([&](UIView& v) { return v.visibleText() == root.string(); }))
        std::static_pointer_cast<UILabel>(v)->setText("/home/user/Videos");
    expectGalleryEntry(p.driver, "folder-picker", folder());
}

}  // namespace
