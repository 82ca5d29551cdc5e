#pragma once
// Stamped clips played on a virtual clock, for the player widgets.
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "tests/support/media/MediaFixtures.h"

inline AVPlayerOptions virtualClockOptions() {
    AVPlayerOptions options;
    options.virtualClock = true;
    return options;
}

inline std::shared_ptr<AVAsset> stampedAsset(quillon::test::MediaFixture fixture = quillon::test::MediaFixture::Stamped) {
    return AVURLAsset::URLAssetWithURL(quillon::test::mediaFixture(fixture).string());
}

// Every track of the asset over its whole duration.
inline std::shared_ptr<AVMutableComposition> compositionOf(const std::shared_ptr<AVAsset>& asset) {
    auto composition = AVMutableComposition::composition();
    for (const auto& source : asset->tracks()) {
        auto track = composition->addMutableTrackWithMediaType(source->mediaType(), kCMPersistentTrackID_Invalid);
        track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()), source, kCMTimeZero, nullptr);
    }
    return composition;
}

inline void waitUntilLoaded(const std::shared_ptr<AVPlayerItem>& item) {
    ASSERT_TRUE(item);
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 10));
}

// The frame number of what the player shows now, or -1.
inline int shownStamp(const std::shared_ptr<AVPlayer>& player) {
    CVPixelBufferRef frame = player->videoOutput()->copyPixelBuffer();
    return frame ? quillon::test::readFrameStamp(frame) : -1;
}
