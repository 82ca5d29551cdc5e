/*
 * Lets a ratio bar and a draggable frame choose part of a video's picture, then exports that part.
 * Bar taps become a CLRatio for the clipping panel; the panel reports its rectangle back to
 * updateCroppedRect, which turns points into pixels for the label and the render size. The offset
 * of the crop is worked out only in buildCropComposition, when cropHandle starts an export. The
 * build order of the views matters: the player fits between toolbar and bar, and the frame copies
 * the place of the player's picture.
 */
#include "tools/timeline/crop/QNCropVC.h"

#include "engine/export/QNRWVideoExporter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/QNResolutionLabel.h"
#include "tools/timeline/crop/PPClippingPanel.h"
#include "tools/timeline/crop/PPEffectTypeViewCell.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double kBarHeight = 60;

// Truncated toward zero into 32 bits; what cannot be held is 0.
int32_t truncated(double value) {
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(std::fabs(value) < 2147483647.0)) return 0;
    return static_cast<int32_t>(value);
}
}  // namespace

void QNCropVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // Comes before initView because the bar's item width is divided by the number of entries
    // filled in here.
    setupConfig();
    initView();
}

void QNCropVC::setupConfig() {
    barItems_ = {{"btn_ratio0x0", "w:h", "0:0"},   {"btn_ratio1x1", "1:1", "1:1"},   {"btn_ratio4x3", "4:3", "4:3"},
                 {"btn_ratio3x4", "3:4", "3:4"},   {"btn_ratio16x9", "16:9", "16:9"}, {"btn_ratio9x16", "9:16", "9:16"},
                 {"btn_ratio5x4", "5:4", "5:4"},   {"btn_ratio4x5", "4:5", "4:5"},   {"btn_ratio3x2", "3:2", "3:2"},
                 {"btn_ratio2x3", "2:3", "2:3"}};
}

void QNCropVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNCropVC::cropHandle), titleStr());
    initBottomBarView();
    initPlayerView();
    initCurrResolutionView();
    setupClippingView();
}

void QNCropVC::viewWillAppear(bool animated) {
    QNActionBaseVC::viewWillAppear(animated);
    // cropHandle gives the same setter the size of the result, so a return to this screen starts
    // from the source's size again.
    setNewVideoSize(PPVideoUtils::getSizeOfAsset(srcAsset()));
}

void QNCropVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

void QNCropVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded there is nothing to rebuild; viewDidLoad will build the views
    // later. Afterwards the toolbar is kept and the rest is made anew.
    if (!isViewLoaded()) return;
    initBottomBarView();
    initPlayerView();
    initCurrResolutionView();
    setupClippingView();
}

void QNCropVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}

std::shared_ptr<UIButton> QNCropVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNCropVC::initBottomBarView() {
    if (barItemsView_) barItemsView_->removeFromSuperview();
    const double V = view()->bounds().size.width;
    const double S = UIScreen::mainScreen()->bounds().size.height;
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    // Ten entries share the width, so in a view 400 points wide each is 40 and the whole bar shows
    // without scrolling.
    layout->setItemSize(CGSizeMake(static_cast<float>(V / double(barItems_.size())), kBarHeight));
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    barItemsView_ = std::make_shared<UICollectionView>(
        CGRectMake(0, S - QNBaseVC::bottomSafeAreaInset() - kBarHeight, V, kBarHeight), layout);
    barItemsView_->setBackgroundColor(UIColor::colorWithHexString("121212")->colorWithAlphaComponent(0.8));
    auto self = std::dynamic_pointer_cast<QNCropVC>(shared_from_this());
    barItemsView_->dataSource = self;
    barItemsView_->delegate = self;
    barItemsView_->setAllowsMultipleSelection(false);
    barItemsView_->setShowsHorizontalScrollIndicator(false);
    barItemsView_->setShowsVerticalScrollIndicator(false);
    barItemsView_->registerClass<PPEffectTypeViewCell>("Cell");
    view()->addSubview(barItemsView_);
}

void QNCropVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    const double V = view()->bounds().size.width;
    // Needs the bar to exist already, as its top edge sets the player's height. The 20 points
    // taken off the width are a margin of 10 on each side.
    setPlayerView(KKVideoPlayerView::create(CGRectMake(10, top, V - 20, barItemsView_->top() - top), srcAsset(),
                                            videoSize()));
    view()->addSubview(playerView());
}

