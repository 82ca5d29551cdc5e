#pragma once
// The base of every tool screen: the source it edits, the common export that
// ends every tool, and the import of a second video.
//
// - A tool is made by class name (see QNToolScreenRegistry.h), bound to its
//   source with initWithAsset and then handed its action type, file path,
//   file name and title before it is shown. updateWithAsset rebinds it to a
//   result handed back; tools override the hooks and chain to the base.
// - startExport empties "newVids", names the output there, runs the tool's
//   exporter (a QNSessionVideoExporter unless the tool set one; it stays set)
//   behind the HUD's progress ring under the dark mask, and ends on the main
//   queue: success counts the composition and pushes the result screen,
//   failure shows the error alert, a tap on the HUD's box cancels (no alert,
//   didCanceledExport once). The exporter's blocks hold the screen weakly.
// - Every bound source path is counted process-wide (QNSourcePaths), so
//   emptying "newVids" spares a file that a screen on the stack still edits.
// - compressVideo makes (or reuses) a medium-quality MPEG-4 copy of a second
//   video in the cache's "temp" folder, written under a hidden name and
//   renamed when complete; the completion runs on the main queue.
// Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "shell/screens/QNBaseVC.h"
#include "shell/screens/QNSourcePaths.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AVAsset;
class AVAssetExportSession;
class AVMutableAudioMix;
class AVMutableVideoComposition;
class NSTimer;
class QNBaseVideoExporter;
class UITapGestureRecognizer;
class UIView;

class QNActionBaseVC : public QNBaseVC, public KKVideoPlayerViewDelegate {
public:
    QNActionBaseVC();
    ~QNActionBaseVC() override;

    // --- Creation and source -------------------------------------------
    // Binds the source: duration, time scale, display size, frame rate (30
    // when the source reports none, rounded half away from zero); newVideoSize
    // starts equal to videoSize.
    virtual void initWithAsset(std::shared_ptr<AVAsset> asset);
    // Rebinds like initWithAsset; a file asset also sets filePath.
    virtual void updateWithAsset(std::shared_ptr<AVAsset> asset);
    // Stops the import timer and dismisses the HUD; tools stop their player too.
    virtual void stopSomething();
    // Sent once after the user cancelled an export.
    virtual void didCanceledExport() {}

    // --- Life cycle -----------------------------------------------------
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- Top bar and panel helpers -------------------------------------
    void initTopToolbarWithAction(std::function<void()> action, const std::string& title);
    virtual void back();
    // A tool that needs a picture refuses a source without one: an alert with
    // the message, once, whose OK goes back. True when the source has no picture.
    bool refuseSourceWithoutPicture(const std::string& message);
    // A dashed white outline over the view (one more layer per call).
    void setLineForBtn(const std::shared_ptr<UIView>& view);
    void showViews(const std::vector<std::shared_ptr<UIView>>& shown,
                   const std::vector<std::shared_ptr<UIView>>& hidden);

    // --- Export ---------------------------------------------------------
    void startExportWithAsset(std::shared_ptr<AVAsset> asset, std::shared_ptr<AVMutableVideoComposition> videoComposition);
    void startExportWithAsset(std::shared_ptr<AVAsset> asset, std::shared_ptr<AVMutableVideoComposition> videoComposition,
                              std::shared_ptr<AVMutableAudioMix> audioMix);
    // Empties "newVids" (sparing files a screen still uses as its source) and
    // returns the output path: the given name with any "/" made "_" and
    // control characters dropped, or the dated "Quillon_<yyyyMMddHHmmss>.mp4"
    // for no name, ".", ".."; "-2", "-3"... before the extension while the
    // name is taken; at most 255 bytes, cut on a character boundary.
    std::string createNewVideoPath(const std::string& fileName);
    void success();
    void fail(const NSErrorPtr& error);
    void updateProgress(double fraction);
    void cancelExport();
    // Pushes the video result screen for the file.
    void gotoShare(const std::string& fileURL);
    // True from the start of an export until it ends or is cancelled.
    bool isExporting() const { return exporting_; }

