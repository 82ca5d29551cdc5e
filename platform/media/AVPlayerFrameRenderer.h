#pragma once
// Renders the picture of an item at an item time, for the player's video
// thread: the composition run through its video composition, or the first
// video track's own frame when there is no video composition.
// A file's own track played backwards (times asked for in descending order on
// the grid of frameDuration) is read through a BackwardFrameStream, so each
// group of pictures is decoded once per pass instead of once per frame, in
// bounded memory. A renderer is used by one thread at a time.
#include <cstdint>
#include <memory>

#include "platform/foundation/NSError.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVAsset;
class AVMutableVideoComposition;

class AVPlayerFrameRenderer {
public:
    virtual ~AVPlayerFrameRenderer() = default;
    // Empty for no video track. A composition's compositor has
    // frameTimeoutSeconds for each frame (VideoCompositionDriver).
    static std::unique_ptr<AVPlayerFrameRenderer> make(const std::shared_ptr<AVAsset>& asset,
                                                       const std::shared_ptr<const AVMutableVideoComposition>& videoComposition,
                                                       CMTime frameDuration = kCMTimeInvalid,
                                                       double frameTimeoutSeconds = 30.0);
    // The frame at the time; empty without an error where nothing is shown,
    // empty with an error when the media cannot be decoded.
    virtual CVPixelBufferRef renderFrame(CMTime time, NSErrorPtr* error) = 0;
    // Later frames at the render size times the scale, where the compositor
    // can draw them so (VideoCompositionDriver::setRenderScale); a file's own
    // frames keep their size.
    virtual void setRenderScale(float) {}
    // Jumps of the decoders behind the frames to a key frame so far (benchmarks and tests).
    virtual int64_t sourceSeekCount() const = 0;
    // Pictures those decoders decoded so far (benchmarks and tests).
    virtual int64_t sourceDecodedFrameCount() const = 0;
};
