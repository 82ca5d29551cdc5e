/*
 * Lays a colour border, a shape mask or a border image over a video whose picture can be moved and
 * zoomed beneath it. borderType_ says which overlay is active: 0 for none, 1 for a shape, 2 for an
 * image; the colour border is separate and can be combined with them. Choosing an overlay sets
 * finalRenderSize_, which also sizes the preview. The preview works in points and the export in
 * pixels, linked by ratioOfPixel2Point_. On export, buildComposition merges the overlays into one
 * picture and turns the picture view's frame into a transform.
 */
#include "tools/overlay/border/QNBorderVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/util/PPFileUtils.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/overlay/border/QNBorderCALayer.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
std::function<std::shared_ptr<QNBorderVC>()> weakScreen(QNBorderVC& screen) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNBorderVC>(weak.lock()); };
}
enum Button : size_t { kColor, kWidth, kShapes, kImage, kTrash };
bool hasPixels(const UIImagePtr& image) {
    return image && image->CGImage() && image->size().width > 0 && image->size().height > 0;
}
// Narrowing to float first absorbs small errors of the division: 719.4999999999 becomes 719.5 and
// rounds to 720.
double roundHalfAway(double v) { return std::round(static_cast<float>(v)); }
// A border image's place in the list and the pixel size it is shown at.
struct Thumbnail {
    std::string path;
    std::weak_ptr<UIImageView> view;
    CGSize pixels;
};
}  // namespace

std::vector<std::string> QNBorderVC::getAllBorderImagePath() {
    const std::string folder = NSBundle::mainBundle().pathForResource("b_images", "bundle");
    return folder.empty() ? std::vector<std::string>{} : PPFileUtils::getAllFilePathInFolder(folder);
}

// Keeps the image's proportions and takes the size from the video's sides. Both image sides can
// serve as divisors, so they must be above zero; the callers of updateCoverView check this with
// hasPixels.
CGSize QNBorderVC::finalRenderSizeFor(CGSize image, CGSize video) {
    const double iw = image.width, ih = image.height, W = video.width, H = video.height;
    double w, h;
    if (iw == ih) {
        w = h = std::min(W, H);
    } else if (iw > ih) {
        // A 4:3 image keeps the height of a 1280 by 720 video and gives 960 by 720; on a 720 by
        // 1280 video the long side becomes the width, giving 1280 by 960.
        if (W > H) w = H * iw / ih, h = H;
        else w = H, h = H * ih / iw;
    } else {
        // A 3:4 image on a 1280 by 720 video takes 1280 as its height and gives 960 by 1280; on a
        // 720 by 1280 video the height is also 1280.
        if (W > H) w = W * iw / ih, h = W;
        else w = H * iw / ih, h = H;
    }
    return CGSizeMake(roundHalfAway(w), roundHalfAway(h));
}

// The top and bottom bars span the width and the side bars the height, so they meet in the
// corners. With size 1080 by 1080 and b = 8, the right bar starts at x = 1072.
std::vector<CGRect> QNBorderVC::borderBars(CGSize size, double b) {
    return {CGRectMake(0, 0, size.width, b), CGRectMake(0, 0, b, size.height),
            CGRectMake(size.width - b, 0, b, size.height), CGRectMake(0, size.height - b, size.width, b)};
}

void QNBorderVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    borderWidth_ = 2;
    borderColor_ = UIColor::clearColor();
    finalRenderSize_ = videoSize();
    borderType_ = 0;
    if (allBorderImagePath_.empty()) allBorderImagePath_ = getAllBorderImagePath();
    selectedborderImageIndex_ = -1;
    selectedBorderImage_.reset();
    shapeMaskImage_.reset();
}

