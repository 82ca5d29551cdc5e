#pragma once
// The GIF tool: the source (at most 60 s) sampled every 0.1 s into JPEG files
// at half its display size, then set up with three sliders (delay between
// frames, GIF size as a percentage of the source, loop count), played as a
// flip-book, edited in the frame editor, and written into one looping GIF
// that the GIF result screen shows.
//
// - Set-up (on load, and on a new source) resets the interval to 0.05 s and
//   the size to 50 %, keeps the loop count, and starts a fresh import behind
//   the HUD (mask None: the back button stays usable). The sliders always
//   start at the settings in effect and show their values while shown.
// - Again with the source the frames came from keeps the frames, the
//   settings and the frame edits (a frame file gone: set-up as above).
// - Frames, preview and GIF share one pixel size rule (pixelSize): nearest
//   pixel, at least 1.
// - The preview shows exactly the GIF's frames, in order, at its delay and
//   size; a loop count of n plays n rounds and stops (0: until paused).
// - Done writes the GIF behind the black HUD; a tap on the HUD cancels and
//   leaves no file; the result screen opens only on a finalised file; a
//   failure shows its reason.
// - An import that kept no frame says so in an alert and leaves done disabled.
// - Back, or another screen covering this one, stops the import and the preview.
// Main thread.
#include "tools/common/QNToolFrameVC.h"
#include "platform/ui/ProgressHUD.h"
#include "tools/timeline/gif/QNGifFrameInfo.h"

#include <memory>
#include <string>
#include <vector>

class NSTimer;
class QNGifFrameImport;
class QNGifWriter;
class UIButton;
class UIImageView;
class UITapGestureRecognizer;

class QNConvertGifVC : public QNToolFrameVC, public ValueTrackingSliderDataSource {
public:
    QNConvertGifVC();
    ~QNConvertGifVC() override;

    void setupConfig() override;
    void initView() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void buildComposition() override {}
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void stopSomething() override;
    void didCanceledExport() override;
    // The HUD tap while the GIF is written: stops it, leaving no file.
    void cancelGifWriting();
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void initGifPlayerView();

    void updateGifSize();
    void openIntervalSlider();
    void openSizeSlider();
    void openLoopSlider();
    void didChangedInterval();
    void didChangedSize();
    void didChangedLoop();
    void playGif();
    void openFrameEditor();
    void exportGif();

    void reportImportProgress();
    void reportExportProgress();
    void finishedImport();
    void finishedExport();
    void cancelImport();

    void startPlay();
    void stopPlay();
    void startPlaybackTimeChecker();
    void stopPlaybackTimeChecker();
    void restartPlaybackTimeChecker();
    void onPlaybackGif();

    std::optional<std::string> sliderStringForValue(ValueTrackingSlider& slider, float value) override;
    // The slider texts: "0.25s", "40%" (cut to a multiple of ten), "2.60".
    static std::string intervalText(float value);
    static std::string sizeText(float value);
    static std::string loopText(float value);
    // `percent` of a size in whole pixels: nearest, at least 1.
    static CGSize pixelSize(CGSize size, double percent);

    // --- Data model ---------------------------------------------------------
    std::vector<QNGifFrameInfoPtr>& orginalAllGifFrameInfo() { return orginalAllGifFrameInfo_; }
    const std::vector<std::string>& editedImageFilePaths() const { return editedImageFilePaths_; }
    void setEditedImageFilePaths(std::vector<std::string> paths) { editedImageFilePaths_ = std::move(paths); }
    const std::string& frameImagesCacheDir() const { return frameImagesCacheDir_; }
    const std::string& gifPath() const { return gifPath_; }
    double currInterval() const { return currInterval_; }
    double currRatio() const { return currRatio_; }
    CGSize currSize() const { return currSize_; }
    int currloop() const { return currloop_; }
    double importProgress() const;
    double exportProgress() const;
    bool isImporting() const { return import_ != nullptr; }
    bool isWritingGif() const { return writer_ != nullptr; }
    long currImageIndex() const { return currImageIndex_; }
    int playedCount() const { return playedCount_; }
    bool isPalying() const { return isPalying_; }
    const std::shared_ptr<NSTimer>& playbackTimeCheckerTimer() const { return playbackTimeCheckerTimer_; }
    const std::shared_ptr<ValueTrackingSlider>& intervalSlider() const { return intervalSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& sizeSlider() const { return sizeSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& loopSlider() const { return loopSlider_; }
    const std::shared_ptr<UIImageView>& gifPlayerView() const { return gifPlayerView_; }
    std::shared_ptr<UIButton> playButton() const;
    std::shared_ptr<UIButton> doneButton() const;

private:
    void showFrame(const std::string& path);
    // Ends the GIF writing: the writer and its progress timer go, and the
    // HUD's mask type is what it was before the writing began.
    void endGifWriting();

    std::vector<QNGifFrameInfoPtr> orginalAllGifFrameInfo_;
    std::vector<std::string> editedImageFilePaths_;
    std::string frameImagesCacheDir_;
    std::string gifPath_;
    double currInterval_ = 0.05;
    double currRatio_ = 50;
    CGSize currSize_ = CGSizeZero;
    int currloop_ = 0;
    std::shared_ptr<QNGifFrameImport> import_;
    std::shared_ptr<NSTimer> importProgressTimer_;
    std::shared_ptr<QNGifWriter> writer_;
    std::shared_ptr<NSTimer> exportProgressTimer_;
    ProgressHUDMaskType maskTypeBeforeWriting_ = ProgressHUDMaskTypeNone;
    std::shared_ptr<NSTimer> playbackTimeCheckerTimer_;
    long currImageIndex_ = 0;
    int playedCount_ = 0;
    bool isPalying_ = false;
    std::shared_ptr<ValueTrackingSlider> intervalSlider_;
    std::shared_ptr<ValueTrackingSlider> sizeSlider_;
    std::shared_ptr<ValueTrackingSlider> loopSlider_;
    std::shared_ptr<UIImageView> gifPlayerView_;
    std::shared_ptr<UITapGestureRecognizer> tapForCancelGif_;
};
