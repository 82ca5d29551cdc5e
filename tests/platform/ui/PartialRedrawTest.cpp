// The window draws again only where something changed: after every kind of
// change its snapshot equals the whole tree drawn afresh, pixels away from
// the change keep their bytes, and a snapshot buffer handed back to the pool
// is brought up to date however many frames it missed. At 1x and 3x, and
// after a resize.
#include "platform/animation/CAEAGLLayer.h"
#include "platform/animation/CALayer.h"
#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CARenderer.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ui/WindowScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using quillon::test::WindowScreen;

// Draws its marks, each a filled rectangle of its own colour, and keeps the
// rectangles it was asked to draw.
class Marks : public UIView {
public:
    using UIView::UIView;
    struct Mark {
        CGRect rect;
        CGColor colour;
    };
    std::vector<Mark> marks;
    std::vector<CGRect> askedRects;
    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect rect) override {
        askedRects.push_back(rect);
        CGContextRef context = UIGraphicsGetCurrentContext();
        for (const Mark& m : marks) {
            context->setFillColor(m.colour);
            context->fillRect(m.rect);
        }
    }
    void add(CGRect rect, CGColor colour) {
        marks.push_back({rect, colour});
        setNeedsDisplayInRect(rect);
    }
};

struct Picture {
    size_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // BGRA rows, packed
    uint32_t at(size_t x, size_t y) const {
        uint32_t p = 0;
        std::memcpy(&p, &bytes[(y * width + x) * 4], 4);
        return p;
    }
};

Picture copy(const std::shared_ptr<CVPixelBuffer>& buffer) {
    Picture picture;
    if (!buffer) return picture;
    picture.width = buffer->width();
    picture.height = buffer->height();
    const size_t rowBytes = picture.width * 4, stride = buffer->bytesPerRowOfPlane(0);
    for (size_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = buffer->baseAddressOfPlane(0) + y * stride;
        picture.bytes.insert(picture.bytes.end(), row, row + rowBytes);
    }
    return picture;
}

// The window's tree drawn whole by a renderer of its own, as the window drew it before.
Picture drawnAfresh(UIWindow& window, double scale) {
    auto renderer = CARenderer::create();
    std::shared_ptr<CVPixelBuffer> buffer;
    const CGSize size = window.bounds().size;
    if (!renderer || CVPixelBufferCreate(size_t(std::lround(size.width * scale)), size_t(std::lround(size.height * scale)),
                                         kCVPixelFormatType_32BGRA, &buffer) != kCVReturnSuccess)
        return {};
    CARenderer::Options options;
    options.scale = scale;
    options.background = {0, 0, 0, 1};
    if (!renderer->render(window.layer(), CACurrentMediaTime(), buffer, options)) return {};
    return copy(buffer);
}

// Pixels that differ between two pictures of one size.
size_t differing(const Picture& a, const Picture& b) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.bytes.size(); i += 4)
        if (std::memcmp(&a.bytes[i], &b.bytes[i], 4) != 0) ++count;
    return count;
}

// The window's next snapshot, into `now`: the same pixels as a whole redraw.
void snapshotAsDrawnAfresh(UIWindow& window, double scale, Picture& now) {
    auto shown = window.snapshot(scale);
    ASSERT_TRUE(shown);
    now = copy(shown);
    const Picture afresh = drawnAfresh(window, scale);
    ASSERT_EQ(now.bytes.size(), afresh.bytes.size());
    EXPECT_EQ(differing(now, afresh), 0u);
}

bool inside(const CGRect& r, size_t x, size_t y) {
    return double(x) >= r.origin.x && double(x) < CGRectGetMaxX(r) && double(y) >= r.origin.y &&
           double(y) < CGRectGetMaxY(r);
}