void QNBorderVC::viewWillTransitionToSize(CGSize) {
    if (!isViewLoaded() || !hasPicture() || !coverView_ || !playerView()) return;
    stopSomething();
    const auto& old = playerView()->videoPlayer();
    // What is needed from the old layout is read here, because initView lays out the player and
    // cover views again. The width comes from bounds(), which the zoom transform does not change.
    const double before = old->bounds().size.width;
    const CGPoint centre = old->center();
    const CGAffineTransform zoom = old->transform();
    const int type = borderType_;
    initView();
    const auto& picture = playerView()->videoPlayer();
    // Ratio of new to old picture width: 300 to 450 points gives 1.5, so a 2-point border becomes
    // 3 and a centre at (150, 80) moves to (225, 120). An old width of zero counts as no change.
    const double f = before > 0 ? picture->bounds().size.width / before : 1;
    if (!std::isfinite(f) || !(f > 0)) return;
    borderWidth_ *= f;
    updateBorderLayer();
    // The rebuilt cover view has no mask image, so the active overlay is applied again by its
    // stored index.
    if (type == 1) {
        for (const auto& cell : shapesView()->subviews())
            for (const auto& imageView : cell->subviews())
                if (imageView->tag() == selectedShapeIndex()) shapeDidSelected(*imageView);
    } else if (type == 2) {
        updateSelectedBorderImage(selectedborderImageIndex_);
    }
    // The zoom is restored as it was, being relative to the new size; the centre is in points and
    // has to be multiplied.
    picture->setTransform(zoom);
    picture->setCenter({centre.x * f, centre.y * f});
}

// The toolbar and work area come first: the colour bar, image list and player take positions from
// workAreaView(), and the image list copies the toolbar's background.
void QNBorderVC::initView() {
    auto self = weakScreen(*this);
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->renderVideo(); }, titleStr());
    initWorkAreaView();
    initColorPickerBar();
    initShapesView();
    initBorderImagesView();
    initPlayerView();
}

std::vector<QNToolFrameVC::ToolButton> QNBorderVC::toolButtons() {
    auto self = weakScreen(*this);
    auto open = [self](size_t index, std::function<void(QNBorderVC&)> action) {
        return [self, index, action] {
            auto screen = self();
            if (!screen) return;
            if (index < screen->toolbarButtons().size()) screen->moveFuncIndicator(*screen->toolbarButtons()[index]);
            action(*screen);
        };
    };
    return {
        {"btn_color", open(kColor, [](QNBorderVC& s) {
             s.showViews({s.colorPickerBar_});
             s.colorPickerBar_->seekColor(s.borderColor_);
         })},
        {"btn_zoomout", open(kWidth, [](QNBorderVC& s) {
             // The width can change without the slider, through removeBorder or a resize, so the
             // slider is synced when it opens.
             s.borderWidthSlider_->setValue(static_cast<float>(s.borderWidth_));
             s.showViews({s.borderWidthSlider_});
         })},
        {"btn_shapes", open(kShapes, [](QNBorderVC& s) { s.showViews({s.shapesView()}); })},
        {"btn_image", open(kImage, [](QNBorderVC& s) {
             // std::exchange empties the callback before it runs, so thumbnails are loaded the
             // first time the list opens and not again until initBorderImagesView sets a new one.
             if (s.loadBorderThumbnails_) std::exchange(s.loadBorderThumbnails_, nullptr)();
             s.showViews({s.borderImagesView_});
         })},
        {"btn_trash", open(kTrash, [](QNBorderVC& s) { s.removeBorder(); })},
    };
}

void QNBorderVC::initValSliders() {
    removeSubToolView(borderWidthSlider_);
    borderWidthSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    view()->addSubview(borderWidthSlider_);
    addSubToolView(borderWidthSlider_);
    configIntValSlider(*borderWidthSlider_, 0, 50, static_cast<int>(std::lround(borderWidth_)));
    auto self = weakScreen(*this);
    borderWidthSlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->didChangedWidth(static_cast<UISlider&>(control).value());
        },
        UIControlEventValueChanged);
}

void QNBorderVC::initColorPickerBar() {
    removeSubToolView(colorPickerBar_);
    colorPickerBar_ = std::make_shared<QNColorPickerBar>(CGRectMake(0, 0, workAreaView()->width(), rowHeight_));
    workAreaView()->addSubview(colorPickerBar_);
    colorPickerBar_->showWithAlpha(true);
    colorPickerBar_->setHidden(true);
    addSubToolView(colorPickerBar_);
    auto self = weakScreen(*this);
    colorPickerBar_->setDidSelectColorBlock([self](QNColorPickerBar& bar) {
        if (auto screen = self()) screen->updateBorderColor(bar.selectedColor());
    });
}

