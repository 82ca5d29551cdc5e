/*
 * Decodes the first video stream of a file into tightly packed planes and derives comparison
 * pictures from them. decodeYuv420Frames copies each usable frame out of FFmpeg's buffers,
 * chromaShifted, mirrored and upsideDown build changed copies by looking up a source position for
 * every sample, and bgraOf pads the rows again for swscale and converts them. The functions share
 * no state and leave their input unchanged, so variants can be chained before the conversion.
 */
#include "tests/support/media/DecodedPlanes.h"

#include "tests/support/media/LibavHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace quillon::test {

namespace {

// Goes row by row because `stride` may be larger than `width`. With width 5 and stride 64, row 2
// is read from byte 128 and written to byte 10.
void copyPlane(const uint8_t* from, int stride, int width, int height, std::vector<uint8_t>& to) {
    to.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row) std::memcpy(&to[size_t(row) * width], from + size_t(row) * stride, width);
}

DecodedPlanes planesOf(const AVFrame& frame) {
    DecodedPlanes planes;
    planes.width = frame.width;
    planes.height = frame.height;
    // The J pixel format means full range by itself, so either mark is enough.
    planes.fullRange = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P;
    planes.bt709 = frame.colorspace == AVCOL_SPC_BT709;
    copyPlane(frame.data[0], frame.linesize[0], planes.width, planes.height, planes.y);
    copyPlane(frame.data[1], frame.linesize[1], planes.chromaWidth(), planes.chromaHeight(), planes.cb);
    copyPlane(frame.data[2], frame.linesize[2], planes.chromaWidth(), planes.chromaHeight(), planes.cr);
    return planes;
}

// Each sample of `to` taken from `from` at the position `at` gives for it.
template <class Source>
std::vector<uint8_t> remapped(const std::vector<uint8_t>& from, int width, int height, Source at) {
    // `from` must hold width * height samples, and `at` must stay inside the plane: the positions
    // it gives are not checked.
    std::vector<uint8_t> to(from.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [sx, sy] = at(x, y);
            to[size_t(y) * width + x] = from[size_t(sy) * width + sx];
        }
    return to;
}

// The plane in rows of `stride` bytes with room after the last: swscale's
// vector code reads whole blocks of a row, as in a decoder's padded frame.
std::vector<uint8_t> padded(const std::vector<uint8_t>& plane, int width, int height, int stride) {
    std::vector<uint8_t> rows(size_t(stride) * size_t(height + 1));
    for (int row = 0; row < height; ++row)
        std::memcpy(&rows[size_t(row) * stride], &plane[size_t(row) * width], size_t(width));
    return rows;
}

// Rounds up to a multiple of 64: 80 gives 128, while 64 stays 64.
int alignedStride(int width) { return (width + 63) / 64 * 64; }

}  // namespace

std::vector<DecodedPlanes> decodeYuv420Frames(const std::filesystem::path& path) {
    std::vector<DecodedPlanes> frames;
    const OpenedStream opened = openFirstStream(path, AVMEDIA_TYPE_VIDEO);
    if (!opened.stream) return frames;
    LibavOwned<AVCodecContext> decoder = openDecoder(*opened.stream);
    if (!decoder) return frames;
    LibavOwned<AVPacket> packet(av_packet_alloc());
    LibavOwned<AVFrame> frame(av_frame_alloc());
    // A single frame of another format or pixel shape makes the whole result empty, so a caller
    // never gets a list with gaps in it.
    bool usable = true;
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            const AVRational aspect =
                av_guess_sample_aspect_ratio(opened.format.get(), const_cast<AVStream*>(opened.stream), frame.get());
            // A numerator of 0 means the shape is unknown, which counts as square. 1:1 passes too,
            // 4:3 does not.
            const bool square = aspect.num == 0 || aspect.num == aspect.den;
            if (square && (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P))
                frames.push_back(planesOf(*frame));
            else
                usable = false;
            // planesOf has copied the samples by now, so the decoder's buffers can go back.
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(opened.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == opened.stream->index) {
            avcodec_send_packet(decoder.get(), packet.get());
            // Emptied after each packet, because a decoder with frames still waiting may refuse
            // the next packet.
            drain();
        }
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the stream has ended. It then hands out the frames it
    // held back for reordering, which would otherwise be missing at the end.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    if (!usable) frames.clear();
    return frames;
}

