// The recorder from a file-fed microphone and from SDL2's capture device
// (the disk driver reading a raw file): Apple Lossless CAF read back by the
// ffmpeg command bit-equal to what was fed, conversion from another device
// format, metering, and every way a recording fails leaving the earlier file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AVAudioRecorder.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/audio/AudioCaptureDevice.h"
#include "platform/audio/AudioFileCapture.h"
#include "platform/audio/SDLAudioCapture.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "tests/engine/export/FullDisk.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/AudioSignals.h"

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// The tests that record all use these settings: Apple Lossless at 16 kHz mono from 16-bit integer
// samples. Lossless coding at the depth of the int16_t fixtures is what allows sample-for-sample
// comparison; a lossy format or another depth would break the equality checks, and another rate
// would upset the frame counts worked out below.
const AVOutputSettings kDubSettings = {{AVFormatIDKey, kAudioFormatAppleLossless}, {AVSampleRateKey, 16000.0},
                                       {AVNumberOfChannelsKey, 1},                  {AVLinearPCMBitDepthKey, 16},
                                       {AVLinearPCMIsBigEndianKey, false},           {AVLinearPCMIsFloatKey, false}};

// A microphone that opens and never gives a frame.
struct MuteDevice : AudioCaptureDevice {
    // Reports success but keeps neither block, so a recording starts normally and then receives
    // neither sound nor a loss notice.
    bool start(CaptureBlock, LostBlock, NSErrorPtr*) override { return true; }
    void stop() override {}
    // Rate and channel count match kDubSettings, so the absence of sound is the only thing out of
    // the ordinary.
    int sampleRate() const override { return 16000; }
    int channelCount() const override { return 1; }
};

// Keeps each report in a list instead of a single flag, so comparing with a one-element list also
// catches a missing report or a second one.
struct Finished : AVAudioRecorderDelegate {
    std::vector<bool> reports;
    void audioRecorderDidFinishRecording(AVAudioRecorder&, bool successfully) override { reports.push_back(successfully); }
};

// 16-bit samples: a 440 Hz tone under noise, so no two blocks are alike.
std::vector<int16_t> voiceSamples(size_t frames, int channels = 1, int rate = 16000) {
    // The fixed seed gives the same samples on each run, which keeps failures repeatable.
    std::mt19937 random(7);
    // Tone and noise together reach at most 12000 + 2000 = 14000, well inside the 16-bit range, so
    // the cast below cannot overflow.
    std::uniform_int_distribution<int> noise(-2000, 2000);
    std::vector<int16_t> samples(frames * size_t(channels));
    // The samples are interleaved. Channels share the tone but draw their own noise, and dividing
    // by the rate keeps the tone at 440 Hz for any rate.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * size_t(channels) + size_t(c)] =
                int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * double(i) / rate)) + noise(random));
    return samples;
}

// Writes the samples with no header, two bytes each in the host's byte order; the readers take
// them as little-endian, so the host must be too. The stream closes on return, so the caller finds
// the file complete.
fs::path writeRaw(const std::vector<int16_t>& samples, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return path;
}

// A WAV of the samples, the fixture the file device decodes.
fs::path writeWav(const std::vector<int16_t>& samples, int rate, int channels, const std::string& name) {
    const auto folder = makeScratchDir("mic");
    const auto raw = writeRaw(samples, folder / (name + ".raw"));
    const auto wav = folder / (name + ".wav");
    // Raw samples carry no description, so format, rate and channel count must be given on the
    // input side. Coding to pcm_s16le leaves the sample values as they are.
    EXPECT_TRUE(makeCachedConversion(raw, "-f s16le -ar " + std::to_string(rate) + " -ac " + std::to_string(channels),
                                     "-c:a pcm_s16le", wav));
    return wav;
}