void QNBorderVC::initBorderImagesView() {
    removeSubToolView(borderImagesView_);
    const double height = 1.5 * rowHeight_;
    // The list is taller than the row and grows upward: with rowHeight_ 40 it is 60 high and
    // starts 20 above the work area, so its bottom lines up with that of the first row.
    borderImagesView_ = std::make_shared<UIScrollView>(
        CGRectMake(0, workAreaView()->top() + rowHeight_ - height, workAreaView()->width(), height));
    borderImagesView_->setShowsHorizontalScrollIndicator(false);
    borderImagesView_->setBounces(false);
    if (topToolbar()) borderImagesView_->setBackgroundColor(topToolbar()->backgroundColor());
    borderImagesView_->setHidden(true);
    view()->addSubview(borderImagesView_);
    addSubToolView(borderImagesView_);
    const double t = 0.8 * height;
    const double screenScale = UIScreen::mainScreen()->scale();
    double x = 20;
    auto self = weakScreen(*this);
    std::vector<Thumbnail> thumbnails;
    for (size_t i = 0; i < allBorderImagePath_.size(); ++i) {
        // The header gives the place; the pixels are decoded off the main
        // thread once the list is first shown, so a dozen output-sized
        // pictures neither hold up the screen nor compete with its first frame.
        const auto data = dataWithContentsOfFile(allBorderImagePath_[i]);
        const auto declared = data ? declaredPictureSize(*data) : std::nullopt;
        if (!declared || declared->width == 0 || declared->height == 0) continue;
        const double w = t * double(declared->width) / double(declared->height);
        auto view = std::make_shared<UIImageView>(CGRectMake(x, (height - t) / 2, w, t));
        // The tag is the index into allBorderImagePath_, not the position in the list, so it stays
        // right after an unreadable file was skipped.
        view->setTag(static_cast<long>(i));
        view->setBackgroundColor(UIColor::blackColor());
        view->setUserInteractionEnabled(true);
        view->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& tap) {
            if (auto screen = self(); screen && tap.view()) screen->updateSelectedBorderImage(tap.view()->tag());
        }));
        borderImagesView_->addSubview(view);
        thumbnails.push_back({allBorderImagePath_[i], view, CGSizeMake(std::round(w * screenScale), std::round(t * screenScale))});
        x += w + 20;
    }
    loadBorderThumbnails_ = [thumbnails = std::move(thumbnails), screenScale] {
        for (const Thumbnail& thumbnail : thumbnails)
            dispatch_async(dispatch_get_global_queue(), [thumbnail, screenScale] {
                if (thumbnail.view.expired()) return;
                auto image = PPImageUtils::scaleImage(UIImage::imageWithContentsOfFile(thumbnail.path), thumbnail.pixels);
                if (!hasPixels(image)) return;
                // Wrapping the pixels with the screen's scale makes the image as large in points
                // as its view.
                image = UIImage::imageWithCGImage(image->CGImage(), screenScale);
                // Views are touched on the main thread; the weak pointer is locked there because
                // the list may have been replaced during the decode.
                dispatch_async(dispatch_get_main_queue(), [view = thumbnail.view, image] {
                    if (auto shown = view.lock()) shown->setImage(image);
                });
            });
    };
    borderImagesView_->setContentSize(CGSizeMake(x + 20, height));
}

void QNBorderVC::initPlayerView() {
    initPlayerViewAbove(workAreaView()->top() - 0.5 * rowHeight_);
    playerView()->setDisableTapPlayerLayer(true);
    initCoverView();
}

void QNBorderVC::initCoverView() {
    if (coverView_) coverView_->removeFromSuperview();
    coverView_ = makeCoverView();
    borderLayer_ = std::make_shared<QNBorderCALayer>();
    coverView_->layer()->addSublayer(borderLayer_);
    // The old overlay view went away with the old cover view, so the pointer is cleared;
    // viewWillTransitionToSize applies the overlay again afterwards.
    borderMaskImageView_.reset();
    updateBorderLayer();
    auto self = weakScreen(*this);
    coverView_->addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>([self](UIGestureRecognizer& g) {
        if (auto screen = self()) screen->pinchTargetView(g);
    }));
    coverView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([self](UIGestureRecognizer& g) {
        if (auto screen = self()) screen->panTargetView(g);
    }));
    coverView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([](UIGestureRecognizer&) {}));
    coverView_->setUserInteractionEnabled(true);
    // Fixed for this cover view: 1280 pixels over 320 points gives 4. updateCoverView later
    // changes the cover's width but keeps this ratio, so points convert alike whichever overlay is
    // chosen.
    ratioOfPixel2Point_ = coverView_->width() > 0 ? videoSize().width / coverView_->width() : 1;
}

