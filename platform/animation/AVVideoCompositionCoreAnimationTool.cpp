/*
 * Draws a layer tree over video frames, one call per frame. composeFrame first has
 * overlayIsSeparable check the tree and list the overlay's look as numbers, a signature. Comparing
 * that signature with those kept from earlier frames decides whether a prepared overlay is blended
 * again, a new one is prepared, or the layers' pictures are blended directly. Trees that cannot be
 * split go through renderFrame, which draws video and layers together in BGRA. The renderer,
 * signatures, prepared overlay and buffer pool carry over between calls and are used under one
 * mutex.
 */
#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"

#include "platform/animation/CAEAGLLayer.h"
#include "platform/animation/CALayer.h"
#include "platform/animation/CAOverlayBlend.h"
#include "platform/animation/CAOverlaySprites.h"
#include "platform/animation/CARenderer.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/media/PixelConversion.h"

#include <cmath>

namespace {

bool upright(const CATransform3D& t) { return CATransform3DIsIdentity(t); }

// Everything a layer shows at a time, as numbers: two equal signatures draw
// the same picture.
void appendState(const CALayer& layer, const CALayerState& s, std::vector<double>& out) {
    // Each transform is read as 16 consecutive CGFloats starting at m11, so CATransform3D must
    // stay a plain run of 16 without padding.
    const CGFloat* t = &s.transform.m11;
    const CGFloat* st = &s.sublayerTransform.m11;
    const CATransform3D resolved = s.resolvedTransform();
    const CGFloat* r = &resolved.m11;
    // Addresses stand for the identity of the layer and its contents. The sublayer count keeps the
    // tree's shape in the flat list: a layer holding one child gives counts 1, 0, while two
    // siblings give 0, 0.
    out.insert(out.end(), {double(reinterpret_cast<uintptr_t>(&layer)), double(layer.contentVersion()),
                           double(reinterpret_cast<uintptr_t>(s.contents.get())), s.bounds.origin.x,
                           s.bounds.origin.y, s.bounds.size.width, s.bounds.size.height, s.position.x, s.position.y,
                           s.anchorPoint.x, s.anchorPoint.y, s.opacity, s.hidden ? 1.0 : 0.0, s.cornerRadius,
                           s.borderWidth, s.borderColor.red, s.borderColor.green, s.borderColor.blue,
                           s.borderColor.alpha, s.shadowOpacity, s.shadowRadius, s.shadowOffset.width,
                           s.shadowOffset.height, s.shadowColor.red, s.shadowColor.green, s.shadowColor.blue,
                           s.shadowColor.alpha, double(layer.sublayers().size())});
    // The leading 1 or 0 tells a layer without a background from one whose background is
    // transparent black.
    if (s.backgroundColor)
        out.insert(out.end(), {1.0, s.backgroundColor->red, s.backgroundColor->green, s.backgroundColor->blue,
                               s.backgroundColor->alpha});
    else
        out.push_back(0);
    out.insert(out.end(), t, t + 16);
    out.insert(out.end(), st, st + 16);
    out.insert(out.end(), r, r + 16);
}

// False for a GL layer anywhere: its picture changes without its state.
bool appendTree(const CALayer& layer, double parentTime, std::vector<double>& out) {
    if (dynamic_cast<const CAEAGLLayer*>(&layer)) return false;
    // Times nest: the children and the mask below are given this layer's local time, not the time
    // passed in.
    const double time = layer.localTime(parentTime);
    appendState(layer, layer.presentationState(time), out);
    if (const auto& mask = layer.mask()) {
        // Marks what follows as a mask. Every layer's own numbers start with an address, which is
        // not negative, so a mask cannot read as a sublayer.
        out.push_back(-1);
        if (!appendTree(*mask, time, out)) return false;
    }
    for (const auto& sublayer : layer.sublayers())
        if (!appendTree(*sublayer, time, out)) return false;
    return true;
}

}  // namespace

AVVideoCompositionCoreAnimationTool::AVVideoCompositionCoreAnimationTool() = default;
AVVideoCompositionCoreAnimationTool::~AVVideoCompositionCoreAnimationTool() = default;

std::shared_ptr<AVVideoCompositionCoreAnimationTool>
AVVideoCompositionCoreAnimationTool::videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
    std::shared_ptr<CALayer> videoLayer, std::shared_ptr<CALayer> animationLayer) {
    // The layers are set only here; a tool made by the plain constructor has none, and its frames
    // come back false or null.
    auto tool = std::make_shared<AVVideoCompositionCoreAnimationTool>();
    tool->videoLayer_ = std::move(videoLayer);
    tool->animationLayer_ = std::move(animationLayer);
    return tool;
}

void AVVideoCompositionCoreAnimationTool::setBlendsOnProcessor(bool blends) {
    std::lock_guard lock(mutex_);
    blendsOnProcessor_ = blends;
}