struct Scene {
    WindowScreen screen{200, 300};
    std::shared_ptr<UIView> box = std::make_shared<UIView>(CGRectMake(20, 30, 50, 40));
    std::shared_ptr<UIView> bar = std::make_shared<UIView>(CGRectMake(0, 250, 200, 20));
    std::shared_ptr<UIView> chip = std::make_shared<UIView>(CGRectMake(12, 4, 30, 12));
    std::shared_ptr<UIView> frameView = std::make_shared<UIView>(CGRectMake(110, 40, 70, 90));
    std::shared_ptr<Marks> marks = std::make_shared<Marks>(CGRectMake(10, 140, 180, 100));
    Scene() {
        box->setBackgroundColor(UIColor::blueColor());
        bar->setBackgroundColor(UIColor::greenColor());
        frameView->setBackgroundColor(UIColor::colorWithRed(0.9, 0.8, 0.1, 1));
        frameView->layer()->setBorderWidth(3);
        frameView->layer()->setBorderColor({0.2, 0.1, 0.6, 1});
        marks->setBackgroundColor(UIColor::colorWithRed(0.95, 0.95, 0.95, 1));
        marks->marks.push_back({CGRectMake(5, 5, 30, 12), {0.6, 0, 0.3, 1}});
        chip->setBackgroundColor(UIColor::colorWithRed(1, 0.5, 0, 1));
        bar->addSubview(chip);
        for (const auto& v : {box, bar, frameView, std::static_pointer_cast<UIView>(marks)})
            screen.window->addSubview(v);
    }
};

struct Change {
    const char* name;
    std::function<void(Scene&)> apply;
    // A change of a small part: the snapshot draws less than the whole window
    // and leaves every pixel outside the part it reports as it was.
    bool small = true;
    // Nothing on screen changes: the snapshot draws nothing.
    bool unseen = false;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> list = {
        {"a background colour", [](Scene& s) { s.box->setBackgroundColor(UIColor::redColor()); }},
        {"a mark drawn in part of a view",
         [](Scene& s) { s.marks->add(CGRectMake(120, 60, 14, 9), {0, 0.5, 0.2, 1}); }},
        {"two marks far apart", [](Scene& s) {
             s.marks->add(CGRectMake(2, 80, 10, 10), {0.1, 0.2, 0.9, 1});
             s.marks->add(CGRectMake(160, 3, 12, 6), {0.9, 0.4, 0, 1});
         }},
        // Drawn as two rects: each shows its change, nothing between them moves.
        {"two views far apart", [](Scene& s) {
             s.box->setBackgroundColor(UIColor::greenColor());
             s.bar->setBackgroundColor(UIColor::blueColor());
         },
         false},
        {"a view moved", [](Scene& s) { s.box->setCenter({60, 90}); }},
        {"a border widened", [](Scene& s) { s.frameView->layer()->setBorderWidth(8); }},
        {"a view hidden", [](Scene& s) { s.bar->setHidden(true); }},
        {"a view inside the hidden one recoloured and moved", [](Scene& s) {
             s.chip->setBackgroundColor(UIColor::redColor());
             s.chip->setCenter({150, 10});
         },
         true, true},
        {"a view shown again", [](Scene& s) { s.bar->setHidden(false); }},
        {"a view brought to the front", [](Scene& s) {
             s.box->setFrame(CGRectMake(90, 30, 40, 40));
             s.screen.window->bringSubviewToFront(s.frameView);
         },
         false},
        // Only the order changes: the part where the two overlap shows the other one.
        {"a view brought in front of the one it overlaps",
         [](Scene& s) { s.screen.window->bringSubviewToFront(s.box); }, false},
        {"a view turned and half clear", [](Scene& s) {
             s.frameView->setTransform(CGAffineTransformMakeRotation(0.3));
             s.frameView->setAlpha(0.5);
         }},
        // A new order draws every layer after the change again.
        {"a view removed", [](Scene& s) { s.box->removeFromSuperview(); }, false},
        {"a view added", [](Scene& s) {
             auto dot = std::make_shared<UIView>(CGRectMake(150, 200, 16, 16));
             dot->setBackgroundColor(UIColor::redColor());
             s.screen.window->addSubview(dot);
         }},
        {"the whole view drawn again", [](Scene& s) {
             s.marks->marks.push_back({CGRectMake(60, 40, 20, 20), {0, 0, 0, 1}});
             s.marks->setNeedsDisplay();
         }},
        {"nothing", [](Scene&) {}, true, true},
    };
    return list;
}

class PartialRedraw : public ::testing::TestWithParam<double> {};

