#pragma once
// Picks a section of a sound file over its waveform: two thumbs bound it (at
// least 0.2 s apart; a sound of 0.2 s or less cannot be trimmed), the parts
// outside are whitened, the window between them slides the section, labels
// above show both times. The owner gives the frame, calls show() once and
// follows the section through the blocks (see PPSectionBlocks.h). The
// waveform is computed off the main queue by the WaveformView. Main thread.
#include "platform/ui/UIView.h"
#include "widgets/trimming/PPSectionBlocks.h"
#include "widgets/trimming/PPSectionSlider.h"

#include <memory>
#include <string>

class UILabel;
class WaveformView;

class QNAudioSectionPicker : public UIView,
                             public PPSectionSliderHost,
                             public PPSectionBlocks<QNAudioSectionPicker> {
public:
    QNAudioSectionPicker(CGRect frame, std::string audioURL);

    void show();
    void seekToStartTime(double seconds);
    void seekToEndTime(double seconds);

    double sectionStartTime() const { return slider_->startTime(); }
    double sectionEndTime() const { return slider_->endTime(); }
    double audioDuration() const { return audioDuration_; }
    const std::string& audioURL() const { return audioURL_; }
    const std::shared_ptr<WaveformView>& waveformView() const { return waveformView_; }
    const std::shared_ptr<UILabel>& sectionStartTimeLbl() const { return slider_->startMovingLbl; }
    const std::shared_ptr<UILabel>& sectionEndTimeLbl() const { return slider_->endMovingLbl; }

    static std::string getTimeStrWithCentSecond(double seconds);

private:
    std::string audioURL_;
    double audioDuration_ = 0;
    std::shared_ptr<WaveformView> waveformView_;
};
