// The one file of this folder that talks to FFmpeg; the display matrix is read
// through the media folder's wrapper so that its sign convention stays in one place.
#include "platform/media/FFmpegSupport.h"

#include "platform/library/MediaProbe.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// The log level is global to the process, so it is set once, before the first open.
void quietenLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Holds either an open context, which it owns, or the negative FFmpeg error code.
struct OpenedFile {
    media_ffmpeg::FormatContextPtr context;
    int errorCode = 0;
};

OpenedFile openFile(const std::string& path) {
    quietenLog();
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    // Names with "%d" in them are files, not numbered image sequences.
    av_dict_set(&options, "pattern_type", "none", 0);
    // "file:" keeps a name with a colon from being read as a protocol.
    int result = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike. On failure the call frees the context itself.
    av_dict_free(&options);
    OpenedFile opened;
    if (result < 0) {
        opened.errorCode = result;
        return opened;
    }
    opened.context.reset(raw);
    return opened;
}

// probeMediaFile rejects an image format whose codec is not one of these.
bool isImageCodec(AVCodecID codec) {
    return codec == AV_CODEC_ID_PNG || codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_GIF ||
           codec == AV_CODEC_ID_WEBP || codec == AV_CODEC_ID_BMP || codec == AV_CODEC_ID_TIFF;
}

const char* imageTypeIdentifier(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_PNG: return "public.png";
    case AV_CODEC_ID_MJPEG: return "public.jpeg";
    case AV_CODEC_ID_GIF: return "com.compuserve.gif";
    case AV_CODEC_ID_WEBP: return "org.webmproject.webp";
    case AV_CODEC_ID_BMP: return "com.microsoft.bmp";
    case AV_CODEC_ID_TIFF: return "public.tiff";
    default: return "public.image";
    }
}

bool isImageFormat(std::string_view name) {
    return name == "image2" || name == "gif" || name == "png_pipe" || name == "jpeg_pipe" || name == "webp_pipe" ||
           name == "bmp_pipe" || name == "tiff_pipe";
}

std::string lowerExtension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name: "/a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The type identifier of a movie or audio container a library holds, or empty
// for formats that do not belong in one.
std::string containerTypeIdentifier(std::string_view name, const std::string& path, bool hasVideo) {
    const std::string ext = lowerExtension(path);
    // One FFmpeg demuxer reads this whole family, so the extension has to tell the types apart. It
    // is checked before the streams: a ".mov" without video stays a QuickTime movie, and ".m4a" is
    // audio even with a video stream.
    if (name == "mov,mp4,m4a,3gp,3g2,mj2") {
        if (ext == "mov" || ext == "qt") return "com.apple.quicktime-movie";
        if (ext == "m4v") return "com.apple.m4v-video";
        if (ext == "3gp" || ext == "3g2") return "public.3gpp";
        if (!hasVideo || ext == "m4a") return "public.mpeg-4-audio";
        return "public.mpeg-4";
    }
    if (name == "matroska,webm") return ext == "webm" ? "org.webmproject.webm" : "org.matroska.mkv";
    if (name == "avi") return "public.avi";
    if (name == "mpegts") return "public.mpeg-2-transport-stream";
    if (name == "mpeg") return "public.mpeg";
    if (name == "flv") return "com.adobe.flash.video";
    if (name == "asf") return "com.microsoft.advanced-systems-format";
    if (name == "ogg") return "org.xiph.ogg";
    if (name == "mp3") return "public.mp3";
    if (name == "wav") return "com.microsoft.waveform-audio";
    if (name == "flac") return "org.xiph.flac";
    if (name == "aac") return "public.aac-audio";
    if (name == "aiff") return "public.aiff-audio";
    // An empty identifier makes probeMediaFile treat the file as not media.
    return {};
}