// A 16-bit mono WAV written by hand, whose header may claim more sound than follows it.
fs::path writeWavClaiming(const fs::path& path, int rate, uint32_t claimedBytes, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The RIFF size counts everything after itself: 36 bytes of remaining header plus the sound.
    u32(36 + claimedBytes);
    out << "WAVEfmt ";
    // The format chunk in order: its length 16, PCM, one channel, the rate, bytes per second,
    // bytes per frame, bits per sample. At 16000 Hz that is 32000 bytes per second. With the RIFF
    // and data headers the whole header comes to 44 bytes, which the hour-long test relies on.
    u32(16), u16(1), u16(1), u32(uint32_t(rate)), u32(uint32_t(rate) * 2), u16(2), u16(16);
    out << "data";
    // The claimed size goes in as given, independent of how many samples are written next.
    u32(claimedBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return path;
}

// Has ffmpeg decode to headerless 16-bit samples. No rate or channel option is passed, so the
// output keeps the recording's own and its size shows the true length.
std::vector<int16_t> decodeToS16(const fs::path& file) {
    // The decoded file lands beside the recording, so a test that checks the folder's contents
    // must do so before calling this.
    const auto raw = file.string() + ".s16";
    EXPECT_TRUE(audio::runCommand("ffmpeg -y -nostdin -i '" + file.string() + "' -f s16le '" + raw + "'"));
    // Opening at the end makes tellg() give the size in bytes, two per sample; the seek back to
    // the start must come before the read.
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    std::vector<int16_t> samples(size_t(in.tellg()) / 2);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
    return samples;
}

std::string probe(const fs::path& file, const std::string& entries) {
    // Runs ffprobe without the preloaded libraries the test process may have. The output is one
    // key=value line per entry without section marks, in ffprobe's own order and not in the order
    // asked for.
    const std::string command = "env -u LD_PRELOAD ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                " -of default=nw=1 '" + file.string() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Reads until the pipe ends, before pclose() waits for the command to exit. If the command
        // cannot be started, the result is an empty string.
        char chunk[256];
        while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

class AudioRecorderTest : public ::testing::Test {
protected:
    // The factory is static and would outlive the test, handing its device to the next one. This
    // runs even after a failed ASSERT.
    void TearDown() override { AudioCaptureDevice::setFactoryForTesting(nullptr); }

    // Opens the fixture and makes the factory hand out that very device, so the test can watch the
    // instance the recorder is using. If opening fails, the expectation records the reason and
    // null is returned.
    std::shared_ptr<AudioFileCapture> feed(const fs::path& fixture, AudioFileCapture::Pace pace) {
        NSErrorPtr error;
        auto device = AudioFileCapture::open(fixture.string(), pace, &error);
        EXPECT_TRUE(device) << (error ? error->localizedFailureReason() : "");
        AudioCaptureDevice::setFactoryForTesting([device] { return device; });
        return device;
    }
    // Records until the device has handed out the whole file.
    bool recordAll(AVAudioRecorder& recorder, const AudioFileCapture& device) {
        if (!recorder.record()) return false;
        // Stopping before the device has finished would cut off the tail and spoil the length
        // checks. Waiting inside the main run loop lets work queued there go on, and a timeout is
        // noted but still leads to stop().
        EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return device.finished(); }, 60));
        recorder.stop();
        return true;
    }
    // Returns bare names in whatever order the directory gives them, so callers compare only with
    // an empty list or a single name. A leftover partial file shows up as an extra entry.
    static std::vector<fs::path> filesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
        return files;
    }
};

