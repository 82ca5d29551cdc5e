/*
 * Fills the grid from the frame files and holds each choice in its cell until done copies it back.
 * viewDidLoad makes the toolbar, then the scroll view, then starts loading; each thumbnail returns
 * to the main queue, where addCell appends its cell. Taps, thinning and replacement change the
 * cells and currTotalFrameCount_ together, and the title prints that count. The frame records and
 * files change only in resetEditedImageFilePaths. The caller must set the records and the path
 * list before the view loads, because both are read there.
 */
#include "tools/timeline/gif/QNGifFrameEditVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/UIImageGIF.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/library/QNImageSimplePickerVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/gif/QNGifFrameImageView.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGap = 5;
constexpr double kLongestThumbnailSide = 300;

}  // namespace

// width / 80 is cut to a whole number of columns, then the kGap strips, one more than the columns,
// are taken off before dividing. A width of 375 gives 4 columns and a side of (375 - 25) / 4 =
// 87.5. Below 80 the max still gives one column, so the division never meets zero.
QNGifFrameEditVC::GridMetrics QNGifFrameEditVC::gridMetrics(double width) {
    GridMetrics metrics;
    metrics.columns = std::max(1, static_cast<int>(width / 80));
    metrics.side = static_cast<float>((width - kGap * (metrics.columns + 1)) / metrics.columns);
    return metrics;
}

std::shared_ptr<const UIImage> QNGifFrameEditVC::scaleFrameImage(const std::shared_ptr<const UIImage>& image) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    if (size.width <= kLongestThumbnailSide && size.height <= kLongestThumbnailSide) return image;
    // A very long picture could round its short side to zero: 4000 x 5 gives 0.375, which is
    // lifted to 1. An ordinary 1920 x 1080 becomes 300 x 169, from 168.75.
    auto side = [](double length) { return std::max(1.0, std::round(length)); };
    const CGSize scaled = size.width >= size.height
                              ? CGSizeMake(kLongestThumbnailSide, side(size.height * kLongestThumbnailSide / size.width))
                              : CGSizeMake(side(size.width * kLongestThumbnailSide / size.height), kLongestThumbnailSide);
    return PPImageUtils::scaleImage(image, scaled);
}

std::shared_ptr<UIButton> QNGifFrameEditVC::doneButton() const {
    return topToolbar() ? topToolbar()->rightBtn() : nullptr;
}

std::string QNGifFrameEditVC::titleText() const {
    return topToolbar() && topToolbar()->titleLbl() ? topToolbar()->titleLbl()->text() : std::string();
}

void QNGifFrameEditVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    randomMode_ = 1;
    // addCell does not add to this count, so the path list handed in must match the records that
    // are not marked removed.
    currTotalFrameCount_ = static_cast<int64_t>(editedImageFilePaths_.size());
    initView();
}

void QNGifFrameEditVC::initView() {
    initTopToolbar();
    initFrameView();
    loadFrameView();
}

void QNGifFrameEditVC::initTopToolbar() {
    QNBaseVC::initTopToolbar(std::string(), toolbarButton("cancelIcon", weakAction(*this, &QNGifFrameEditVC::back)),
                             toolbarButton("doneIcon", weakAction(*this, &QNGifFrameEditVC::done)));
    auto done = doneButton();
    done->setEnabled(false);
    randomBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    randomBtn_->setImage(UIImage::imageNamed("btn_frames_rand"), UIControlStateNormal);
    randomBtn_->setShowsTouchWhenHighlighted(true);
    randomBtn_->addTarget(weakAction(*this, &QNGifFrameEditVC::randomChange), UIControlEventTouchUpInside);
    randomBtn_->setEnabled(false);
    randomBtn_->setFrame(done->frame());
    // With a done button 40 points wide the centre lands 24 left of its left edge, which leaves 4
    // points between the two equally wide buttons.
    randomBtn_->setCenter(CGPointMake(done->left() - 0.6 * done->width(), done->center().y));
    done->superview()->addSubview(randomBtn_);
}

