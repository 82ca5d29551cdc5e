// The Audio tool heard live, recorded from a private sound server's sink
// (skipped where none starts): two clips over a video, played from the start,
// heard at their placements and volumes; and the previews (a sound library
// row, a clip's trimmer) taking the sound from the player and giving it back,
// so the user never hears both and never neither. Clip time is read off the
// recording itself (playedSound), so the gaps of a starved sound server shift
// nothing; the sound it drops, handed to it too late, would.
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/support/library/LibraryFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/sound/WithSoundServer.h"

#include "platform/foundation/Sanitizers.h"
#include "platform/library/MPMediaLibrary.h"
#include "platform/media/AVPlayer.h"
#include "tools/audio/music/QNAudioVC.h"
#include "tools/audio/soundlib/PPSoundLibPickerView.h"
#include "tools/audio/soundlib/PPSoundPickerCell.h"
#include "tools/audio/soundlib/QNAudioTrimmer.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

constexpr int kRate = PulseSoundServer::kRate;
// The source's own sine (the stamped clip's 1/8, made stereo at -3 dB) and the clips'.
constexpr double kSourceHz = 2000, kSourceLevel = 0.125 * M_SQRT1_2;
constexpr double kClipLevel = 0.25;

class AudioLiveSoundTest : public WithSoundServer<EffectToolFixture> {
protected:
    void TearDown() override {
        MPMediaLibrary::setAuthorizationStatusForTesting(std::nullopt);
        EffectToolFixture::TearDown();
    }
    std::shared_ptr<QNAudioVC> openAudio(double seconds) {
        auto source = libraryClip({.frameCount = int(seconds * 25), .withAudio = true, .audioFrequencyHz = int(kSourceHz)},
                                  "source.mp4");
        if (!source) return nullptr;
        auto screen = tapToolTile<QNAudioVC>(source, "QNAudioVC");
        if (screen) driver->advance(0.3);
        return screen;
    }
    // Uncompressed, so the level heard is the level written.
    static fs::path toneFile(const std::string& name, double seconds, double hz) {
        return audio::writeSound(audio::tone(seconds, hz, kClipLevel, 48000), name, "-c:a pcm_f32le");
    }
    // Waits until `seconds` of sound have played into the sink: a server that
    // a crowded machine starved may still be catching up after the player stopped.
    void recordUntilPlayed(double seconds) {
        EXPECT_TRUE(driver->runUntil([&] { return server->playedFrames() >= size_t(seconds * kRate); }, 60))
            << "only " << double(server->playedFrames()) / kRate << " s played";
        const size_t until = server->recordedFrames() + kRate / 10;
        EXPECT_TRUE(driver->runUntil([&] { return server->recordedFrames() >= until; }, 60)) << "the monitor stopped";
    }
};

