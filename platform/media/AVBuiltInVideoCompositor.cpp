#include "platform/media/AVBuiltInVideoCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/SystemInfo.h"
#include "platform/media/PixelConversion.h"

namespace {

// A BGRA copy of a video-range NV12 frame, as the decoder would have made it.
CVPixelBufferRef bgraCopyOfVideoRange(const CVPixelBufferRef& frame) {
    const int width = int(frame->width());
    const int height = int(frame->height());
    CVPixelBufferRef copy;
    if (CVPixelBufferCreate(frame->width(), frame->height(), kCVPixelFormatType_32BGRA, &copy) != kCVReturnSuccess)
        return nullptr;
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_NV12, width, height, AV_PIX_FMT_BGRA, SWS_POINT,
                                        nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(scaler, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* planes[4] = {frame->baseAddressOfPlane(0), frame->baseAddressOfPlane(1), nullptr, nullptr};
    const int strides[4] = {int(frame->bytesPerRowOfPlane(0)), int(frame->bytesPerRowOfPlane(1)), 0, 0};
    uint8_t* out[4] = {copy->baseAddressOfPlane(0), nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(copy->bytesPerRowOfPlane(0)), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, height, out, outStrides);
    sws_freeContext(scaler);
    return copy;
}

bool isIdentity(const CGAffineTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

uint8_t clampByte(double value) {
    return uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

template <class Body>
void parallelRows(size_t rows, Body body) {
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (rows < 64 || workers == 1) {
        body(size_t(0), rows);
        return;
    }
    const size_t chunk = (rows + workers - 1) / workers;
    std::vector<std::thread> threads;
    for (size_t first = chunk; first < rows; first += chunk) {
        threads.emplace_back([&, first] { body(first, std::min(rows, first + chunk)); });
    }
    body(0, std::min(rows, chunk));
    for (auto& thread : threads) thread.join();
}

void fillBackground(const CVPixelBufferRef& destination, const AVVideoCompositionColor& color) {
    const uint8_t pixel[4] = {clampByte(color.blue * 255), clampByte(color.green * 255), clampByte(color.red * 255),
                              255};
    const size_t width = destination->width();
    uint8_t* base = destination->baseAddressOfPlane(0);
    const size_t stride = destination->bytesPerRowOfPlane(0);
    for (size_t x = 0; x < width; ++x) std::memcpy(base + 4 * x, pixel, 4);
    for (size_t y = 1; y < destination->height(); ++y) std::memcpy(base + y * stride, base, 4 * width);
}

// A half-size copy of a BGRA frame, each pixel the mean of a 2x2 block (the
// odd last row or column averaged with itself).
CVPixelBufferRef halvedCopy(const CVPixelBufferRef& source) {
    const size_t width = std::max<size_t>(1, (source->width() + 1) / 2);
    const size_t height = std::max<size_t>(1, (source->height() + 1) / 2);
    CVPixelBufferRef half;
    if (CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &half) != kCVReturnSuccess) return nullptr;
    const uint8_t* in = source->baseAddressOfPlane(0);
    const size_t inStride = source->bytesPerRowOfPlane(0);
    uint8_t* out = half->baseAddressOfPlane(0);
    const size_t outStride = half->bytesPerRowOfPlane(0);
    const size_t lastX = source->width() - 1, lastY = source->height() - 1;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row0 = in + std::min(2 * y, lastY) * inStride;
        const uint8_t* row1 = in + std::min(2 * y + 1, lastY) * inStride;
        uint8_t* pixel = out + y * outStride;
        for (size_t x = 0; x < width; ++x, pixel += 4) {
            const size_t x0 = 4 * std::min(2 * x, lastX), x1 = 4 * std::min(2 * x + 1, lastX);
            for (int k = 0; k < 4; ++k)
                pixel[k] = uint8_t((row0[x0 + k] + row0[x1 + k] + row1[x0 + k] + row1[x1 + k] + 2) >> 2);
        }
    }
    return half;
}

// Where a layer shrinks its frame more than twofold, bilinear sampling skips
// source pixels and moving pictures shimmer: the frame is halved (a box
// filter) until each step is at most twofold, the transform and crop
// following the smaller frame.
void averageWhereShrunk(CVPixelBufferRef& frame, CGAffineTransform& transform, CGRect& crop) {
    for (;;) {
        const double scaleX = std::hypot(transform.a, transform.b);
        const double scaleY = std::hypot(transform.c, transform.d);
        if (!(scaleX < 0.5 && scaleY < 0.5) || frame->width() < 2 || frame->height() < 2) return;
        CVPixelBufferRef half = halvedCopy(frame);
        if (!half) return;
        const double fx = double(frame->width()) / double(half->width());
        const double fy = double(frame->height()) / double(half->height());
        transform = CGAffineTransformConcat(CGAffineTransformMakeScale(fx, fy), transform);
        crop = CGRectMake(crop.origin.x / fx, crop.origin.y / fy, crop.size.width / fx, crop.size.height / fy);
        frame = std::move(half);
    }
}

// The destination pixels whose centres can map into the crop: the bounding
// box of the crop's transformed corners, a pixel wider each way, cut to the
// destination. Empty when nothing of the layer lands on it.
struct PixelSpan {
    size_t firstX = 0, endX = 0, firstY = 0, endY = 0;
};
PixelSpan destinationSpan(CGAffineTransform transform, double minX, double minY, double maxX, double maxY,
                          size_t width, size_t height) {
    double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
    for (const double u : {minX, maxX})
        for (const double v : {minY, maxY}) {
            const double x = transform.a * u + transform.c * v + transform.tx;
            const double y = transform.b * u + transform.d * v + transform.ty;
            lowX = std::min(lowX, x), highX = std::max(highX, x);
            lowY = std::min(lowY, y), highY = std::max(highY, y);
        }
    PixelSpan span;
    if (!std::isfinite(lowX) || !std::isfinite(lowY) || !std::isfinite(highX) || !std::isfinite(highY)) return span;
    span.firstX = size_t(std::clamp(std::floor(lowX) - 1, 0.0, double(width)));
    span.endX = size_t(std::clamp(std::ceil(highX) + 1, 0.0, double(width)));
    span.firstY = size_t(std::clamp(std::floor(lowY) - 1, 0.0, double(height)));
    span.endY = size_t(std::clamp(std::ceil(highY) + 1, 0.0, double(height)));
    return span;
}

// Draws `source` into `destination` through the transform (source pixels to
// destination pixels), limited to `crop` in source pixels, with the opacity.
void drawLayer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, CGAffineTransform transform,
               float opacity, CGRect crop) {
    const double determinant = transform.a * transform.d - transform.b * transform.c;
    if (std::fabs(determinant) < 1e-12 || opacity <= 0) return;
    const CGAffineTransform inverse = CGAffineTransformInvert(transform);
    const double cropMinX = std::max(0.0, crop.origin.x);
    const double cropMinY = std::max(0.0, crop.origin.y);
    const double cropMaxX = std::min(double(source->width()), crop.origin.x + crop.size.width);
    const double cropMaxY = std::min(double(source->height()), crop.origin.y + crop.size.height);
    if (cropMaxX <= cropMinX || cropMaxY <= cropMinY) return;
    const PixelSpan span = destinationSpan(transform, cropMinX, cropMinY, cropMaxX, cropMaxY, destination->width(),
                                           destination->height());
    if (span.endX <= span.firstX || span.endY <= span.firstY) return;

    const uint8_t* sourceBase = source->baseAddressOfPlane(0);
    const size_t sourceStride = source->bytesPerRowOfPlane(0);
    const int sourceWidth = int(source->width());
    const int sourceHeight = int(source->height());
    uint8_t* destinationBase = destination->baseAddressOfPlane(0);
    const size_t destinationStride = destination->bytesPerRowOfPlane(0);
    const int alphaScale = int(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 256));
    const bool wholePixels = transform.a == 1 && transform.b == 0 && transform.c == 0 && transform.d == 1 &&
                             transform.tx == std::floor(transform.tx) && transform.ty == std::floor(transform.ty);

