/*
 * Gathers stream facts, packet times and key-frame flags in one pass over a file's first video
 * stream. The profile and bit rate come from the stream parameters, the times from the packets and
 * the flags from the decoded frames. Without a decoder the times are still collected and the flags
 * stay empty.
 */
#include "tests/support/media/VideoStreamProbe.h"

#include "tests/support/media/LibavHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace quillon::test {

VideoStreamProbe probeFirstVideoStream(const std::filesystem::path& path) {
    VideoStreamProbe probe;
    const OpenedStream opened = openFirstStream(path, AVMEDIA_TYPE_VIDEO);
    const AVStream* stream = opened.stream;
    AVFormatContext* format = opened.format.get();
    if (!stream) return probe;
    probe.found = true;
    const AVCodecParameters& parameters = *stream->codecpar;
    if (const char* name = avcodec_profile_name(parameters.codec_id, parameters.profile)) probe.profile = name;
    probe.bitRate = parameters.bit_rate;

    LibavOwned<AVCodecContext> decoder = openDecoder(*stream);
    LibavOwned<AVPacket> packet(av_packet_alloc());
    LibavOwned<AVFrame> frame(av_frame_alloc());
    auto drain = [&] {
        while (decoder && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            probe.keyFrames.push_back(frame->key_frame != 0);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream->index) {
            // Timestamps count in units of the stream's time base: 512 at 1/12800 is 0.04 s.
            probe.packetSeconds.push_back(packet->pts == AV_NOPTS_VALUE ? 0.0
                                                                        : double(packet->pts) * av_q2d(stream->time_base));
            if (decoder) avcodec_send_packet(decoder.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    // The decoder may hold frames back for reordering; the null packet releases them for the last
    // drain.
    if (decoder) avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return probe;
}

}  // namespace quillon::test