void QNBorderVC::updateBorderLayer() {
    if (!borderLayer_ || !coverView_) return;
    borderLayer_->setBounds(coverView_->bounds());
    borderLayer_->setPosition({coverView_->width() / 2, coverView_->height() / 2});
    borderLayer_->setBorderWidth(borderWidth_);
    borderLayer_->setBorderColor(borderColor_->CGColor());
}

void QNBorderVC::updateBorderColor(const UIColorPtr& color) {
    borderColor_ = color ? color : UIColor::clearColor();
    updateBorderLayer();
    // A shape is tinted with the border colour, so its mask has to be made anew; a border image
    // keeps its own colours.
    if (borderType_ == 1) {
        updateShapeMaskImageWithShapeImage();
        updateBorderMaskImageView(shapeMaskImage_);
    }
}

void QNBorderVC::didChangedWidth(double value) {
    borderWidth_ = static_cast<int>(value);
    updateBorderLayer();
}

void QNBorderVC::updateShapeMask() {
    const long index = selectedShapeIndex();
    if (index < 0 || static_cast<size_t>(index) >= allShapeFilePath().size()) return;
    auto shape = shapeImage(allShapeFilePath()[index]);
    if (!hasPixels(shape)) return;
    borderType_ = 1;
    // updateCoverView sets finalRenderSize_ and the cover's bounds; the mask is made at that size
    // and its view takes those bounds, so the order matters.
    updateCoverView(shape->size());
    updateShapeMaskImageWithShapeImage();
    updateBorderMaskImageView(shapeMaskImage_);
}

void QNBorderVC::updateShapeMaskImageWithShapeImage() {
    const long index = selectedShapeIndex();
    if (index < 0 || static_cast<size_t>(index) >= allShapeFilePath().size()) return;
    auto shape = shapeImage(allShapeFilePath()[index]);
    if (!hasPixels(shape)) return;
    // The clear colour would make the shape invisible, so black stands in until a colour is
    // chosen.
    const UIColorPtr colour = borderColor_ == UIColor::clearColor() ? UIColor::blackColor() : borderColor_;
    auto plain = PPImageUtils::createPureColorImage(finalRenderSize_, colour);
    auto scaled = PPImageUtils::scaleImage(shape, finalRenderSize_);
    shapeMaskImage_ = PPImageUtils::createCropShapeImage(scaled, plain, finalRenderSize_);
}

void QNBorderVC::updateSelectedBorderImage(long index) {
    if (index < 0 || static_cast<size_t>(index) >= allBorderImagePath_.size()) return;
    auto image = UIImage::imageWithContentsOfFile(allBorderImagePath_[index]);
    // State changes after this check, so a file that does not load leaves the former border in
    // place.
    if (!hasPixels(image)) return;
    for (const auto& view : borderImagesView_->subviews())
        view->setBackgroundColor(view->tag() == index ? UIColor::colorWithRed(1, 0.5, 0, 1) : UIColor::blackColor());
    selectedborderImageIndex_ = index;
    selectedBorderImage_ = image;
    borderType_ = 2;
    updateCoverView(image->size());
    updateBorderMaskImageView(image);
}

void QNBorderVC::updateCoverView(CGSize imageSize) {
    finalRenderSize_ = finalRenderSizeFor(imageSize, videoSize());
    // The centre is kept, so the preview resizes around its middle: 1080 by 1080 pixels at 4
    // pixels a point gives 270 by 270.
    const CGPoint centre = coverView_->center();
    coverView_->setBounds(
        CGRectMake(0, 0, finalRenderSize_.width / ratioOfPixel2Point_, finalRenderSize_.height / ratioOfPixel2Point_));
    coverView_->setCenter(centre);
    updateBorderLayer();
}

void QNBorderVC::updateBorderMaskImageView(const UIImagePtr& image) {
    if (borderMaskImageView_) borderMaskImageView_->removeFromSuperview();
    borderMaskImageView_ = std::make_shared<UIImageView>(coverView_->bounds());
    borderMaskImageView_->setImage(image);
    borderMaskImageView_->setUserInteractionEnabled(false);
    coverView_->addSubview(borderMaskImageView_);
}

void QNBorderVC::removeBorder() {
    showViews({});
    borderColor_ = UIColor::clearColor();
    borderWidth_ = 2;
    updateBorderLayer();
    // An overlay has resized the cover view, so the player and cover are built again. Without one,
    // updating the colour layer above is enough.
    if (borderType_ != 0) {
        stopSomething();
        initPlayerView();
        borderType_ = 0;
        finalRenderSize_ = videoSize();
    }
}

