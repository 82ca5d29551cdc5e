#include "platform/media/FFmpegSupport.h"

#include <filesystem>
#include <mutex>
#include <numeric>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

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

CodecContextPtr openDecoder(const AVStream* stream, NSErrorPtr* error) {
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
    context->thread_count = 0;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0) return fail("The decoder could not start: " + errorText(result) + ".");
    return context;
}

}  // namespace media_ffmpeg
