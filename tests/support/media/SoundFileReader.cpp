/*
 * Decodes a file's first sound track into interleaved floats at the rate and channel count the
 * caller asks for. Packets of the chosen stream go to the decoder, its frames go through one
 * resampler, and the output is appended to a single vector. At the end the decoder is flushed
 * first and the resampler second, since the decoder's last frames must still pass through the
 * resampler.
 */
#include "tests/support/media/SoundFileReader.h"

#include "tests/support/media/LibavHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>

namespace quillon::test {

std::vector<float> decodeFirstSoundTrack(const std::filesystem::path& path, int rate, int channels) {
    std::vector<float> samples;
    const OpenedStream opened = openFirstStream(path, AVMEDIA_TYPE_AUDIO);
    const AVStream* stream = opened.stream;
    AVFormatContext* format = opened.format.get();
    if (!stream) return samples;
    LibavOwned<AVCodecContext> decoder = openDecoder(*stream);
    if (!decoder) return samples;

    LibavOwned<AVPacket> packet(av_packet_alloc());
    LibavOwned<AVFrame> frame(av_frame_alloc());
    LibavOwned<SwrContext> resampler;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    auto append = [&](const uint8_t** input, int inputFrames) {
        // The estimate is an upper bound that counts samples still buffered in the resampler, so
        // the vector grows first and is then cut to what was made. With stereo, room 1030 and 1024
        // made, it grows by 2060 floats and keeps 2048.
        const int room = swr_get_out_samples(resampler.get(), inputFrames);
        if (room <= 0) return;
        const size_t at = samples.size();
        samples.resize(at + size_t(room) * size_t(channels));
        uint8_t* output = reinterpret_cast<uint8_t*>(samples.data() + at);
        const int made = swr_convert(resampler.get(), &output, room, input, inputFrames);
        samples.resize(at + size_t(std::max(made, 0)) * size_t(channels));
    };
    auto drain = [&]() -> bool {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            // Built from the first decoded frame, whose own format, rate and layout describe the
            // input.
            if (!resampler) {
                AVChannelLayout inLayout;
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
                else
                    av_channel_layout_copy(&inLayout, &frame->ch_layout);
                SwrContext* made = nullptr;
                const int status = swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout,
                                                       AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&inLayout);
                resampler.reset(made);
                if (status < 0 || swr_init(resampler.get()) < 0) return false;
            }
            append(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
        }
        return true;
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream->index;
        if (ours) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (ours && !drain()) return {};
    }
    // A null packet tells the decoder that the input has ended, so it releases the frames it still
    // holds.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain()) return {};
    // Null input draws out the tail the resampler delayed. There is no resampler if no frame was
    // decoded.
    if (resampler) append(nullptr, 0);
    av_channel_layout_uninit(&outLayout);
    return samples;
}

}  // namespace quillon::test