TEST_F(AudioRecorderTest, ALosslessRecordingReadsBackBitEqualAndConvertsOtherDevices) {
    struct Case {
        const char* name;
        int rate, channels;
    };
    // The first device already has the recording's format, so its samples must survive unchanged.
    // The second needs both resampling and mixing down, after which only length and pitch can be
    // checked.
    for (const Case& c : {Case{"16k-mono", 16000, 1}, Case{"48k-stereo", 48000, 2}}) {
        SCOPED_TRACE(c.name);
        // Three seconds of sound: 48000 frames at 16 kHz, or 144000 at 48 kHz, which shrink to
        // about 48000 in the recording.
        const auto fed = voiceSamples(size_t(c.rate) * 3, c.channels, c.rate);
        auto device = feed(writeWav(fed, c.rate, c.channels, c.name), AudioFileCapture::Pace::AsFastAsPulled);
        const auto folder = makeScratchDir("rec");
        const auto path = folder / "dubbedSound.caf";
        auto recorder = AVAudioRecorder::initWithURL(path.string(), kDubSettings, nullptr);
        ASSERT_TRUE(recorder);
        auto finished = std::make_shared<Finished>();
        recorder->setDelegate(finished);
        ASSERT_TRUE(recordAll(*recorder, *device));
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(finished->reports, std::vector<bool>{true});
        // Checked before decodeToS16 adds its own file to the folder.
        EXPECT_EQ(filesIn(folder), std::vector<fs::path>{"dubbedSound.caf"});
        EXPECT_EQ(probe(path, "stream=codec_name,sample_rate,channels,sample_fmt:format=format_name"),
                  "codec_name=alac\nsample_fmt=s16p\nsample_rate=16000\nchannels=1\nformat_name=caf\n");
        const auto read = decodeToS16(path);
        if (c.rate == 16000) {
            EXPECT_EQ(read.size(), fed.size());
            EXPECT_TRUE(read == fed) << "the recording differs from the fed samples";
        } else {
            // Resampling may shift the length a little; 64 frames at 16 kHz are 4 ms.
            EXPECT_NEAR(double(read.size()), 48000.0, 64);
            std::vector<float> heard(read.begin(), read.end());
            EXPECT_NEAR(audio::frequencyByCrossings(heard, 16000), 440, 10);
        }
    }
}

TEST_F(AudioRecorderTest, MetersAFullScaleToneAtZeroAndSilenceAtTheFloor) {
    struct Case {
        int16_t amplitude;
        float peakDb;
    };
    // The expected peak is 20·log10(amplitude / full scale): 3277 is a tenth of 32767, hence -20
    // dB. Silence has no logarithm and is reported as the floor of -160.
    for (const Case& c : {Case{32767, 0.0f}, Case{0, -160.0f}, Case{3277, -20.0f}}) {
        std::vector<int16_t> fed(8000);
        // Repeats 0, +a, 0, -a, a 4 kHz tone at this rate whose crests fall exactly on samples, so
        // the measured peak equals the amplitude.
        for (size_t i = 0; i < fed.size(); ++i) fed[i] = int16_t(i % 4 == 1 ? c.amplitude : i % 4 == 3 ? -c.amplitude : 0);
        auto device = feed(writeWav(fed, 16000, 1, "meter" + std::to_string(c.amplitude)),
                           AudioFileCapture::Pace::AsFastAsPulled);
        auto recorder = AVAudioRecorder::initWithURL((makeScratchDir("meter") / "m.caf").string(), kDubSettings, nullptr);
        ASSERT_TRUE(recorder);
        // Switched on before recording begins, so the tone is metered from its first block.
        recorder->setMeteringEnabled(true);
        ASSERT_TRUE(recorder->record());
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return device->finished(); }, 30));
        // Covers what was captured since recording began, and is read while the recorder is still
        // running.
        recorder->updateMeters();
        EXPECT_NEAR(recorder->peakPowerForChannel(0), c.peakDb, 0.01) << c.amplitude;
        recorder->updateMeters();  // nothing captured since
        // Each update starts a new measuring span. With no new sound the peak falls to the floor
        // instead of holding the old value.
        EXPECT_EQ(recorder->peakPowerForChannel(0), -160.0f);
        recorder->stop();
    }
}

