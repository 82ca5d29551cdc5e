/*
 * Decodes one audio track of a file into interleaved float samples at a chosen rate and channel
 * count, and returns them by time range. Opening sets up the demuxer, decoder and resampler; a
 * read then decides whether to seek or decode onwards, and pulls packets through all three into
 * one buffer until it reaches the end of the range. It copies the overlap into an output that
 * starts as silence and drops what it has passed, so reads in ascending order carry on without
 * seeking. Reads change this shared state without a lock and must not overlap.
 */
#include "platform/media/FFmpegSupport.h"

#include "platform/media/AudioTrackDecoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/media/AVAsset.h"

using namespace media_ffmpeg;

namespace {

// A read that starts this far past the decoded position seeks instead.
constexpr double kForwardDecodeLimitSeconds = 1.0;
// Timestamps closer than this to the running position count as contiguous.
constexpr int64_t kContiguousToleranceSamples = 64;

}  // namespace

// Positions and counts here are in samples per channel at the output rate, while buffered holds
// channelCount floats for each of them.
struct AudioTrackDecoder::State {
    FormatContextPtr format;
    // Owned by format and valid only as long as it is.
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    ResamplerPtr resampler;
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};
    int sampleRate = 0;
    int channelCount = 0;

    // Converted samples [bufferStart, bufferStart + frames) in output samples
    // from track time zero.
    std::vector<float> buffered;
    int64_t bufferStart = 0;
    // False until the first frame after opening or a seek fixes bufferStart; until then
    // bufferStart may still hold the position from before the seek.
    bool positioned = false;
    bool ended = false;
    // The file has no more packets, though the decoder may still hold frames; ended is set once
    // those and the resampler's rest are out.
    bool inputEnded = false;
    int64_t seeks = 0;
    // The first sample's position when decoding began at the file's start and
    // nothing has been dropped since: reads before it are silence, no seek.
    int64_t streamStart = INT64_MIN;

    int64_t bufferEnd() const { return bufferStart + int64_t(buffered.size()) / channelCount; }

    bool makeResampler() {
        AVChannelLayout outputLayout;
        av_channel_layout_default(&outputLayout, channelCount);
        AVChannelLayout inputLayout;
        // A layout without a usable channel order still has a channel count, so the default layout
        // for that count is used: two such channels are taken as stereo.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&codec->ch_layout) == 0)
            av_channel_layout_default(&inputLayout, codec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inputLayout, &codec->ch_layout);
        resampler = media_ffmpeg::makeResampler(outputLayout, AV_SAMPLE_FMT_FLT, sampleRate, inputLayout,
                                                codec->sample_fmt, codec->sample_rate);
        av_channel_layout_uninit(&inputLayout);
        av_channel_layout_uninit(&outputLayout);
        return resampler != nullptr;
    }

    // Lands a few codec frames before the sample: transform codecs (AAC) build
    // each frame's output from the previous packet too, so decoding must start
    // earlier than the wanted sample for it to come out right. The samples decoded
    // before it are dropped by position.
    void seekTo(int64_t outputSample) {
        ++seeks;
        // Codecs with no fixed frame size report 0 here.
        const int64_t frameSamples = stream->codecpar->frame_size > 0 ? stream->codecpar->frame_size : 1024;
        // Counted at the file's rate, then converted to the output rate: with 1024-sample frames,
        // no larger seek_preroll, a 44100 Hz file and 48000 Hz output, 3072 x 48000 / 44100 = 3343
        // samples.
        const int64_t prerollSamples =
            std::max<int64_t>(3 * frameSamples, stream->codecpar->seek_preroll) * sampleRate /
            std::max(stream->codecpar->sample_rate, 1);
        const int64_t timestamp =
            av_rescale_q(outputSample - prerollSamples, AVRational{1, sampleRate}, stream->time_base);
        // Before the first packet there is no key frame at or before the time:
        // start from the beginning, where the priming samples are skipped.
        if (av_seek_frame(format.get(), stream->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format.get(), stream->index, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        // Drops frames from the old position and lets a decoder that was already drained accept
        // packets again.
        avcodec_flush_buffers(codec.get());
        // The resampler keeps some input back between calls; restarting it stops old samples from
        // coming out ahead of the new ones.
        swr_close(resampler.get());
        swr_init(resampler.get());
        buffered.clear();
        positioned = false;
        ended = false;
        inputEnded = false;
    }

    void append(const uint8_t* const* input, int inputFrames) {
        // This is an upper bound, so the buffer grows by it first and is then cut to what was
        // really converted. A failed conversion counts as 0 and leaves the buffer as it was. Null
        // input with 0 frames flushes the resampler.
        const int capacity = swr_get_out_samples(resampler.get(), inputFrames);
        if (capacity <= 0) return;
        const size_t oldSize = buffered.size();
        buffered.resize(oldSize + size_t(capacity) * size_t(channelCount));
        uint8_t* output = reinterpret_cast<uint8_t*>(buffered.data() + oldSize);
        const int converted = swr_convert(resampler.get(), &output, capacity, const_cast<const uint8_t**>(input), inputFrames);
        buffered.resize(oldSize + size_t(std::max(converted, 0)) * size_t(channelCount));
    }

    // Decodes one more frame into the buffer; false at the end.
    bool decodeMore() {
        while (!ended) {
            // Finished frames are taken out before another packet goes in; the decoder is fed only
            // when it answers EAGAIN.
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) {
                const int64_t pts = frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE) {
                    const int64_t position = av_rescale_q(pts, stream->time_base, AVRational{1, sampleRate});
                    if (!positioned) {
                        bufferStart = position;
                        positioned = true;
                        // Only without an earlier seek is the first decoded frame known to be the
                        // start of the stream.
                        if (seeks == 0) streamStart = position;
                    } else if (position > bufferEnd() + kContiguousToleranceSamples) {
                        // A gap becomes silence so that later samples keep their place in time.
                        // With the buffer ending at 48000, a frame at 48064 is simply appended,
                        // while one at 48065 gets 65 silent samples before it.
                        buffered.resize(buffered.size() + size_t(position - bufferEnd()) * size_t(channelCount), 0.0f);
                    }
                } else if (!positioned) {
                    bufferStart = 0;
                    positioned = true;
                }
                append(frame->extended_data, frame->nb_samples);
                av_frame_unref(frame.get());
                return true;
            }
            // EAGAIN after the last packet also counts as the end; otherwise the loop would go on
            // asking an exhausted file for packets.
            if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && inputEnded)) {
                append(nullptr, 0);  // what the resampler still holds
                ended = true;
                return false;
            }
            if (received != AVERROR(EAGAIN)) continue;  // a damaged frame: skip it
            feedPacket();
        }
        return false;
    }

    void feedPacket() {
        for (;;) {
            if (av_read_frame(format.get(), packet.get()) < 0) {
                // A null packet tells the decoder to drain, so the frames it still holds come out.
                // A read error ends the input in the same way as the end of the file.
                avcodec_send_packet(codec.get(), nullptr);
                inputEnded = true;
                return;
            }
            if (packet->stream_index == stream->index) {
                avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
                return;
            }
            av_packet_unref(packet.get());
        }
    }
};

