#include "platform/media/AVAssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/AVAsset.h"
#include "platform/media/VideoTrackDecoder.h"

namespace {

NSErrorPtr generatorError(const std::string& reason) {
    return NSError::make(AVFoundationErrorDomain, AVErrorDecodeFailed, "The image could not be made.", reason);
}

// Copies a BGRA frame through a quarter-turn transform (exact 0/±1 entries).
// The output pixel (x, y) takes the source pixel that the transform maps
// onto it; the transform's translation puts the turned frame at the origin.
CVPixelBufferRef applyQuarterTurn(const CVPixelBufferRef& source, CGAffineTransform transform,
                                  const CVPixelBufferPoolRef& pool) {
    const size_t width = source->width();
    const size_t height = source->height();
    const CGRect bounds = CGRectApplyAffineTransform(CGRectMake(0, 0, CGFloat(width), CGFloat(height)), transform);
    const size_t outputWidth = size_t(std::lround(bounds.size.width));
    const size_t outputHeight = size_t(std::lround(bounds.size.height));
    CVPixelBufferRef output;
    const bool pooled = pool && pool->attributes().width == outputWidth && pool->attributes().height == outputHeight &&
                        pool->attributes().pixelFormatType == kCVPixelFormatType_32BGRA;
    if ((pooled ? pool->createPixelBuffer(&output)
                : CVPixelBufferCreate(outputWidth, outputHeight, kCVPixelFormatType_32BGRA, &output)) != kCVReturnSuccess)
        return nullptr;
    // Map pixel centres back to the source with the inverse transform. Its
    // entries are 0/±1 too, so the source steps by whole pixels along a row
    // and from row to row: only the first pixel needs the transform.
    const CGAffineTransform toSource = CGAffineTransformInvert(
        CGAffineTransformConcat(transform, CGAffineTransformMakeTranslation(-bounds.origin.x, -bounds.origin.y)));
    const CGPoint origin = CGPointApplyAffineTransform(CGPointMake(0.5, 0.5), toSource);
    const long originX = long(std::floor(origin.x));
    const long originY = long(std::floor(origin.y));
    const long stepXAlongRow = std::lround(toSource.a), stepYAlongRow = std::lround(toSource.b);
    const long stepXDown = std::lround(toSource.c), stepYDown = std::lround(toSource.d);
    const uint32_t* sourcePixels = reinterpret_cast<const uint32_t*>(source->baseAddressOfPlane(0));
    const long sourceStride = long(source->bytesPerRowOfPlane(0) / 4);
    const long pixelStepAlongRow = stepYAlongRow * sourceStride + stepXAlongRow;
    uint8_t* outputBytes = output->baseAddressOfPlane(0);
    const size_t outputRow = output->bytesPerRowOfPlane(0);
    // In blocks, so the source rows a turned block reads stay in the cache.
    constexpr size_t kBlock = 64;
    for (size_t blockX = 0; blockX < outputWidth; blockX += kBlock) {
        const size_t blockEnd = std::min(outputWidth, blockX + kBlock);
        for (size_t y = 0; y < outputHeight; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(outputBytes + y * outputRow);
            const long sourceX = originX + stepXDown * long(y) + stepXAlongRow * long(blockX);
            const long sourceY = originY + stepYDown * long(y) + stepYAlongRow * long(blockX);
            const uint32_t* from = sourcePixels + std::clamp(sourceY, 0L, long(height) - 1) * sourceStride +
                                   std::clamp(sourceX, 0L, long(width) - 1);
            for (size_t x = blockX; x < blockEnd; ++x, from += pixelStepAlongRow) std::memcpy(&row[x], from, 4);
        }
    }
    return output;
}

CGSize fitWithin(CGSize size, CGSize maximum) {
    if (maximum.width <= 0 || maximum.height <= 0) return size;
    if (size.width <= maximum.width && size.height <= maximum.height) return size;
    const CGFloat scale = std::min(maximum.width / size.width, maximum.height / size.height);
    return {size.width * scale, size.height * scale};
}

}  // namespace

std::shared_ptr<AVAssetImageGenerator> AVAssetImageGenerator::assetImageGeneratorWithAsset(
    std::shared_ptr<AVAsset> asset) {
    return std::make_shared<AVAssetImageGenerator>(std::move(asset));
}

AVAssetImageGenerator::AVAssetImageGenerator(std::shared_ptr<AVAsset> asset) : asset_(std::move(asset)) {}
AVAssetImageGenerator::~AVAssetImageGenerator() = default;

CVPixelBufferRef AVAssetImageGenerator::copyPixelBufferAtTime(CMTime requestedTime, CMTime* actualTime,
                                                              NSErrorPtr* error) {
    if (actualTime) *actualTime = kCMTimeInvalid;
    if (!CMTIME_IS_NUMERIC(requestedTime)) {
        if (error) *error = generatorError("The requested time is not valid.");
        return nullptr;
    }
    const auto videoTracks = asset_ ? asset_->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackPtr>();
    if (videoTracks.empty()) {
        if (error) *error = generatorError("The movie has no video.");
        return nullptr;
    }
    const AVAssetTrackPtr& track = videoTracks.front();
    if (!decoder_) {
        // Stills: a frame or a few, where each extra thread's start-up costs
        // more than it decodes.
        decoder_ = VideoTrackDecoder::open(*track, kCVPixelFormatType_32BGRA, error, 2);
        if (!decoder_) return nullptr;
    }

    // The decoder works in the track's natural orientation: turn the maximum
    // size with the frame so the upright result fits it.
    const CGAffineTransform transform = appliesPreferredTrackTransform_ ? track->preferredTransform()
                                                                        : CGAffineTransformIdentity;
    const bool quarterTurn = transform.a == 0 && transform.d == 0;
    CGSize naturalMaximum = maximumSize_;
    if (quarterTurn) naturalMaximum = {maximumSize_.height, maximumSize_.width};
    const CGSize natural = track->naturalSize();
    const CGSize scaled = fitWithin(natural, naturalMaximum);
    decoder_->setMaximumSize(scaled == natural ? CGSizeZero : CGSizeMake(std::round(scaled.width), std::round(scaled.height)));

    // Clamp into the track, so a time at or past the end gives the last frame.
    auto frame = decoder_->frameAtTime(requestedTime, error);
    if (!frame) return nullptr;
    if (actualTime) *actualTime = frame->presentationTime;
    if (CGAffineTransformIsIdentity(transform)) {
        // Callers own the result and may draw into it: hand out a copy, not the
        // decoder's pooled buffer.
        CVPixelBufferRef copy;
        const CVPixelBufferRef& source = frame->pixelBuffer;
        if (CVPixelBufferCreate(source->width(), source->height(), kCVPixelFormatType_32BGRA, &copy) != kCVReturnSuccess)
            return nullptr;
        std::memcpy(copy->data(), source->data(), std::min(copy->dataSize(), source->dataSize()));
        return copy;
    }
    CVPixelBufferRef upright = copyTurnedPixelBuffer(frame->pixelBuffer, transform);
    if (!upright && error) *error = generatorError("Out of memory.");
    return upright;
}

CVPixelBufferRef AVAssetImageGenerator::copyTurnedPixelBuffer(const CVPixelBufferRef& bgraFrame,
                                                              CGAffineTransform transform,
                                                              const CVPixelBufferPoolRef& pool) {
    // Only the rotation and flip parts matter for the pixels; the platform's
    // translation only places the frame in the positive quadrant.
    transform.tx = 0;
    transform.ty = 0;
    return bgraFrame ? applyQuarterTurn(bgraFrame, transform, pool) : nullptr;
}
