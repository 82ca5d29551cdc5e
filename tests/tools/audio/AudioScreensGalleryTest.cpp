// The Audio tool with one clip, its trimmer over the clip's waveform, and the
// sound picker panel, in the reference gallery at 1x, 2x and 3x
// (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/ui/WaveformView.h"
#include "tools/audio/music/QNAudioVC.h"
#include "tools/audio/soundlib/QNAudioSectionPicker.h"
#include "tools/audio/soundlib/QNAudioTrimmer.h"

namespace quillon::test {
namespace {

// Both tests share one path: the fixture opens the tool on a small video with sound, adds a
// generated clip, waits for the picture and the waveform, and trims the clip to [1, 3.5] of its 4
// s. Each test then hands the driver's present screen to the gallery under its own entry name, the
// second after opening the sound panel over it.
class AudioScreensGallery : public EffectToolFixture {
protected:
    std::shared_ptr<QNAudioVC> openWithClip() {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "gallery.mp4");
        if (!source) return nullptr;
        auto screen = tapToolTile<QNAudioVC>(source, "QNAudioVC");
        if (!screen) return nullptr;
        driver->runUntil([&] { return screen->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
        // A swelling tone, so the waveform has a shape.
        auto sound = audio::tone(4, 440, 0.6);
        // The samples are taken as interleaved stereo, frame i at 2i and 2i + 1; the gain climbs
        // from 0 at the first frame to just under 1 at the last.
        for (size_t i = 0; i < sound.frames(); ++i)
            for (int c = 0; c < 2; ++c) sound.samples[i * 2 + size_t(c)] *= float(i) / float(sound.frames());
        EXPECT_TRUE(screen->newAudioInfoWithURL(audio::writeSound(sound, "swell.m4a").string()));
        auto& picker = *screen->audioTrimmer()->audioSectionPicker();
        // The peaks may come some time after the clip is added; a picture taken before that would
        // lack the waveform.
        EXPECT_TRUE(driver->runUntil([&] { return picker.waveformView()->peaks() != nullptr; }, 30));
        picker.seekToStartTime(1);
        picker.seekToEndTime(3.5);
        driver->advance(0.5);
        return screen;
    }
};

TEST_F(AudioScreensGallery, AudioWithATrimmedClip) {
    auto screen = openWithClip();
    ASSERT_TRUE(screen);
    expectGalleryEntry(*driver, "audio-screen-trimmer", sourcePath("tests/tools/audio/references"));
}

TEST_F(AudioScreensGallery, SoundPickerPanel) {
    auto screen = openWithClip();
    ASSERT_TRUE(screen);
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
    expectGalleryEntry(*driver, "audio-sound-picker", sourcePath("tests/tools/audio/references"));
}

}  // namespace
}  // namespace quillon::test