    // --- Import of a second video --------------------------------------
    using CompressHandler = std::function<void(std::shared_ptr<AVAssetExportSession>, const std::string& url)>;
    // The url is empty when the copy could not be made.
    void compressVideo(std::shared_ptr<AVAsset> asset, CompressHandler handler);
    void cancelCompressVideo();
    void updateCompressProgress(const std::shared_ptr<AVAssetExportSession>& session);
    // The copy's name in "temp": "<last URL component>-<16 hex digits>.mp4".
    static std::string importCopyName(const std::string& sourcePath);

    // --- Data model -----------------------------------------------------
    long actionType() const { return actionType_; }
    void setActionType(long actionType) { actionType_ = actionType; }
    const std::string& titleStr() const { return titleStr_; }
    void setTitleStr(std::string title) { titleStr_ = std::move(title); }
    const std::shared_ptr<AVAsset>& srcAsset() const { return srcAsset_; }
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path);
    const std::string& originalFilename() const { return originalFilename_; }
    void setOriginalFilename(std::string name) { originalFilename_ = std::move(name); }
    double timeScale() const { return timeScale_; }
    double videoDuration() const { return videoDuration_; }
    float videoFrameRate() const { return videoFrameRate_; }
    CGSize videoSize() const { return videoSize_; }
    CGSize newVideoSize() const { return newVideoSize_; }
    void setNewVideoSize(CGSize size) { newVideoSize_ = size; }
    const std::string& msgLbl() const { return msgLbl_; }
    const std::shared_ptr<QNBaseVideoExporter>& videoExporter() const { return videoExporter_; }
    void setVideoExporter(std::shared_ptr<QNBaseVideoExporter> exporter) { videoExporter_ = std::move(exporter); }
    const std::shared_ptr<UITapGestureRecognizer>& tapForCancelExport() const { return tapForCancelExport_; }
    const std::string& tempVideoPath() const { return tempVideoPath_; }
    const std::string& userDefinedFileName() const { return userDefinedFileName_; }
    void setUserDefinedFileName(std::string name) { userDefinedFileName_ = std::move(name); }
    const std::shared_ptr<NSTimer>& compressProgressTimer() const { return compressProgressTimer_; }
    // The import running now, if any.
    std::shared_ptr<AVAssetExportSession> compressSession() const { return compressSession_.lock(); }
    const std::shared_ptr<KKVideoPlayerView>& playerView() const { return playerView_; }
    void setPlayerView(std::shared_ptr<KKVideoPlayerView> player) { playerView_ = std::move(player); }

    // A frame rate as the screen keeps it: not above 0 → 30, rounded half away from zero.
    static float wholeFrameRate(float reported);

private:
    void bindSource(std::shared_ptr<AVAsset> asset);
    void cancelExportTap();

    long actionType_ = 0;
    std::string titleStr_;
    std::shared_ptr<AVAsset> srcAsset_;
    std::string filePath_;
    QNSourcePathHold sourceHold_;
    std::string originalFilename_;
    double timeScale_ = 0;
    double videoDuration_ = 0;
    float videoFrameRate_ = 30;
    CGSize videoSize_ = CGSizeZero;
    CGSize newVideoSize_ = CGSizeZero;
    std::string msgLbl_;
    std::shared_ptr<QNBaseVideoExporter> videoExporter_;
    std::shared_ptr<UITapGestureRecognizer> tapForCancelExport_;
    std::string tempVideoPath_;
    std::string userDefinedFileName_;
    std::shared_ptr<NSTimer> compressProgressTimer_;
    std::shared_ptr<KKVideoPlayerView> playerView_;
    bool refusalShown_ = false;
    bool exporting_ = false;
    long exportGeneration_ = 0;
    std::weak_ptr<AVAssetExportSession> compressSession_;
};

using QNActionBaseVCPtr = std::shared_ptr<QNActionBaseVC>;