void QNGifFrameEditVC::initFrameView() {
    if (bodyView_) bodyView_->removeFromSuperview();
    const double width = view()->frame().size.width;
    const double top = topToolbar()->bottom();
    const double height = UIScreen::mainScreen()->bounds().size.height - bottomSafeAreaInset() - top;
    bodyView_ = std::make_shared<UIScrollView>(CGRectMake(0, top, width, height));
    bodyView_->setShowsVerticalScrollIndicator(true);
    view()->addSubview(bodyView_);
    bodyMaskView_ = std::make_shared<UIView>(CGRectMake(0, 0, width, height));
    bodyMaskView_->setBackgroundColor(UIColor::colorWithWhite(0.2, 0.5));
    // Added before the cells, so they lie on top of the veil and it dims only the part still
    // unfilled.
    bodyView_->addSubview(bodyMaskView_);
}

void QNGifFrameEditVC::loadFrameView() {
    grid_ = gridMetrics(view()->frame().size.width);
    cells_.clear();
    std::vector<std::string> paths;
    for (const auto& info : orginalAllGifFrameInfo_) paths.push_back(info->imageFilePath);
    // With no frames no last cell will arrive to lift the veil, so it goes here; done and thinning
    // stay disabled.
    if (paths.empty()) {
        if (bodyMaskView_) bodyMaskView_->removeFromSuperview();
        return;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The loop holds copied paths and only a weak reference, so once the editor is gone it stops
    // before the next frame. The main queue runs blocks in the order they were posted, so addCell
    // sees the indexes 0, 1, 2 and so on. A file that yields no thumbnail is posted too, because
    // the last index is what unlocks the buttons.
    dispatch_async(dispatch_get_global_queue(), [weak, paths] {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (weak.expired()) return;
            auto thumbnail = scaleFrameImage(UIImage::imageWithContentsOfFile(paths[i]));
            dispatch_async(dispatch_get_main_queue(), [weak, i, thumbnail] {
                if (auto editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(weak.lock()))
                    editor->addCell(i, thumbnail);
            });
        }
    });
}

void QNGifFrameEditVC::addCell(size_t index, const std::shared_ptr<const UIImage>& thumbnail) {
    const int columns = grid_.columns;
    const double side = grid_.side;
    // Index 5 in a grid of 4 columns with side 87.5 is column 1, row 1, so x and y are both 5 +
    // 92.5 = 97.5.
    const double x = kGap + (kGap + side) * static_cast<double>(index % columns);
    const double y = kGap + (kGap + side) * static_cast<double>(index / columns);
    auto cell = std::make_shared<QNGifFrameImageView>(CGRectMake(x, y, side, side), static_cast<int>(index + 1));
    cell->addGestureRecognizer();
    bodyView_->addSubview(cell);
    cell->setImage(thumbnail);
    cell->setGifFrameInfo(orginalAllGifFrameInfo_[index]);
    cell->remove(orginalAllGifFrameInfo_[index]->removed);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    cell->onSingleTapBlock = [weak](QNGifFrameImageView& tapped) {
        if (auto editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(weak.lock())) editor->singleTapFrameImageView(tapped);
    };
    cell->onDoubleTapBlock = [weak](QNGifFrameImageView& tapped) {
        if (auto editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(weak.lock())) editor->selectImage(tapped);
    };
    cells_.push_back(cell);
    updateFrameInfo(static_cast<long>(currTotalFrameCount_), static_cast<long>(index + 1));
    const double width = view()->frame().size.width;
    bodyView_->setContentSize(CGSizeMake(width, static_cast<double>(index / columns + 1) * (kGap + side) + kGap));
    if (index + 1 == orginalAllGifFrameInfo_.size()) {
        randomBtn_->setEnabled(true);
        doneButton()->setEnabled(true);
        if (bodyMaskView_) bodyMaskView_->removeFromSuperview();
    }
}

void QNGifFrameEditVC::updateFrameInfo(long kept, long total) {
    if (!topToolbar() || !topToolbar()->titleLbl()) return;
    topToolbar()->titleLbl()->setText(std::to_string(kept) + "/" + std::to_string(total));
}