    parallelRows(span.endY - span.firstY, [&](size_t firstRow, size_t endRow) {
        for (size_t y = span.firstY + firstRow; y < span.firstY + endRow; ++y) {
            uint8_t* out = destinationBase + y * destinationStride;
            const double centreY = double(y) + 0.5;
            for (size_t x = span.firstX; x < span.endX; ++x) {
                const double centreX = double(x) + 0.5;
                const double u = inverse.a * centreX + inverse.c * centreY + inverse.tx;
                const double v = inverse.b * centreX + inverse.d * centreY + inverse.ty;
                if (u < cropMinX || u >= cropMaxX || v < cropMinY || v >= cropMaxY) continue;
                int sample[4];
                if (wholePixels) {
                    const uint8_t* in = sourceBase + size_t(int(v)) * sourceStride + size_t(int(u)) * 4;
                    for (int k = 0; k < 4; ++k) sample[k] = in[k];
                } else {
                    const double fx = std::clamp(u - 0.5, 0.0, double(sourceWidth - 1));
                    const double fy = std::clamp(v - 0.5, 0.0, double(sourceHeight - 1));
                    const int x0 = int(fx);
                    const int y0 = int(fy);
                    const int x1 = std::min(x0 + 1, sourceWidth - 1);
                    const int y1 = std::min(y0 + 1, sourceHeight - 1);
                    const int wx = int((fx - x0) * 256);
                    const int wy = int((fy - y0) * 256);
                    const uint8_t* p00 = sourceBase + size_t(y0) * sourceStride + size_t(x0) * 4;
                    const uint8_t* p01 = sourceBase + size_t(y0) * sourceStride + size_t(x1) * 4;
                    const uint8_t* p10 = sourceBase + size_t(y1) * sourceStride + size_t(x0) * 4;
                    const uint8_t* p11 = sourceBase + size_t(y1) * sourceStride + size_t(x1) * 4;
                    for (int k = 0; k < 4; ++k) {
                        const int top = p00[k] * (256 - wx) + p01[k] * wx;
                        const int bottom = p10[k] * (256 - wx) + p11[k] * wx;
                        sample[k] = (top * (256 - wy) + bottom * wy + (1 << 15)) >> 16;
                    }
                }
                const int alpha = (sample[3] * alphaScale + 128) >> 8;  // 0..256
                uint8_t* pixel = out + 4 * x;
                for (int k = 0; k < 3; ++k) {
                    pixel[k] = uint8_t((sample[k] * alpha + pixel[k] * (256 - alpha) + 128) >> 8);
                }
                pixel[3] = uint8_t(std::min(255, alpha + ((pixel[3] * (256 - alpha)) >> 8)));
            }
        }
    });
}