size_t AVVideoCompositionCoreAnimationTool::overlayDrawCount() const {
    std::lock_guard lock(mutex_);
    return overlayDrawCount_;
}

size_t AVVideoCompositionCoreAnimationTool::spriteFrameCount() const {
    std::lock_guard lock(mutex_);
    return spriteFrameCount_;
}

bool AVVideoCompositionCoreAnimationTool::renderFrame(const std::shared_ptr<CVPixelBuffer>& videoFrame,
                                                      double timeSeconds, const std::shared_ptr<CVPixelBuffer>& output) {
    if (!animationLayer_ || !output || !videoFrame) return false;
    std::lock_guard lock(mutex_);
    // A failed creation is not remembered, so the next frame tries again.
    if (!renderer_) renderer_ = CARenderer::create();
    if (!renderer_) return false;
    CARenderer::Options options;
    const double pointsWide = animationLayer_->bounds().size.width;
    // An output 1920 pixels wide over a 960-point layer gives 2 pixels per point; a layer without
    // width falls back to 1.
    options.scale = pointsWide > 0 ? static_cast<double>(output->width()) / pointsWide : 1;
    options.flipped = true;
    options.videoLayer = videoLayer_.get();
    options.videoFrame = videoFrame;
    return renderer_->render(animationLayer_, timeSeconds, output, options);
}

bool AVVideoCompositionCoreAnimationTool::overlayIsSeparable(double timeSeconds, std::vector<double>& signature) const {
    if (!animationLayer_ || !videoLayer_) return false;
    const CALayer& root = *animationLayer_;
    const auto& sublayers = root.sublayers();
    if (sublayers.empty() || sublayers.front() != videoLayer_ || root.mask()) return false;
    const double rootTime = root.localTime(timeSeconds);
    const CALayerState r = root.presentationState(rootTime);
    // Anything the root does to its whole tree would touch the video too: at opacity 0.5 the video
    // itself fades, which blending an overlay on top cannot reproduce.
    if (r.hidden || r.opacity < 0.999 || !upright(r.resolvedTransform()) || !upright(r.sublayerTransform) ||
        root.drawsContent(r) || r.borderWidth > 0 || r.shadowOpacity > 0 || (root.masksToBounds() && r.cornerRadius > 0)) {
        return false;
    }
    const CALayer& video = *videoLayer_;
    const CALayerState v = video.presentationState(video.localTime(rootTime));
    const CGRect b = r.bounds;
    // The layer's corner is its position less anchor times size. With bounds 1280 x 720, position
    // (640, 360) and anchor (0.5, 0.5) it is (0, 0), matching a root whose origin is zero. The
    // comparison is exact, so the slightest offset means the tree is drawn whole.
    const bool fills = v.bounds.size.width == b.size.width && v.bounds.size.height == b.size.height &&
                       v.position.x - v.anchorPoint.x * v.bounds.size.width == b.origin.x &&
                       v.position.y - v.anchorPoint.y * v.bounds.size.height == b.origin.y;
    if (!fills || v.hidden || v.opacity < 0.999 || !upright(v.resolvedTransform()) || video.mask() ||
        !video.sublayers().empty() || video.drawsContent(v) || v.borderWidth > 0 || v.shadowOpacity > 0) {
        return false;
    }
    signature.clear();
    // The root is not passed to appendTree, so its bounds are added by hand.
    signature.insert(signature.end(), {b.origin.x, b.origin.y, b.size.width, b.size.height});
    for (size_t i = 1; i < sublayers.size(); ++i)
        if (!appendTree(*sublayers[i], rootTime, signature)) return false;
    return true;
}

