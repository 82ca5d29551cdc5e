#pragma once
// The pieces of the overlay item pattern that every item kind shares (the
// Sticker screens' QNStickerView, the Text screen's QNLabelView): the tab
// colours, a numbered tab, the tab row's layout, the cover view's gestures,
// and an item's animation timing in the preview and the export (its default
// record is QNDefaultItemAnimation). Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"

#include <functional>
#include <memory>
#include <vector>

class QNTabViewCell;
class UIButton;
class UIGestureRecognizer;
class UIScrollView;
class UIView;

UIColorPtr QNTabNormalBgColor();
UIColorPtr QNTabSelectedBgColor();

// A tab in the add cell's place, normal colour, centred number; a tap calls onTap.
std::shared_ptr<QNTabViewCell> QNMakeItemTab(CGRect frame, std::function<void(const QNTabViewCell&)> onTap);

// Tabs numbered from 1 in a row from the left, the add cell after the last
// (hidden at maxNum); the row scrolls to its end once it overflows.
void QNLayoutItemTabs(UIScrollView& tabView, UIButton& addBtn, const std::vector<std::shared_ptr<QNTabViewCell>>& tabs,
                      double tabW, size_t maxNum);

// Pinch, rotation (recognised together), pan and tap on the cover view.
using QNGestureAction = std::function<void(UIGestureRecognizer&)>;
void QNAddCoverGestures(UIView& cover, QNGestureAction pinch, QNGestureAction rotation, QNGestureAction pan,
                        QNGestureAction tap);

// The record's span: in the preview from 0 over the item's own time line, in
// the export (offline) on the video's, starting at 0.001 for an item at 0.
void QNTimeItemAnimation(QNThreeAnimasProperty& record, double startSeconds, double endSeconds, double videoDuration,
                         bool offline);

// An export copy's layer opacity before its animation runs: shown from the
// first frame only when it starts at 0 without an entrance.
double QNExportStartOpacity(const QNThreeAnimasPropertyPtr& record, double startSeconds);
