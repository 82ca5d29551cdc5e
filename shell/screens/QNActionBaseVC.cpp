/*
 * Carries what an editing screen shares with others: the facts of its source video, an export
 * shown in a progress HUD, and the import of a second video as a compressed copy. An export runs
 * from startExportWithAsset through callbacks moved to the main queue into success, fail or
 * cancelExport; success leads on to the share screen. exporting_ and exportGeneration_ decide
 * whether a callback still counts, and tempVideoPath_ names the output in progress. The HUD is
 * shared by the whole app, so the tap recognizer is on it only while the screen is showing.
 * Imports use their own timer and do not touch the export state.
 */
#include "shell/screens/QNActionBaseVC.h"

#include "engine/export/QNSessionVideoExporter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CAShapeLayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/share/QNShareVC.h"
#include "shell/util/PPFileUtils.h"
#include "widgets/panels/PPTopToolbar.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string folderIn(const std::string& parent, const std::string& name) { return (fs::path(parent) / name).string(); }

// A path in the folder that no file takes yet: "name.ext", else "name-2.ext", ...
// The text cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cutUTF8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // Bytes of the form 10xxxxxx continue a character. If the first byte cut off is one, the cut
    // moves back to that character's lead byte, so "é" (two bytes) cut to one byte becomes empty.
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Linux takes names of at most 255 bytes: stem, suffix and extension together.
constexpr size_t kMaxNameBytes = 255;

// The stem gives way first: 300 ASCII letters with "-2" and ".mp4" are cut to 249, which makes 255
// in all. The extension may take at most 127 bytes, so an overlong one cannot use up the whole
// name.
std::string fittedName(const std::string& stem, const std::string& suffix, const std::string& extension) {
    const std::string ext = cutUTF8(extension, kMaxNameBytes / 2);
    const size_t room = kMaxNameBytes - std::min(kMaxNameBytes, ext.size() + suffix.size());
    return cutUTF8(stem, room) + suffix + ext;
}

// With "a.mp4" and "a-2.mp4" present the result is "a-3.mp4". The path is only looked up, not
// created, so it stays free only until something else writes there.
std::string freePathIn(const std::string& folder, const std::string& name) {
    const fs::path plain(name);
    const std::string stem = plain.stem().string(), extension = plain.extension().string();
    fs::path candidate = fs::path(folder) / fittedName(stem, "", extension);
    std::error_code error;
    if (!fs::exists(candidate, error)) return candidate.string();
    for (int n = 2;; ++n) {
        candidate = fs::path(folder) / fittedName(stem, "-" + std::to_string(n), extension);
        if (!fs::exists(candidate, error)) return candidate.string();
    }
}