void QNGifFrameEditVC::singleTapFrameImageView(QNGifFrameImageView& cell) {
    // The cell has toggled itself before calling, so removed() is already the new state.
    currTotalFrameCount_ += cell.removed() ? -1 : 1;
    updateFrameInfo(static_cast<long>(currTotalFrameCount_), static_cast<long>(orginalAllGifFrameInfo_.size()));
}

void QNGifFrameEditVC::randomChange() {
    // The table length must match the modulus below. Starting from mode 1, the first press picks
    // {2, 1}, the odd numbers; {3, 1} then keeps 1, 4, 7 and so on.
    static constexpr struct {
        int divisor, remainder;
    } patterns[] = {{1, 0}, {2, 0}, {2, 1}, {3, 1}};
    randomMode_ = (randomMode_ + 1) % 4;
    resetAllFrameImages(patterns[randomMode_].divisor, patterns[randomMode_].remainder);
    updateFrameInfo(static_cast<long>(currTotalFrameCount_), static_cast<long>(orginalAllGifFrameInfo_.size()));
}

// Counts from zero, because remove() does not run the tap block that would adjust the count. Five
// frames with divisor 2 and remainder 0 keep numbers 2 and 4. A single frame would keep none, and
// done then has no effect until a frame is taken back.
void QNGifFrameEditVC::resetAllFrameImages(int divisor, int remainder) {
    int64_t kept = 0;
    for (const auto& cell : cells_) {
        const bool keep = cell->sequnce() % divisor == remainder;
        cell->remove(!keep);
        if (keep) ++kept;
    }
    currTotalFrameCount_ = kept;
}

void QNGifFrameEditVC::selectImage(QNGifFrameImageView& cell) {
    // The photo arrives later through handleNewImage, so the owning pointer is looked up from the
    // reference and held until then.
    currFrameImageView_.reset();
    for (const auto& candidate : cells_)
        if (candidate.get() == &cell) currFrameImageView_ = candidate;
    auto picker = std::make_shared<QNImageSimplePickerVC>();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    picker->didSelectedBlock = [weak](const std::shared_ptr<const UIImage>& image) {
        if (auto editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(weak.lock())) editor->handleNewImage(image);
    };
    if (auto navigation = navigationController()) {
        navigation->presentViewController(picker, true);
    } else {
        presentViewController(picker, true);
    }
}

void QNGifFrameEditVC::handleNewImage(const std::shared_ptr<const UIImage>& image) {
    if (!currFrameImageView_ || !image) return;
    const auto& cell = currFrameImageView_;
    cell->setImage(scaleFrameImage(image));
    cell->setReplaced(true);
    // Choosing a photo for a removed frame takes it back, and the count must rise with it; a kept
    // frame is already counted.
    if (cell->removed()) {
        cell->remove(false);
        ++currTotalFrameCount_;
        updateFrameInfo(static_cast<long>(currTotalFrameCount_), static_cast<long>(orginalAllGifFrameInfo_.size()));
    }
}

void QNGifFrameEditVC::back() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(false);
}

bool QNGifFrameEditVC::resetEditedImageFilePaths() {
    // Nothing is stored unless a frame stays: the tool's list and the marks
    // must never disagree.
    const bool anyKept = std::any_of(cells_.begin(), cells_.end(), [](const auto& cell) { return !cell->removed(); });
    if (!anyKept) return false;
    editedImageFilePaths_.clear();
    for (const auto& cell : cells_) {
        const auto& info = cell->gifFrameInfo();
        if (!info) continue;
        if (!cell->removed()) editedImageFilePaths_.push_back(info->imageFilePath);
        info->removed = cell->removed();
        // Runs for removed cells too, so a frame that was replaced and then left out shows its new
        // picture when the editor is opened again.
        if (cell->replaced()) UIImageGIF::saveToPath(cell->image(), info->imageFilePath);
    }
    return true;
}

void QNGifFrameEditVC::done() {
    if (!resetEditedImageFilePaths()) return;
    // Called before the pop, so the receiver reads the rebuilt path list while the editor is still
    // on screen.
    if (onDidEditedBlock) onDidEditedBlock(*this);
    back();
}