void QNCropVC::initCurrResolutionView() {
    if (resolutionLbl_) resolutionLbl_->removeFromSuperview();
    resolutionLbl_ = QNResolutionLabel::make(view()->bounds().size.width, barItemsView_->top());
    view()->addSubview(resolutionLbl_);
    updateResolutionLbl(videoSize());
}

void QNCropVC::setupClippingView() {
    if (gridView_) gridView_->removeFromSuperview();
    const auto& picture = playerView()->videoPlayer();
    // Sharing the picture's superview and frame makes the panel's points the picture's points,
    // which the scaling to pixels relies on.
    gridView_ = PPClippingPanel::initWithSuperview(picture->superview(), picture->frame());
    gridView_->setBackgroundColor(UIColor::clearColor());
    gridView_->setBgColor(view()->backgroundColor()->colorWithAlphaComponent(0.8));
    gridView_->setGridColor(UIColor::colorWithWhite(1, 0.5));
    gridView_->setClipsToBounds(false);
    // Set after the panel is built, so the delegate misses the report of the first rectangle; the
    // fields below are therefore set here to the whole picture.
    gridView_->setClippingDelegate(std::dynamic_pointer_cast<QNCropVC>(shared_from_this()));
    croppedPixelWidth_ = truncated(videoSize().width);
    croppedPixelHeight_ = truncated(videoSize().height);
    croppedPixelLeft_ = 0;
    croppedPixelTop_ = 0;
}

long QNCropVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) { return static_cast<long>(barItems_.size()); }

std::shared_ptr<UICollectionViewCell> QNCropVC::collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                                   NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<PPEffectTypeViewCell>(view.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const auto& item = barItems_.at(static_cast<size_t>(indexPath.item()));
    cell->imageView()->setImage(UIImage::imageNamed(item.image));
    cell->titleLbl()->setText(item.title);
    return cell;
}

void QNCropVC::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    if (indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= barItems_.size()) return;
    didSelectActionType(barItems_[static_cast<size_t>(indexPath.item())].value);
}

void QNCropVC::didSelectActionType(const std::string& ratio) {
    if (!gridView_) return;
    const size_t colon = ratio.find(':');
    // strtof stops at the colon, so "16:9" gives 16 here and 9 from the text after it. "0:0", or a
    // text without a colon, unlocks the frame.
    const float a = std::strtof(ratio.c_str(), nullptr);
    const float b = colon == std::string::npos ? 0.f : std::strtof(ratio.c_str() + colon + 1, nullptr);
    if (a == 0 || b == 0) {
        gridView_->setClippingRatio(nullptr);
        return;
    }
    auto value = std::make_shared<CLRatio>(a, b);
    // CLRatio sorts its sides, so without this flag 16:9 and 9:16 would give the same tall frame.
    if (a > b) value->setIsLandscape(true);
    gridView_->setClippingRatio(value);
}

// Video pixels per point on screen, for each axis: a 1920 pixel width shown 384 points wide gives
// 5. On false, sx and sy are left untouched.
bool QNCropVC::pictureScale(double& sx, double& sy) const {
    if (!playerView() || !playerView()->videoPlayer()) return false;
    const CGSize P = playerView()->videoPlayer()->frame().size;
    const CGSize N = videoSize();
    if (!(P.width > 0 && P.height > 0 && N.width > 0 && N.height > 0)) return false;
    sx = N.width / P.width;
    sy = N.height / P.height;
    return true;
}

void QNCropVC::updateCroppedRect(CGRect rect) {
    double sx = 0, sy = 0;
    if (!pictureScale(sx, sy)) return;
    // The fields and the label take the same rounded size, so the label shows the render size an
    // export would use.
    const CGSize size = croppedPixelSize(rect.size, playerView()->videoPlayer()->frame().size, videoSize());
    croppedPixelWidth_ = static_cast<int32_t>(size.width);
    croppedPixelHeight_ = static_cast<int32_t>(size.height);
    updateResolutionLbl(size);
}

