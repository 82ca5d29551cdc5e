// The Dub tool's recorder and export. Report only.
//
//   BM_CaptureWhilePlaying720p: the file-fed microphone (60 s of 16-bit
//     16 kHz mono at real-time pace) recorded while a player plays a 720p30
//     section, as Dub does. Counters: lost blocks, whether the recording decodes
//     bit-equal to the fed samples, the process's CPU share, the time from
//     touch-down to the recorder running and to its first block, and from the
//     recording's time 0 to the section's first frame shown.
//   BM_CaptureAlone: the same recording without the player: the recorder's CPU share.
//   BM_DubTool2To4 vs BM_FFmpegDub2To4: the real screen exports a 10 s 1080p30
//     clip with a 2 s voice over [2, 4] and the background at 30, against
//     ffmpeg's volume (enable over the section), adelay and amix=normalize=0 at
//     the same x264 and AAC settings.
//
// Run headless, on all cores and on two (`taskset -c 0,1`), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen
//   SDL_AUDIODRIVER=dummy set for bench_DubTool.
#include "bench/BenchSupport.h"
#include "bench/ToolScreenBench.h"

#include <fstream>

#include "platform/audio/AVAudioRecorder.h"
#include "platform/audio/AudioCaptureDevice.h"
#include "platform/audio/AudioFileCapture.h"
#include "platform/media/AVPlayerVideoOutput.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/ValueTrackingSlider.h"
#include "tools/audio/dub/KKAudioRecorder.h"
#include "tools/audio/dub/QNDubVC.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace {

const fs::path& folder() { return bench::workFolder("dub"); }

// 16-bit mono at 16 kHz: a 440 Hz tone under noise, as raw samples and as WAV.
fs::path voice(int seconds) {
    const fs::path wav = folder() / ("voice-" + std::to_string(seconds) + "s.wav");
    return bench::ffmpegClip(wav, "-f lavfi -i \"sine=frequency=440:sample_rate=16000:duration=" +
                                      std::to_string(seconds) + "\" -f lavfi -i \"anoisesrc=d=" +
                                      std::to_string(seconds) +
                                      ":c=pink:r=16000:a=0.05\" -filter_complex amix=inputs=2 -ac 1 -c:a pcm_s16le");
}

std::string decodedS16(const fs::path& file) {
    const fs::path raw = file.string() + ".s16";
    if (std::system(("ffmpeg -y -v error -i '" + file.string() + "' -f s16le -ac 1 -ar 16000 '" + raw.string() + "'").c_str()) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void capture(benchmark::State& state, bool withPlayer) {
    const fs::path fed = voice(60);
    const fs::path clip = bench::ffmpegClip(folder() / "section-720p30-70s.mp4",
                                            "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=70 "
                                            "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=70 "
                                            "-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto& loop = NSRunLoop::mainRunLoop();
    for (auto _ : state) {
        auto device = AudioFileCapture::open(fed.string(), AudioFileCapture::Pace::RealTime, nullptr);
        AudioCaptureDevice::setFactoryForTesting([device] { return device; });
        std::shared_ptr<AVPlayer> player;
        if (withPlayer) {
            AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayAndRecord);
            AVAudioSession::sharedInstance().setActive(true);
            auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL(clip.string()));
            player = AVPlayer::playerWithPlayerItem(item);
            loop.runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 30);
            loop.runUntil([&] { return player->videoOutput()->presentedFrameCount() > 0; }, 30);
        }
        const fs::path out = folder() / "recording.caf";
        fs::remove(out);
        auto recorder = KKAudioRecorder::create();
        const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
        const auto touchDown = std::chrono::steady_clock::now();
        if (!recorder->recordPushed(out.string())) {
            state.SkipWithError("the recording did not start");
            break;
        }
        const double runningMs = msSince(touchDown);
        const auto timeZero = std::chrono::steady_clock::now();
        double firstFrameMs = 0;
        if (player) {
            // As Dub does: from the section start (10 s in), playing.
            const int64_t shownBefore = player->videoOutput()->presentedFrameCount();
            player->seekToTime(CMTimeMake(10, 1), kCMTimeZero, kCMTimeZero);
            player->play();
            while (player->videoOutput()->presentedFrameCount() == shownBefore) loop.runOnce(0.0005);
            firstFrameMs = msSince(timeZero);
        }
        double firstBlockMs = 0;
        while (device->framesDelivered() == 0) loop.runOnce(0.0005);
        firstBlockMs = msSince(touchDown);
        loop.runUntil([&] { return device->finished(); }, 120);
        const double seconds = msSince(touchDown) / 1000;
        recorder->stopPushed();
        const double cpu = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
        if (player) player->pause();
        state.SetIterationTime(seconds);
        state.counters["lost_blocks"] = double(device->lostBlocks());
        state.counters["bit_equal"] = decodedS16(out) == decodedS16(fed) ? 1 : 0;
        state.counters["cpu_share"] = cpu / seconds;
        state.counters["touch_to_running_ms"] = runningMs;
        state.counters["touch_to_first_block_ms"] = firstBlockMs;
        if (player) state.counters["time0_to_first_frame_ms"] = firstFrameMs;
        AudioCaptureDevice::setFactoryForTesting(nullptr);
        AVAudioSession::sharedInstance().setActive(false);
    }
}

void BM_CaptureWhilePlaying720p(benchmark::State& state) { capture(state, true); }
void BM_CaptureAlone(benchmark::State& state) { capture(state, false); }

fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }

void BM_FFmpegDub2To4(benchmark::State& state) {
    const std::string graph =
        "[0:a]volume=0.3:enable='between(t,2,4)'[bg];"
        "[1:a]atrim=0:2,aformat=channel_layouts=stereo,aresample=44100,adelay=2000|2000[vo];"
        "[bg][vo]amix=inputs=2:normalize=0:duration=first[a]";
    bench::timeCommand(state, "ffmpeg -y -v error -i '" + clip1080().string() + "' -i '" + voice(2).string() +
                                  "' -filter_complex \"" + graph + "\" -map 0:v -map '[a]' " + bench::kPresetEncoding +
                                  " '" + (folder() / "ffmpeg-dub.mp4").string() + "'");
}

void BM_DubTool2To4(benchmark::State& state) {
    bench::ToolScreen screen("QNDubVC", 5, clip1080());
    auto dub = screen.as<QNDubVC>();
    dub->timeSectionView()->setSectionStartTime(2);
    dub->timeSectionView()->setSectionEndTime(4);
    dub->didEndEditingTime();
    auto& background = *dub->bgAudioVolumeSlider();
    background.sendActionsForControlEvents(UIControlEventTouchDown);
    background.setValue(30);
    background.sendActionsForControlEvents(UIControlEventTouchUpInside);
    auto device = AudioFileCapture::open(voice(2).string(), AudioFileCapture::Pace::AsFastAsPulled, nullptr);
    AudioCaptureDevice::setFactoryForTesting([device] { return device; });
    dub->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    screen.driver.runUntil([&] { return device->finished(); }, 60);
    dub->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    AudioCaptureDevice::setFactoryForTesting(nullptr);
    screen.driver.advance(0.2);
    if (!dub->audioURL()) {
        state.SkipWithError("no recording");
        return;
    }
    screen.exportThroughDone(state, dub->doneButton());
}

}  // namespace

BENCHMARK(BM_CaptureWhilePlaying720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CaptureAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegDub2To4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DubTool2To4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