std::shared_ptr<CVPixelBuffer> AVVideoCompositionCoreAnimationTool::composeFrame(
    const std::shared_ptr<CVPixelBuffer>& videoFrame, double timeSeconds) {
    if (!animationLayer_ || !videoFrame) return nullptr;
    const size_t width = videoFrame->width(), height = videoFrame->height();
    const OSType format = videoFrame->pixelFormatType();
    const bool videoRange = format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    if (format != kCVPixelFormatType_32BGRA && !videoRange) return nullptr;
    {
        std::unique_lock lock(mutex_);
        std::vector<double> signature;
        // NV12 keeps one chroma pair for each 2 x 2 block of pixels, so frames with an odd side
        // take the whole-tree route.
        if (blendsOnProcessor_ && (!videoRange || (width % 2 == 0 && height % 2 == 0)) &&
            overlayIsSeparable(timeSeconds, signature)) {
            if (!overlay_) overlay_ = std::make_unique<CAOverlayBlend>();
            const double pointsWide = animationLayer_->bounds().size.width;
            const double scale = pointsWide > 0 ? static_cast<double>(width) / pointsWide : 1;
            // The signature is in points and says nothing of the frame's pixel size, so that is
            // compared separately.
            if (!overlayReady_ || signature != overlaySignature_ || size_t(overlay_->width()) != width ||
                size_t(overlay_->height()) != height) {
                // An overlay that changes from frame to frame (an animation) is
                // drawn from its layers' pictures; one that holds still for a
                // frame is drawn once, from those pictures where it can be, and
                // blended while it holds.
                const bool moving = signature != lastSignature_;
                // Must follow the comparison above. For a still overlay whose pictures can be
                // collected, the first frame finds nothing here and counts as moving, the second
                // matches and prepares the overlay, and the third only blends it.
                lastSignature_ = signature;
                if (!sprites_) sprites_ = std::make_unique<CAOverlaySprites>();
                const bool collected =
                    sprites_->collect(*animationLayer_, videoLayer_.get(), timeSeconds, scale, int(width), int(height));
                // This path leaves the prepared overlay and its signature alone, so a look that
                // returns to it can be blended without drawing again.
                if (collected && moving) {
                    auto output = CVPixelBufferPoolTake(outputPool_, width, height, format, 0);
                    const CAOverlaySprites& sprites = *sprites_;
                    if (output && CAOverlayBlend::blendBoxes(videoFrame, output, sprites.boxes(),
                                                             [&sprites](int y, int x0, int x1, uint8_t* bgra) {
                                                                 sprites.paintRow(y, x0, x1, bgra);
                                                             })) {
                        ++spriteFrameCount_;
                        return output;
                    }
                    return nullptr;
                }
                // Cleared before the overlay is touched: if drawing fails and returns early, the
                // next frame prepares it again instead of blending a stale one.
                overlayReady_ = false;
                if (collected) {
                    const CAOverlaySprites& sprites = *sprites_;
                    overlay_->prepare(int(width), int(height), sprites.boxes(),
                                      [&sprites](int y, int x0, int x1, uint8_t* bgra) { sprites.paintRow(y, x0, x1, bgra); });
                } else {
                    if (!renderer_) renderer_ = CARenderer::create();
                    if (!renderer_) return nullptr;
                    if (!overlayPicture_ || overlayPicture_->width() != width || overlayPicture_->height() != height)
                        CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &overlayPicture_);
                    CARenderer::Options options;
                    options.scale = scale;
                    options.flipped = true;
                    // No videoFrame is set, unlike in renderFrame: this picture is to hold the
                    // overlay alone.
                    options.videoLayer = videoLayer_.get();
                    if (!overlayPicture_ || !renderer_->render(animationLayer_, timeSeconds, overlayPicture_, options))
                        return nullptr;
                    overlay_->prepare(overlayPicture_->baseAddressOfPlane(0), overlayPicture_->bytesPerRowOfPlane(0),
                                      int(width), int(height));
                }
                overlaySignature_ = std::move(signature);
                overlayReady_ = true;
                ++overlayDrawCount_;
            } else {
                // Recorded even when nothing is redrawn, so that moving is judged against the
                // frame just before. If look B is followed by the prepared look A and then B
                // again, the second B must count as a change.
                lastSignature_ = std::move(signature);
            }
            auto output = CVPixelBufferPoolTake(outputPool_, width, height, format, 0);
            // A failed blend gives null; it does not fall through to the whole-tree route.
            if (output && overlay_->blend(videoFrame, output)) return output;
            return nullptr;
        }
    }
    std::shared_ptr<CVPixelBuffer> bgra = videoFrame;
    if (videoRange) {
        // The renderer's route takes BGRA, so NV12 is converted first, into a buffer kept until
        // the frame size changes.
        std::lock_guard lock(mutex_);
        if (!convertedFrame_ || convertedFrame_->width() != width || convertedFrame_->height() != height)
            CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &convertedFrame_);
        if (!convertedFrame_) return nullptr;
        convertNV12ToBGRA(videoFrame->baseAddressOfPlane(0), videoFrame->bytesPerRowOfPlane(0),
                          videoFrame->baseAddressOfPlane(1), videoFrame->bytesPerRowOfPlane(1), int(width), int(height),
                          convertedFrame_->baseAddressOfPlane(0), convertedFrame_->bytesPerRowOfPlane(0));
        bgra = convertedFrame_;
    }
    std::shared_ptr<CVPixelBuffer> output;
    {
        // Held only while taking the buffer. renderFrame locks the same mutex, which is not
        // recursive, so keeping it across that call would deadlock.
        std::lock_guard lock(mutex_);
        output = CVPixelBufferPoolTake(outputPool_, width, height, kCVPixelFormatType_32BGRA, 0);
    }
    if (!output || !renderFrame(bgra, timeSeconds, output)) return nullptr;
    return output;
}
