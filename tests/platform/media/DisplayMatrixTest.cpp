// The display matrix written by our muxing side reads back as the same
// preferred transform, and matches what the ffmpeg command writes for the same
// turn (the fixtures are made by the command).
#include "platform/media/FFmpegSupport.h"

#include <gtest/gtest.h>

#include "platform/media/AVAsset.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;
using namespace media_ffmpeg;

namespace {

// Returns the nine raw integers of the first stream's display matrix, copied out because the side
// data goes away with `input` on return. An empty result stands for an unopened file as well as
// for a missing or short matrix, so a caller that expects no matrix has to know the file is good.
std::vector<int32_t> displayMatrixOf(const std::string& path) {
    FormatContextPtr input = openMediaFile(path, nullptr);
    if (!input) return {};
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(input->streams[0], AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return {};
    const auto* matrix = reinterpret_cast<const int32_t*>(data);
    return std::vector<int32_t>(matrix, matrix + 9);
}

// Copies the stamped clip's video into `output`, marked with the transform.
bool remuxWithTransform(const std::string& output, CGAffineTransform transform) {
    FormatContextPtr input = openMediaFile(mediaFixture(MediaFixture::Stamped).string(), nullptr);
    if (!input) return false;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", output.c_str()) < 0) return false;
    // Every early return below goes through this deleter. Freeing a format context does not close
    // its output, so the file is closed first; `pb` is still null until avio_open succeeds.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> muxer(raw, [](AVFormatContext* context) {
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    });
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, input->streams[0]->codecpar) < 0) return false;
    // Zero lets the mp4 muxer pick its own tag for the codec instead of keeping the one from the
    // input container.
    stream->codecpar->codec_tag = 0;
    // Only a hint: avformat_write_header may replace this time base, which is why the packet loop
    // reads it from the stream again.
    stream->time_base = input->streams[0]->time_base;
    if (!setPreferredTransformOfStream(stream, transform)) return false;
    if (avio_open(&muxer->pb, output.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(muxer.get(), nullptr) < 0) return false;
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == 0) {
            av_packet_rescale_ts(packet.get(), input->streams[0]->time_base, stream->time_base);
            packet->stream_index = 0;
            // This call takes over the packet's data and leaves the packet blank, so the unref
            // below matters for the packets of other streams, which are skipped.
            if (av_interleaved_write_frame(muxer.get(), packet.get()) < 0) return false;
        }
        av_packet_unref(packet.get());
    }
    // The mp4 index is completed here; without the trailer the file cannot be read back.
    return av_write_trailer(muxer.get()) >= 0;
}

}  // namespace

TEST(DisplayMatrix, WrittenTransformsReadBackAndMatchTheCommandLine) {
    struct Row {
        CGAffineTransform transform;  // for the 160x90 stored frames
        MediaFixture madeByCommand;   // a clip needing the same turn (stored 90x160 for quarter turns)
    };
    const Row rows[] = {
        {{0, 1, -1, 0, 90, 0}, MediaFixture::Rotated90},
        {{-1, 0, 0, -1, 160, 90}, MediaFixture::Rotated180},
        {{0, -1, 1, 0, 0, 160}, MediaFixture::Rotated270},
    };
    const auto folder = makeScratchDir("display-matrix");
    for (const Row& row : rows) {
        // The name comes from b * 10 + a, which differs for each turn: 10 for the first row, -1
        // for the second and -10 for the third.
        const std::string path = (folder / ("turned" + std::to_string(int(row.transform.b * 10 + row.transform.a))) )
                                     .string() + ".mp4";
        SCOPED_TRACE(path);
        ASSERT_TRUE(remuxWithTransform(path, row.transform));
        const auto track = AVURLAsset::URLAssetWithURL(path)->tracksWithMediaType(AVMediaTypeVideo).at(0);
        EXPECT_EQ(track->preferredTransform(), row.transform);
        const auto written = displayMatrixOf(path);
        ASSERT_EQ(written.size(), 9u);
        // Comparing the raw integers is stricter than comparing transforms, which have already
        // been through our own reading code.
        EXPECT_EQ(written, displayMatrixOf(mediaFixture(row.madeByCommand).string()));
    }
    // The identity writes no matrix at all.
    const std::string upright = (folder / "upright.mp4").string();
    // This has to succeed first, since an unopened file would give an empty matrix too.
    ASSERT_TRUE(remuxWithTransform(upright, CGAffineTransformIdentity));
    EXPECT_TRUE(displayMatrixOf(upright).empty());
}