// Scalers between NV12 pictures of given sizes (bicubic, or area averaging
// where they shrink more than twofold), each cutting its picture in
// bands over the usable cores. One is lent to a single caller at a time; a
// few idle ones are kept for the next frames.
class PlaneScalers {
public:
    struct Key {
        int sourceWidth, sourceHeight, width, height;
        bool operator==(const Key&) const = default;
    };
    struct Lent {
        Key key;
        SwsContext* context;
    };

    static PlaneScalers& shared() {
        static PlaneScalers scalers;
        return scalers;
    }

    std::optional<Lent> borrow(const Key& key) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->key == key) {
                    Lent lent = *it;
                    idle_.erase(it);
                    return lent;
                }
            }
        }
        SwsContext* context = sws_alloc_context();
        if (!context) return std::nullopt;
        const int threads = int(std::clamp(SystemInfo::usableCoreCount(), 1u, 8u));
        av_opt_set_int(context, "srcw", key.sourceWidth, 0);
        av_opt_set_int(context, "srch", key.sourceHeight, 0);
        av_opt_set_int(context, "src_format", AV_PIX_FMT_NV12, 0);
        av_opt_set_int(context, "dstw", key.width, 0);
        av_opt_set_int(context, "dsth", key.height, 0);
        av_opt_set_int(context, "dst_format", AV_PIX_FMT_NV12, 0);
        // Shrunk more than twofold, a picture is averaged, as in BGRA.
        const bool averaged = 2 * key.width < key.sourceWidth && 2 * key.height < key.sourceHeight;
        av_opt_set_int(context, "sws_flags", averaged ? SWS_AREA : SWS_BICUBIC, 0);
        av_opt_set_int(context, "threads", threads, 0);
        if (sws_init_context(context, nullptr, nullptr) < 0) {
            sws_freeContext(context);
            return std::nullopt;
        }
        return Lent{key, context};
    }

    void giveBack(Lent lent) {
        std::lock_guard lock(mutex_);
        idle_.push_back(lent);
        if (idle_.size() > kIdleKept) {
            sws_freeContext(idle_.front().context);
            idle_.erase(idle_.begin());
        }
    }

