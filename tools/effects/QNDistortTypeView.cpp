#include "tools/effects/QNDistortTypeView.h"

#include "engine/filters/QNFilterResHandler.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "widgets/cells/QNFilterPreviewCell.h"

#include <algorithm>

class QNDistortTypeView::Strip : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    explicit Strip(QNDistortTypeView& owner) : owner_(owner) {}
    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override {
        return static_cast<long>(owner_.filterData_.size());
    }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                               NSIndexPath path) override {
        auto cell = std::static_pointer_cast<QNFilterPreviewCell>(view.dequeueReusableCellWithReuseIdentifier("Cell", path));
        const auto& effect = owner_.filterData_.at(static_cast<size_t>(path.item()));
        cell->title()->setText(effect->effectTitle);
        cell->imageView()->setImage(QNFilterResHandler::getFilterPreviewImage(effect));
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath path) override {
        if (path.item() < 0 || static_cast<size_t>(path.item()) >= owner_.filterData_.size()) return;
        if (owner_.didSelectedFilterBlock) owner_.didSelectedFilterBlock(owner_.filterData_[static_cast<size_t>(path.item())]);
    }

private:
    QNDistortTypeView& owner_;
};

QNDistortTypeView::QNDistortTypeView(CGRect frame, std::vector<QNFilterEffectPtr> filterData)
    : UIView(frame), filterData_(std::move(filterData)), strip_(std::make_shared<Strip>(*this)) {
    const float w = static_cast<float>(frame.size.width);
    const float h = static_cast<float>(frame.size.height);
    const int n = std::max(1, static_cast<int>(w / h * 1.4));
    const float cell = (w - static_cast<float>((n + 1) * spacing_)) / static_cast<float>(n);
    const float cellHeight = 1.4f * cell;
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setItemSize(CGSizeMake(cell, cellHeight));
    layout->setMinimumLineSpacing(spacing_);
    layout->setMinimumInteritemSpacing(0);
    layout->setSectionInset({0, spacing_, 0, spacing_});
    collectionView_ = std::make_shared<UICollectionView>(CGRectMake(0, spacing_, w, cellHeight), layout);
    collectionView_->setBackgroundColor(UIColor::blackColor());
    collectionView_->setShowsHorizontalScrollIndicator(false);
    collectionView_->setAllowsMultipleSelection(false);
    collectionView_->registerClass<QNFilterPreviewCell>("Cell");
    collectionView_->dataSource = strip_;
    collectionView_->delegate = strip_;
    addSubview(collectionView_);
    collectionView_->reloadData();
    const double height = spacing_ + cellHeight;
    setFrame(CGRectMake(0, frame.origin.y + frame.size.height - height, w, height));
}

QNDistortTypeView::~QNDistortTypeView() = default;

void QNDistortTypeView::selectEntry(long index) {
    collectionView_->selectItemAtIndexPath(NSIndexPath{0, index}, false, UICollectionViewScrollPositionNone);
}