TEST_F(AudioLiveSoundTest, TwoClipsAreHeardAtTheirPlacesAndVolumes) {
    // There the server, starved, drops sound the app handed it late, and clip time with it.
    if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "a sanitized build falls behind real time on a crowded machine";
    auto screen = openAudio(2);
    ASSERT_TRUE(screen);
    struct Clip {
        const char* name;
        double hz, from, to;
        int volumePercent;
    };
    // The second overlaps the first's end, at 40 %: -8 dB.
    const Clip clips[] = {{"first", 500, 0.4, 1.2, 100}, {"second", 1000, 1.0, 1.8, 40}};
    for (const Clip& clip : clips) {
        ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile(std::string(clip.name) + ".wav", 2, clip.hz).string()));
        driver->advance(0.1);
        screen->didEndEditingAudioTime(0, clip.to - clip.from);
        screen->openTimeSectionPicker();
        driver->advance(0.1);
        screen->didEndEditingTime(clip.from, clip.to);
        driver->tap(*screen->toolbarButtons()[2]);
        screen->audioVolumeSlider()->setValue(float(clip.volumePercent));
        screen->audioVolumeSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_DOUBLE_EQ(screen->currActiveAudioInfo()->startTimeInBg, clip.from) << clip.name;
        ASSERT_DOUBLE_EQ(screen->currActiveAudioInfo()->endTimeInBg, clip.to) << clip.name;
    }
    ASSERT_TRUE(server->startRecording());
    driver->tap(*screen->playerView());
    auto player = screen->playerView()->player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(driver->runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 1.95; }, 120))
        << "playback stopped at " << CMTimeGetSeconds(player->currentTime());
    recordUntilPlayed(1.95);
    server->stopRecording();

    // From the source's first sound on, the recording is the clip's time.
    const auto played = playedSound(server->recorded().channel(0), kRate);
    ASSERT_GT(played.size(), size_t(1.9 * kRate)) << "less than the clip was heard";
    const auto source = toneLevels(played, kRate, kSourceHz);
    const long sourceFrom = onsetOf(source, kSourceLevel / 2);
    ASSERT_GE(sourceFrom, 0) << "the source's sound is not heard";
    EXPECT_LE(sourceFrom, 3) << "the sound before the source's is not the clip's";
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        const double level = kClipLevel * clip.volumePercent / 100;
        const auto levels = toneLevels(played, kRate, clip.hz);
        const long from = onsetOf(levels, level / 2), to = endOf(levels, level / 2);
        ASSERT_GE(from, 0) << "not heard";
        const double heardFrom = double(from - sourceFrom) / 100, heardTo = double(to + 1 - sourceFrom) / 100;
        const auto middle = std::vector<float>(played.begin() + std::ptrdiff_t((heardFrom + 0.1) * kRate),
                                               played.begin() + std::ptrdiff_t((heardTo - 0.1) * kRate));
        const double heardLevel = heardTones(middle, kRate, {clip.hz}).levels[0];
        std::printf("%s clip: heard from %.3f s to %.3f s (placed %.1f-%.1f), at %.2f dB (volume %d %%: %.2f dB)\n", clip.name,
                    heardFrom, heardTo, clip.from, clip.to, audio::decibels(heardLevel / kClipLevel), clip.volumePercent,
                    audio::decibels(clip.volumePercent / 100.0));
        EXPECT_NEAR(heardFrom, clip.from, 0.05);
        EXPECT_NEAR(heardTo, clip.to, 0.05);
        EXPECT_NEAR(audio::decibels(heardLevel / level), 0, 1);
    }
    // The source plays on under both at its own level.
    const auto under = std::vector<float>(played.begin() + std::ptrdiff_t((double(sourceFrom) / 100 + 0.1) * kRate),
                                          played.begin() + std::ptrdiff_t((double(sourceFrom) / 100 + 1.8) * kRate));
    EXPECT_NEAR(audio::decibels(heardTones(under, kRate, {kSourceHz}).levels[0] / kSourceLevel), 0, 1);
}

// Who is heard, 10 ms at a time: the player's source, a preview's clip, both or nobody.
enum class Heard { Nobody, Source, Clip, Both };

std::vector<Heard> whoIsHeard(const std::vector<float>& played, double clipHz) {
    const auto source = toneLevels(played, kRate, kSourceHz), clip = toneLevels(played, kRate, clipHz);
    std::vector<Heard> heard;
    for (size_t i = 0; i < source.size(); ++i) {
        const bool s = source[i] > kSourceLevel / 4, c = clip[i] > kClipLevel / 4;
        heard.push_back(s && c ? Heard::Both : s ? Heard::Source : c ? Heard::Clip : Heard::Nobody);
    }
    return heard;
}

// The sounds heard one after another for at least 50 ms each.
std::vector<Heard> turns(const std::vector<Heard>& heard) {
    std::vector<Heard> turns;
    size_t i = 0;
    while (i < heard.size()) {
        size_t j = i;
        while (j < heard.size() && heard[j] == heard[i]) ++j;
        if (j - i >= 5 && heard[i] != Heard::Nobody && (turns.empty() || turns.back() != heard[i])) turns.push_back(heard[i]);
        i = j;
    }
    return turns;
}

