#include "tests/support/media/VideoStreamProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace quillon::test {

namespace {

struct Closer {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
template <class T>
using Owned = std::unique_ptr<T, Closer>;

}  // namespace

VideoStreamProbe probeFirstVideoStream(const std::filesystem::path& path) {
    VideoStreamProbe probe;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return probe;
    Owned<AVFormatContext> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return probe;
    const AVStream* stream = nullptr;
    for (unsigned i = 0; i < format->nb_streams && !stream; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = format->streams[i];
    if (!stream) return probe;
    probe.found = true;
    const AVCodecParameters& parameters = *stream->codecpar;
    if (const char* name = avcodec_profile_name(parameters.codec_id, parameters.profile)) probe.profile = name;
    probe.bitRate = parameters.bit_rate;

    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    Owned<AVCodecContext> decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (decoder && (avcodec_parameters_to_context(decoder.get(), &parameters) < 0 ||
                    avcodec_open2(decoder.get(), codec, nullptr) < 0))
        decoder.reset();
    if (decoder) decoder->pkt_timebase = stream->time_base;
    Owned<AVPacket> packet(av_packet_alloc());
    Owned<AVFrame> frame(av_frame_alloc());
    auto drain = [&] {
        while (decoder && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            probe.keyFrames.push_back(frame->key_frame != 0);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream->index) {
            probe.packetSeconds.push_back(packet->pts == AV_NOPTS_VALUE ? 0.0
                                                                        : double(packet->pts) * av_q2d(stream->time_base));
            if (decoder) avcodec_send_packet(decoder.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    if (decoder) avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return probe;
}

}  // namespace quillon::test
