/*
 * Shows a finished GIF with its size details and offers the ways to keep it or leave. Loading the
 * view builds the bars, the fitted image and the info strip in that order, each placed from the
 * one before. Saving runs inside saveOnce and reports its outcome through the done callback. The
 * leaving actions give popToEach a test that picks the screen to return to. The path, size and
 * source asset must be set before the view loads, since the layout reads them once.
 */
#include "shell/share/QNGifShareVC.h"

#include "engine/media/UIImageGIF.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/app/QNHomeVC.h"
#include "shell/screens/QNActionBaseVC.h"
#include "shell/screens/QNToolScreenRegistry.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::shared_ptr<UILabel> infoLabel(CGRect frame, NSTextAlignment alignment, const std::string& text) {
    auto label = std::make_shared<UILabel>(frame);
    label->setTextAlignment(alignment);
    label->setTextColor(UIColor::colorWithWhite(1, 0.6));
    label->setText(text);
    return label;
}
}  // namespace

CGSize QNGifShareVC::fitSize(CGSize size, CGSize box) {
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // sides, before any division.
    if (!(size.width > 0 && size.height > 0) || !(box.width > 0 && box.height > 0)) return CGSizeZero;
    // A shape narrower than the box is limited by height, otherwise by width. In a 300 by 300 box,
    // 200 by 400 becomes 150 by 300, and 400 by 200 becomes 300 by 150.
    if (size.width / size.height < box.width / box.height)
        return CGSizeMake(box.height * size.width / size.height, box.height);
    return CGSizeMake(box.width, box.width * size.height / size.width);
}

void QNGifShareVC::viewDidLoad() {
    QNResultScreen::viewDidLoad();
    initView();
}

void QNGifShareVC::initView() {
    initResultTopToolbar();
    initBottomBarView();
    loadGifImageView();
    // Must follow loadGifImageView, whose image view frame it reads.
    initGifInfoView();
}

void QNGifShareVC::loadGifImageView() {
    const double width = view()->bounds().size.width;
    const double top = contentTop();
    // The info strip's height is taken off first so that it fits under the image. With a width of
    // 320 and content from 80 to 500, the box is 310 by 380.
    const CGSize box = CGSizeMake(width - 2 * margin_, (contentBottom() - top - infoViewH_) - 2 * margin_);
    const CGSize size = fitSize(gifSize_, box);
    gifImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    view()->addSubview(gifImageView_);
    // Centres on the box, not on the whole content area, which leaves the strip's room free below.
    gifImageView_->setCenter(CGPointMake(width / 2, top + margin_ + box.height / 2));
    const std::string data = readFile(gifPath_);
    if (!data.empty()) gifImageView_->setImage(UIImageGIF::imageWithGIFData(data));
}

void QNGifShareVC::initGifInfoView() {
    const CGRect gifFrame = gifImageView_->frame();
    // Hangs directly from the image's lower edge and shares its width, so the strip moves up when
    // a wide GIF does not fill the box's height.
    gifInfoView_ = std::make_shared<UIView>(CGRectMake(gifFrame.origin.x, CGRectGetMaxY(gifFrame), gifFrame.size.width, infoViewH_));
    view()->addSubview(gifInfoView_);
    const double half = gifFrame.size.width / 2;
    char sizeText[64];
    std::snprintf(sizeText, sizeof sizeText, "%.fx%.f", gifSize_.width, gifSize_.height);
    char bytesText[64];
    // Decimal megabytes: 2,500,000 bytes reads "2.50 MB".
    std::snprintf(bytesText, sizeof bytesText, "%0.2f MB", readFile(gifPath_).size() / 1000000.0);
    gifInfoView_->addSubview(infoLabel(CGRectMake(0, 0, half, infoViewH_), NSTextAlignmentLeft, sizeText));
    gifInfoView_->addSubview(infoLabel(CGRectMake(half, 0, half, infoViewH_), NSTextAlignmentRight, bytesText));
}

void QNGifShareVC::saveToPhotosAlbum() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Copied so that the change block does not need the screen, which may be gone by the time the
    // library runs it.
    const std::string path = gifPath_;
    saveOnce([weak, path](std::function<void(bool)> done) {
        ProgressHUD::show();
        PHPhotoLibrary::sharedPhotoLibrary().performChanges(
            [path] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(path); },
            [weak, done](bool success, NSErrorPtr error) {
                // The library calls back on a queue of its own, while the HUD, the alert and done
                // belong on the main queue.
                dispatch_async(dispatch_get_main_queue(), [weak, done, success, error] {
                    if (error) {
                        std::fprintf(stderr, "writeVideoToAssestsLibrary failed: %s\n",
                                     error->localizedDescription().c_str());
                        // If the screen has gone, only the alert is skipped; the log line, the HUD
                        // and done still run.
                        if (auto self = std::dynamic_pointer_cast<QNBaseVC>(weak.lock())) self->reportError(error);
                    }
                    ProgressHUD::dismissWithDelay(1);
                    if (success) ProgressHUD::showSuccessWithStatus(localized("Saved into Photo"));
                    done(success);
                });
            });
    });
}

void QNGifShareVC::share() {
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{UIActivityItem::withURL(gifPath_)});
    sheet->excludedActivityTypes = {UIActivityTypeAirDrop};
    presentViewController(sheet, true);
}

void QNGifShareVC::continueActon() {
    remindReview();
    // The test also does work: on finding the GIF tool it hands over the source video before the
    // pop. It captures a bare this, so it must not be kept beyond this screen's life.
    popToEach([this](const UIViewControllerPtr& screen) {
        if (!isKindOfToolScreen(*screen, "QNConvertGifVC")) return false;
        if (auto tool = std::dynamic_pointer_cast<QNActionBaseVC>(screen)) tool->updateWithAsset(asset_);
        return true;
    });
}

void QNGifShareVC::goWorkspace() {
    remindReview();
    popToEach([](const UIViewControllerPtr& screen) { return std::dynamic_pointer_cast<QNActionTypeVC>(screen) != nullptr; });
}

void QNGifShareVC::goHome() {
    remindReview();
    popToEach([](const UIViewControllerPtr& screen) { return std::dynamic_pointer_cast<QNHomeVC>(screen) != nullptr; });
}

// Goes back a single screen, and unlike the other ways out does not call remindReview.
void QNGifShareVC::back() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(false);
}