// Whatever goes wrong, the earlier recording stays as it was and no partial file is left.
TEST_F(AudioRecorderTest, AFailedRecordingKeepsTheEarlierFileAndSaysWhy) {
    const auto fed = voiceSamples(16000 * 2);
    const auto fixture = writeWav(fed, 16000, 1, "voice");
    // Declared outside the loop so it stands for the whole test, though only the last case records
    // into its folder.
    InterposedFullDisk fullDisk(20000);
    struct Case {
        const char* name;
        bool fullDisk;
        // A device is lost only in the second case, after 8000 of the 32000 frames, half a second
        // in. The full disk case passes -1 to the device and expects no loss.
        int64_t lostAfterFrames;
        bool noDevice, mute;
        // Looked for as a part of the reported reason, so the full disk case needs only a fragment
        // of the message.
        std::string reason;
    };
    const std::vector<Case> cases{
        {"no device", false, -1, true, false, "There is no microphone."},
        {"device lost", false, 8000, false, false, "The microphone was disconnected."},
        {"nothing captured", false, -1, false, true, "The microphone gave no sound before the recording ended."},
        {"full disk", true, -1, false, false, "enough space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = c.fullDisk ? fullDisk.path() : makeScratchDir("fail");
        const auto path = folder / "dubbedSound.caf";
        { std::ofstream(path) << "earlier"; }
        // Stays null without a device or with the mute one. The wait below uses it only when
        // recording started and the device is not mute, so it is set by then.
        std::shared_ptr<AudioFileCapture> device;
        if (c.noDevice) {
            AudioCaptureDevice::setFactoryForTesting([] { return nullptr; });
        } else if (c.mute) {
            AudioCaptureDevice::setFactoryForTesting([] { return std::make_shared<MuteDevice>(); });
        } else {
            device = feed(fixture, AudioFileCapture::Pace::RealTime);
            device->setFailAfterFrames(c.lostAfterFrames);
        }
        auto recorder = AVAudioRecorder::initWithURL(path.string(), kDubSettings, nullptr);
        ASSERT_TRUE(recorder);
        auto finished = std::make_shared<Finished>();
        recorder->setDelegate(finished);
        const bool started = recorder->record();
        // A missing microphone is the only failure known at the start; the others show up once
        // recording is under way or when it is stopped.
        EXPECT_EQ(started, !c.noDevice);
        if (started) {
            // Device loss and a full disk end the recording by themselves.
            if (!c.mute)
                NSRunLoop::mainRunLoop().runUntil([&] { return !recorder->isRecording() || device->finished(); }, 30);
            // For the mute device this call ends the recording and brings out the failure. Where
            // the recorder has already ended by itself, stopping again must not add a second
            // report.
            recorder->stop();
            EXPECT_EQ(finished->reports, std::vector<bool>{false});
        }
        // The error is set both when record() refuses and when a started recording fails later.
        ASSERT_TRUE(recorder->error());
        EXPECT_NE(recorder->error()->localizedFailureReason().find(c.reason), std::string::npos)
            << recorder->error()->localizedFailureReason();
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
        EXPECT_EQ(filesIn(folder), std::vector<fs::path>{"dubbedSound.caf"});
        fs::remove(path);
    }
    // A missing folder is refused when the recorder is created, before any device is involved.
    EXPECT_FALSE(AVAudioRecorder::initWithURL("/no/such/folder/x.caf", kDubSettings, nullptr));
}

TEST_F(AudioRecorderTest, SDLDiskDriverRecordingEqualsItsInputFile) {
    // One second of sound at the device's rate of 16000.
    const auto fed = voiceSamples(16000);
    const auto folder = makeScratchDir("sdl-disk");
    const auto input = writeRaw(fed, folder / "in.raw");
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string restore = previous ? previous : "";
    // SDL picks its audio driver from the environment when audio is initialised, so the variables
    // must be set before recording starts.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (folder / "out.raw").c_str(), 1);
    // Rate and channels match both the raw input and kDubSettings. No conversion comes between
    // them, which the equality check depends on.
    AudioCaptureDevice::setFactoryForTesting([] { return std::make_shared<SDLAudioCapture>(16000, 1); });
    const auto path = folder / "rec" / "disk.caf";
    fs::create_directories(path.parent_path());
    auto recorder = AVAudioRecorder::initWithURL(path.string(), kDubSettings, nullptr);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recorder->record()) << recorder->error()->localizedFailureReason();
    // Going 0.2 s past the one-second input makes sure the whole file is captured, followed by
    // some of the driver's silence.
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return recorder->currentTime() >= 1.2; }, 60));
    recorder->stop();
    setenv("SDL_AUDIODRIVER", restore.c_str(), 1);
    const auto read = decodeToS16(path);
    // Must hold before the comparison, which walks the recording for as many samples as were fed
    // and would run past the end of a shorter one.
    ASSERT_GE(read.size(), fed.size());
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), read.begin())) << "the recording differs from the file";
    // After the file, the driver gives silence.
    EXPECT_TRUE(std::all_of(read.begin() + long(fed.size()), read.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AudioRecorderTest, ThePlayerPlaysARecordingToItsEnd) {
    const auto fed = voiceSamples(4000);
    auto device = feed(writeWav(fed, 16000, 1, "short"), AudioFileCapture::Pace::AsFastAsPulled);
    const auto path = makeScratchDir("play") / "p.caf";
    auto recorder = AVAudioRecorder::initWithURL(path.string(), kDubSettings, nullptr);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recordAll(*recorder, *device));
    auto player = AVAudioPlayer::initWithContentsOfURL(path.string(), nullptr);
    ASSERT_TRUE(player);
    // 4000 frames at 16 kHz last 0.25 s.
    EXPECT_NEAR(player->duration(), 0.25, 0.01);
    // Creating the player does not start it; only play() does.
    EXPECT_FALSE(player->isPlaying());
    player->play();
    EXPECT_TRUE(player->isPlaying());
    // Nobody calls stop here: the player has to leave the playing state by itself when the sound
    // runs out.
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return !player->isPlaying(); }, 30));
    EXPECT_FALSE(AVAudioPlayer::initWithContentsOfURL((path.parent_path() / "none.caf").string(), nullptr));
}

