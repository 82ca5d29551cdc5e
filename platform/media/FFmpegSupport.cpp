#include "platform/media/FFmpegSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include "platform/foundation/SystemInfo.h"
#include "platform/media/AVAsset.h"

namespace media_ffmpeg {

namespace {

constexpr const char* kCannotOpen = "The file could not be opened.";
constexpr const char* kNotAMovie =
    "The file could not be opened because it is not a movie file the app can read.";

void quietenLogOnce() {
    static std::once_flag once;
    // Damaged input is reported through errors; FFmpeg's own chatter about it
    // would only fill the console.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Demuxers that turn any text into pictures of characters.
bool isTextArtFormat(std::string_view name) {
    return name == "tty" || name == "bin" || name == "xbin" || name == "adf" || name == "idf";
}

}  // namespace

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

CMTime timeFromTimestamp(int64_t timestamp, AVRational timeBase) {
    if (timestamp == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return kCMTimeInvalid;
    if (timeBase.num == 1) return CMTimeMake(timestamp, timeBase.den);
    return CMTimeMultiplyByRatio(CMTimeMake(timestamp, timeBase.den), timeBase.num, 1);
}

int64_t timestampFromTime(CMTime time, AVRational timeBase) {
    if (!CMTIME_IS_NUMERIC(time) || timeBase.num <= 0 || timeBase.den <= 0) return AV_NOPTS_VALUE;
    // value/timescale seconds in units of num/den, rounded toward -infinity.
    const __int128 numerator = __int128(time.value) * timeBase.den;
    const __int128 denominator = __int128(time.timescale) * timeBase.num;
    __int128 quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return int64_t(quotient);
}

// FFmpeg exports the QuickTime track header matrix unchanged: elements 0, 1, 3
// and 4 are the a, b, c, d of x' = a*x + c*y, y' = b*x + d*y, in 16.16 fixed
// point. We read and write them directly rather than through
// av_display_rotation_get/set, whose angle sign is the opposite of the
// command-line "rotate" tag and has changed between FFmpeg versions. Only
// quarter turns are kept, snapped to the exact values, and the translation is
// the one that keeps a w x h frame in the positive quadrant (the platform's:
// 90 -> (h, 0), 180 -> (w, h), 270 -> (0, w)).
CGAffineTransform preferredTransformOfStream(const AVStream* stream, CGSize naturalSize) {
    if (!stream) return CGAffineTransformIdentity;
    size_t matrixSize = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    return AVPreferredTransformFromDisplayMatrix(
        matrixSize >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(matrix) : nullptr, naturalSize);
}

bool setPreferredTransformOfStream(AVStream* stream, CGAffineTransform transform) {
    if (!stream) return false;
    auto unit = [](CGFloat value) { return int(std::lround(value)); };
    const int a = unit(transform.a), b = unit(transform.b), c = unit(transform.c), d = unit(transform.d);
    const bool quarterTurn = (a == 0 && d == 0 && ((b == 1 && c == -1) || (b == -1 && c == 1))) ||
                             (a == -1 && b == 0 && c == 0 && d == -1);
    if (!quarterTurn) return true;
    uint8_t* data = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!data) return false;
    const int32_t matrix[9] = {a * 65536, b * 65536, 0, c * 65536, d * 65536, 0, 0, 0, 1 << 30};
    std::memcpy(data, matrix, sizeof matrix);
    return true;
}

NSErrorPtr makeError(long code, const std::string& description, const std::string& failureReason) {
    return NSError::make(AVFoundationErrorDomain, code, description, failureReason);
}

FormatContextPtr openMediaFile(const std::string& path, NSErrorPtr* error) {
    quietenLogOnce();
    auto fail = [&](long code, const char* description, const std::string& reason) {
        if (error) *error = makeError(code, description, reason);
        return FormatContextPtr();
    };

    std::error_code fileError;
    const std::filesystem::file_status status = std::filesystem::status(path, fileError);
    if (fileError || !std::filesystem::exists(status))
        return fail(AVErrorFileNotFound, kCannotOpen, "The file does not exist.");
    if (!std::filesystem::is_regular_file(status))
        return fail(AVErrorFileFormatNotRecognized, kNotAMovie, "The item is not a file.");
    if (std::filesystem::file_size(path, fileError) == 0 || fileError)
        return fail(AVErrorFileFormatNotRecognized, kNotAMovie, "The file is empty.");

    AVFormatContext* raw = nullptr;
    const int openResult = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (openResult < 0) {
        const bool unreadable = openResult == AVERROR(EACCES) || openResult == AVERROR(EIO);
        return fail(AVErrorFileFormatNotRecognized, unreadable ? kCannotOpen : kNotAMovie,
                    unreadable ? "The file cannot be read." : "The file is damaged or is not a movie.");
    }
    FormatContextPtr context(raw);
    if (context->iformat && isTextArtFormat(context->iformat->name))
        return fail(AVErrorFileFormatNotRecognized, kNotAMovie, "The file is not a movie.");
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return fail(AVErrorFileFailedToParse, kNotAMovie, "The file is damaged or is not a movie.");
    return context;
}

bool isDecodableMediaStream(const AVStream* stream) {
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
        switch (parameters->codec_id) {
        case AV_CODEC_ID_ANSI:
        case AV_CODEC_ID_BINTEXT:
        case AV_CODEC_ID_XBIN:
        case AV_CODEC_ID_IDF:
        case AV_CODEC_ID_NONE:
            return false;
        default:
            break;
        }
        if (parameters->width <= 0 || parameters->height <= 0) return false;
    } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (parameters->codec_id == AV_CODEC_ID_NONE || parameters->sample_rate <= 0 ||
            parameters->ch_layout.nb_channels <= 0)
            return false;
    } else {
        return false;
    }
    return avcodec_find_decoder(parameters->codec_id) != nullptr;
}