// The last component as a file URL's text spells it (a space is "%20").
std::string percentEncodedComponent(const std::string& component) {
    static const std::string kAllowed = "-._~!$&'()*+,;=:@";
    std::string out;
    // Room for "%", two hex digits and the closing zero.
    char hex[4];
    for (unsigned char c : component) {
        // Each byte is judged by itself, so a character of several bytes becomes several escapes:
        // "é" is written "%C3%A9". The unsigned type keeps bytes above 127 within what isalnum
        // accepts.
        if (std::isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

QNActionBaseVC::QNActionBaseVC() = default;

// The HUD view and the run loop outlive the screen, so the recognizer and a repeating timer have
// to be taken off them here if they are still there.
QNActionBaseVC::~QNActionBaseVC() {
    if (compressProgressTimer_) compressProgressTimer_->invalidate();
    if (tapForCancelExport_) ProgressHUD::hudView()->removeGestureRecognizer(tapForCancelExport_);
}

float QNActionBaseVC::wholeFrameRate(float reported) {
    // A rate of zero, a negative one and NaN all fail the comparison and count as 30. Of the
    // others, 29.97 becomes 30, 23.976 becomes 24 and 12.5 becomes 13.
    const float rate = reported > 0 ? reported : 30.0f;
    return std::round(rate);  // halves away from zero
}

// Takes over the asset and derives time scale, duration, size and frame rate from it. It accepts
// null, which gives a duration of 0 and a frame rate of 30.
void QNActionBaseVC::bindSource(std::shared_ptr<AVAsset> asset) {
    srcAsset_ = std::move(asset);
    if (srcAsset_) {
        const CMTime duration = srcAsset_->duration();
        timeScale_ = duration.timescale;
        videoDuration_ = CMTimeGetSeconds(duration);
        // An invalid or indefinite CMTime converts to a value that is not finite; 0 keeps it out
        // of later arithmetic.
        if (!std::isfinite(videoDuration_)) videoDuration_ = 0;
    } else {
        timeScale_ = 0;
        videoDuration_ = 0;
    }
    videoSize_ = PPVideoUtils::getSizeOfAsset(srcAsset_);
    videoFrameRate_ = wholeFrameRate(srcAsset_ ? PPVideoUtils::getFrameRateOfVideo(srcAsset_) : 0);
    // Until a subclass changes it, the size passed to the share screen is that of the source.
    newVideoSize_ = videoSize_;
    if (auto urlAsset = std::dynamic_pointer_cast<AVURLAsset>(srcAsset_)) sourceHold_.bind(urlAsset->URL());
}

void QNActionBaseVC::initWithAsset(std::shared_ptr<AVAsset> asset) { bindSource(std::move(asset)); }

// Unlike initWithAsset, this also moves filePath_ to the new file. For an asset without a URL the
// old path stays.
void QNActionBaseVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    bindSource(asset);
    if (auto urlAsset = std::dynamic_pointer_cast<AVURLAsset>(asset)) setFilePath(urlAsset->URL());
}

void QNActionBaseVC::setFilePath(std::string path) {
    filePath_ = std::move(path);
    // An empty path leaves the earlier hold in place.
    if (!filePath_.empty()) sourceHold_.bind(filePath_);
}

// Ends the import's progress display and closes the HUD. A running export is not cancelled here;
// that is the work of cancelExport.
void QNActionBaseVC::stopSomething() {
    if (compressProgressTimer_) cancelCompressVideo();
    ProgressHUD::dismiss();
}

// --- Life cycle ----------------------------------------------------------

void QNActionBaseVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    msgLbl_ = localized("Tap to cancel");
    // A setting of the application, not of this screen: it keeps the display from switching off.
    UIApplication::sharedApplication().setIdleTimerDisabled(true);
}

void QNActionBaseVC::viewDidAppear(bool animated) {
    QNBaseVC::viewDidAppear(animated);
    // The screen can appear several times, but a second recognizer would answer each tap twice.
    if (tapForCancelExport_) return;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    tapForCancelExport_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
        if (auto self = std::dynamic_pointer_cast<QNActionBaseVC>(weak.lock())) self->cancelExportTap();
    });
    ProgressHUD::hudView()->addGestureRecognizer(tapForCancelExport_);
}

void QNActionBaseVC::viewDidDisappear(bool animated) {
    QNBaseVC::viewDidDisappear(animated);
    stopSomething();
    if (tapForCancelExport_) {
        ProgressHUD::hudView()->removeGestureRecognizer(tapForCancelExport_);
        // Cleared so that the next viewDidAppear makes a new one.
        tapForCancelExport_ = nullptr;
    }
}

// --- Top bar and panel helpers -------------------------------------------

void QNActionBaseVC::initTopToolbarWithAction(std::function<void()> action, const std::string& title) {
    if (topToolbar()) topToolbar()->removeFromSuperview();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The back block holds the screen weakly, since the screen itself owns the bar with this
    // button. The caller's action is passed on unchanged.
    initTopToolbar(title, toolbarButton("backIcon", [weak] {
                       if (auto self = std::dynamic_pointer_cast<QNActionBaseVC>(weak.lock())) self->back();
                   }),
                   toolbarButton("doneIcon", std::move(action)));
}

void QNActionBaseVC::back() {
    stopSomething();
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(false);
}

// Returns true if the source has no video track, and the caller should then stop its setup. The
// alert is shown once, however often this is called, and its OK button leaves the screen.
bool QNActionBaseVC::refuseSourceWithoutPicture(const std::string& message) {
    if (PPVideoUtils::firstVideoTrack(srcAsset_)) return false;
    if (refusalShown_) return true;
    refusalShown_ = true;
    auto alert = UIAlertController::alertControllerWithTitle("", localized(message), UIAlertControllerStyleAlert);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alert->addAction(UIAlertAction::actionWithTitle(localized("OK"), UIAlertActionStyleCancel, [weak](UIAlertAction&) {
        if (auto self = std::dynamic_pointer_cast<QNActionBaseVC>(weak.lock())) self->back();
    }));
    presentViewController(alert, true);
    return true;
}