AudioTrackDecoder::AudioTrackDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined after State because unique_ptr needs the complete type to delete it.
AudioTrackDecoder::~AudioTrackDecoder() = default;

std::unique_ptr<AudioTrackDecoder> AudioTrackDecoder::open(const AVAssetTrack& track, int sampleRate, int channelCount,
                                                           NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = makeError(AVErrorDecodeFailed, "The audio could not be decoded.", reason);
        return std::unique_ptr<AudioTrackDecoder>();
    };
    // A positive channel count is also what bufferEnd() relies on, since it divides by it.
    if (sampleRate <= 0 || sampleRate > 768000 || channelCount <= 0 || channelCount > 8)
        return fail("The requested sample rate or channel count is not supported.");
    const auto location = track.mediaLocation();
    if (track.mediaType() != AVMediaTypeAudio || !location) return fail("The track is not an audio track of a file.");

    auto state = std::make_unique<State>();
    state->sampleRate = sampleRate;
    state->channelCount = channelCount;
    state->format = openMediaFile(location->path, error);
    if (!state->format) return nullptr;
    // The file is opened anew here, so the stream index and type recorded in the track are checked
    // against it again.
    if (location->streamIndex < 0 || unsigned(location->streamIndex) >= state->format->nb_streams)
        return fail("The file has changed since it was opened.");
    state->stream = state->format->streams[location->streamIndex];
    if (state->stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return fail("The file has changed since it was opened.");
    // Lets the demuxer skip the other streams' packets; feedPacket() still filters by index.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (int(i) != location->streamIndex) state->format->streams[i]->discard = AVDISCARD_ALL;
    state->codec = openDecoder(state->stream, error);
    if (!state->codec) return nullptr;
    if (!state->makeResampler()) return fail("The audio format cannot be converted.");
    return std::unique_ptr<AudioTrackDecoder>(new AudioTrackDecoder(std::move(state)));
}

