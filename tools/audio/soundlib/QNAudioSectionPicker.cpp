/*
 * Lays a waveform over the section slider's strip and forwards seeks to the slider, which holds
 * the section's times.
 */
#include "tools/audio/soundlib/QNAudioSectionPicker.h"

#include "engine/media/PPAudioUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/ui/WaveformView.h"
#include "widgets/trimming/PPPelmarBaseView.h"

QNAudioSectionPicker::QNAudioSectionPicker(CGRect frame, std::string audioURL)
    : UIView(frame), audioURL_(std::move(audioURL)) {
    slider_ = std::make_shared<PPSectionSlider>(PPSectionSliderStyle{}, blockHooks());
}

// The duration comes first because the slider computes its parameters from it before building the
// strip, and the waveform in turn takes its size from that strip.
void QNAudioSectionPicker::show() {
    audioDuration_ = PPAudioUtils::durationOfAudio(audioURL_);
    slider_->computeParameters(bounds().size, audioDuration_);
    auto strip = slider_->build(*this, PPPelmarBaseView::systemOrange());
    waveformView_ = std::make_shared<WaveformView>(strip->bounds());
    // Touches have to reach the strip beneath instead of ending at the waveform.
    waveformView_->setUserInteractionEnabled(false);
    waveformView_->setAudioURL(audioURL_);
    strip->addSubview(waveformView_);
}

void QNAudioSectionPicker::seekToStartTime(double seconds) { slider_->seekToStartTime(seconds); }

void QNAudioSectionPicker::seekToEndTime(double seconds) { slider_->seekToEndTime(seconds); }

std::string QNAudioSectionPicker::getTimeStrWithCentSecond(double seconds) {
    return PPVideoUtils::getTimeStrWithCentSecond(seconds);
}
