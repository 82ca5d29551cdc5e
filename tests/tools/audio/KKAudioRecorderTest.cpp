// Dub's voice recorder on a file-fed microphone: the format it writes, the
// session it leaves, a second record ignored, stop and stopAll on nothing,
// play stopping a recording, and the delegate hearing only what it answers.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/audio/AudioCaptureDevice.h"
#include "platform/audio/AudioFileCapture.h"
#include "platform/foundation/NSRunLoop.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/AudioSignals.h"
#include "tools/audio/dub/KKAudioRecorder.h"

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// Records what the recorder reports, with the two flags deciding which methods it claims to
// answer. Neither callback checks its flag, so a recorder that called without asking respondsTo
// first would still leave an entry, and the tests' counts would show it.
struct Listener : KKRecorderDelegate {
    bool answersLevels = false, answersFinish = false;
    std::vector<float> levels;
    std::vector<bool> finished;
    bool respondsTo(KKRecorderDelegateMethod method) const override {
        return method == KKRecorderDelegateMethod::PeriodicTimeObserver ? answersLevels : answersFinish;
    }
    void periodicTimeObserver(AVAudioRecorder&, float powerVal, float interval) override {
        levels.push_back(powerVal);
        // Runs inside the callback, so each level report also has its interval checked against the
        // value timeInterval() gives.
        EXPECT_FLOAT_EQ(interval, 0.05f);
    }
    void recorderDidFinishRecording(AVAudioRecorder&, bool successfully) override { finished.push_back(successfully); }
};

class KKAudioRecorderTest : public ::testing::Test {
protected:
    // The factory is set through a static call and would outlast this fixture, so it is cleared
    // for the next test.
    void TearDown() override { AudioCaptureDevice::setFactoryForTesting(nullptr); }
    // Writes a 400 Hz mono tone at 16 kHz and makes it the microphone. The amplitude names the
    // file in whole thousandths: 0.5 gives kk-500.wav, and 32767/32768 is cut to kk-999.wav.
    std::shared_ptr<AudioFileCapture> feed(double seconds, double amplitude, AudioFileCapture::Pace pace) {
        const auto file = audio::writeSound(audio::tone(seconds, 400, amplitude, 16000, 1),
                                            "kk-" + std::to_string(int(amplitude * 1000)) + ".wav", "-c:a pcm_s16le");
        auto device = AudioFileCapture::open(file.string(), pace, nullptr);
        // The lambda holds the same device the caller gets, so a test can watch finished() on the
        // very feed being recorded. A later feed() replaces it.
        AudioCaptureDevice::setFactoryForTesting([device] { return device; });
        return device;
    }
    // Turns the main run loop while waiting instead of blocking it; callers assert the result, so
    // a condition that is not met in time fails the test.
    static bool waitFor(const std::function<bool()>& condition) {
        return NSRunLoop::mainRunLoop().runUntil(condition, 30);
    }
};