// QUILLON_CAPTURE_FILE as the microphone: a file that cannot be used says
// why (not "There is no microphone."), and the recording's folder is left as
// it was; a usable one records.
TEST_F(AudioRecorderTest, AMicrophoneFileThatCannotBeUsedSaysWhy) {
    const auto files = makeScratchDir("mic-files");
    { std::ofstream(files / "empty.wav"); }
    { std::ofstream(files / "text.wav") << "this is not a sound at all, only some words in a file"; }
    // A well-formed header that claims zero bytes of sound with none following, so it is the lack
    // of samples that is refused and not the format.
    const auto silentWav = writeWavClaiming(files / "no-samples.wav", 16000, 0, {});
    const auto voice = writeWav(voiceSamples(4000), 16000, 1, "voice");
    struct Case {
        const char* name;
        fs::path file;
        std::string reason;  // empty: records
    };
    const std::vector<Case> cases{
        {"missing", files / "gone.wav", "The microphone file gone.wav does not exist."},
        {"empty", files / "empty.wav", "The microphone file empty.wav is empty."},
        {"not audio", files / "text.wav", "The microphone file text.wav holds no sound."},
        {"no samples", silentWav, "The microphone file no-samples.wav holds no sound."},
        {"a folder", files, "The microphone file " + files.filename().string() + " holds no sound."},
        {"a voice", voice, ""},
    };
    // No factory is set in this test, so the microphone is chosen through this variable. Its
    // earlier value is copied before the loop overwrites it.
    const char* previous = std::getenv("QUILLON_CAPTURE_FILE");
    const std::string restore = previous ? previous : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("QUILLON_CAPTURE_FILE", c.file.c_str(), 1);
        const auto folder = makeScratchDir("mic-rec");
        const auto path = folder / "take.caf";
        auto recorder = AVAudioRecorder::initWithURL(path.string(), kDubSettings, nullptr);
        ASSERT_TRUE(recorder);
        // An unusable file leaves the recorder creatable and makes record() fail, with the reason
        // kept in error().
        const bool started = recorder->record();
        EXPECT_EQ(started, c.reason.empty());
        if (started) {
            // 0.25 s at 16 kHz is the voice file's whole 4000 frames, so stopping now should lose
            // none of them.
            EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return recorder->currentTime() >= 0.25; }, 30));
            recorder->stop();
            EXPECT_EQ(filesIn(folder), std::vector<fs::path>{"take.caf"});
            EXPECT_EQ(decodeToS16(path).size(), 4000u);
            continue;
        }
        ASSERT_TRUE(recorder->error());
        // Compared whole, since each kind of bad file has its own message and the messages name
        // the file without its folder.
        EXPECT_EQ(recorder->error()->localizedFailureReason(), c.reason);
        EXPECT_TRUE(filesIn(folder).empty());
    }
    // A variable that was absent is removed again instead of being left empty, so later tests meet
    // the environment as it was.
    if (previous)
        setenv("QUILLON_CAPTURE_FILE", restore.c_str(), 1);
    else
        unsetenv("QUILLON_CAPTURE_FILE");
}