DecodedPlanes chromaShifted(const DecodedPlanes& planes, int right, int down) {
    DecodedPlanes shifted = planes;
    const int w = planes.chromaWidth(), h = planes.chromaHeight();
    // Looks backwards from target to source. With `right` = 1, columns 0 and 1 both take source
    // column 0, since -1 is clamped to 0.
    auto at = [&](int x, int y) { return std::pair{std::clamp(x - right, 0, w - 1), std::clamp(y - down, 0, h - 1)}; };
    shifted.cb = remapped(planes.cb, w, h, at);
    shifted.cr = remapped(planes.cr, w, h, at);
    return shifted;
}

DecodedPlanes mirrored(const DecodedPlanes& planes) {
    DecodedPlanes turned = planes;
    // Each plane is flipped over its own width: in a row of 4, column 0 takes column 3.
    auto flip = [](int width) { return [width](int x, int y) { return std::pair{width - 1 - x, y}; }; };
    turned.y = remapped(planes.y, planes.width, planes.height, flip(planes.width));
    turned.cb = remapped(planes.cb, planes.chromaWidth(), planes.chromaHeight(), flip(planes.chromaWidth()));
    turned.cr = remapped(planes.cr, planes.chromaWidth(), planes.chromaHeight(), flip(planes.chromaWidth()));
    return turned;
}

DecodedPlanes upsideDown(const DecodedPlanes& planes) {
    DecodedPlanes turned = planes;
    // As in mirrored, but over the height of each plane; x is kept.
    auto flip = [](int height) { return [height](int x, int y) { return std::pair{x, height - 1 - y}; }; };
    turned.y = remapped(planes.y, planes.width, planes.height, flip(planes.height));
    turned.cb = remapped(planes.cb, planes.chromaWidth(), planes.chromaHeight(), flip(planes.chromaHeight()));
    turned.cr = remapped(planes.cr, planes.chromaWidth(), planes.chromaHeight(), flip(planes.chromaHeight()));
    return turned;
}

CVPixelBufferRef bgraOf(const DecodedPlanes& planes) {
    SwsContext* scaler = sws_getContext(planes.width, planes.height, AV_PIX_FMT_YUV420P, planes.width, planes.height,
                                        AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    const int* coefficients = sws_getCoefficients(planes.bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    // The source range follows the planes, the target is full range. 0 leaves the brightness
    // alone, and 1 << 16 is 1.0 in 16.16 fixed point for contrast and saturation.
    sws_setColorspaceDetails(scaler, coefficients, planes.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    CVPixelBufferRef out;
    if (CVPixelBufferCreate(size_t(planes.width), size_t(planes.height), kCVPixelFormatType_32BGRA, &out) !=
        kCVReturnSuccess) {
        // The scaler is a plain pointer, so each way out from here on has to free it.
        sws_freeContext(scaler);
        return nullptr;
    }
    const int lumaStride = alignedStride(planes.width), chromaStride = alignedStride(planes.chromaWidth());
    const auto y = padded(planes.y, planes.width, planes.height, lumaStride);
    const auto cb = padded(planes.cb, planes.chromaWidth(), planes.chromaHeight(), chromaStride);
    const auto cr = padded(planes.cr, planes.chromaWidth(), planes.chromaHeight(), chromaStride);
    const uint8_t* source[4] = {y.data(), cb.data(), cr.data(), nullptr};
    const int sourceStrides[4] = {lumaStride, chromaStride, chromaStride, 0};
    // BGRA is interleaved, so only the first of swscale's four plane entries is used.
    uint8_t* destination[4] = {out->baseAddressOfPlane(0), nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {int(out->bytesPerRowOfPlane(0)), 0, 0, 0};
    sws_scale(scaler, source, sourceStrides, 0, planes.height, destination, destinationStrides);
    sws_freeContext(scaler);
    return out;
}

}  // namespace quillon::test
