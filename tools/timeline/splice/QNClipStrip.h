#pragma once
// The strip of clip tiles that both splice tools (Splice, Splice+) show under
// their player: a scroll view along the bottom of the screen, square tiles
// from the left with a small joint between them, and the add tile after the
// last one, hidden once the strip is full. Main thread.
#include "platform/graphics/CGGeometry.h"

#include <functional>
#include <memory>
#include <vector>

class UIButton;
class UIColor;
class UIScrollView;
class UIView;

namespace QNClipStrip {

// The strip, `height` high across `view`, above the bottom safe area.
std::shared_ptr<UIScrollView> makeStrip(UIView& view, double height, const std::shared_ptr<const UIColor>& background);
// The add button ("btn_add", `buttonSide` square) centred in the add tile,
// which sits at the strip's left edge plus `margin`.
std::shared_ptr<UIButton> addButtonInTile(UIView& addTile, double buttonSide, std::function<void()> action);
// Centres tile i at margin + side / 2 + i (side + joint), the add tile after
// the last (hidden at maxCount tiles), and scrolls the strip to its end when
// they pass its width.
void layout(UIScrollView& strip, const std::vector<UIView*>& tiles, UIView& addTile, double margin, double side,
            double joint, double maxCount);

}  // namespace QNClipStrip