private:
    static constexpr size_t kIdleKept = 4;
    std::mutex mutex_;
    std::vector<Lent> idle_;
};

// An AVFrame over a rectangle of an NV12 buffer (x, y and the size even),
// holding the buffer while the frame lives.
AVFrame* nv12FrameOver(const CVPixelBufferRef& buffer, int x, int y, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    auto* holder = new CVPixelBufferRef(buffer);
    frame->buf[0] = av_buffer_create(
        buffer->data(), buffer->dataSize(), [](void* opaque, uint8_t*) { delete static_cast<CVPixelBufferRef*>(opaque); },
        holder, 0);
    if (!frame->buf[0]) {
        delete holder;
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_NV12;
    frame->width = width;
    frame->height = height;
    frame->data[0] = buffer->baseAddressOfPlane(0) + size_t(y) * buffer->bytesPerRowOfPlane(0) + size_t(x);
    frame->data[1] = buffer->baseAddressOfPlane(1) + size_t(y / 2) * buffer->bytesPerRowOfPlane(1) + size_t(x);
    frame->linesize[0] = int(buffer->bytesPerRowOfPlane(0));
    frame->linesize[1] = int(buffer->bytesPerRowOfPlane(1));
    return frame;
}

// Where a layer's picture lands in a video-range frame: whole, even pixels.
struct PlacedPicture {
    int x = 0, y = 0, width = 0, height = 0;
};

// The even rectangle an NV12 layer fills when it is opaque, unturned and
// unflipped, uncut (or cut at even whole pixels) and its picture lies inside
// the frame; none otherwise (it is then drawn in BGRA).
std::optional<PlacedPicture> placedPicture(const CVPixelBufferRef& frame, const CGAffineTransform& t, float opacity,
                                           const CGRect& crop, size_t frameWidth, size_t frameHeight) {
    if (frame->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange || opacity < 1.0f) return {};
    if (t.b != 0 || t.c != 0 || !(t.a > 0) || !(t.d > 0)) return {};
    const double width = double(frame->width()), height = double(frame->height());
    const bool whole = crop.origin.x <= 0 && crop.origin.y <= 0 && crop.origin.x + crop.size.width >= width &&
                       crop.origin.y + crop.size.height >= height;
    if (!whole) return {};
    const double left = t.tx, top = t.ty, right = t.tx + t.a * width, bottom = t.ty + t.d * height;
    if (left < -0.5 || top < -0.5 || right > double(frameWidth) + 0.5 || bottom > double(frameHeight) + 0.5) return {};
    auto even = [](double v) { return int(std::lround(v / 2)) * 2; };
    PlacedPicture placed;
    placed.x = std::max(0, even(left));
    placed.y = std::max(0, even(top));
    placed.width = std::min(int(frameWidth), even(right)) - placed.x;
    placed.height = std::min(int(frameHeight), even(bottom)) - placed.y;
    if (placed.width < 2 || placed.height < 2) return {};
    return placed;
}

void fillVideoRange(const CVPixelBufferRef& destination, const AVVideoCompositionColor& color) {
    uint8_t bgra[16];
    for (int i = 0; i < 4; ++i) {
        bgra[4 * i] = clampByte(color.blue * 255);
        bgra[4 * i + 1] = clampByte(color.green * 255);
        bgra[4 * i + 2] = clampByte(color.red * 255);
        bgra[4 * i + 3] = 255;
    }
    uint8_t luma[4], chroma[4];
    convertBGRAToNV12(bgra, 8, 2, 2, luma, 2, chroma, 2);
    const size_t width = destination->width(), height = destination->height();
    for (size_t y = 0; y < height; ++y)
        std::memset(destination->baseAddressOfPlane(0) + y * destination->bytesPerRowOfPlane(0), luma[0], width);
    for (size_t y = 0; y < height / 2; ++y) {
        uint8_t* row = destination->baseAddressOfPlane(1) + y * destination->bytesPerRowOfPlane(1);
        for (size_t x = 0; x + 1 < width; x += 2) row[x] = chroma[0], row[x + 1] = chroma[1];
    }
}

// Copies or scales an NV12 picture into its rectangle of the destination.
bool drawPicture(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, const PlacedPicture& placed) {
    const int sourceWidth = int(source->width()) & ~1, sourceHeight = int(source->height()) & ~1;
    if (sourceWidth == placed.width && sourceHeight == placed.height) {
        for (int plane = 0; plane < 2; ++plane) {
            const int rows = plane ? placed.height / 2 : placed.height;
            const int top = plane ? placed.y / 2 : placed.y;
            for (int row = 0; row < rows; ++row) {
                std::memcpy(destination->baseAddressOfPlane(plane) + size_t(top + row) * destination->bytesPerRowOfPlane(plane) +
                                size_t(placed.x),
                            source->baseAddressOfPlane(plane) + size_t(row) * source->bytesPerRowOfPlane(plane),
                            size_t(placed.width));
            }
        }
        return true;
    }
    const PlaneScalers::Key key{sourceWidth, sourceHeight, placed.width, placed.height};
    auto lent = PlaneScalers::shared().borrow(key);
    if (!lent) return false;
    AVFrame* in = nv12FrameOver(source, 0, 0, sourceWidth, sourceHeight);
    AVFrame* out = nv12FrameOver(destination, placed.x, placed.y, placed.width, placed.height);
    const bool scaled = in && out && sws_scale_frame(lent->context, out, in) >= 0;
    av_frame_free(&in);
    av_frame_free(&out);
    PlaneScalers::shared().giveBack(*lent);
    return scaled;
}

}  // namespace