CGSize QNCropVC::croppedPixelSize(CGSize rect, CGSize P, CGSize N) {
    // Even, for the encoder's 4:2:0; at least 2 x 2, so a tiny picture never renders empty.
    const int32_t width = truncated(rect.width * (N.width / P.width));
    const int32_t height = truncated(rect.height * (N.height / P.height));
    return CGSizeMake(std::max(2, width - (width & 1)), std::max(2, height - (height & 1)));
}

void QNCropVC::updateResolutionLbl(CGSize size) {
    if (resolutionLbl_) resolutionLbl_->setText(QNResolutionLabel::text(size));
}

// Builds the transform that turns the stored frame upright and brings the crop's top-left corner
// to the origin. The shift is applied before T, in the stored frame's axes, so a quarter turn
// swaps the roles of left and top. N is the upright size, and the exact comparisons pick out
// quarter and half turns; other transforms take the plain shift.
CGAffineTransform QNCropVC::cropTransform(CGAffineTransform T, CGSize N, int32_t left, int32_t top) {
    const double L = left, Tp = top;
    double dx = -L, dy = -Tp;
    if (T.b == 1 && T.c == -1) {
        // Example: T turns a 1920 by 1080 frame upright with tx 1080 and ty 0, so N is 1080 by
        // 1920. Left 100 and top 200 give dx -200 and dy 100. The stored point (200, 980), shown
        // at (100, 200), becomes (0, 1080) after the shift and lands on (0, 0).
        dx = -Tp - T.ty;
        dy = T.tx + L - N.width;
    } else if (T.a == -1 && T.d == -1) {
        dx = T.tx + L - N.width;
        dy = T.ty + Tp - N.height;
    } else if (T.b == -1 && T.c == 1) {
        dx = T.ty + Tp - N.height;
        dy = -L - T.tx;
    }
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(dx, dy), T);
}

std::shared_ptr<AVMutableVideoComposition> QNCropVC::buildCropComposition() {
    auto track = PPVideoUtils::firstVideoTrack(srcAsset());
    // Without a video track or a frame there is nothing to crop; cropHandle takes null as a reason
    // to do nothing.
    if (!track || !gridView_) return nullptr;
    double sx = 0, sy = 0;
    const CGRect rect = gridView_->clippingRect();
    // If the scale cannot be computed, the offsets keep their earlier values and only pass through
    // the limits below.
    if (pictureScale(sx, sy)) {
        croppedPixelLeft_ = truncated(sx * rect.origin.x);
        croppedPixelTop_ = truncated(sy * rect.origin.y);
    }
    // The smallest crop may reach past a tiny picture's far edge: keep it inside.
    const CGSize N = videoSize();
    // In a video 100 wide, a crop of width 2 at left 99 moves to 98. The outer max keeps the
    // offset at 0 when the crop is wider than the video.
    croppedPixelLeft_ = std::max(0, std::min(croppedPixelLeft_, truncated(N.width) - croppedPixelWidth_));
    croppedPixelTop_ = std::max(0, std::min(croppedPixelTop_, truncated(N.height) - croppedPixelHeight_));

    auto videoComposition = AVMutableVideoComposition::videoComposition();
    // A rate below 1 counts as 1, since a time with a zero timescale is not valid.
    videoComposition->setFrameDuration(CMTimeMake(1, std::max(1, static_cast<int32_t>(videoFrameRate()))));
    videoComposition->setRenderSize(CGSizeMake(croppedPixelWidth_, croppedPixelHeight_));
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // One instruction covers the whole asset, and the transform set at time zero holds to its end.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, srcAsset()->duration()));
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(track);
    layer->setTransform(cropTransform(track->preferredTransform(), N, croppedPixelLeft_, croppedPixelTop_), kCMTimeZero);
    instruction->setLayerInstructions({layer});
    videoComposition->setInstructions({instruction});
    return videoComposition;
}

void QNCropVC::cropHandle() {
    if (isExporting()) return;
    // Built before setNewVideoSize is called, because the scale and the limits read videoSize() as
    // the size of the source.
    auto videoComposition = buildCropComposition();
    if (!videoComposition) return;
    setVideoExporter(std::make_shared<QNRWVideoExporter>());
    // The result screen shows what the writer makes of the render size.
    setNewVideoSize(AVAssetWriterInput::encodedSizeForSize(videoComposition->renderSize()));
    startExportWithAsset(srcAsset(), videoComposition);
}