TEST_P(PartialRedraw, EveryChangeShowsAsAWholeRedrawWouldAndNothingElseMoves) {
    const double scale = GetParam();
    Scene scene;
    UIWindow& window = *scene.screen.window;
    auto shown = window.snapshot(scale);
    ASSERT_TRUE(shown);
    const CGRect whole = CGRectMake(0, 0, double(shown->width()), double(shown->height()));
    EXPECT_EQ(window.lastSnapshotChange(), whole) << "the first snapshot draws everything";
    for (const Change& change : changes()) {
        SCOPED_TRACE(std::string(change.name) + " at " + std::to_string(int(scale)) + "x");
        const Picture before = copy(shown);
        change.apply(scene);
        // The last snapshot stays held, so the pool hands out the other buffer,
        // which holds the picture of two snapshots ago.
        auto next = window.snapshot(scale);
        ASSERT_TRUE(next);
        ASSERT_NE(next.get(), shown.get());
        shown = next;
        const Picture now = copy(shown);
        const Picture afresh = drawnAfresh(window, scale);
        ASSERT_EQ(now.bytes.size(), afresh.bytes.size());
        EXPECT_EQ(differing(now, afresh), 0u);
        const CGRect drawn = window.lastSnapshotChange();
        if (!change.small) continue;
        EXPECT_LT(drawn.size.width * drawn.size.height, 0.5 * whole.size.width * whole.size.height) << "drew the whole window";
        size_t outsideChanged = 0, insideChanged = 0;
        for (size_t y = 0; y < now.height; ++y)
            for (size_t x = 0; x < now.width; ++x) {
                if (now.at(x, y) == before.at(x, y)) continue;
                ++(inside(drawn, x, y) ? insideChanged : outsideChanged);
            }
        EXPECT_EQ(outsideChanged, 0u);
        if (!change.unseen) EXPECT_GT(insideChanged, 0u);
        else EXPECT_EQ(drawn.size.width * drawn.size.height, 0);
    }
}

// A view told which part of it changed draws only that part (in points,
// covering the part at the window's pixels), and the window shows the rest of
// its last raster.
TEST_P(PartialRedraw, AViewDrawsOnlyThePartItMarked) {
    const double scale = GetParam();
    Scene scene;
    UIWindow& window = *scene.screen.window;
    ASSERT_TRUE(window.snapshot(scale));
    scene.marks->askedRects.clear();
    const CGRect mark = CGRectMake(40.2, 20.7, 11.5, 7.1);
    scene.marks->add(mark, {0.3, 0.6, 0.1, 1});
    auto shown = window.snapshot(scale);
    ASSERT_EQ(scene.marks->askedRects.size(), 1u);
    const CGRect asked = scene.marks->askedRects.front();
    EXPECT_TRUE(asked.origin.x <= mark.origin.x && asked.origin.y <= mark.origin.y &&
                CGRectGetMaxX(asked) >= CGRectGetMaxX(mark) && CGRectGetMaxY(asked) >= CGRectGetMaxY(mark))
        << "asked " << asked.origin.x << "," << asked.origin.y << " " << asked.size.width << "x" << asked.size.height;
    EXPECT_LE(asked.size.width, mark.size.width + 2 / scale);
    EXPECT_LE(asked.size.height, mark.size.height + 2 / scale);
    EXPECT_EQ(differing(copy(shown), drawnAfresh(window, scale)), 0u);
}

// After a resize the first snapshot is whole and right; the small changes
// after it are drawn in part again.
TEST_P(PartialRedraw, AResizeDrawsWholeThenInPartAgain) {
    const double scale = GetParam();
    Scene scene;
    UIWindow& window = *scene.screen.window;
    auto shown = window.snapshot(scale);
    window.setScreenSize(CGSizeMake(240, 320));
    scene.bar->setFrame(CGRectMake(0, 290, 240, 20));
    shown = window.snapshot(scale);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), size_t(std::lround(240 * scale)));
    EXPECT_EQ(window.lastSnapshotChange(), CGRectMake(0, 0, double(shown->width()), double(shown->height())));
    EXPECT_EQ(differing(copy(shown), drawnAfresh(window, scale)), 0u);
    scene.marks->add(CGRectMake(100, 50, 20, 20), {0, 0, 0.7, 1});
    shown = window.snapshot(scale);
    EXPECT_LT(window.lastSnapshotChange().size.width, 30 * scale);
    EXPECT_EQ(differing(copy(shown), drawnAfresh(window, scale)), 0u);
}

