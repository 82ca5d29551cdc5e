#pragma once
// The finger-painting canvas that the Paint and Erase tools lay over the
// player's picture: a clear QNPaletteView of the picture's size on top of it,
// driven by an immediate pan (a stroke starts at touch-down), shown while the
// play time lies inside the tool's section, and rendered once at the video's
// pixel size for the export. The owner keeps the colour and width of the
// strokes to come; strokes already drawn keep theirs.
// Main thread.
#include <functional>
#include <memory>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

class KKVideoPlayerView;
class QNPaletteView;
class UIGestureRecognizer;

namespace paintcanvas {

// A clear canvas over the player's picture; `pan` gets its gestures and
// `didStroke` runs after every redraw (undo and redo states are fresh).
std::shared_ptr<QNPaletteView> addToPlayer(KKVideoPlayerView& player,
                                           std::function<void(UIGestureRecognizer&)> pan,
                                           std::function<void(QNPaletteView&)> didStroke);

// One pan event: a new stroke in the colour and width at its start, a point
// for every move, the stroke finished at its end. `beginPoint` is the owner's.
void drawWithPan(QNPaletteView& canvas, UIGestureRecognizer& gesture, CGPoint& beginPoint, const UIColorPtr& colour,
                 int width);

// Shows the canvas exactly while start <= t <= end; times outside the video
// (0 ... duration) change nothing.
void showInsideSection(QNPaletteView& canvas, double seconds, double duration, double start, double end);

// The canvas drawn (even while hidden) at the screen's scale, as the window
// shows it, then scaled to `size` at scale 1.
UIImagePtr renderAtSize(QNPaletteView& canvas, CGSize size);

}  // namespace paintcanvas