AVBuiltInVideoCompositor::AVBuiltInVideoCompositor() : queue_(dispatch_queue_create("AVBuiltInVideoCompositor")) {}

void AVBuiltInVideoCompositor::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!AVVideoCompositingRegistry::create(kAVBuiltInVideoCompositorClassName)) {
            AVVideoCompositingRegistry::registerClass(kAVBuiltInVideoCompositorClassName,
                                                      [] { return std::make_shared<AVBuiltInVideoCompositor>(); });
        }
    });
}

AVPixelBufferAttributes AVBuiltInVideoCompositor::sourcePixelBufferAttributes() const {
    return {{kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}, true};
}

void AVBuiltInVideoCompositor::renderContextChanged(AVVideoCompositionRenderContextPtr) {}

void AVBuiltInVideoCompositor::startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) {
    const uint64_t generation = cancelGeneration_.load();
    dispatch_async(queue_, [this, request, generation] {
        if (generation != cancelGeneration_.load()) {
            request->finishCancelledRequest();
            return;
        }
        NSErrorPtr error;
        CVPixelBufferRef frame = composeFrame(*request, &error);
        if (frame) {
            request->finishWithComposedVideoFrame(std::move(frame));
        } else {
            request->finishWithError(std::move(error));
        }
    });
}

void AVBuiltInVideoCompositor::cancelAllPendingVideoCompositionRequests() {
    ++cancelGeneration_;
}