// A buffer given back and handed out again several frames later gets every
// change it missed.
TEST_P(PartialRedraw, ABufferThatMissedFramesIsBroughtUpToDate) {
    const double scale = GetParam();
    Scene scene;
    UIWindow& window = *scene.screen.window;
    auto old = window.snapshot(scale);
    std::vector<std::shared_ptr<CVPixelBuffer>> held;
    for (int i = 0; i < 4; ++i) {
        scene.marks->add(CGRectMake(10 + 30 * i, 10 + 15 * i, 12, 12), {0.2 * i, 0.1, 0.8, 1});
        held.push_back(window.snapshot(scale));
    }
    // Only the first buffer is idle: the next snapshot reuses it.
    const CVPixelBuffer* first = old.get();
    old.reset();
    scene.box->setBackgroundColor(UIColor::blackColor());
    auto shown = window.snapshot(scale);
    EXPECT_EQ(shown.get(), first);
    EXPECT_EQ(differing(copy(shown), drawnAfresh(window, scale)), 0u);
}

// The largest difference of one channel between two pictures of one size.
int worstChannel(const Picture& a, const Picture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i)
        worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    return worst;
}

// Pixels of which a channel differs by more than `levels`.
size_t differingBeyond(const Picture& a, const Picture& b, int levels) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.bytes.size() && i + 3 < b.bytes.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a.bytes[i + c]) - int(b.bytes[i + c])) > levels) {
                ++count;
                break;
            }
    return count;
}

// A multi-line label whose text is edited draws again only the lines from
// the edit down, outline and underline included, and shows what a whole
// drawing of it shows; an edit that changes the height of its text draws it
// whole. Outlines drawn about a part, or in halves side by side, round a few
// pixels of their edges a few levels unlike a whole stroke (Cairo rounds a
// row of pixels by every edge that crosses it): no more than that differs.
TEST_P(PartialRedraw, AnEditedLabelShowsAsAWholeRedrawWould) {
    const double scale = GetParam();
    WindowScreen screen{240, 320};
    UIWindow& window = *screen.window;
    auto label = std::make_shared<UILabel>(CGRectMake(10, 20, 220, 280));
    label->setNumberOfLines(0);
    label->setFont(UIFont::fontWithName("DejaVu Serif Italic", 21));
    window.addSubview(label);
    auto outlined = [](const std::string& text) {
        NSAttributes attributes;
        attributes[NSForegroundColorAttributeName] = UIColor::whiteColor();
        attributes[NSStrokeColorAttributeName] = UIColor::redColor();
        attributes[NSStrokeWidthAttributeName] = -4.0;
        attributes[NSUnderlineStyleAttributeName] = 1.0;
        return std::make_shared<NSAttributedString>(text, std::move(attributes));
    };
    const std::string lines = "Quick fjord\nbig yaks\njump high\nover g";
    label->setAttributedText(outlined(lines));
    ASSERT_TRUE(window.snapshot(scale));
    const double labelPixels = 280 * scale;
    struct Edit {
        std::string text;
        bool inPart;  // drawn again in part
    };
    const std::vector<Edit> edits = {
        {lines + "y", true},
        {lines + "yQ", true},
        {lines + "y", true},
        {"Quick fjord\nbig yaks\njumps high\nover gy", true},
        {"Quick fjord\nbig yaks\njumps high\nover gy\nnew", false},
        {"Quick fjord\nbig yaks\njumps high\nover gy", false},
        {"Quick fjord\nbig yaks\njumps hig\nover gy", true},
        {"Quick fjord\nbig yaks\njumps hig\nover gy", true},
        {"Quick fjord, Quick fjord, Quick fjord\nbig oaks\njumps high\nover gy", false},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.text + " at " + std::to_string(int(scale)) + "x");
        label->setAttributedText(outlined(edit.text));
        auto shown = window.snapshot(scale);
        ASSERT_TRUE(shown);
        const Picture now = copy(shown), afresh = drawnAfresh(window, scale);
        ASSERT_EQ(now.bytes.size(), afresh.bytes.size());
        EXPECT_LE(worstChannel(now, afresh), 8) << differing(now, afresh) << " pixels differ";
        EXPECT_LE(differingBeyond(now, afresh, 1), 64u);
        const double drawnHeight = window.lastSnapshotChange().size.height;
        if (edit.inPart) EXPECT_LT(drawnHeight, 0.8 * labelPixels);
        else EXPECT_GT(drawnHeight, labelPixels);
    }
}