std::string spelled(const std::vector<Heard>& turns) {
    std::string text;
    for (Heard h : turns) text += h == Heard::Source ? "source " : h == Heard::Clip ? "clip " : h == Heard::Both ? "both " : "- ";
    return text;
}

// The video plays; the add button opens the library, where a row's preview
// plays; back in the tool the video plays again, the new clip's trimmer
// previews over it, and the video again: each start silences the other.
TEST_F(AudioLiveSoundTest, APreviewAndThePlayerAreNeverHeardTogetherNorNeither) {
    const fs::path music = useFreshMusicLibrary("audio-live-music");
    fs::copy_file(toneFile("song.wav", 2, 500), music / "song.wav");
    MPMediaLibrary::scanNow();
    MPMediaLibrary::setAuthorizationStatusForTesting(MPMediaLibraryAuthorizationStatusAuthorized);
    auto screen = openAudio(4);
    ASSERT_TRUE(screen);
    auto& view = *screen->playerView();
    auto player = view.player();
    ASSERT_TRUE(player);
    auto playVideoFor = [&](double seconds) {
        const double from = CMTimeGetSeconds(player->currentTime());
        driver->tap(view);
        EXPECT_TRUE(driver->runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= from + seconds; }, 60))
            << "the video stopped at " << CMTimeGetSeconds(player->currentTime());
    };
    ASSERT_TRUE(server->startRecording());
    playVideoFor(0.4);

    driver->tap(*screen->addBtn());
    auto& panel = *screen->soundLibPickerView();
    panel.changeTheme(PPSoundLibPickerView::kSourceMusicLibrary);
    driver->advance(0.2);
    ASSERT_EQ(panel.cells().size(), 1u);
    driver->tap(*panel.cells()[0]->playBtn());
    ASSERT_TRUE(panel.kkPlayer()) << "the row's preview does not play";
    ASSERT_TRUE(driver->runUntil([&] { return !panel.kkPlayer() || panel.kkPlayer()->currentTime() >= 0.4; }, 60));
    driver->tap(*panel.cells()[0]->addBtn());
    driver->advance(0.1);
    ASSERT_EQ(screen->allAudiosInfo().size(), 1u);
    // Placed past what the video plays here, so the video is heard alone.
    driver->tap(*screen->toolbarButtons()[1]);
    screen->didEndEditingTime(3, 4);
    driver->tap(*screen->toolbarButtons()[0]);
    auto trimmer = screen->audioTrimmer();
    ASSERT_TRUE(trimmer);
    ASSERT_FALSE(trimmer->isHidden());

    playVideoFor(0.4);
    driver->tap(*trimmer->playBtn());
    ASSERT_TRUE(trimmer->kkPlayer()) << "the trimmer's preview does not play";
    ASSERT_TRUE(driver->runUntil([&] { return !trimmer->kkPlayer() || trimmer->kkPlayer()->currentTime() >= 0.4; }, 60));
    playVideoFor(0.4);
    view.stopAll();
    // Five turns of at least 0.4 s (less what a starved server dropped).
    recordUntilPlayed(1.6);
    server->stopRecording();

    const auto recorded = server->recorded().channel(0);
    const auto heard = whoIsHeard(playedSound(recorded, kRate), 500);
    const auto order = turns(heard);
    std::printf("heard in turn: %s(%.2f s played of %.2f s recorded; 10 ms stretches: %ld silent, %ld source, %ld clip, %ld both)\n",
                spelled(order).c_str(), double(heard.size()) / 100, double(recorded.size()) / kRate,
                long(std::count(heard.begin(), heard.end(), Heard::Nobody)), long(std::count(heard.begin(), heard.end(), Heard::Source)),
                long(std::count(heard.begin(), heard.end(), Heard::Clip)), long(std::count(heard.begin(), heard.end(), Heard::Both)));
    EXPECT_EQ(spelled(order), "source clip source clip source ");
    // At a hand-over the one may end and the other begin within one stretch.
    EXPECT_LE(std::count(heard.begin(), heard.end(), Heard::Both), 4) << "the player and a preview are heard together";
}

}  // namespace
}  // namespace quillon::test
