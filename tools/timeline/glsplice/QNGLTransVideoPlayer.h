#pragma once
// The player and exporter around QNGLTransVideoView: the picture fitted into
// its area, a scrubber with a play/pause button, the clock and the total as
// "mm:ss", and the export of the whole line into a file.
//
// - Playback: a 2 ms main-run-loop timer draws the frame at the clock
//   (renderAtTime waits for it to be due) and moves the clock on by the time
//   that passed (the clock function, injectable); play at or past the end
//   starts again at 0, a tick past the end stops. Scrubbing stops playback
//   and shows the exact frame under the thumb.
// - Export: a loop on a global queue has the export queue draw and append
//   one frame per 1/25 s step of the clock, from 0 up to the last step not
//   beyond the total, then finish the file there; a 0.1 s timer shows the
//   progress HUD with "Tap to cancel". When the file is complete (or failed)
//   the timer stops and the HUD goes, then the view's blocks run.
//   cancelExport stops the loop before its next frame and waits for a frame
//   in flight: no GL work of the export follows it. Going away cancels.
// - An empty line (total 0) keeps the scrubber and the labels at 0 and does
//   not play.
// Main thread, except the export loop.
#include "platform/foundation/NSError.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class NSTimer;
class PPUILabel;
class QNAssetSectionInfo;
class QNGLTransVideoView;
class QNTransSectionInfo;
class UIButton;
class UISlider;

class QNGLTransVideoPlayer : public UIView {
public:
    QNGLTransVideoPlayer(CGRect frame, CGSize videoSize);
    ~QNGLTransVideoPlayer() override;

    void updatePlayerView(double total, const std::vector<std::shared_ptr<QNAssetSectionInfo>>& clips,
                          const std::vector<std::shared_ptr<QNTransSectionInfo>>& transitions);
    void updateTotalTime(double seconds);
    void updateScrubber(double seconds);
    void updateTimeLabel(double seconds);
    void sliderValueChanged();
    void seekVideoToTime(double seconds);

    void startPlay();
    // One playback tick.
    void play();
    void stopPlay();
    void clear();
    void removeAllReaders();

    // Starts writing the view's exportPath; false, with the reason, when the
    // file cannot be started.
    bool exportTransVideo(NSErrorPtr* error);
    void reportProgress();
    void cancelExport();
    bool isExporting() const { return exportRun_ != nullptr; }
    // The export's clock: the line time of its next frame.
    double exportTime() const;

    // Seconds of a steady clock; tests step it by hand.
    std::function<double()> clock;

    const std::shared_ptr<QNGLTransVideoView>& gLVideoView() const { return gLVideoView_; }
    const std::shared_ptr<UIView>& maxVidArea() const { return maxVidArea_; }
    const std::shared_ptr<UISlider>& scrubber() const { return scrubber_; }
    const std::shared_ptr<UIButton>& playButton() const { return playButton_; }
    const std::shared_ptr<PPUILabel>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<PPUILabel>& totalTimeLbl() const { return totalTimeLbl_; }
    const std::shared_ptr<NSTimer>& renderTimer() const { return renderTimer_; }
    const std::shared_ptr<NSTimer>& exportTimer() const { return exportTimer_; }
    double totalTime() const { return totalTime_; }
    double currTime() const { return currTime_.load(); }
    bool isPlaying() const { return isPlaying_; }
    double fps() const { return fps_; }
    double playInterval() const { return playInterval_; }

private:
    struct ExportRun;
    void initViewWithVideoSize(CGSize videoSize);
    static void startExport(const std::shared_ptr<ExportRun>& run, const std::weak_ptr<QNGLTransVideoView>& view,
                            const dispatch_queue_t& queue, double total, double step);
    void exportEnded();

    std::shared_ptr<QNGLTransVideoView> gLVideoView_;
    std::shared_ptr<UIView> maxVidArea_;
    std::shared_ptr<NSTimer> renderTimer_;
    std::shared_ptr<NSTimer> exportTimer_;
    std::shared_ptr<UISlider> scrubber_;
    std::shared_ptr<UIButton> playButton_;
    std::shared_ptr<PPUILabel> currentTimeLabel_;
    std::shared_ptr<PPUILabel> totalTimeLbl_;
    double totalTime_ = 0;
    std::atomic<double> currTime_{0};
    double fps_ = 25;
    double playInterval_ = 1.0 / 25;
    bool isPlaying_ = false;
    double margin_ = 5;
    double scrubberH_ = 50;
    double timeLblH_ = 20;
    double infoPanelH_ = 20;
    double previousActualFrameTime_ = 0;
    dispatch_queue_t exportRenderingQueue_;
    std::shared_ptr<ExportRun> exportRun_;
};