TEST_F(KKAudioRecorderTest, RecordsLosslessAndSwitchesTheSession) {
    // Paced in real time so that the one-second tone is still being recorded when the second press
    // comes.
    auto device = feed(1.0, 0.5, AudioFileCapture::Pace::RealTime);
    auto recorder = KKAudioRecorder::create();
    auto listener = std::make_shared<Listener>();
    listener->answersFinish = true;
    recorder->setRecorderDelegate(listener);
    const fs::path first = makeScratchDir("kk") / "dubbedSound.caf";
    const fs::path second = first.parent_path() / "other.caf";
    ASSERT_TRUE(recorder->recordPushed(first.string()));
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayAndRecord);
    EXPECT_TRUE(AVAudioSession::sharedInstance().isActive());
    EXPECT_EQ(recorder->timeInterval(), 0.05f);
    // A second press keeps the first recording running into its file.
    const auto running = recorder->recorder();
    // An ignored press returns true as well, so only the unchanged recorder and path show that
    // nothing new began.
    EXPECT_TRUE(recorder->recordPushed(second.string()));
    EXPECT_EQ(recorder->recorder(), running);
    EXPECT_EQ(recorder->recordedFilePath(), first.string());
    ASSERT_TRUE(waitFor([&] { return device->finished(); }));
    recorder->stopPushed();
    // Exactly one entry: the ignored press must not add a finish of its own.
    EXPECT_EQ(listener->finished, std::vector<bool>{true});
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    const auto settings = KKAudioRecorder::recordSettings();
    EXPECT_EQ(settings[AVFormatIDKey], kAudioFormatAppleLossless);
    EXPECT_EQ(settings[AVSampleRateKey], 16000.0);
    EXPECT_EQ(settings[AVNumberOfChannelsKey], 1);
    EXPECT_EQ(settings[AVLinearPCMBitDepthKey], 16);

    // Play stops a recording under way and plays the file.
    feed(1.0, 0.5, AudioFileCapture::Pace::RealTime);
    // The path refused earlier is accepted now, because stopPushed ended the first recording. The
    // new feed replaces the one already run to its end.
    ASSERT_TRUE(recorder->recordPushed(second.string()));
    // Plays the finished first file, not the one being recorded.
    recorder->playPushed(first.string());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->isPlaying());
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    recorder->stopPushed();
    EXPECT_FALSE(recorder->isPlaying());
}

TEST_F(KKAudioRecorderTest, StopWithNothingRunningAndStopAllTwice) {
    auto recorder = KKAudioRecorder::create();
    // Starts from a category other than Playback, so the check below proves that stopPushed
    // switches it even with nothing running.
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryAmbient);
    recorder->stopPushed();
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(AVAudioSession::sharedInstance().isActive());
    recorder->stopAll();
    recorder->stopAll();
    EXPECT_FALSE(recorder->recorder());
    EXPECT_FALSE(recorder->player());
    // stopAll leaves the session as it is.
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryAmbient);
    // Ambient had to be set again, since stopPushed above left Playback; a stopAll that touched
    // the session would show here.
    recorder->stopAll();
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryAmbient);
}

// The level report: about 1 for a full-scale tone, 0 for silence; a delegate
// that answers neither method hears nothing.
TEST_F(KKAudioRecorderTest, TheDelegateHearsOnlyWhatItAnswers) {
    struct Case {
        double amplitude;
        bool answersLevels, answersFinish;
        float level;
    };
    // Near full scale with both methods answered, silence with levels only, and a half-scale tone
    // with neither. The last level is a filler, as that case expects no report.
    for (const Case& c : {Case{32767.0 / 32768, true, true, 1.0f}, Case{0, true, false, 0.0f},
                          Case{0.5, false, false, 0.0f}}) {
        SCOPED_TRACE(c.amplitude);
        auto device = feed(0.5, c.amplitude, AudioFileCapture::Pace::AsFastAsPulled);
        auto recorder = KKAudioRecorder::create();
        auto listener = std::make_shared<Listener>();
        listener->answersLevels = c.answersLevels;
        listener->answersFinish = c.answersFinish;
        recorder->setRecorderDelegate(listener);
        ASSERT_TRUE(recorder->recordPushed((makeScratchDir("levels") / "l.caf").string()));
        ASSERT_TRUE(waitFor([&] { return device->finished(); }));
        // Called directly once the feed has run out and before the stop; the single level expected
        // below is this call's report.
        recorder->detectVoice();
        recorder->stopPushed();
        if (c.answersLevels) {
            ASSERT_EQ(listener->levels.size(), 1u);
            EXPECT_NEAR(listener->levels[0], c.level, 0.01);
        } else {
            EXPECT_TRUE(listener->levels.empty());
        }
        EXPECT_EQ(listener->finished.size(), c.answersFinish ? 1u : 0u);
    }
}

}  // namespace
