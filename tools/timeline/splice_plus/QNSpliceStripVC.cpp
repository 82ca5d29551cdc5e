/*
 * Keeps the splice strip's tiles, clip records and joint records in step while the user adds,
 * removes and links clips. A clip arrives in three steps: addSectionItemWithPreviewImage makes the
 * tile and its identity, the derived screen appends a clip record with that identity, and
 * addTransSectionView appends the joint before it. Removal goes the other way, from the tile's
 * blocks to the records, matched by tag. The joint chosen last is held in activeTransSectionInfo_
 * until the transition picker answers. Blocks given to tiles, buttons and pickers hold the screen
 * weakly and do nothing once it is gone.
 */
#include "tools/timeline/splice_plus/QNSpliceStripVC.h"

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/splice/QNClipStrip.h"
#include "tools/timeline/transitions/QNTransPickerVC.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <atomic>
#include <chrono>

// The result is the larger of the clock and the last identity plus one. With 1000 handed out last,
// a clock at 1000 gives 1001, and so does a clock set back to 900.
int64_t QNSpliceStripVC::newSequnce() {
    static std::atomic<int64_t> last{0};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    int64_t previous = last.load();
    int64_t next;
    // A failed exchange reloads previous with the value another caller stored, so next must be
    // computed again inside the loop.
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

// Sizes all follow from the 80-point height: a tile is 80 wide, its image 60 and the gap between
// tiles 0.8. Call initWorkAreaView afterwards, because joint buttons sit on the old strip and
// leave the screen with it.
void QNSpliceStripVC::setupConfig(double maxJoinNum) {
    workAreaViewHeight_ = 80;
    previewCellW_ = workAreaViewHeight_;
    previewImgW_ = 0.75 * previewCellW_;
    previewCellJointW_ = 0.01 * previewCellW_;
    maxJoinNum_ = maxJoinNum;
    margin_ = 0;
    allAssetSectionInfos_.clear();
    allTransSectionInfos_.clear();
    for (const auto& tile : allAssetPreviewCells_) tile->removeFromSuperview();
    allAssetPreviewCells_.clear();
    // With no active joint, an answer from a picker opened earlier is dropped in updateTransInfo.
    activeTransSectionInfo_.reset();
    activeTransBtn_.reset();
}

std::shared_ptr<UIButton> QNSpliceStripVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

// The strip must exist before initAddBtnCell, which reads its height to centre the add tile.
void QNSpliceStripVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    workAreaView_ = QNClipStrip::makeStrip(*view(), workAreaViewHeight_, topToolbar() ? topToolbar()->backgroundColor() : nullptr);
    view()->addSubview(workAreaView_);
    initAddBtnCell();
}

void QNSpliceStripVC::initAddBtnCell() {
    if (addBtnCell_) addBtnCell_->removeFromSuperview();
    addBtnCell_ = std::make_shared<UIView>(
        CGRectMake(margin_, (workAreaView_->bounds().size.height - previewCellW_) / 2, previewCellW_, previewCellW_));
    workAreaView_->addSubview(addBtnCell_);
    addBtn_ = QNClipStrip::addButtonInTile(*addBtnCell_, previewImgW_, weakAction(*this, &QNSpliceStripVC::selectAsset));
    setLineForBtn(addBtn_);
}

void QNSpliceStripVC::selectAsset() {
    stopSomething();
    auto picker = std::make_shared<QNVidAndImagePickerVC>();
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    auto self = weakSelf<QNSpliceStripVC>();
    picker->didSelectedVideoBlock = [self](const std::shared_ptr<AVAsset>& asset) {
        if (auto tool = self()) tool->addVideo(asset);
    };
    picker->didSelectedImageBlock = [self](const std::shared_ptr<const UIImage>& image) {
        if (auto tool = self()) tool->addImage(image);
    };
    presentViewController(picker, true);
}