void QNBorderVC::pinchTargetView(UIGestureRecognizer& gesture) {
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(gesture);
    const double scale = pinch.scale();
    const auto& picture = playerView()->videoPlayer();
    // A pinch to nothing or to a size nothing can show is ignored.
    const double next = picture->frame().size.width * scale;
    // scale is the change since the last event, because it is reset below. With a 300-point cover
    // the picture may become 1 to 30000 points wide; a rejected step is dropped and the next
    // starts from 1 again.
    if (std::isfinite(scale) && scale > 0 && next >= 1 && next <= 100 * coverView_->width())
        picture->setTransform(CGAffineTransformScale(picture->transform(), scale, scale));
    pinch.setScale(1);
}

void QNBorderVC::panTargetView(UIGestureRecognizer& gesture) {
    auto& pan = static_cast<UIPanGestureRecognizer&>(gesture);
    const CGPoint move = pan.translationInView(coverView_.get());
    const auto& picture = playerView()->videoPlayer();
    picture->setCenter({picture->center().x + move.x, picture->center().y + move.y});
    pan.setTranslation(CGPointZero, coverView_.get());
}

bool QNBorderVC::hasColorBorder() const { return borderColor_ != UIColor::clearColor() && borderColor_ && borderWidth_ != 0; }

UIImagePtr QNBorderVC::buildColorBorderImage() const {
    if (!hasColorBorder()) return nullptr;
    UIGraphicsBeginImageContextWithOptions(finalRenderSize_, false, 1);
    auto context = UIGraphicsGetCurrentContext();
    context->setFillColor(borderColor_->CGColor());
    // borderWidth_ is in points: 2 at 4 pixels a point fills bars of 8 pixels. The context has
    // scale 1, so its units are output pixels.
    for (const CGRect& bar : borderBars(finalRenderSize_, borderWidth_ * ratioOfPixel2Point_)) context->fillRect(bar);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return std::const_pointer_cast<UIImage>(image);
}

UIImagePtr QNBorderVC::buildCompositionBorderImage() const {
    auto colour = buildColorBorderImage();
    UIImagePtr picture;
    if (borderType_ == 1) picture = shapeMaskImage_;
    else if (borderType_ == 2 && selectedBorderImage_) picture = PPImageUtils::scaleImage(selectedBorderImage_, finalRenderSize_);
    if (!picture) return colour;
    return colour ? PPImageUtils::overlayImage(picture, colour) : picture;
}

void QNBorderVC::buildComposition() {
    stopSomething();
    // Old results are dropped first, so when there is no overlay to draw, renderVideo finds
    // composition_ empty and exports nothing.
    composition_.reset();
    videoComposition_.reset();
    auto picture = buildCompositionBorderImage();
    if (!srcAsset() || !picture) return;
    auto overlay = CALayer::layer();
    overlay->setContents(picture->CGImage());
    const auto& video = playerView()->videoPlayer();
    const CGRect frame = video->frame();
    const CGSize size = videoSize();
    const auto track = PPVideoUtils::firstVideoTrack(srcAsset());
    // The frame includes the zoom. A picture 480 points wide at 4 pixels a point covers 1920
    // pixels, so a 1280-pixel video gets sx = 1.5.
    const auto sx = static_cast<float>(frame.size.width * ratioOfPixel2Point_ / size.width);
    const auto sy = static_cast<float>(frame.size.height * ratioOfPixel2Point_ / size.height);
    CGAffineTransform transform = PPVideoUtils::getScaleTransform(track, sx, sy);
    // The translation is joined after the scale, so a frame origin of -80 points moves the picture
    // by -320 pixels and is not scaled again.
    transform = CGAffineTransformConcat(
        transform, CGAffineTransformMakeTranslation(static_cast<float>(frame.origin.x * ratioOfPixel2Point_),
                                                    static_cast<float>(frame.origin.y * ratioOfPixel2Point_)));
    auto built = QNBuildCoreAnimationComposition(srcAsset(), finalRenderSize_, videoFrameRate(), transform, overlay);
    composition_ = built.composition;
    videoComposition_ = built.videoComposition;
}

void QNBorderVC::renderVideo() {
    buildComposition();
    if (!composition_) return;
    setNewVideoSize(finalRenderSize_);
    exportComposition();
}
