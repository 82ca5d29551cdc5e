#pragma once
// Driving an audio engine's player in tests: waiting until the live player
// has decoded ahead, and rendering a whole scheduled file offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioFile.h"
#include "platform/audio/AVAudioPlayerNode.h"
#include "tests/support/media/AudioSignals.h"

namespace quillon::test::audio {

// Waits (a hang guard, not a timing) until the player has decoded `frames`
// ahead or everything scheduled.
inline void waitForDecoded(const AVAudioPlayerNode& player, size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (player.bufferedFrames() < frames && !player.isDecodedToEnd() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Schedules `file` on `player` (already connected into `engine`'s chain) and
// renders it offline, whole, in blocks of at most `block` frames.
inline Sound renderFileOffline(AVAudioEngine& engine, AVAudioPlayerNode& player,
                               const std::shared_ptr<AVAudioFile>& file, AVAudioFrameCount block = 8192) {
    const AVAudioFormat format = file->processingFormat();
    player.scheduleFile(file, nullptr);
    EXPECT_TRUE(engine.enableManualRenderingMode(AVAudioEngineManualRenderingMode::Offline, format, block, nullptr));
    EXPECT_TRUE(engine.startAndReturnError(nullptr));
    player.play();
    AVAudioPCMBuffer buffer(format, block);
    Sound out{int(format.sampleRate), int(format.channelCount), {}};
    while (engine.manualRenderingSampleTime() < file->length()) {
        const auto n = AVAudioFrameCount(std::min<AVAudioFramePosition>(block, file->length() - engine.manualRenderingSampleTime()));
        EXPECT_EQ(engine.renderOffline(n, buffer, nullptr), AVAudioEngineManualRenderingStatus::Success);
        out.samples.insert(out.samples.end(), buffer.floatData(), buffer.floatData() + size_t(buffer.frameLength()) * format.channelCount);
    }
    return out;
}

}  // namespace quillon::test::audio