std::optional<double> parseCreationTime(const char* text) {
    if (!text) return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    // All six numbers must be present; the separator is matched but not counted.
    // "1970-01-02T00:00:01.5Z" gives 86401.5.
    if (std::sscanf(text, "%d-%d-%d%*1[T ]%d:%d:%lf", &year, &month, &day, &hour, &minute, &second) != 6)
        return std::nullopt;
    if (year < 1904 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // QuickTime writes 1904-01-01 for "unknown".
    if (year == 1904 && month == 1 && day == 1) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = 0;
    // timegm takes the fields as UTC, where mktime would apply the local time zone. The seconds
    // are added afterwards because tm has no room for a fraction.
    return double(timegm(&fields)) + second;
}

std::string tag(AVDictionary* metadata, const char* key) {
    // Without flags the key matches in either case.
    AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// Clockwise quarter turns the display matrix asks for (0 to 3).
int quarterTurns(const AVStream* stream) {
    CGSize natural = CGSizeMake(stream->codecpar->width, stream->codecpar->height);
    CGAffineTransform transform = media_ffmpeg::preferredTransformOfStream(stream, natural);
    // Rounding absorbs small errors in the matrix. With a = 0 and b = 1 the answer is one turn,
    // with a = -1 and b = 0 it is two, and the identity falls through to zero.
    if (std::lround(transform.b) == 1) return 1;
    if (std::lround(transform.a) == -1) return 2;
    if (std::lround(transform.b) == -1) return 3;
    return 0;
}

// Cover art is stored as a video stream marked as an attached picture; counting it would turn a
// song with a cover into a video.
bool isRealVideo(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

}  // namespace

// Opens the file, reads packets only if the header leaves gaps, then fills in the result as an
// image or as a movie or song. A return before mediaType is set means the file was not recognised
// as media.
MediaProbeResult probeMediaFile(const std::string& path) {
    MediaProbeResult result;
    OpenedFile opened = openFile(path);
    if (!opened.context) {
        // Permission errors are reported separately, so that a file that cannot be read now is not
        // mistaken for one that is not media.
        result.unreadable = opened.errorCode == AVERROR(EACCES) || opened.errorCode == AVERROR(EPERM);
        return result;
    }
    AVFormatContext* context = opened.context.get();
    const std::string formatName = context->iformat ? context->iformat->name : "";
    const bool imageFormat = isImageFormat(formatName);

    // Looking for stream information reads and may decode packets, which is slow over a whole
    // library, so it is skipped when the header already gives sizes, codecs and a duration.
    auto needsStreamInfo = [&] {
        if (imageFormat) return true;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVCodecParameters* parameters = context->streams[i]->codecpar;
            if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && (parameters->width <= 0 || parameters->height <= 0))
                return true;
            if (parameters->codec_id == AV_CODEC_ID_NONE) return true;
        }
        // Some demuxers add their streams only while packets are read, so an empty list is not yet
        // an answer.
        return context->nb_streams == 0 || context->duration == AV_NOPTS_VALUE;
    };
    if (needsStreamInfo()) {
        context->probesize = 2 * 1024 * 1024;
        // A failure ends the probe only if there are no streams; otherwise what the header gave is
        // used.
        if (avformat_find_stream_info(context, nullptr) < 0 && context->nb_streams == 0) return result;
    }

    // Both pointers borrow from the context and are valid while opened lives. The first stream of
    // each kind is taken.
    const AVStream* video = nullptr;
    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (!video && isRealVideo(stream)) video = stream;
        if (!audio && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio = stream;
    }

    if (imageFormat) {
        // GIFs take this branch too, so they count as images and get no duration here.
        if (!video || !isImageCodec(video->codecpar->codec_id)) return result;
        if (video->codecpar->width <= 0 || video->codecpar->height <= 0) return result;
        result.mediaType = ProbedMediaType::Image;
        result.uniformTypeIdentifier = imageTypeIdentifier(video->codecpar->codec_id);
        result.pixelWidth = video->codecpar->width;
        result.pixelHeight = video->codecpar->height;
        result.decodable = avcodec_find_decoder(video->codecpar->codec_id) != nullptr;
        return result;
    }

    // video is null for a song with just a cover, so an MP4 of that kind is typed as audio.
    std::string type = containerTypeIdentifier(formatName, path, video != nullptr);
    if (type.empty()) return result;
    double duration = 0;
    // The container's duration is in microseconds: 2500000 is 2.5 seconds.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) duration = double(context->duration) / AV_TIME_BASE;
    const AVStream* main = video ? video : audio;
    if (!main) return result;
    // The stream's own duration counts ticks of its time base: 90000 ticks of 1/30000 are 3
    // seconds.
    if (duration <= 0 && main->duration != AV_NOPTS_VALUE && main->time_base.den > 0)
        duration = double(main->duration) * av_q2d(main->time_base);
    if (video) {
        if (video->codecpar->width <= 0 || video->codecpar->height <= 0) return result;
        result.mediaType = ProbedMediaType::Video;
        // An odd number of quarter turns swaps the sides, so 1920 by 1080 is recorded as 1080 by
        // 1920, as it is shown.
        const bool turned = quarterTurns(video) % 2 == 1;
        result.pixelWidth = turned ? video->codecpar->height : video->codecpar->width;
        result.pixelHeight = turned ? video->codecpar->width : video->codecpar->height;
    } else {
        result.mediaType = ProbedMediaType::Audio;
    }
    // Depends on the main stream alone: a movie counts as decodable even if its sound has no
    // decoder.
    result.decodable = avcodec_find_decoder(main->codecpar->codec_id) != nullptr;
    result.durationSeconds = duration;
    result.uniformTypeIdentifier = type;
    // The temporary string from tag lives until the end of this statement, long enough for the
    // parser to read it.
    result.creationTimeSince1970 = parseCreationTime(tag(context->metadata, "creation_time").c_str());
    result.title = tag(context->metadata, "title");
    result.artist = tag(context->metadata, "artist");
    return result;
}

