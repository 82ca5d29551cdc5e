/*
 * Frees FFmpeg's handles with the call that belongs to each kind, and opens a file's first stream
 * of a kind and a decoder for it. Failure at any step gives a null stream or decoder, and whatever
 * was opened so far is freed by its owner.
 */
#include "tests/support/media/LibavHandles.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace quillon::test {

void LibavCloser::operator()(AVFormatContext* context) const { avformat_close_input(&context); }
void LibavCloser::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void LibavCloser::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void LibavCloser::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void LibavCloser::operator()(SwrContext* context) const { swr_free(&context); }

OpenedStream openFirstStream(const std::filesystem::path& path, AVMediaType type) {
    OpenedStream opened;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return opened;
    // Owned before the next step can fail, so an early return still closes the file.
    opened.format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) return opened;
    for (unsigned i = 0; i < format->nb_streams && !opened.stream; ++i)
        if (format->streams[i]->codecpar->codec_type == type) opened.stream = format->streams[i];
    return opened;
}

LibavOwned<AVCodecContext> openDecoder(const AVStream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    LibavOwned<AVCodecContext> decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return nullptr;
    // Copying the codec parameters does not bring the time base, which the decoder needs to read
    // packet times.
    decoder->pkt_timebase = stream.time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

}  // namespace quillon::test