// A view far wider than the window is drawn only about where it shows: as
// it moves a little, moves far, and has a part of it drawn again, the window
// shows what a whole drawing shows.
TEST_P(PartialRedraw, AViewFarWiderThanTheWindowShowsRightAsItMovesAndChanges) {
    const double scale = GetParam();
    WindowScreen screen{200, 300};
    UIWindow& window = *screen.window;
    auto wide = std::make_shared<Marks>(CGRectMake(-300, 40, 2400, 200));
    wide->setBackgroundColor(UIColor::colorWithRed(0.9, 0.9, 0.8, 1));
    for (int i = 0; i < 60; ++i)
        wide->marks.push_back({CGRectMake(7 + 40 * i, 10 + (i * 37) % 150, 25, 30 + (i % 4) * 5),
                               {(i % 3) / 2.0, (i % 5) / 4.0, 0.3, 1}});
    window.addSubview(wide);
    ASSERT_TRUE(window.snapshot(scale));
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"moved a little", [&] { wide->setCenter({wide->center().x - 13.4, wide->center().y}); }},
        {"a mark drawn where it shows", [&] { wide->add(CGRectMake(330, 60, 30, 20), {0, 0, 0.8, 1}); }},
        {"moved far", [&] { wide->setCenter({wide->center().x - 900, wide->center().y + 7}); }},
        {"a mark drawn where it shows after the move", [&] { wide->add(CGRectMake(1230, 20, 40, 40), {0.8, 0, 0, 1}); }},
        {"moved back", [&] { wide->setCenter({wide->center().x + 1000.5, wide->center().y}); }},
        {"drawn whole again", [&] {
             wide->marks.push_back({CGRectMake(310, 100, 50, 50), {0, 0.6, 0, 1}});
             wide->setNeedsDisplay();
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(int(scale)) + "x");
        step();
        Picture now;
        ASSERT_NO_FATAL_FAILURE(snapshotAsDrawnAfresh(window, scale, now));
    }
}