// The outline is built from the bounds at the time of the call and does not follow later changes,
// so the view needs its final size first. Each call adds another layer.
void QNActionBaseVC::setLineForBtn(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    auto border = CAShapeLayer::layer();
    border->setFrame(view->bounds());
    border->setPath(CGPath::pathWithRect(view->bounds()));
    border->setStrokeColor(CGColor{1, 1, 1, 1});
    border->setFillColor(CGColor{0, 0, 0, 0});
    border->setLineWidth(1);
    border->setLineCap(kCALineCapSquare);
    // Square caps lengthen each dash by half the line width at both ends, so 4 on and 3 off
    // appears as 5 on and 2 off.
    border->setLineDashPattern({4, 3});
    view->layer()->addSublayer(border);
}

void QNActionBaseVC::showViews(const std::vector<std::shared_ptr<UIView>>& shown,
                               const std::vector<std::shared_ptr<UIView>>& hidden) {
    // Hiding comes first, so a view named in both lists ends up visible. Among shown views with
    // the same parent, the last one lies on top.
    for (const auto& view : hidden) {
        if (view) view->setHidden(true);
    }
    for (const auto& view : shown) {
        if (!view) continue;
        view->setHidden(false);
        if (auto parent = view->superview()) parent->bringSubviewToFront(view);
    }
}

// --- Export ----------------------------------------------------------------

std::string QNActionBaseVC::createNewVideoPath(const std::string& fileName) {
    // Empties the output folder, apart from files in use, and returns a free path in it for the
    // next export. Earlier results not in use are therefore gone once a new export starts.
    const std::string folder = folderIn(QNAppCommon::getAppCacheDir(), "newVids");
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        // Files that a screen on the stack edits as its source stay.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (QNSourcePaths::isInUse(entry.path().string())) continue;
            std::error_code removeError;
            fs::remove_all(entry.path(), removeError);
        }
    } else {
        fs::create_directories(folder, error);
    }
    // The name becomes a single path component: "a/b.mp4" turns into "a_b.mp4", so it cannot lead
    // into another folder. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole.
    std::string name;
    for (char c : fileName) {
        if (c == '/') {
            name += '_';
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            name += c;  // control characters are dropped
        }
    }
    // These three cannot name a file: an empty name and "." mean the folder itself, and ".." its
    // parent. The local time is used instead.
    if (name.empty() || name == "." || name == "..") {
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyyMMddHHmmss");
        formatter.setTimeZone(NSTimeZone::localTimeZone());
        name = "Quillon_" + formatter.stringFromDate(NSDate::date()) + ".mp4";
    }
    // A number is added only if a file that survived the clearing has the same name.
    return freePathIn(folder, name);
}

void QNActionBaseVC::startExportWithAsset(std::shared_ptr<AVAsset> asset,
                                          std::shared_ptr<AVMutableVideoComposition> videoComposition) {
    startExportWithAsset(std::move(asset), std::move(videoComposition), nullptr);
}

void QNActionBaseVC::startExportWithAsset(std::shared_ptr<AVAsset> asset,
                                          std::shared_ptr<AVMutableVideoComposition> videoComposition,
                                          std::shared_ptr<AVMutableAudioMix> audioMix) {
    stopSomething();
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    // Set before the exporter starts, because success, fail and cancelExport all work on this
    // path.
    tempVideoPath_ = createNewVideoPath(userDefinedFileName_);
    if (!videoExporter_) videoExporter_ = std::make_shared<QNSessionVideoExporter>();

    // Each export has its own number: a block of an export that was cancelled
    // or replaced finds another number and does nothing.
    const long generation = ++exportGeneration_;
    exporting_ = true;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Wraps each callback: it moves to the main queue, holds the screen weakly and checks the
    // state on arrival, not when sent. Both tests are needed: after a cancel exporting_ is false,
    // but if export 2 has started since, it is true again and only the number shows that the
    // message came from export 1.
    auto onMain = [weak, generation](std::function<void(QNActionBaseVC&)> message) {
        dispatch_async(dispatch_get_main_queue(), [weak, generation, message = std::move(message)] {
            auto self = std::dynamic_pointer_cast<QNActionBaseVC>(weak.lock());
            if (self && self->exporting_ && self->exportGeneration_ == generation) message(*self);
        });
    };
    videoExporter_->setSuccessExportCallback([onMain] { onMain([](QNActionBaseVC& self) { self.success(); }); });
    videoExporter_->setFailExportCallback(
        [onMain](NSErrorPtr error) { onMain([error](QNActionBaseVC& self) { self.fail(error); }); });
    videoExporter_->setReportProgress(
        [onMain](double fraction) { onMain([fraction](QNActionBaseVC& self) { self.updateProgress(fraction); }); });

    // Without a source there is no metadata to pass on, which nullopt states explicitly.
    videoExporter_->setOldMetadata(srcAsset_ ? std::optional(srcAsset_->metadata()) : std::nullopt);
    videoExporter_->configWithAsset(std::move(asset), std::move(videoComposition), std::move(audioMix), tempVideoPath_);
    videoExporter_->exportVideo();
}