// Each frame thread allocates and clears a picture and the codec's tables when
// the decoder opens, which costs more than a short small clip's whole decode.
// Up to 960×540 one thread decodes H.264 several times faster than real time
// and more threads gain nothing; larger frames take one per 640×360 of area.
int decoderThreadCount(int width, int height, int ceiling) {
    const int cores = int(std::max(1u, SystemInfo::usableCoreCount()));
    const int limit = ceiling > 0 ? std::min(ceiling, cores) : cores;
    const long long area = std::max(0LL, (long long)width * height);
    if (area <= 960 * 540) return 1;
    constexpr long long kAreaPerThread = 640 * 360;
    return int(std::min<long long>(limit, (area + kAreaPerThread - 1) / kAreaPerThread));
}

CodecContextPtr openDecoder(const AVStream* stream, NSErrorPtr* error, int threadCeiling) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = makeError(AVErrorDecodeFailed, "The media could not be decoded.", reason);
        return CodecContextPtr();
    };
    if (!codec) return fail("The file uses a format the app cannot decode.");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return fail("Out of memory.");
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return fail("The track's format description is damaged.");
    context->pkt_timebase = stream->time_base;
    context->thread_count = decoderThreadCount(context->width, context->height, threadCeiling);
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0) return fail("The decoder could not start: " + errorText(result) + ".");
    return context;
}

void ResamplerDeleter::operator()(SwrContext* context) const { swr_free(&context); }

ResamplerPtr makeResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                           const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, int* error) {
    SwrContext* raw = nullptr;
    // FFmpeg 5.1 takes the layouts without const; it only reads them.
    int result = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
                                     const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    ResamplerPtr resampler(raw);
    if (result >= 0 && !raw) result = AVERROR(ENOMEM);
    if (result >= 0 && inLayout.nb_channels == 1 && outLayout.nb_channels == 2) {
        const double toBoth[] = {1.0, 1.0};
        result = swr_set_matrix(raw, toBoth, 1);
    }
    if (result >= 0) result = swr_init(raw);
    if (result < 0) {
        if (error) *error = result;
        return nullptr;
    }
    return resampler;
}

}  // namespace media_ffmpeg

CGAffineTransform AVPreferredTransformFromDisplayMatrix(const int32_t* displayMatrix, CGSize naturalSize) {
    if (!displayMatrix) return CGAffineTransformIdentity;
    auto unit = [](int32_t fixed) { return int(std::lround(double(fixed) / 65536.0)); };
    const int a = unit(displayMatrix[0]);
    const int b = unit(displayMatrix[1]);
    const int c = unit(displayMatrix[3]);
    const int d = unit(displayMatrix[4]);
    const CGFloat width = naturalSize.width;
    const CGFloat height = naturalSize.height;
    if (a == 0 && b == 1 && c == -1 && d == 0) return {0, 1, -1, 0, height, 0};
    if (a == -1 && b == 0 && c == 0 && d == -1) return {-1, 0, 0, -1, width, height};
    if (a == 0 && b == -1 && c == 1 && d == 0) return {0, -1, 1, 0, 0, width};
    return CGAffineTransformIdentity;
}