namespace {

// Turns packed BGRA pixels clockwise by quarter turns. It walks the output and looks up the source
// of each pixel, so every output pixel is written once; one 32-bit word carries a whole pixel.
CGImageRef turnImage(std::vector<uint8_t> pixels, int width, int height, int turns) {
    if (turns == 0) return CGImage::createWithBGRAPixels(width, height, std::move(pixels), kCGImageAlphaNoneSkipFirst);
    const int outWidth = turns % 2 ? height : width;
    const int outHeight = turns % 2 ? width : height;
    std::vector<uint8_t> out(size_t(outWidth) * outHeight * 4);
    const auto* source = reinterpret_cast<const uint32_t*>(pixels.data());
    auto* destination = reinterpret_cast<uint32_t*>(out.data());
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            int sx = 0, sy = 0;
            // For an image 3 wide and 2 high, output (0,0) reads source (0,1): the bottom left
            // corner moves to the top left.
            if (turns == 1) {
                sx = y;
                sy = height - 1 - x;
            } else if (turns == 2) {
                sx = width - 1 - x;
                sy = height - 1 - y;
            } else {
                // Three turns clockwise are one anticlockwise, so the top right corner moves to
                // the top left.
                sx = width - 1 - y;
                sy = x;
            }
            destination[size_t(y) * outWidth + x] = source[size_t(sy) * width + sx];
        }
    }
    return CGImage::createWithBGRAPixels(outWidth, outHeight, std::move(out), kCGImageAlphaNoneSkipFirst);
}

}  // namespace

// Finds the first real video stream, decodes until one frame comes out, scales it, makes it opaque
// and turns it upright. A failed step gives nullptr. A maxSidePixels of zero or less keeps the
// full size.
CGImageRef decodeFirstFrame(const std::string& path, long maxSidePixels) {
    OpenedFile opened = openFile(path);
    if (!opened.context) return nullptr;
    AVFormatContext* context = opened.context.get();
    context->probesize = 2 * 1024 * 1024;
    if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
    int index = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (isRealVideo(context->streams[i])) {
            index = int(i);
            break;
        }
    }
    if (index < 0) return nullptr;
    AVStream* stream = context->streams[index];
    media_ffmpeg::CodecContextPtr decoder = media_ffmpeg::openDecoder(stream, nullptr, 1);
    if (!decoder) return nullptr;

    media_ffmpeg::PacketPtr packet(av_packet_alloc());
    media_ffmpeg::FramePtr frame(av_frame_alloc());
    bool got = false;
    bool draining = false;
    int packetsRead = 0;
    while (!got) {
        // Asks for a frame before feeding more, because one packet need not yield one frame.
        int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            got = true;
            break;
        }
        // Once draining, no input is left to give, so anything but a frame ends the loop.
        if (received == AVERROR_EOF || draining) break;
        int read = av_read_frame(context, packet.get());
        // At the end of the file, or past 600 packets of whatever stream, a null packet makes the
        // decoder release frames it still holds. The limit bounds the work on a file that yields
        // no picture.
        if (read < 0 || ++packetsRead > 600) {
            avcodec_send_packet(decoder.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        // The packet is reused, so its data must be released on each round, also for other
        // streams.
        av_packet_unref(packet.get());
    }
    if (!got || frame->width <= 0 || frame->height <= 0) return nullptr;

    int width = frame->width;
    int height = frame->height;
    // Images are shrunk, not enlarged: 4000 by 3000 with a limit of 400 becomes 400 by 300. The
    // minimum of 1 keeps a very thin image from losing a side, as when 5000 by 2 is limited to
    // 100.
    if (maxSidePixels > 0 && std::max(width, height) > maxSidePixels) {
        const double scale = double(maxSidePixels) / std::max(width, height);
        width = std::max(1, int(std::lround(width * scale)));
        height = std::max(1, int(std::lround(height * scale)));
    }
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                        AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    // The scaler's vector code writes whole blocks past the end of a row, so
    // it draws into aligned rows with a spare one, then the rows are packed.
    const int stride = (width * 4 + 63) / 64 * 64;
    // A width of 100 needs 400 bytes, which the stride rounds up to 448, a multiple of 64.
    std::vector<uint8_t> scaled(size_t(stride) * (height + 1));
    uint8_t* planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    // turnImage indexes rows by width alone, so the padding has to be dropped.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + size_t(y) * width * 4, scaled.data() + size_t(y) * stride, size_t(width) * 4);
    // Paletted and alpha formats come out with real alpha; everything shown
    // from a library is opaque, so lay it over black.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // With alpha 128 a channel of 200 becomes 200 * 128 / 255 = 100.
        const unsigned alpha = pixels[i + 3];
        if (alpha != 255) {
            pixels[i] = uint8_t(pixels[i] * alpha / 255);
            pixels[i + 1] = uint8_t(pixels[i + 1] * alpha / 255);
            pixels[i + 2] = uint8_t(pixels[i + 2] * alpha / 255);
            pixels[i + 3] = 255;
        }
    }
    // Turning comes last, so it moves the fewer, scaled pixels; swapping the sides does not change
    // the longest one, so the limit still holds.
    return turnImage(std::move(pixels), width, height, quarterTurns(stream));
}