void QNActionBaseVC::success() {
    // Cleared first, so that progress messages still waiting in the queue are dropped and cannot
    // bring the HUD back.
    exporting_ = false;
    std::error_code error;
    if (!fs::is_regular_file(tempVideoPath_, error)) {
        // An exporter that reports success without a file has failed.
        fail(nullptr);
        return;
    }
    QNAppCommon::addVideoCompostionTimes();
    ProgressHUD::dismiss();
    gotoShare(tempVideoPath_);
}

// Ends the export, removes its partial output and reports the error. Null is allowed, and success
// uses it when the file is missing.
void QNActionBaseVC::fail(const NSErrorPtr& error) {
    exporting_ = false;
    std::error_code removeError;
    // The path may be empty if no export has begun, and a file that serves as a source must stay.
    if (!tempVideoPath_.empty() && !QNSourcePaths::isInUse(tempVideoPath_)) fs::remove(tempVideoPath_, removeError);
    ProgressHUD::dismiss();
    NSErrorPtr shown = error;
    // An error without a reason would leave the user with no explanation, so it gets a general
    // text but keeps its domain and code. For null the code is -1.
    if (!shown || shown->localizedFailureReason().empty()) {
        const std::string reason = localized("The video could not be exported.");
        shown = NSError::make(shown ? shown->domain() : "QuillonErrorDomain", shown ? shown->code() : -1, reason,
                              reason);
    }
    reportError(shown);
}

void QNActionBaseVC::updateProgress(double fraction) {
    char percent[32];
    // Without digits after the point: 0.456 is shown as "46%", with the cancel hint on the next
    // line.
    std::snprintf(percent, sizeof percent, "%.f%%\n", fraction * 100);
    ProgressHUD::showProgress(static_cast<float>(fraction), percent + msgLbl_);
}

void QNActionBaseVC::cancelExportTap() {
    // The HUD's box is shared by every HUD use: only a running export is cancelled.
    if (!exporting_) return;
    cancelExport();
}

void QNActionBaseVC::cancelExport() {
    ProgressHUD::dismiss();
    // Cleared before the exporter is told to cancel, so a failure it reports as a result is
    // ignored and no error is shown for the user's own cancel.
    exporting_ = false;
    if (videoExporter_) videoExporter_->cancelExport();
    // An export that finished as the tap came has written its file: the user
    // asked for no result, so none is left.
    std::error_code error;
    if (!tempVideoPath_.empty() && !QNSourcePaths::isInUse(tempVideoPath_)) fs::remove(tempVideoPath_, error);
    // Called last, when the file is gone and the state is reset, so an override can start a new
    // export from here.
    didCanceledExport();
}

// The progress display is stopped before the share screen is pushed, so the shared HUD does not
// stay over it.
void QNActionBaseVC::gotoShare(const std::string& fileURL) {
    stopSomething();
    auto share = std::make_shared<QNShareVC>();
    share->setVideoURL(fileURL);
    share->setEditedVidPixelWidth(static_cast<float>(newVideoSize_.width));
    share->setEditedVidPixelHeight(static_cast<float>(newVideoSize_.height));
    share->setActionType(actionType_);
    if (auto navigation = navigationController()) navigation->pushViewController(share, false);
}

// --- Import of a second video ---------------------------------------------