// The new tile takes the add tile's present frame, and the add tile moves one step right. The
// caller must give its clip record the returned tile's tag, or removing the tile will not find the
// record.
std::shared_ptr<QNAVAssetPreviewCell> QNSpliceStripVC::addSectionItemWithPreviewImage(
    const std::shared_ptr<const UIImage>& image) {
    auto tile = std::make_shared<QNAVAssetPreviewCell>(addBtnCell_->frame());
    workAreaView_->addSubview(tile);
    if (image) {
        // Scales to pixels rather than points: an 80-point tile at scale 3 gets a 240-pixel image.
        const double scale = addBtnCell_->contentScaleFactor();
        tile->imgView()->setImage(
            PPImageUtils::scaleImage(image, CGSizeMake(addBtnCell_->width() * scale, addBtnCell_->height() * scale)));
    }
    tile->setTag(newSequnce());
    auto self = weakSelf<QNSpliceStripVC>();
    // Takes only the tile out of the list, compared by address. The clip and joint records are
    // left to didRemovedItemBlock.
    tile->readyRemoveItemBlock = [self](QNAVAssetPreviewCell& removed) {
        auto tool = self();
        if (!tool) return;
        tool->stopSomething();
        auto& tiles = tool->allAssetPreviewCells_;
        tiles.erase(std::remove_if(tiles.begin(), tiles.end(), [&](const auto& t) { return t.get() == &removed; }),
                    tiles.end());
    };
    // The tag leads back to the clip record. The refresh then closes the gap and takes the joint
    // button off a tile that has become the first.
    tile->didRemovedItemBlock = [self](QNAVAssetPreviewCell& removed) {
        auto tool = self();
        if (!tool) return;
        tool->removeAssetSectionBySeq(removed.tag());
        tool->refreshWorkAreaView();
    };
    addBtnCell_->setLeft(addBtnCell_->left() + addBtnCell_->width() + previewCellJointW_);
    allAssetPreviewCells_.push_back(tile);
    refreshWorkAreaView();
    return tile;
}

// Expects the tile and its clip to be in their lists already, so a size above 1 means there is a
// clip to the left. Appending keeps the indexes aligned: the third clip brings joint 1, between
// clips 1 and 2. Even the first clip, which gets no joint, ends in updateAllSectionInfo.
void QNSpliceStripVC::addTransSectionView(const std::shared_ptr<QNAVAssetPreviewCell>& tile,
                                          const std::shared_ptr<QNAssetSectionInfo>&) {
    if (allAssetPreviewCells_.size() > 1) {
        const double side = tile->width() * 0.5;
        auto button = std::make_shared<UIButton>(CGRectMake(0, 0, side, side));
        button->setImage(UIImage::imageNamed("btn_trans_no"), UIControlStateNormal);
        button->setAccessibilityLabel("btn_trans");
        button->setShowsTouchWhenHighlighted(true);
        auto self = weakSelf<QNSpliceStripVC>();
        // The button owns this handler, so a strong pointer to the button inside it would keep the
        // button alive for good.
        std::weak_ptr<UIButton> weakButton = button;
        button->addTarget(
            [self, weakButton](UIControl&, UIControlEvents) {
                auto tool = self();
                auto pressed = weakButton.lock();
                if (tool && pressed) tool->openTransPicker(pressed);
            },
            UIControlEventTouchUpInside);
        workAreaView_->addSubview(button);
        tile->addTransBtn = button;
        updateTransBtn(*tile);

        auto slot = std::make_shared<QNTransSectionInfo>();
        slot->sequnce = newSequnce();
        // openTransPicker finds the joint record through this tag, so it must equal the slot's
        // sequnce.
        button->setTag(slot->sequnce);
        allTransSectionInfos_.push_back(slot);
        activeTransSectionInfo_ = slot;
    }
    updateAllSectionInfo();
}

// Centres the button on the gap: for a tile whose left edge is at 80.8, the centre is at 80.4,
// halfway between 80 and 80.8. Call it again whenever the tile moves.
void QNSpliceStripVC::updateTransBtn(QNAVAssetPreviewCell& tile) {
    if (!tile.addTransBtn) return;
    tile.addTransBtn->setCenter(CGPointMake(tile.left() - previewCellJointW_ * 0.5, tile.centerY()));
}