int AudioTrackDecoder::sampleRate() const { return state_->sampleRate; }
int64_t AudioTrackDecoder::seekCount() const { return state_->seeks; }
int AudioTrackDecoder::channelCount() const { return state_->channelCount; }

std::vector<float> AudioTrackDecoder::readRange(CMTimeRange trackRange, NSErrorPtr* error) {
    if (error) error->reset();
    State& state = *state_;
    if (!CMTIMERANGE_IS_VALID(trackRange) || !CMTIME_IS_NUMERIC(trackRange.start) ||
        !CMTIME_IS_NUMERIC(trackRange.duration)) {
        if (error) *error = makeError(AVErrorDecodeFailed, "The audio could not be decoded.", "The time range is not valid.");
        return {};
    }
    const int64_t first = int64_t(std::llround(CMTimeGetSeconds(trackRange.start) * state.sampleRate));
    const int64_t count = int64_t(std::llround(CMTimeGetSeconds(trackRange.duration) * state.sampleRate));
    const int64_t end = first + count;
    std::vector<float> output(size_t(count) * size_t(state.channelCount), 0.0f);
    // An empty result may be a zero-length range or an invalid one; only the error tells them
    // apart.
    if (count == 0) return output;

    const int64_t forwardLimit = int64_t(kForwardDecodeLimitSeconds * state.sampleRate);
    // If the buffer still begins at the stream's first sample, nothing earlier exists to seek to:
    // with a stream starting at 1024, a read from 0 gets 1024 silent samples and then sound.
    const bool beforeBuffer = first < state.bufferStart && state.bufferStart > state.streamStart;
    // Short skips ahead are decoded through, up to 48000 samples at 48000 Hz. Before a first frame
    // there is no buffer to compare with, so the distance from zero decides, unless decoding has
    // already ended.
    if (state.positioned && (beforeBuffer || first > state.bufferEnd() + forwardLimit))
        state.seekTo(first);
    else if (!state.positioned && !state.ended && first > forwardLimit)
        state.seekTo(first);

    // The buffer's end means nothing until a frame has set the position, hence the first test.
    while ((!state.positioned || state.bufferEnd() < end) && state.decodeMore()) {
        // Keep memory bounded while decoding towards a far start.
        if (state.positioned && state.bufferEnd() < first) {
            // Must come before the clear, because bufferEnd() is worked out from the buffer's
            // size.
            state.bufferStart = state.bufferEnd();
            state.buffered.clear();
        }
    }

    // For a read of [0, 480) and a buffer of [100, 1124), samples 100 to 479 land at offset 100 of
    // the output, and the first 100 stay silent.
    const int64_t copyStart = std::max(first, state.bufferStart);
    const int64_t copyEnd = std::min(end, state.bufferEnd());
    if (copyEnd > copyStart) {
        const size_t channels = size_t(state.channelCount);
        std::copy(state.buffered.begin() + ptrdiff_t(size_t(copyStart - state.bufferStart) * channels),
                  state.buffered.begin() + ptrdiff_t(size_t(copyEnd - state.bufferStart) * channels),
                  output.begin() + ptrdiff_t(size_t(copyStart - first) * channels));
    }
    // What lies before the end of this read is not needed by the next one.
    if (state.positioned && end > state.bufferStart) {
        // In the same example 380 samples go and the buffer then starts at 480, where the next
        // read can continue. Taking the smaller end keeps the erase inside the buffer when the
        // track stops before the range does.
        const int64_t drop = std::min(end, state.bufferEnd()) - state.bufferStart;
        state.buffered.erase(state.buffered.begin(),
                             state.buffered.begin() + ptrdiff_t(size_t(drop) * size_t(state.channelCount)));
        state.bufferStart += drop;
    }
    return output;
}