// Opaque views over others, at fractions of a pixel, inside clips and over
// clipped groups, beside views that only look opaque (half clear, faded,
// turned): the window leaves out what they hide, and every picture equals
// the whole tree drawn afresh.
TEST_P(PartialRedraw, WhatOpaqueViewsHideShowsAsAWholeRedrawWould) {
    const double scale = GetParam();
    WindowScreen screen{200, 300};
    UIWindow& window = *screen.window;
    auto add = [&](const std::shared_ptr<UIView>& parent, CGRect frame, CGColor colour) {
        auto view = std::make_shared<UIView>(frame);
        view->setBackgroundColor(UIColor::colorWithRed(colour.red, colour.green, colour.blue, colour.alpha));
        parent->addSubview(view);
        return view;
    };
    auto under = std::make_shared<Marks>(CGRectMake(10, 10, 180, 220));
    under->setBackgroundColor(UIColor::colorWithRed(0.2, 0.6, 0.9, 0.5));
    for (int i = 0; i < 12; ++i)
        under->marks.push_back({CGRectMake(4 + 14 * i, 6 + (i * 29) % 190, 9, 13 + i), {(i % 3) / 2.0, 0.2, (i % 4) / 3.0, 1}});
    window.addSubview(under);
    auto rounded = add(screen.window, CGRectMake(20, 150, 90, 60), {0.9, 0.3, 0.3, 1});
    rounded->layer()->setCornerRadius(14);
    rounded->setClipsToBounds(true);
    auto inRounded = add(rounded, CGRectMake(50, 30, 70, 50), {0.1, 0.8, 0.2, 1});
    auto masked = add(screen.window, CGRectMake(120, 150, 60, 60), {0.8, 0.7, 0.1, 1});
    auto maskLayer = CALayer::layer();
    maskLayer->setFrame(CGRectMake(5, 8, 40, 44));
    maskLayer->setBackgroundColor(CGColor{0, 0, 0, 1});
    masked->layer()->setMask(maskLayer);
    add(masked, CGRectMake(10, 10, 30, 30), {0.3, 0.1, 0.7, 1});
    auto clipper = std::make_shared<UIView>(CGRectMake(100.5, 240.25, 60, 40));
    clipper->setClipsToBounds(true);
    window.addSubview(clipper);
    auto clippedCover = add(clipper, CGRectMake(-30, -10, 120, 30), {0.5, 0.2, 0.6, 1});
    auto cover = add(screen.window, CGRectMake(30.4, 40.3, 80.5, 60.7), {0.1, 0.1, 0.4, 1});
    auto lowCover = add(screen.window, CGRectMake(60.2, 170.6, 100.3, 30.5), {0.9, 0.9, 0.1, 1});
    add(screen.window, CGRectMake(140, 20, 50, 50), {0.7, 0.2, 0.1, 0.5});
    auto faded = add(screen.window, CGRectMake(140, 80, 50, 40), {0.1, 0.6, 0.3, 1});
    faded->setAlpha(0.6);
    // A faded group: what sticks out of its bounds shows.
    add(faded, CGRectMake(-20, 25, 40, 30), {0.9, 0.1, 0.8, 1});
    auto turned = add(screen.window, CGRectMake(20, 110, 40, 30), {0.4, 0.4, 0.4, 1});
    turned->setTransform(CGAffineTransformMakeRotation(0.2));

    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"drawn whole", [] {}},
        {"a mark half under a cover", [&] { under->add(CGRectMake(15, 25, 60, 40), {0.9, 0.5, 0, 1}); }},
        {"a cover moved by a fraction", [&] { cover->setCenter({cover->center().x + 0.33, cover->center().y + 0.21}); }},
        {"a view in a rounded clip, under a cover, recoloured",
         [&] { inRounded->setBackgroundColor(UIColor::colorWithRed(0.2, 0.2, 0.9, 1)); }},
        {"a cover inside a clip moved", [&] { clippedCover->setCenter({clippedCover->center().x + 7.5, 20.2}); }},
        {"a cover made a little clear", [&] { cover->setBackgroundColor(UIColor::colorWithRed(0.1, 0.1, 0.4, 0.99)); }},
        {"a cover faded", [&] { lowCover->setAlpha(0.5); }},
        {"a cover turned", [&] {
             lowCover->setAlpha(1);
             lowCover->setTransform(CGAffineTransformMakeRotation(-0.1));
         }},
        {"a cover hidden", [&] { cover->setHidden(true); }},
        {"the turned view upright again over a mark", [&] {
             turned->setTransform(CGAffineTransformIdentity);
             under->add(CGRectMake(12, 98, 30, 30), {0, 0.3, 0.3, 1});
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(int(scale)) + "x");
        step();
        Picture now;
        ASSERT_NO_FATAL_FAILURE(snapshotAsDrawnAfresh(window, scale, now));
        // Groups are drawn alike both ways: what they show is measured apart.
        auto channels = [&](double x, double y) {
            const uint32_t p = now.at(size_t(x * scale), size_t(y * scale));
            return std::array<int, 3>{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
        };
        const auto roundedEdge = channels(20, 180);
        EXPECT_GE(roundedEdge[0], 220) << "the rounded group's first column";
        EXPECT_LE(roundedEdge[1], 90) << "the rounded group's first column";
        const auto outside = channels(128, 118);
        EXPECT_GT(outside[0], outside[1] + 60) << "the faded group's sublayer beyond its bounds";
    }
}