// An hour-long WAV (sparse: a second of voice, then holes that read as
// silence): opening decodes nothing, the blocks come one by one, and neither
// the frames decoded nor the memory held grow with the file's length.
TEST_F(AudioRecorderTest, AnHourLongMicrophoneFileStreamsBlockByBlock) {
    constexpr uint32_t kRate = 16000;
    // 3600 × 16000 × 2 = 115,200,000 bytes, which fits the 32-bit size field of a WAV.
    constexpr uint32_t kClaimedBytes = 3600u * kRate * 2;
    const auto samples = voiceSamples(kRate);
    const auto path = writeWavClaiming(makeScratchDir("hour") / "hour.wav", kRate, kClaimedBytes, samples);
    // Extends the file to the 44-byte header plus the claimed sound. The added part reads as
    // zeros, which are silence in 16-bit samples.
    fs::resize_file(path, 44 + uintmax_t(kClaimedBytes));
    // Taken before opening, so that memory used by the opening itself counts towards the growth.
    const uint64_t residentBefore = SystemInfo::residentSizeBytes();
    NSErrorPtr error;
    auto device = AudioFileCapture::open(path.string(), AudioFileCapture::Pace::AsFastAsPulled, &error);
    ASSERT_TRUE(device) << error->localizedFailureReason();
    // 57,600,000 frames, known from the file's header and size while framesRead() is still zero.
    EXPECT_EQ(device->totalFrames(), int64_t(3600) * kRate);
    EXPECT_EQ(device->framesRead(), 0) << "opening decodes nothing";

    constexpr int kBlocksTaken = 40;
    // Atomic because the main thread polls it while blocks may be arriving on another. The vector
    // has no such protection and is read only after stop().
    std::atomic<int> taken{0};
    std::vector<float> heard;
    ASSERT_TRUE(device->start([&](const float* frames, int count) {
        // Refusing the block leaves both the count and the collected samples at exactly 40 blocks,
        // and a refused block must not count as delivered below.
        if (taken.load() >= kBlocksTaken) return false;
        heard.insert(heard.end(), frames, frames + count);
        ++taken;
        return true;
    }, nullptr, &error));
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return taken.load() >= kBlocksTaken; }, 60));
    // The capture block refers to local variables, so the device has to be stopped before they are
    // read or go out of scope.
    device->stop();
    EXPECT_EQ(device->framesDelivered(), int64_t(kBlocksTaken) * AudioFileCapture::kFramesPerBlock);
    // At most one block may have been decoded beyond those delivered: the one that was refused.
    EXPECT_LE(device->framesRead(), device->framesDelivered() + AudioFileCapture::kFramesPerBlock);
    const uint64_t residentAfter = SystemInfo::residentSizeBytes();
    // The limit is 64 MiB of growth. All 57.6 million frames held as 4-byte floats would take
    // about 230 MB, so loading the whole file would show.
    EXPECT_LT(residentAfter, residentBefore + (64u << 20)) << "the whole hour would be 230 MB of samples";
    // The blocks are the file's own samples in order, then its silence.
    ASSERT_EQ(heard.size(), size_t(kBlocksTaken) * AudioFileCapture::kFramesPerBlock);
    // Checks a spread of samples instead of each one. Dividing by 32768 maps 16-bit values to the
    // float range, and past the first 16000 samples the file holds only silence.
    for (size_t i = 0; i < heard.size(); i += 997)
        EXPECT_NEAR(heard[i], i < samples.size() ? samples[i] / 32768.0f : 0.0f, 1e-4) << i;
}

}  // namespace