// An unknown identity changes no list but still triggers updateAllSectionInfo.
void QNSpliceStripVC::removeAssetSectionBySeq(int64_t sequnce) {
    const auto found = std::find_if(allAssetSectionInfos_.begin(), allAssetSectionInfos_.end(),
                                    [&](const auto& clip) { return clip->sequnce == sequnce; });
    if (found != allAssetSectionInfos_.end()) {
        const size_t k = static_cast<size_t>(found - allAssetSectionInfos_.begin());
        allAssetSectionInfos_.erase(found);
        if (!allTransSectionInfos_.empty()) {
            // The joint before a tile belongs to that tile's own button, so it goes with the tile.
            // With clips A, B, C and joints AB, BC, removing B (k = 1) erases joint 0, and BC now
            // links A and C. Removing A (k = 0) has no joint before it, so AB goes instead.
            const size_t slot = k == 0 ? 0 : k - 1;
            if (slot < allTransSectionInfos_.size()) {
                // Forget the joint if it was the active one, or a later choice in the picker would
                // go to a record no longer in the list.
                if (allTransSectionInfos_[slot] == activeTransSectionInfo_) activeTransSectionInfo_.reset();
                allTransSectionInfos_.erase(allTransSectionInfos_.begin() + static_cast<long>(slot));
            }
        }
    }
    updateAllSectionInfo();
}

void QNSpliceStripVC::refreshWorkAreaView() {
    std::vector<UIView*> tiles;
    for (const auto& tile : allAssetPreviewCells_) tiles.push_back(tile.get());
    // Tiles are placed before the loop below, since each joint button takes its position from its
    // tile.
    QNClipStrip::layout(*workAreaView_, tiles, *addBtnCell_, margin_, previewCellW_, previewCellJointW_, maxJoinNum_);
    // The first clip has no joint before it.
    for (size_t i = 0; i < allAssetPreviewCells_.size(); ++i) {
        auto& tile = *allAssetPreviewCells_[i];
        // Happens when the first tile was removed and the next one, still holding its button,
        // moved up. updateTransBtn then finds no button and returns.
        if (i == 0 && tile.addTransBtn) {
            tile.addTransBtn->removeFromSuperview();
            tile.addTransBtn.reset();
        }
        updateTransBtn(tile);
    }
}

// Remembers both the button and its record, because the picker answers later with only the chosen
// effect. If no record has the button's tag, the answer is ignored.
void QNSpliceStripVC::openTransPicker(const std::shared_ptr<UIButton>& button) {
    stopSomething();
    activeTransBtn_ = button;
    activeTransSectionInfo_ = getTransSectionInfoBySeq(button->tag());
    auto picker = std::make_shared<QNTransPickerVC>();
    auto self = weakSelf<QNSpliceStripVC>();
    picker->didSelectedBlock = [self](const std::shared_ptr<QNTransInfo>& info) {
        if (auto tool = self()) tool->updateTransInfo(info);
    };
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(picker, true);
}

std::shared_ptr<QNTransSectionInfo> QNSpliceStripVC::getTransSectionInfoBySeq(int64_t sequnce) const {
    for (const auto& slot : allTransSectionInfos_)
        if (slot->sequnce == sequnce) return slot;
    return nullptr;
}

// A null effect and one named "nothing" both show the plain icon. The joint's length depends on
// the effect and shifts the clips after it, so the whole line is updated.
void QNSpliceStripVC::updateTransInfo(const std::shared_ptr<QNTransInfo>& transInfo) {
    if (!activeTransSectionInfo_) return;
    activeTransSectionInfo_->transInfo = transInfo;
    const bool none = !transInfo || transInfo->name == "nothing";
    if (activeTransBtn_)
        activeTransBtn_->setImage(UIImage::imageNamed(none ? "btn_trans_no" : "btn_trans_has"), UIControlStateNormal);
    updateAllSectionInfo();
}