std::string QNActionBaseVC::importCopyName(const std::string& sourcePath) {
    // Path, size and modification time tell sources of one name apart, and a
    // changed file from its old copy.
    std::error_code error;
    const auto size = fs::file_size(sourcePath, error);
    const auto modified = fs::last_write_time(sourcePath, error);
    // The path is made absolute and normalised, so "a/../b.mp4" and "b.mp4" in the same folder
    // count as one source. The newlines keep the fields apart.
    const std::string identity = fs::absolute(sourcePath, error).lexically_normal().string() + '\n' +
                                 std::to_string(error ? 0 : size) + '\n' +
                                 std::to_string(modified.time_since_epoch().count());
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, identity.size(), reinterpret_cast<const uint8_t*>(identity.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    // Eight digest bytes give 16 hex digits plus the closing zero. Each snprintf writes two digits
    // and a zero, which the next one overwrites.
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    // The source's extension stays inside the name: "clip 1.mov" becomes "clip%201.mov-", the 16
    // digits and ".mp4".
    return percentEncodedComponent(fs::path(sourcePath).filename().string()) + "-" + hex + ".mp4";
}

// Makes a medium-quality MP4 copy of the asset in the cache, or reuses one, and gives its path to
// the handler; an empty path means failure. For a refusal or an existing copy the handler runs
// before this method returns, otherwise later on the main queue, so callers must cope with both.
void QNActionBaseVC::compressVideo(std::shared_ptr<AVAsset> asset, CompressHandler handler) {
    auto session = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetMediumQuality);
    const std::string folder = folderIn(QNAppCommon::getAppCacheDir(), "temp");
    std::error_code error;
    fs::create_directories(folder, error);
    auto urlAsset = std::dynamic_pointer_cast<AVURLAsset>(asset);
    // A second video must have a picture: a file without one is refused
    // before anything is written.
    if (!session || !urlAsset || urlAsset->tracksWithMediaType(AVMediaTypeVideo).empty()) {
        if (handler) handler(session, "");
        return;
    }
    const std::string copyPath = folderIn(folder, importCopyName(urlAsset->URL()));
    // The name contains the source's size and modification time, so an existing file is a copy of
    // the present version and needs no new export.
    if (fs::is_regular_file(copyPath, error)) {
        if (handler) handler(session, copyPath);
        return;
    }
    // Written under a hidden name and renamed once complete, so a copy that is
    // present is always whole; the name follows the app's partial-file pattern
    // so that the next start removes it after a kill between the two renames.
    const std::string partPath =
        folderIn(folder, "." + fs::path(copyPath).filename().string() + kTemporaryFileMarker + "import");
    // A leftover from an interrupted import has to go, because an export session does not write
    // over an existing file.
    fs::remove(partPath, error);
    session->setOutputURL(partPath);
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setShouldOptimizeForNetworkUse(true);
    // Held strongly by the completion below, so the screen lives until the import has ended and
    // the handler has run.
    auto self = std::static_pointer_cast<QNActionBaseVC>(shared_from_this());
    compressSession_ = session;
    session->exportAsynchronouslyWithCompletionHandler([self, session, handler, partPath, copyPath] {
        // On the main queue this block waits its turn, so when called on the main thread the timer
        // below has been set before it can be stopped here.
        dispatch_async(dispatch_get_main_queue(), [self, session, handler, partPath, copyPath] {
            std::error_code error;
            std::string url;
            if (session->status() == AVAssetExportSessionStatus::Completed) {
                // Both names are in the same folder, so the rename replaces nothing halfway: the
                // final name appears with the whole file or not at all.
                fs::rename(partPath, copyPath, error);
                if (!error) url = copyPath;
            }
            // Covers a failed or cancelled session as well as a failed rename.
            if (url.empty()) fs::remove(partPath, error);
            if (handler) handler(session, url);
            self->cancelCompressVideo();
        });
    });
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeNone);
    std::weak_ptr<AVAssetExportSession> weakSession = session;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Fires twice a second until invalidated. The weak pointers let the screen and the session go
    // even while the run loop still holds the timer.
    compressProgressTimer_ = NSTimer::timerWithTimeInterval(0.5, true, [weak, weakSession](NSTimer&) {
        auto screen = std::dynamic_pointer_cast<QNActionBaseVC>(weak.lock());
        auto running = weakSession.lock();
        if (screen && running) screen->updateCompressProgress(running);
    });
    NSRunLoop::currentRunLoop().addTimer(compressProgressTimer_);
}

// Stops the timer and closes the HUD. The export session itself is not told to stop, so its
// completion still runs the handler.
void QNActionBaseVC::cancelCompressVideo() {
    if (compressProgressTimer_) {
        compressProgressTimer_->invalidate();
        compressProgressTimer_ = nullptr;
    }
    ProgressHUD::dismiss();
}

void QNActionBaseVC::updateCompressProgress(const std::shared_ptr<AVAssetExportSession>& session) {
    // A tick before the start or after the end is ignored, so the HUD does not reappear once the
    // session has finished.
    if (!session || session->status() != AVAssetExportSessionStatus::Exporting) return;
    const float progress = session->progress();
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.f%%\n", progress * 100);
    ProgressHUD::showProgress(progress, percent + localized("Importing"));
}
