/*
 * Fits one row of preview cells to a given frame, then fits the frame to that row. The constructor
 * does all the work: it derives a cell width, widens it until the titles fit, has
 * QNEffectPreviewStrip build the collection view, and resizes the view last. Taps come back
 * through the strip's callback to didSelectedFilterBlock.
 */
#include "tools/effects/QNDistortTypeView.h"

#include "tools/effects/QNEffectPreviewStrip.h"
#include "engine/filters/QNFilterResHandler.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "widgets/cells/QNFilterPreviewCell.h"

#include <algorithm>


QNDistortTypeView::QNDistortTypeView(CGRect frame, std::vector<QNFilterEffectPtr> filterData)
    : UIView(frame),
      filterData_(std::move(filterData)),
      strip_(std::make_shared<QNEffectPreviewStrip>(filterData_, [this](const QNFilterEffectPtr& effect) {
          // The block is looked up at tap time, so the owner may set it after construction.
          if (didSelectedFilterBlock) didSelectedFilterBlock(effect);
      })) {
    const float w = static_cast<float>(frame.size.width);
    const float h = static_cast<float>(frame.size.height);
    // A 400 by 100 frame gives 400 / 100 * 1.4 = 5.6, so 5 cells of (400 - 6 * 10) / 5 = 68
    // points. The max keeps a tall, narrow frame from dividing by zero.
    const int n = std::max(1, static_cast<int>(w / h * 1.4));
    float cell = (w - static_cast<float>((n + 1) * spacing_)) / static_cast<float>(n);
    // Cells wide enough for every name at a legible size (the strip then
    // scrolls), with a title strip of two lines of it.
    const float widest = w - 2 * static_cast<float>(spacing_);
    // The loop ends because the width grows by 2 and is capped at the full row; an empty list
    // passes at once.
    while (cell < widest && !std::all_of(filterData_.begin(), filterData_.end(), [&](const QNFilterEffectPtr& effect) {
        return QNFilterPreviewCell::titleFits(effect->effectTitle, cell);
    }))
        cell = std::min(widest, cell + 2);
    const float cellHeight = cell + static_cast<float>(QNFilterPreviewCell::titleStripHeight(cell));
    collectionView_ = QNEffectPreviewStrip::makeCollectionView(strip_, CGRectMake(0, spacing_, w, cellHeight),
                                                               CGSizeMake(cell, cellHeight), spacing_,
                                                               {0, spacing_, 0, spacing_});
    addSubview(collectionView_);
    collectionView_->reloadData();
    const double height = spacing_ + cellHeight;
    // Here `frame` is still the constructor's argument. With y 500, height 100 and a new height of
    // 130, y becomes 470 and the bottom stays at 600.
    setFrame(CGRectMake(0, frame.origin.y + frame.size.height - height, w, height));
}

QNDistortTypeView::~QNDistortTypeView() = default;

void QNDistortTypeView::selectEntry(long index) {
    collectionView_->selectItemAtIndexPath(NSIndexPath{0, index}, false, UICollectionViewScrollPositionNone);
}
