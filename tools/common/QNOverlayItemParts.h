#pragma once
// The pieces of the overlay item pattern that every item kind shares (the
// Sticker screens' QNStickerView, the Text screen's QNLabelView): the tab
// colours, a numbered tab, the tab row's layout, the cover view's gestures,
// and an item's animation timing in the preview and the export (its default
// record is QNDefaultItemAnimation). Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CALayer;
class QNTabViewCell;
class UIButton;
class UIGestureRecognizer;
class UIPanGestureRecognizer;
class UIScrollView;
class UIView;

UIColorPtr QNTabNormalBgColor();
UIColorPtr QNTabSelectedBgColor();

// A tab in the add cell's place, normal colour, centred number; a tap calls onTap.
std::shared_ptr<QNTabViewCell> QNMakeItemTab(CGRect frame, std::function<void(const QNTabViewCell&)> onTap);

// A new item's tab (QNMakeItemTab) added to the row in the add cell's place
// with the next overlay sequence, the add cell moved one place on; the caller
// gives the tab's item the same sequence.
std::shared_ptr<QNTabViewCell> QNAddItemTab(UIScrollView& tabView, UIButton& addBtn, double tabW,
                                            std::function<void(const QNTabViewCell&)> onTap);

// The tab of an item's sequence; none when no tab has it.
std::shared_ptr<QNTabViewCell> QNTabOfSequence(const std::vector<std::shared_ptr<QNTabViewCell>>& tabs,
                                               uint64_t sequence);

// Takes the tab of an item's sequence, if there is one, off the row and out of tabs.
void QNRemoveItemTab(std::vector<std::shared_ptr<QNTabViewCell>>& tabs, uint64_t sequence);

// Tabs numbered from 1 in a row from the left, the add cell after the last
// (hidden at maxNum); the row scrolls to its end once it overflows.
void QNLayoutItemTabs(UIScrollView& tabView, UIButton& addBtn, const std::vector<std::shared_ptr<QNTabViewCell>>& tabs,
                      double tabW, size_t maxNum);

// Pinch, rotation (recognised together), pan and tap on the cover view.
using QNGestureAction = std::function<void(UIGestureRecognizer&)>;
void QNAddCoverGestures(UIView& cover, QNGestureAction pinch, QNGestureAction rotation, QNGestureAction pan,
                        QNGestureAction tap);

// Moves the item by the pan's translation in `cover` and starts the
// translation again from zero.
void QNMoveItemByPan(UIView& item, UIPanGestureRecognizer& pan, UIView& cover);

// The record's span: in the preview from 0 over the item's own time line, in
// the export (offline) on the video's, starting at 0.001 for an item at 0.
void QNTimeItemAnimation(QNThreeAnimasProperty& record, double startSeconds, double endSeconds, double videoDuration,
                         bool offline);

// An export copy's layer opacity before its animation runs: shown from the
// first frame only when it starts at 0 without an entrance.
double QNExportStartOpacity(const QNThreeAnimasPropertyPtr& record, double startSeconds);

// Sets an export copy's content layer to run its animation on the video's
// clock from the first frame, at QNExportStartOpacity.
void QNStartExportLayer(CALayer& content, const QNThreeAnimasPropertyPtr& record, double startSeconds);