// A layer showing an opaque frame (a player's picture) hides what lies
// under it, as an opaque colour does, until its frame lets anything through:
// a frame with a clear corner, a frame of another shape letterboxed in the
// bounds, the layer shrunk, faded. Every picture equals a whole redraw.
TEST_P(PartialRedraw, WhatAnOpaqueFrameHidesShowsAsAWholeRedrawWould) {
    const double scale = GetParam();
    WindowScreen screen{200, 300};
    UIWindow& window = *screen.window;
    auto under = std::make_shared<Marks>(CGRectMake(0, 0, 200, 300));
    under->setBackgroundColor(UIColor::colorWithRed(0.9, 0.8, 0.2, 1));
    for (int i = 0; i < 16; ++i)
        under->marks.push_back({CGRectMake(3 + 12 * i, 5 + (i * 41) % 260, 10, 14 + i), {(i % 3) / 2.0, 0.1, (i % 4) / 3.0, 1}});
    window.addSubview(under);
    // A frame of w x h pixels, each its own colour; `clearCorner` leaves its
    // top-left eighth half clear.
    auto frame = [](size_t w, size_t h, bool clearCorner) {
        std::shared_ptr<CVPixelBuffer> buffer;
        EXPECT_EQ(CVPixelBufferCreate(w, h, kCVPixelFormatType_32BGRA, &buffer), kCVReturnSuccess);
        for (size_t y = 0; y < h; ++y) {
            uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
            for (size_t x = 0; x < w; ++x) {
                const bool clear = clearCorner && x < w / 8 && y < h / 8;
                const uint8_t a = clear ? 128 : 255;
                const uint8_t bgra[4] = {uint8_t((x * 7) % 256 * a / 255), uint8_t((y * 5) % 256 * a / 255),
                                         uint8_t(100 * a / 255), a};
                std::memcpy(row + x * 4, bgra, 4);
            }
        }
        return buffer;
    };
    auto player = CAEAGLLayer::layer();
    player->setFrame(CGRectMake(20.3, 30.6, 150, 100));
    player->setContentsGravity(kCAGravityResizeAspect);
    player->presentPixelBuffer(frame(150, 100, false));
    window.layer()->addSublayer(player);

    // A step, and the green channel at a point (in points) after it: below
    // `greenBelow` where only the frame or the mark under it shows there.
    struct Step {
        const char* name;
        std::function<void()> change;
        CGPoint probe;
        int greenAbove, greenBelow;
    };
    const std::vector<Step> steps = {
        {"drawn whole", [] {}, {100, 200}, 150, 256},
        {"a mark under the frame and one beside it", [&] {
             under->add(CGRectMake(40, 50, 30, 30), {0, 0.7, 0.2, 1});
             under->add(CGRectMake(40, 140, 30, 30), {0.2, 0.2, 0.9, 1});
         }, {55, 155}, -1, 60},
        // The corner lets half of a magenta mark through, not the yellow beside it.
        {"a frame with a half clear corner", [&] {
             player->presentPixelBuffer(frame(150, 100, true));
             under->add(CGRectMake(22, 32, 15, 10), {0.8, 0, 0.8, 1});
         }, {28, 36}, -1, 60},
        // A cyan mark under an opaque corner leaves it the frame's own.
        {"an opaque frame again", [&] {
             player->presentPixelBuffer(frame(150, 100, false));
             under->add(CGRectMake(22, 32, 15, 10), {0, 0.8, 0.8, 1});
         }, {28, 36}, -1, 60},
        // Bars each side of a taller frame: the red mark in the left one shows.
        {"a taller frame, letterboxed", [&] {
             player->presentPixelBuffer(frame(60, 100, false));
             under->add(CGRectMake(25, 60, 20, 20), {0.9, 0.1, 0.1, 1});
         }, {35, 70}, -1, 60},
        {"the layer shrunk", [&] {
             player->presentPixelBuffer(frame(150, 100, false));
             player->setFrame(CGRectMake(50.5, 40.2, 90, 60));
             under->add(CGRectMake(25, 60, 20, 20), {0.1, 0.9, 0.1, 1});
         }, {35, 70}, 200, 256},
        // Half of a blue mark under the faded frame, not the yellow.
        {"the layer faded", [&] {
             player->setOpacity(0.5);
             under->add(CGRectMake(60, 50, 20, 20), {0.1, 0.1, 0.9, 1});
         }, {70, 60}, -1, 140},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.name) + " at " + std::to_string(int(scale)) + "x");
        step.change();
        Picture now;
        ASSERT_NO_FATAL_FAILURE(snapshotAsDrawnAfresh(window, scale, now));
        const int green = int(now.at(size_t(step.probe.x * scale), size_t(step.probe.y * scale)) >> 8 & 255);
        EXPECT_GT(green, step.greenAbove);
        EXPECT_LT(green, step.greenBelow);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PartialRedraw, ::testing::Values(1.0, 3.0),
                         [](const auto& info) { return info.param == 1.0 ? "At1x" : "At3x"; });

}  // namespace