CVPixelBufferRef AVBuiltInVideoCompositor::composeFrame(const AVAsynchronousVideoCompositionRequest& request,
                                                        NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) -> CVPixelBufferRef {
        if (error) {
            *error = NSError::make("AVFoundationErrorDomain", AVErrorVideoCompositorFailed,
                                   "The video could not be composed.", reason);
        }
        return nullptr;
    };
    auto instruction =
        std::dynamic_pointer_cast<AVMutableVideoCompositionInstruction>(request.videoCompositionInstruction());
    if (!instruction) return fail("The built-in compositor draws only layer instructions.");
    const AVVideoCompositionRenderContextPtr& context = request.renderContext();
    if (!context) return fail("There is no render context.");
    const CMTime time = request.compositionTime();

    struct Layer {
        CVPixelBufferRef frame;
        CGAffineTransform transform;
        float opacity;
        CGRect crop;
    };
    std::vector<Layer> layers;
    for (const auto& layerInstruction : instruction->layerInstructions()) {
        if (!layerInstruction) continue;
        CVPixelBufferRef frame = request.sourceFrameByTrackID(layerInstruction->trackID());
        if (!frame || (frame->pixelFormatType() != kCVPixelFormatType_32BGRA &&
                       frame->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange))
            continue;
        const auto crop = layerInstruction->cropRectangleAtTime(time);
        layers.push_back({frame, layerInstruction->transformAtTime(time), layerInstruction->opacityAtTime(time),
                          crop ? *crop : CGRectMake(0, 0, double(frame->width()), double(frame->height()))});
    }

    const CGSize size = context->size();
    if (layers.size() == 1) {
        const Layer& only = layers.front();
        if (isIdentity(only.transform) && only.opacity >= 1.0f && only.frame->width() == size_t(size.width) &&
            only.frame->height() == size_t(size.height) && only.crop.origin.x <= 0 && only.crop.origin.y <= 0 &&
            only.crop.size.width + only.crop.origin.x >= size.width &&
            only.crop.size.height + only.crop.origin.y >= size.height) {
            return only.frame;  // decoded frames are opaque
        }
    }

    // Pictures that are only placed and scaled stay in the decoder's planes.
    if (context->acceptsVideoRangeFrames() && !layers.empty()) {
        std::vector<PlacedPicture> placed;
        for (const Layer& layer : layers) {
            auto picture = placedPicture(layer.frame, layer.transform, layer.opacity, layer.crop,
                                         size_t(size.width), size_t(size.height));
            if (!picture) break;
            placed.push_back(*picture);
        }
        if (placed.size() == layers.size()) {
            CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
            const PlacedPicture& bottom = placed.back();
            if (frame && !(layers.size() == 1 && bottom.x == 0 && bottom.y == 0 &&
                           size_t(bottom.width) == frame->width() && size_t(bottom.height) == frame->height()))
                fillVideoRange(frame, instruction->backgroundColor());
            bool drawn = bool(frame);
            for (size_t i = layers.size(); drawn && i-- > 0;) drawn = drawPicture(frame, layers[i].frame, placed[i]);
            if (drawn) return frame;
        }
    }

    CVPixelBufferRef destination = context->newPixelBuffer();
    if (!destination) return fail("No destination buffer could be made for the frame.");
    fillBackground(destination, instruction->backgroundColor());
    for (auto& layer : layers) {
        if (layer.frame->pixelFormatType() != kCVPixelFormatType_32BGRA) {
            layer.frame = bgraCopyOfVideoRange(layer.frame);
            if (!layer.frame) return fail("A source frame could not be converted for drawing.");
        }
        averageWhereShrunk(layer.frame, layer.transform, layer.crop);
    }
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        drawLayer(destination, layer->frame, layer->transform, layer->opacity, layer->crop);
    }
    return destination;
}
