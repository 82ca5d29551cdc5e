/*
 * Encodes appended video frames and audio buffers with FFmpeg and muxes them into a movie file.
 * Producers put samples into a small bounded queue per input; one worker thread per input takes
 * them out, converts and encodes them, and hands the packets to a shared muxer under its mutex.
 * The calls run in order: add inputs, startWriting, startSessionAtSourceTime, append, mark as
 * finished, finish. Output goes to a hidden temporary file beside the target, which is renamed
 * into place after the trailer is written and removed on failure or cancellation. The lifecycle
 * mutex serialises start, finish and cancel, while workers report errors through fail, which must
 * not take that mutex.
 */
#include "platform/media/FFmpegSupport.h"

#include "platform/media/AVAssetWriter.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/NSFileManager.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/PixelConversion.h"

namespace fs = std::filesystem;

namespace {

// At 90000 ticks a second common frame rates have whole durations: 30 fps gives 3000 ticks and 25
// fps gives 3600.
constexpr AVRational kVideoTimeBase{1, 90000};

// One frame waits while the encoder takes the one before: the encoder copies
// each frame in at once, so a longer queue only holds frames resident.
constexpr size_t kVideoQueueCapacity = 1;
// Audio buffers are small next to video frames, so more of them may wait before the producer is
// held back.
constexpr size_t kAudioQueueCapacity = 16;

// Null marks a type that cannot be written. assetWriterWithURL refuses those types, so
// startWriting can pass the name on without a check of its own.
const char* muxerNameForFileType(const AVFileType& fileType) {
    if (fileType == AVFileTypeQuickTimeMovie) return "mov";
    if (fileType == AVFileTypeMPEG4) return "mp4";
    if (fileType == AVFileTypeAppleM4A) return "ipod";
    if (fileType == AVFileTypeCoreAudioFormat) return "caf";
    return nullptr;
}

// Settings are loosely typed JSON. A missing key, a value of another type or settings that are no
// object at all, such as null, give the fallback and no error.
double numberSetting(const AVOutputSettings& settings, const std::string& key, double fallback) {
    if (!settings.is_object()) return fallback;
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_number()) return fallback;
    return it->get<double>();
}

std::string textSetting(const AVOutputSettings& settings, const std::string& key, const std::string& fallback) {
    if (!settings.is_object()) return fallback;
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

// Both NV12 variants give the same FFmpeg format, which does not carry the range. Code that cares
// about full or video range must look at the OSType, as encodeVideo does.
AVPixelFormat ffmpegPixelFormat(OSType format) {
    switch (format) {
    case kCVPixelFormatType_32BGRA: return AV_PIX_FMT_BGRA;
    case kCVPixelFormatType_32ARGB: return AV_PIX_FMT_ARGB;
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange: return AV_PIX_FMT_NV12;
    default: return AV_PIX_FMT_NONE;
    }
}

// The failure of a write to the file at `path`, as the user should read it.
NSErrorPtr writeError(int ffmpegError, const std::string& path) {
    // FFmpeg returns system errors as small negative numbers and its own errors as large negative
    // tags. AVERROR(ENOSPC), which is -28 on Linux, passes this test and becomes the disk-full
    // error; AVERROR_EOF is far below -4096 and falls through to FFmpeg's own text.
    if (ffmpegError < 0 && -ffmpegError < 4096) {
        NSErrorPtr fileError = NSFileWriteErrorFromErrno(-ffmpegError, path);
        return media_ffmpeg::makeError(-ffmpegError == ENOSPC ? AVErrorDiskFull : AVErrorExportFailed,
                                       fileError->localizedDescription(), fileError->localizedFailureReason());
    }
    return media_ffmpeg::makeError(AVErrorExportFailed, "The movie could not be written.",
                                   media_ffmpeg::errorText(ffmpegError) + ".");
}

// The tables are never destroyed: an export may still be running on a worker
// while the process exits.
std::string ffmpegMetadataKey(const AVMetadataItem& item) {
    // The two tables differ where the same idea has two FFmpeg keys: a creation date is "date" in
    // user data but "creation_time" in the common key space.
    static const auto& userData = *new std::map<std::string, std::string>{
        {AVMetadataQuickTimeUserDataKeyTitle, "title"},
        {AVMetadataQuickTimeUserDataKeyComment, "comment"},
        {AVMetadataQuickTimeUserDataKeyCreationDate, "date"},
        {AVMetadataQuickTimeUserDataKeySoftware, "encoder"},
        {AVMetadataQuickTimeUserDataKeyArtist, "artist"},
        {AVMetadataQuickTimeUserDataKeyAlbum, "album"},
        {AVMetadataQuickTimeUserDataKeyCopyright, "copyright"},
        {AVMetadataQuickTimeUserDataKeyDescription, "description"},
        {AVMetadataQuickTimeUserDataKeyLocationISO6709, "location"},
        {AVMetadataQuickTimeUserDataKeyMake, "make"},
        {AVMetadataQuickTimeUserDataKeyModel, "model"},
        {AVMetadataQuickTimeUserDataKeyKeywords, "keywords"},
    };
    static const auto& common = *new std::map<std::string, std::string>{
        {AVMetadataCommonKeyTitle, "title"},
        {AVMetadataCommonKeyDescription, "description"},
        {AVMetadataCommonKeyCreationDate, "creation_time"},
        {AVMetadataCommonKeySoftware, "encoder"},
        {AVMetadataCommonKeyArtist, "artist"},
        {AVMetadataCommonKeyAuthor, "author"},
        {AVMetadataCommonKeyAlbumName, "album"},
        {AVMetadataCommonKeyCopyrights, "copyright"},
        {AVMetadataCommonKeyLocation, "location"},
        {AVMetadataCommonKeyMake, "make"},
        {AVMetadataCommonKeyModel, "model"},
    };
    // The common table is picked for other key spaces too, but the next test keeps them from being
    // looked up in it. Their keys, and unknown keys of these two spaces, go to the muxer
    // unchanged.
    const auto& table = item.keySpace() == AVMetadataKeySpaceQuickTimeUserData ? userData : common;
    if (item.keySpace() == AVMetadataKeySpaceQuickTimeUserData || item.keySpace() == AVMetadataKeySpaceCommon) {
        auto it = table.find(item.key());
        if (it != table.end()) return it->second;
    }
    return item.key();
}

}  // namespace

// ---------------------------------------------------------------------------
// Input state, shared by the input, its writer, its encoder thread and the
// thread that serves requestMediaDataWhenReadyOnQueue.

struct AVAssetWriterInputState {
    // Guards the fields below once the input is built. The encoder takes it for queue handling and
    // lets go of it before encoding, so producers are not blocked for the length of an encode.
    std::mutex mutex;
    // One condition serves producers waiting for room, the encoder waiting for samples and the
    // ready thread waiting for either readiness or the end. As they wait for different things,
    // changes are announced with notify_all; a single wake-up could reach the wrong waiter.
    std::condition_variable changed;
    std::deque<CMSampleBufferRef> queue;
    size_t capacity = kVideoQueueCapacity;
    // Set by startWriting and not cleared afterwards. The end of an input shows as markedFinished
    // or stopped instead.
    bool writing = false;
    // A soft end: no more samples are accepted, but those in the queue are still encoded and the
    // encoder is flushed.
    bool markedFinished = false;
    // A hard end, used for failure, cancellation and destruction: the worker returns at its next
    // look at the queue and leaves waiting samples unencoded.
    bool stopped = false;
    // Lets requestMediaDataWhenReadyOnQueue tell whether a run of its block appended anything. The
    // queue's size cannot tell that, since the worker may already have taken the sample out.
    uint64_t appendCount = 0;

    // The caller must hold the mutex. The answer holds just as long as the lock does, because
    // another producer may fill the last slot.
    bool readyLocked() const { return writing && !stopped && !markedFinished && queue.size() < capacity; }
};

namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

}  // namespace

// One input's encoder, owned by the writer's muxer.
struct InputEncoder {
    // Holding the input keeps it alive while its encoder exists, even if the caller lets go of it.
    AVAssetWriterInputPtr input;
    std::shared_ptr<AVAssetWriterInputState> state;
    media_ffmpeg::CodecContextPtr codec;
    // Owned by the muxer's format context and freed with it.
    AVStream* stream = nullptr;
    // Must be joined before this object is destroyed, since destroying a joinable std::thread ends
    // the process. joinInputs does that before the muxer is dropped.
    std::thread worker;
    bool video = false;

    // Video.
    int settingsWidth = 0;
    // The size the caller asked for, which may be odd or one pixel larger than the encoder's even
    // size. encodeVideo compares frames with it to choose between cutting an edge and scaling.
    int settingsHeight = 0;
    SwsContext* sws = nullptr;
    media_ffmpeg::FramePtr frame;       // reused for converted frames
    std::vector<uint8_t> chromaPlanes;  // swscale's planar chroma before interleaving
    std::map<int64_t, int64_t> durations;  // pts -> duration, in kVideoTimeBase
    // Time of the last frame accepted for encoding. Later frames must lie beyond it.
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t defaultDuration = 3000;
    // The latest packet waits for the next: the last one's duration is only
    // known at the end (see drainPackets).
    media_ffmpeg::PacketPtr heldPacket;
    // These three are in the encoder's time base and cover the packets received so far;
    // drainPackets works out the last packet's duration from them.
    int64_t firstDts = AV_NOPTS_VALUE;
    int64_t firstPts = AV_NOPTS_VALUE;
    int64_t presentationEnd = AV_NOPTS_VALUE;

    // Audio.
    media_ffmpeg::ResamplerPtr swr;
    int swrInputRate = 0;
    int swrInputChannels = 0;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    // Samples handed to the encoder, leading silence included. As the audio time base is one tick
    // per sample, this is also the next frame's pts.
    int64_t samplesSent = 0;
    bool audioStarted = false;

    ~InputEncoder() {
        if (sws) sws_freeContext(sws);
    }
};

struct AVAssetWriter::Muxer {
    AVFormatContext* format = nullptr;
    // Kept apart from the packet mutex below, so that discardTemporary can remove the file while
    // another encoder is in the middle of a write. It also keeps renaming and removing the file
    // from overlapping.
    std::mutex pathMutex;
    std::string temporaryPath;  // empty once renamed into place or removed
    // Serialises packet writes from the encoder threads and guards closed, because an FFmpeg
    // format context must not be used by two threads at once.
    std::mutex mutex;
    // Workers read this without a lock for each video frame and for the first audio buffer, so it
    // must be set before the first append.
    CMTime sessionStart = kCMTimeZero;
    std::vector<std::unique_ptr<InputEncoder>> encoders;
    // Atomic so that bytesWritten can read the progress without waiting for a packet write to end.
    std::atomic<int64_t> bytes{0};
    bool headerWritten = false;
    bool closed = false;

    ~Muxer() {
        // avformat_free_context does not close a file opened with avio_open, so the file is closed
        // first. After a successful finish both the file and the temporary path are already gone,
        // and what is left here is freeing the context.
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        discardTemporary();
    }

    // Removes the partial file now; encoders still running write into the
    // unlinked file until they are stopped.
    void discardTemporary() {
        std::lock_guard lock(pathMutex);
        // The path is cleared after the first removal, so repeated calls, as from fail and then
        // from the destructor, do nothing more.
        if (temporaryPath.empty()) return;
        std::error_code ignored;
        fs::remove(temporaryPath, ignored);
        temporaryPath.clear();
    }
};

namespace {

bool writePacket(AVAssetWriter::Muxer& muxer, InputEncoder& encoder, AVPacket* packet, int* errorOut);

// Takes packets from the encoder until it wants more input or is at its end. Called after each
// frame sent, it may yield none, as the encoder can hold frames back for reordering, or several.
// Audio packets are written at once; video packets are written one packet late through heldPacket.
bool drainPackets(AVAssetWriter::Muxer& muxer, InputEncoder& encoder, int* errorOut) {
    media_ffmpeg::PacketPtr packet(av_packet_alloc());
    for (;;) {
        int result = avcodec_receive_packet(encoder.codec.get(), packet.get());
        if (result == AVERROR_EOF && encoder.heldPacket) {
            // Readers take a track's length from the sum of its decode-time
            // steps and the last packet's duration. With reordered frames of
            // varying durations that sum misses the presentation's length, so
            // the last packet makes up the difference.
            AVPacket* last = encoder.heldPacket.get();
            if (encoder.presentationEnd != AV_NOPTS_VALUE && encoder.firstDts != AV_NOPTS_VALUE &&
                last->dts != AV_NOPTS_VALUE) {
                // Say the first dts is -3000, the last dts 3000, the first pts 0 and the
                // presentation ends at 15000. The decode steps cover 6000, so the last packet must
                // last 15000 - 0 - 6000 = 9000 for the track to be 15000 long. The held packet's
                // times are still in the encoder's time base here, since writePacket rescales them
                // when it writes.
                const int64_t rest = encoder.presentationEnd - encoder.firstPts - (last->dts - encoder.firstDts);
                if (rest > 0) last->duration = rest;
            }
            const bool written = writePacket(muxer, encoder, last, errorOut);
            encoder.heldPacket.reset();
            return written;
        }
        // EAGAIN is the normal end of a round: the encoder needs another frame. EOF arrives here
        // when no packet is held, as for audio.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            *errorOut = result;
            return false;
        }
        // Packets come out in decode order, so the duration is looked up by pts and not taken from
        // the latest frame. The entry is erased once used, which keeps the map to about the number
        // of frames inside the encoder.
        if (encoder.video && packet->duration == 0) {
            auto it = encoder.durations.find(packet->pts);
            packet->duration = it != encoder.durations.end() ? it->second : encoder.defaultDuration;
            if (it != encoder.durations.end()) encoder.durations.erase(it);
        }
        if (encoder.video) {
            // The first packet has the lowest dts, because decode times rise. The lowest pts and
            // the latest end have to be searched for, since reordered packets can bring them at
            // any point.
            if (encoder.firstDts == AV_NOPTS_VALUE) encoder.firstDts = packet->dts;
            if (packet->pts != AV_NOPTS_VALUE) {
                if (encoder.firstPts == AV_NOPTS_VALUE || packet->pts < encoder.firstPts) encoder.firstPts = packet->pts;
                const int64_t end = packet->pts + packet->duration;
                if (encoder.presentationEnd == AV_NOPTS_VALUE || end > encoder.presentationEnd)
                    encoder.presentationEnd = end;
            }
            // The packet held so far goes out before the new one takes its place, which keeps the
            // packets in decode order as the muxer requires.
            if (encoder.heldPacket && !writePacket(muxer, encoder, encoder.heldPacket.get(), errorOut)) return false;
            if (!encoder.heldPacket) encoder.heldPacket.reset(av_packet_alloc());
            av_packet_unref(encoder.heldPacket.get());
            // Moving the reference leaves the local packet blank and ready for the next receive,
            // without copying the data.
            av_packet_move_ref(encoder.heldPacket.get(), packet.get());
            continue;
        }
        if (!writePacket(muxer, encoder, packet.get(), errorOut)) return false;
        av_packet_unref(packet.get());
    }
}

bool writePacket(AVAssetWriter::Muxer& muxer, InputEncoder& encoder, AVPacket* packet, int* errorOut) {
    // The muxer may replace the stream's time base when the header is written, so the times are
    // converted for each packet instead of assuming the encoder's base still holds. The packet is
    // changed in place and must not be passed here twice.
    av_packet_rescale_ts(packet, encoder.codec->time_base, encoder.stream->time_base);
    packet->stream_index = encoder.stream->index;
    std::lock_guard lock(muxer.mutex);
    // errorOut stays untouched here. The worker therefore sees a failure code of 0 and ends
    // quietly, without failing the writer.
    if (muxer.closed) return false;
    int result = av_interleaved_write_frame(muxer.format, packet);
    // The output is buffered, so a disk error can stay in the I/O context while the call itself
    // reports success. Without this look a full disk could go unnoticed for many packets.
    if (result >= 0 && muxer.format->pb && muxer.format->pb->error < 0) result = muxer.format->pb->error;
    if (result < 0) {
        *errorOut = result;
        return false;
    }
    if (muxer.format->pb) muxer.bytes = avio_tell(muxer.format->pb);
    return true;
}

// Turns a source time into ticks since the session's start, rounded to the nearest. With the
// session starting at 2 s, a sample at 2.5 s gives 45000 in a 1/90000 base and 22050 at 44100 Hz.
// A time that is not numeric gives AV_NOPTS_VALUE, which callers must handle; a time before the
// start gives a negative number.
int64_t sessionRelative(const AVAssetWriter::Muxer& muxer, CMTime time, AVRational timeBase) {
    CMTime relative = CMTimeSubtract(time, muxer.sessionStart);
    if (!CMTIME_IS_NUMERIC(relative)) return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(relative.value, AVRational{1, relative.timescale}, timeBase,
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// A frame of the encoder's layout (NV12, video range) that shares the
// buffer's memory: the buffer stays alive while the encoder holds the frame.
media_ffmpeg::FramePtr wrapNV12(const CVPixelBufferRef& pixels, int width, int height) {
    // A counted reference on the heap, owned by the FFmpeg buffer. The callback deletes it when
    // the last frame reference goes, which may happen later and on one of the encoder's own
    // threads.
    auto* holder = new CVPixelBufferRef(pixels);
    AVBufferRef* memory = av_buffer_create(
        pixels->data(), pixels->dataSize(), [](void* opaque, uint8_t*) { delete static_cast<CVPixelBufferRef*>(opaque); },
        holder, AV_BUFFER_FLAG_READONLY);
    // Without a buffer the callback is not run, so the reference has to be released here.
    if (!memory) {
        delete holder;
        return nullptr;
    }
    media_ffmpeg::FramePtr frame(av_frame_alloc());
    // With an owning buffer set, avcodec_send_frame takes a reference. A frame without one would
    // have its picture copied. The read-only flag makes FFmpeg copy before it would write into the
    // caller's pixels.
    frame->buf[0] = memory;
    frame->format = AV_PIX_FMT_NV12;
    frame->width = width;
    frame->height = height;
    for (int plane = 0; plane < 2; ++plane) {
        frame->data[plane] = pixels->baseAddressOfPlane(size_t(plane));
        frame->linesize[plane] = int(pixels->bytesPerRowOfPlane(size_t(plane)));
    }
    return frame;
}

// The encoder's reusable frame, writable again (a new one while the encoder
// still holds the last).
AVFrame* writableFrame(InputEncoder& encoder, AVCodecContext* codec, int* errorOut) {
    // Made at the first converted frame and kept from then on. The size and format come from the
    // opened codec and do not change, so no later frame needs another layout.
    if (!encoder.frame) {
        encoder.frame.reset(av_frame_alloc());
        encoder.frame->format = codec->pix_fmt;
        encoder.frame->width = codec->width;
        encoder.frame->height = codec->height;
        const int result = av_frame_get_buffer(encoder.frame.get(), 0);
        if (result < 0) {
            // Dropped again on failure, so that a later call does not take a frame without memory
            // for a usable one.
            encoder.frame.reset();
            *errorOut = result;
            return nullptr;
        }
    }
    const int result = av_frame_make_writable(encoder.frame.get());
    if (result < 0) {
        *errorOut = result;
        return nullptr;
    }
    return encoder.frame.get();
}

// Brings the picture into the encoder's NV12 video-range layout by the cheapest of four ways, then
// settles its time and duration, sends it and writes whatever packets come out. Returning true
// without sending means that the frame was skipped, which is not an error; false comes with a code
// in errorOut, except when the muxer is already closed.
bool encodeVideo(AVAssetWriter::Muxer& muxer, InputEncoder& encoder, const CMSampleBufferRef& sample,
                 int* errorOut) {
    // An audio or empty sample on a video input has no picture and is passed over.
    const CVPixelBufferRef& pixels = sample->imageBuffer();
    if (!pixels) return true;
    AVCodecContext* codec = encoder.codec.get();
    const OSType pixelFormat = pixels->pixelFormatType();
    const AVPixelFormat sourceFormat = ffmpegPixelFormat(pixelFormat);
    if (sourceFormat == AV_PIX_FMT_NONE) {
        *errorOut = AVERROR(EINVAL);
        return false;
    }
    int sourceWidth = int(pixels->width());
    int sourceHeight = int(pixels->height());
    // A frame of the settings' size keeps its layout: its odd edge is cut, not scaled.
    if (sourceWidth == encoder.settingsWidth && sourceHeight == encoder.settingsHeight) {
        // With settings of 1081 by 721 the encoder runs at 1080 by 720. A 1081 by 721 frame is
        // treated as 1080 by 720, so its last column and row are left out and the picture is not
        // resampled, which would blur it.
        sourceWidth = codec->width;
        sourceHeight = codec->height;
    }
    const bool sameSize = sourceWidth == codec->width && sourceHeight == codec->height;

    // Declared outside the branches because frame points into it until avcodec_send_frame has
    // taken its own reference.
    media_ffmpeg::FramePtr wrapped;
    AVFrame* frame = nullptr;
    if (sameSize && pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) {
        // Already the encoder's layout: handed over without a copy.
        wrapped = wrapNV12(pixels, codec->width, codec->height);
        if (!wrapped) {
            *errorOut = AVERROR(ENOMEM);
            return false;
        }
        frame = wrapped.get();
    } else if (sameSize && pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) {
        // swscale's NV12 paths leave the range as it is: full range is mapped
        // to the encoder's video range here.
        frame = writableFrame(encoder, codec, errorOut);
        if (!frame) return false;
        for (int y = 0; y < codec->height; ++y) {
            const uint8_t* in = pixels->baseAddressOfPlane(0) + pixels->bytesPerRowOfPlane(0) * size_t(y);
            uint8_t* out = frame->data[0] + ptrdiff_t(frame->linesize[0]) * y;
            // Maps 0..255 to 16..235, where 127 rounds to the nearest: 0 gives 16, 128 gives 16 +
            // 110 = 126 and 255 gives 16 + 219 = 235.
            for (int x = 0; x < codec->width; ++x) out[x] = uint8_t(16 + (in[x] * 219 + 127) / 255);
        }
        for (int y = 0; y < codec->height / 2; ++y) {
            const uint8_t* in = pixels->baseAddressOfPlane(1) + pixels->bytesPerRowOfPlane(1) * size_t(y);
            uint8_t* out = frame->data[1] + ptrdiff_t(frame->linesize[1]) * y;
            // Chroma is scaled around its neutral value 128, so grey stays grey: 0 gives 16, 128
            // stays 128 and 255 gives 240. Integer division cuts toward zero, so the rounding term
            // takes the sign of the difference to treat both sides alike. Each row holds Cb and Cr
            // in turn, hence twice the halved width.
            for (int x = 0; x < 2 * (codec->width / 2); ++x) out[x] = uint8_t(128 + ((in[x] - 128) * 224 + (in[x] >= 128 ? 127 : -127)) / 255);
        }
    } else if (sameSize && pixelFormat == kCVPixelFormatType_32BGRA) {
        frame = writableFrame(encoder, codec, errorOut);
        if (!frame) return false;
        convertBGRAToNV12(pixels->baseAddressOfPlane(0), pixels->bytesPerRowOfPlane(0), codec->width, codec->height,
                          frame->data[0], size_t(frame->linesize[0]), frame->data[1], size_t(frame->linesize[1]));
    } else {
        // swscale writes planar 4:2:0 (its NV12 to NV12 path skips the range
        // change); the chroma planes are interleaved into the frame after.
        encoder.sws = sws_getCachedContext(encoder.sws, sourceWidth, sourceHeight, sourceFormat, codec->width,
                                           codec->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!encoder.sws) {
            *errorOut = AVERROR(ENOMEM);
            return false;
        }
        if (sourceFormat == AV_PIX_FMT_NV12) {
            // The pixel format alone does not tell swscale the source range, so it is set here:
            // full or video range in, video range out. Both sides use the ITU-601 matrix that
            // openVideoEncoder writes into the stream. Brightness 0 and 1 << 16, which is 1.0 in
            // 16.16 fixed point, leave the picture's look unchanged.
            const bool fullRange = pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(encoder.sws, coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16,
                                     1 << 16);
        }
        frame = writableFrame(encoder, codec, errorOut);
        if (!frame) return false;
        const int chromaWidth = codec->width / 2;
        const int chromaHeight = codec->height / 2;
        // swscale writes whole vectors: rows padded and aligned as in an AVFrame.
        const int chromaStride = FFALIGN(chromaWidth, 64);
        // For an 854 pixel wide picture the chroma is 427 wide and its stride is padded to 448.
        // The extra row leaves room behind each plane.
        const size_t planeBytes = size_t(chromaStride) * size_t(chromaHeight + 1);
        encoder.chromaPlanes.resize(planeBytes * 2 + 128);
        // Moves the start up by 1 to 64 bytes to the next 64-byte boundary; the 128 spare bytes
        // cover that shift and leave at least 64 behind the second plane. As planeBytes is a
        // multiple of 64, cr is aligned as well.
        uint8_t* cb = encoder.chromaPlanes.data() + (64 - reinterpret_cast<uintptr_t>(encoder.chromaPlanes.data()) % 64);
        uint8_t* cr = cb + planeBytes;
        const uint8_t* sourcePlanes[4] = {pixels->baseAddressOfPlane(0), nullptr, nullptr, nullptr};
        int sourceStrides[4] = {int(pixels->bytesPerRowOfPlane(0)), 0, 0, 0};
        // NV12 brings its interleaved chroma as a second plane; packed formats such as BGRA have
        // just the first.
        if (pixels->planeCount() > 1) {
            sourcePlanes[1] = pixels->baseAddressOfPlane(1);
            sourceStrides[1] = int(pixels->bytesPerRowOfPlane(1));
        }
        uint8_t* planes[4] = {frame->data[0], cb, cr, nullptr};
        int strides[4] = {frame->linesize[0], chromaStride, chromaStride, 0};
        sws_scale(encoder.sws, sourcePlanes, sourceStrides, 0, sourceHeight, planes, strides);
        for (int y = 0; y < chromaHeight; ++y) {
            uint8_t* out = frame->data[1] + ptrdiff_t(frame->linesize[1]) * y;
            const uint8_t* rowCb = cb + size_t(chromaStride) * size_t(y);
            const uint8_t* rowCr = cr + size_t(chromaStride) * size_t(y);
            for (int x = 0; x < chromaWidth; ++x) {
                // NV12 stores Cb before Cr in each pair; swapping them would exchange blue and red
                // tints.
                out[2 * x] = rowCb[x];
                out[2 * x + 1] = rowCr[x];
            }
        }
    }

    int64_t pts = sessionRelative(muxer, sample->presentationTimeStamp(), kVideoTimeBase);
    // A frame without a usable time follows the last one at the usual distance, and the first such
    // frame starts at 0.
    if (pts == AV_NOPTS_VALUE) pts = encoder.lastPts == AV_NOPTS_VALUE ? 0 : encoder.lastPts + encoder.defaultDuration;
    // Equal times are dropped as well: durations is keyed by pts, and the encoder needs rising
    // times.
    if (encoder.lastPts != AV_NOPTS_VALUE && pts <= encoder.lastPts) return true;  // out of order: dropped
    // The real distance to this frame replaces the duration guessed for the previous one, if its
    // packet has not come out yet. For frames at 0 and 6000 with a default of 3000, the entry for
    // 0 becomes 6000, and 6000 is also the guess for the new frame.
    if (encoder.lastPts != AV_NOPTS_VALUE) {
        auto previous = encoder.durations.find(encoder.lastPts);
        if (previous != encoder.durations.end()) previous->second = pts - encoder.lastPts;
        encoder.defaultDuration = pts - encoder.lastPts;
    }
    int64_t duration = encoder.defaultDuration;
    // A duration given with the sample wins over the guess. Frames from the pixel buffer adaptor
    // carry none, so they use the distance to the frame before.
    if (CMTIME_IS_NUMERIC(sample->duration()) && sample->duration().value > 0) {
        duration = av_rescale_q(sample->duration().value, AVRational{1, sample->duration().timescale},
                                kVideoTimeBase);
    }
    // A very short duration may round to 0 ticks; at least 1 keeps the frame from having no
    // length.
    encoder.durations[pts] = std::max<int64_t>(duration, 1);
    encoder.lastPts = pts;
    frame->pts = pts;

    const int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        *errorOut = result;
        return false;
    }
    return drainPackets(muxer, encoder, errorOut);
}

// Cuts the queued samples into frames of the encoder's size. With 2500 samples and a frame size of
// 1024 it sends two frames and leaves 452 for the next call; with flush those 452 go out as a
// short frame. Encoders with a fixed frame size accept a short frame just at the end, so flush
// must be the last call.
bool sendAudioFrames(AVAssetWriter::Muxer& muxer, InputEncoder& encoder, bool flush, int* errorOut) {
    AVCodecContext* codec = encoder.codec.get();
    // A frame size of 0 means that the encoder takes any length; 1024 is then used as a handy
    // portion.
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    while (av_audio_fifo_size(encoder.fifo.get()) >= frameSize ||
           (flush && av_audio_fifo_size(encoder.fifo.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(encoder.fifo.get()));
        media_ffmpeg::FramePtr frame(av_frame_alloc());
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        frame->nb_samples = count;
        int result = av_frame_get_buffer(frame.get(), 0);
        if (result < 0) {
            *errorOut = result;
            return false;
        }
        av_audio_fifo_read(encoder.fifo.get(), reinterpret_cast<void**>(frame->data), count);
        // The time comes from the count of samples sent and not from the buffers' timestamps, so
        // the frames join without gaps or overlaps.
        frame->pts = encoder.samplesSent;
        encoder.samplesSent += count;
        result = avcodec_send_frame(codec, frame.get());
        if (result < 0) {
            *errorOut = result;
            return false;
        }
        if (!drainPackets(muxer, encoder, errorOut)) return false;
    }
    return true;
}

// Resamples one buffer into the encoder's rate, layout and sample format, adds it to the FIFO and
// encodes as many whole frames as that makes. Samples without audio are passed over.
bool encodeAudio(AVAssetWriter::Muxer& muxer, InputEncoder& encoder, const CMSampleBufferRef& sample,
                 int* errorOut) {
    if (!sample->isAudio() || sample->numSamples() == 0) return true;
    AVCodecContext* codec = encoder.codec.get();
    // The input format may change between buffers. The resampler is rebuilt when rate or channel
    // count differ from those it was made for; otherwise it is kept, because it carries state from
    // one buffer to the next.
    if (!encoder.swr || encoder.swrInputRate != sample->sampleRate() ||
        encoder.swrInputChannels != sample->channelCount()) {
        AVChannelLayout inputLayout;
        av_channel_layout_default(&inputLayout, sample->channelCount());
        int result = 0;
        encoder.swr = media_ffmpeg::makeResampler(codec->ch_layout, codec->sample_fmt, codec->sample_rate, inputLayout,
                                                  AV_SAMPLE_FMT_FLT, sample->sampleRate(), &result);
        av_channel_layout_uninit(&inputLayout);
        if (!encoder.swr) {
            *errorOut = result < 0 ? result : AVERROR(EINVAL);
            return false;
        }
        encoder.swrInputRate = sample->sampleRate();
        encoder.swrInputChannels = sample->channelCount();
    }
    // Silence before the first buffer keeps sound and picture in step.
    if (!encoder.audioStarted) {
        encoder.audioStarted = true;
        // A first buffer 0.5 s after the session's start puts 22050 silent samples in front at
        // 44100 Hz. Just the first buffer's time is looked at; from then on the position follows
        // from the sample count, so callers must deliver buffers that join up.
        int64_t lead = sessionRelative(muxer, sample->presentationTimeStamp(), AVRational{1, codec->sample_rate});
        if (lead != AV_NOPTS_VALUE && lead > 0) {
            std::vector<float> zeros(size_t(lead) * size_t(codec->ch_layout.nb_channels), 0.0f);
            // Each channel's pointer leads to the same zeros, since silence is equal in all of
            // them. A zero float is also zero bits as a 16-bit sample, so one buffer serves both
            // encoder formats.
            std::vector<void*> planes(size_t(codec->ch_layout.nb_channels), zeros.data());
            av_audio_fifo_write(encoder.fifo.get(), planes.data(), int(lead));
        }
    }
    const int inputCount = int(sample->numSamples());
    // An upper bound that includes samples the resampler still holds. It can be 0, and a frame of
    // no samples cannot be allocated, hence the minimum of 1 below.
    const int outputCapacity = swr_get_out_samples(encoder.swr.get(), inputCount);
    media_ffmpeg::FramePtr converted(av_frame_alloc());
    converted->format = codec->sample_fmt;
    converted->sample_rate = codec->sample_rate;
    av_channel_layout_copy(&converted->ch_layout, &codec->ch_layout);
    converted->nb_samples = std::max(outputCapacity, 1);
    int result = av_frame_get_buffer(converted.get(), 0);
    if (result < 0) {
        *errorOut = result;
        return false;
    }
    // The input is interleaved float, so one pointer covers all channels.
    const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(sample->audioSamples().data())};
    const int produced = swr_convert(encoder.swr.get(), converted->data, converted->nb_samples, input, inputCount);
    if (produced < 0) {
        *errorOut = produced;
        return false;
    }
    av_audio_fifo_write(encoder.fifo.get(), reinterpret_cast<void**>(converted->data), produced);
    return sendAudioFrames(muxer, encoder, false, errorOut);
}

// Ends one input's encoding: first the short rest of the audio, then a null frame, which tells the
// encoder to give out what it still holds. drainPackets then runs to EOF and writes the held video
// packet with its final duration. No frame may be sent to this encoder afterwards.
bool flushEncoder(AVAssetWriter::Muxer& muxer, InputEncoder& encoder, int* errorOut) {
    if (!encoder.video && encoder.fifo) {
        if (!sendAudioFrames(muxer, encoder, true, errorOut)) return false;
    }
    int result = avcodec_send_frame(encoder.codec.get(), nullptr);
    // EOF here means that the encoder was already told to finish; its packets can still be
    // drained.
    if (result < 0 && result != AVERROR_EOF) {
        *errorOut = result;
        return false;
    }
    return drainPackets(muxer, encoder, errorOut);
}

// Opens the H.264 encoder and fills in the video fields of the InputEncoder that encodeVideo
// relies on. On failure it returns null and writes the reason to error, which must not be null.
media_ffmpeg::CodecContextPtr openVideoEncoder(InputEncoder& encoder, const AVOutputSettings& settings,
                                               bool globalHeader, NSErrorPtr* error) {
    const std::string codecName = textSetting(settings, AVVideoCodecKey, AVVideoCodecTypeH264);
    const AVCodec* codec = codecName == AVVideoCodecTypeH264 ? avcodec_find_encoder_by_name("libx264") : nullptr;
    if (!codec) {
        *error = media_ffmpeg::makeError(AVErrorEncoderNotFound, "The movie could not be written.",
                                         "No encoder for the video codec \u201c" + codecName + "\u201d.");
        return nullptr;
    }
    const double width = numberSetting(settings, AVVideoWidthKey, 0);
    const double height = numberSetting(settings, AVVideoHeightKey, 0);
    // 4:2:0 video needs even sides, so odd sizes are cut by one pixel. Missing or out-of-range
    // sizes come back as 0 and are refused below.
    const CGSize encoded = AVAssetWriterInput::encodedSizeForSize(CGSizeMake(width, height));
    if (encoded.width < 2 || encoded.height < 2) {
        *error = media_ffmpeg::makeError(AVErrorExportFailed, "The movie could not be written.",
                                         "The video size is too small to encode.");
        return nullptr;
    }
    // A fractional size rounds up: 101.5 gives 102 here, while the encoder gets 100. A frame of
    // 102 pixels then counts as being of the settings' size.
    encoder.settingsWidth = int(std::ceil(width));
    encoder.settingsHeight = int(std::ceil(height));
    if (double(int(width)) == width) encoder.settingsWidth = int(width);
    if (double(int(height)) == height) encoder.settingsHeight = int(height);

    AVOutputSettings properties = settings.is_object() && settings.contains(AVVideoCompressionPropertiesKey)
                                      ? settings[AVVideoCompressionPropertiesKey]
                                      : AVOutputSettings::object();
    media_ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    context->width = int(encoded.width);
    context->height = int(encoded.height);
    // x264 keeps its pictures as NV12: frames in that layout are copied in as they are.
    context->pix_fmt = AV_PIX_FMT_NV12;
    // These two tell players how to turn the picture back into RGB. They must agree with what
    // encodeVideo's conversions produce, or colours and contrast shift on playback.
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->time_base = kVideoTimeBase;
    const double frameRate = numberSetting(properties, AVVideoExpectedSourceFrameRateKey, 30.0);
    context->framerate = av_d2q(frameRate > 0 ? frameRate : 30.0, 100000);
    // The duration of a frame until real distances are known: 30 fps gives 3000 ticks and 29.97
    // gives 3003.
    encoder.defaultDuration = av_rescale_q(1, av_inv_q(context->framerate), kVideoTimeBase);
    // 0 lets the encoder choose the number of threads by the machine's processors.
    context->thread_count = 0;
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const double keyFrameInterval = numberSetting(properties, AVVideoMaxKeyFrameIntervalKey, 0);
    if (keyFrameInterval > 0) context->gop_size = int(keyFrameInterval);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", textSetting(properties, AVVideoX264PresetKey, "veryfast").c_str(), 0);
    const double bitRate = numberSetting(properties, AVVideoAverageBitRateKey, 0);
    // An average bit rate and a constant quality exclude each other. The quality factor, 23 unless
    // set, applies when no bit rate is given.
    if (bitRate > 0) {
        context->bit_rate = int64_t(bitRate);
    } else {
        const double crf = numberSetting(properties, AVVideoConstantRateFactorKey, 23);
        av_dict_set(&options, "crf", std::to_string(crf).c_str(), 0);
    }
    const std::string profile = textSetting(properties, AVVideoProfileLevelKey, "");
    // A profile not known here sets no option, which leaves the choice to the encoder.
    if (profile == AVVideoProfileLevelH264HighAutoLevel) av_dict_set(&options, "profile", "high", 0);
    if (profile == AVVideoProfileLevelH264MainAutoLevel) av_dict_set(&options, "profile", "main", 0);
    if (profile == AVVideoProfileLevelH264BaselineAutoLevel) av_dict_set(&options, "profile", "baseline", 0);
    const std::string entropy = textSetting(properties, AVVideoH264EntropyModeKey, "");
    if (entropy == AVVideoH264EntropyModeCAVLC) av_dict_set(&options, "coder", "cavlc", 0);
    if (entropy == AVVideoH264EntropyModeCABAC) av_dict_set(&options, "coder", "cabac", 0);

    int result = avcodec_open2(context.get(), codec, &options);
    // The encoder takes the options it knows out of the dictionary; the rest still has to be
    // freed, on success and on failure alike.
    av_dict_free(&options);
    if (result < 0) {
        *error = media_ffmpeg::makeError(AVErrorEncoderNotFound, "The movie could not be written.",
                                         "The video encoder could not start: " + media_ffmpeg::errorText(result) +
                                             ".");
        return nullptr;
    }
    return context;
}

// Opens an AAC or Apple Lossless encoder and creates the FIFO between resampler and encoder. Other
// formats are refused. Like its video counterpart it returns null with the reason in error, which
// must not be null.
media_ffmpeg::CodecContextPtr openAudioEncoder(InputEncoder& encoder, const AVOutputSettings& settings,
                                               bool globalHeader, NSErrorPtr* error) {
    const double format = numberSetting(settings, AVFormatIDKey, kAudioFormatMPEG4AAC);
    const bool lossless = AudioFormatID(format) == kAudioFormatAppleLossless;
    const AVCodec* codec = lossless ? avcodec_find_encoder(AV_CODEC_ID_ALAC)
                           : AudioFormatID(format) == kAudioFormatMPEG4AAC ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                                            : nullptr;
    if (!codec) {
        *error = media_ffmpeg::makeError(AVErrorEncoderNotFound, "The movie could not be written.",
                                         "No encoder for the audio format.");
        return nullptr;
    }
    const int sampleRate = int(numberSetting(settings, AVSampleRateKey, 44100));
    const int channels = int(numberSetting(settings, AVNumberOfChannelsKey, 2));
    media_ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    // Apple Lossless keeps 16-bit samples exactly: a 16-bit source decodes bit-equal.
    context->sample_fmt = lossless ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_FLTP;
    context->sample_rate = sampleRate > 0 ? sampleRate : 44100;
    av_channel_layout_default(&context->ch_layout, channels > 0 ? channels : 2);
    // One tick per sample, which lets sendAudioFrames use its sample count as the pts.
    context->time_base = AVRational{1, context->sample_rate};
    const double bitRate = numberSetting(settings, AVEncoderBitRateKey, 0);
    // Without a setting AAC gets 64 kbit/s per channel, so 128000 for stereo. Lossless sizes
    // follow from the content, so no rate is set there.
    if (!lossless) context->bit_rate = bitRate > 0 ? int64_t(bitRate) : int64_t(64000) * context->ch_layout.nb_channels;
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0) {
        *error = media_ffmpeg::makeError(AVErrorEncoderNotFound, "The movie could not be written.",
                                         "The audio encoder could not start: " + media_ffmpeg::errorText(result) +
                                             ".");
        return nullptr;
    }
    // Created after the encoder is open because its frame size is not known before. Room for four
    // frames is a starting size; the FIFO grows when more is written.
    encoder.fifo.reset(av_audio_fifo_alloc(context->sample_fmt, context->ch_layout.nb_channels,
                                           context->frame_size > 0 ? context->frame_size * 4 : 4096));
    return context;
}

}  // namespace

// ---------------------------------------------------------------------------
// AVAssetWriterInput

std::shared_ptr<AVAssetWriterInput> AVAssetWriterInput::assetWriterInputWithMediaType(
    const std::string& mediaType, AVOutputSettings outputSettings, CMFormatDescriptionRef sourceFormatHint) {
    return std::make_shared<AVAssetWriterInput>(mediaType, std::move(outputSettings), std::move(sourceFormatHint));
}

AVAssetWriterInput::AVAssetWriterInput(const std::string& mediaType, AVOutputSettings outputSettings,
                                       CMFormatDescriptionRef sourceFormatHint)
    : mediaType_(mediaType),
      outputSettings_(std::make_shared<const AVOutputSettings>(std::move(outputSettings))),
      sourceFormatHint_(std::move(sourceFormatHint)),
      state_(std::make_shared<AVAssetWriterInputState>()) {
    state_->capacity = mediaType == AVMediaTypeAudio ? kAudioQueueCapacity : kVideoQueueCapacity;
}

// The thread made by requestMediaDataWhenReadyOnQueue holds the state but not the input, so this
// is what ends it when the input goes away.
AVAssetWriterInput::~AVAssetWriterInput() {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->changed.notify_all();
}

CGSize AVAssetWriterInput::encodedSizeForSize(CGSize size) {
    auto even = [](double value) {
        // Written as a negation so that NaN fails too, since no comparison with NaN is true. Sizes
        // over 16384 also give 0.
        if (!(value >= 0) || value > 16384) return 0.0;
        // Clears the lowest bit after cutting the fraction: 1081 and 1080.7 both give 1080.
        return double(int64_t(value) & ~int64_t(1));
    };
    return CGSizeMake(even(size.width), even(size.height));
}

bool AVAssetWriterInput::isReadyForMoreMediaData() const {
    std::lock_guard lock(state_->mutex);
    return state_->readyLocked();
}

// Blocks until there is room or until there can be none. Before startWriting and after the input's
// end it returns false at once, so a producer's loop can use the result as its condition.
bool AVAssetWriterInput::waitUntilReadyForMoreMediaData() const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] {
        return !state_->writing || state_->stopped || state_->markedFinished ||
               state_->queue.size() < state_->capacity;
    });
    return state_->readyLocked();
}

// Takes the sample into the queue and returns before it is encoded. True therefore does not mean
// that the sample reached the file; later failures show in the writer's status and error.
bool AVAssetWriterInput::appendSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    if (!sampleBuffer) return false;
    std::unique_lock lock(state_->mutex);
    // A producer that ignores readiness waits here rather than growing the queue.
    state_->changed.wait(lock, [&] {
        return !state_->writing || state_->stopped || state_->markedFinished ||
               state_->queue.size() < state_->capacity;
    });
    // The wait also ends when the input does, so the reason has to be checked again. The lock is
    // held from the wait to the push, so two producers cannot both take the last slot.
    if (!state_->writing || state_->stopped || state_->markedFinished) return false;
    state_->queue.push_back(sampleBuffer);
    ++state_->appendCount;
    state_->changed.notify_all();
    return true;
}

void AVAssetWriterInput::markAsFinished() {
    std::lock_guard lock(state_->mutex);
    state_->markedFinished = true;
    state_->changed.notify_all();
}

// Calls the block on the given queue whenever the input has room, until the input is finished or
// stopped. The block should append while the input is ready and call markAsFinished when its
// source is used up; otherwise it is asked again and again.
void AVAssetWriterInput::requestMediaDataWhenReadyOnQueue(const dispatch_queue_t& queue, std::function<void()> block) {
    // Captures the state and not this, so the detached thread may outlive the input.
    std::shared_ptr<AVAssetWriterInputState> state = state_;
    std::thread([state, queue, block = std::move(block)] {
        for (;;) {
            uint64_t before = 0;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->readyLocked() || state->markedFinished || state->stopped; });
                if (state->markedFinished || state->stopped) return;
                before = state->appendCount;
            }
            // Runs without the mutex, because the block appends and would otherwise lock it a
            // second time. Being synchronous, one run ends before the next is considered.
            dispatch_sync(queue, block);
            std::unique_lock lock(state->mutex);
            if (state->appendCount == before && !state->markedFinished && !state->stopped) {
                // The block had nothing to give: ask again a little later instead of spinning.
                state->changed.wait_for(lock, std::chrono::milliseconds(5));
            }
        }
    }).detach();
}

// ---------------------------------------------------------------------------
// AVAssetWriterInputPixelBufferAdaptor

std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor>
AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
    AVAssetWriterInputPtr input) {
    // Null attributes are no JSON object, so pixelBufferPool falls back to 32BGRA.
    return assetWriterInputPixelBufferAdaptorWithAssetWriterInput(std::move(input), nullptr);
}

std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor>
AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
    AVAssetWriterInputPtr input, AVOutputSettings sourcePixelBufferAttributes) {
    auto adaptor = std::make_shared<AVAssetWriterInputPixelBufferAdaptor>();
    adaptor->input_ = std::move(input);
    adaptor->attributes_ = std::make_shared<const AVOutputSettings>(std::move(sourcePixelBufferAttributes));
    return adaptor;
}

// The pool is made at the first call after startWriting and then kept. Before that the result is
// null, so callers must ask again once writing has begun. Its buffers have the size from the
// input's settings, not the encoder's even size.
CVPixelBufferPoolRef AVAssetWriterInputPixelBufferAdaptor::pixelBufferPool() {
    if (pool_ || !input_) return pool_;
    {
        std::lock_guard lock(input_->state()->mutex);
        if (!input_->state()->writing) return nullptr;
    }
    const OSType format = OSType(numberSetting(*attributes_, kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_32BGRA));
    const size_t width = size_t(numberSetting(input_->outputSettings(), AVVideoWidthKey, 0));
    const size_t height = size_t(numberSetting(input_->outputSettings(), AVVideoHeightKey, 0));
    CVPixelBufferPoolCreate(width, height, format, 0, &pool_);
    return pool_;
}

bool AVAssetWriterInputPixelBufferAdaptor::appendPixelBuffer(const CVPixelBufferRef& pixelBuffer,
                                                             CMTime presentationTime) {
    if (!input_ || !pixelBuffer) return false;
    // The invalid duration makes encodeVideo work the duration out from the distance between
    // frames.
    return input_->appendSampleBuffer(CMSampleBuffer::videoSampleBuffer(pixelBuffer, presentationTime, kCMTimeInvalid));
}

// ---------------------------------------------------------------------------
// AVAssetWriter

AVAssetWriter::AVAssetWriter(std::string outputPath, AVFileType fileType)
    : outputPath_(std::move(outputPath)), fileType_(std::move(fileType)) {}

std::shared_ptr<AVAssetWriter> AVAssetWriter::assetWriterWithURL(const std::string& outputPath,
                                                                 const AVFileType& fileType, NSErrorPtr* error) {
    if (!muxerNameForFileType(fileType)) {
        if (error) {
            *error = media_ffmpeg::makeError(AVErrorExportFailed, "The movie could not be written.",
                                             "The file type \u201c" + fileType + "\u201d cannot be written.");
        }
        return nullptr;
    }
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link to a missing file also counts as
    // existing. An empty path is refused with the same error.
    if (outputPath.empty() || fs::exists(fs::symlink_status(outputPath, ignored))) {
        if (error) {
            *error = media_ffmpeg::makeError(AVErrorFileAlreadyExists, "Cannot Save",
                                             "A file named \u201c" + fs::path(outputPath).filename().string() +
                                                 "\u201d already exists.");
        }
        return nullptr;
    }
    return std::make_shared<AVAssetWriter>(outputPath, fileType);
}

// Workers use this object through a plain pointer, so they must have ended before its members go.
// Stopping comes first: a worker waiting for samples would otherwise never return from the join.
AVAssetWriter::~AVAssetWriter() {
    stopInputs();
    joinInputs();
}

NSErrorPtr AVAssetWriter::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

// May be called from a worker or from a thread that holds the lifecycle mutex. It must therefore
// neither take that mutex nor join: finishNow holds it while waiting for the workers, and a
// failing worker would wait for it in turn.
void AVAssetWriter::fail(NSErrorPtr error) {
    {
        std::lock_guard lock(errorMutex_);
        // The first error is kept, as later ones tend to be its consequences. It is stored before
        // the status changes, so whoever sees Failed can read the reason.
        if (!error_) error_ = std::move(error);
    }
    // The partial file goes before anyone can see the failure.
    if (auto muxer = currentMuxer()) muxer->discardTemporary();
    // Writing and Unknown may turn into Failed; Completed and Cancelled stay as they are, so a
    // late error cannot undo them.
    AVAssetWriterStatus expected = AVAssetWriterStatus::Writing;
    status_.compare_exchange_strong(expected, AVAssetWriterStatus::Failed);
    expected = AVAssetWriterStatus::Unknown;
    status_.compare_exchange_strong(expected, AVAssetWriterStatus::Failed);
    stopInputs();
}

void AVAssetWriter::stopInputs() {
    for (const auto& input : inputs_) {
        std::lock_guard lock(input->state()->mutex);
        input->state()->stopped = true;
        input->state()->changed.notify_all();
    }
}

// Returns a counted reference, so the muxer stays valid for the caller even if setMuxer replaces
// it meanwhile.
std::shared_ptr<AVAssetWriter::Muxer> AVAssetWriter::currentMuxer() const {
    std::lock_guard lock(muxerMutex_);
    return muxer_;
}

void AVAssetWriter::setMuxer(std::shared_ptr<Muxer> muxer) {
    // Declared outside the locked block so that the old muxer is released after the mutex. Its
    // destructor closes and removes a file, which may take a while.
    std::shared_ptr<Muxer> old;
    {
        std::lock_guard lock(muxerMutex_);
        old = std::move(muxer_);
        muxer_ = std::move(muxer);
    }
}

void AVAssetWriter::joinInputs() {
    auto muxer = currentMuxer();
    if (!muxer) return;
    for (auto& encoder : muxer->encoders) {
        // A thread cannot join itself; the attempt would throw.
        if (encoder->worker.joinable() && encoder->worker.get_id() != std::this_thread::get_id()) {
            encoder->worker.join();
        }
    }
}

bool AVAssetWriter::canAddInput(const AVAssetWriterInputPtr& input) const {
    // Inputs can be added just before the start. The list is therefore fixed while workers run,
    // which is why stopInputs can walk it without a lock.
    if (!input || status_ != AVAssetWriterStatus::Unknown) return false;
    for (const auto& existing : inputs_) {
        if (existing == input) return false;
    }
    if (input->mediaType() == AVMediaTypeAudio) return true;
    return input->mediaType() == AVMediaTypeVideo && fileType_ != AVFileTypeAppleM4A &&
           fileType_ != AVFileTypeCoreAudioFormat;
}

void AVAssetWriter::addInput(const AVAssetWriterInputPtr& input) {
    // An input that does not fit is left out silently; callers learn of it by asking canAddInput
    // first.
    if (canAddInput(input)) inputs_.push_back(input);
}

// The output position after the latest packet, meant for progress. It is 0 before the start and
// again after a cancelled or failed writer has dropped its muxer.
int64_t AVAssetWriter::bytesWritten() const {
    auto muxer = currentMuxer();
    return muxer ? muxer->bytes.load() : 0;
}

bool AVAssetWriter::startWriting() {
    // Encoders and decoders allocate frame-sized blocks on many threads; with
    // glibc's sliding threshold those stay in per-thread arenas once freed and
    // the process keeps its high-water mark of every thread. Blocks of 1 MB and
    // more are mapped on their own instead, and go back when freed.
    static std::once_flag mappedFrames;
    std::call_once(mappedFrames, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
    // What earlier work freed (an earlier export's buffers, a shader's
    // compile) stays in the arenas of the threads that freed it, which this
    // writing's threads may never reuse; it goes back before they start.
    malloc_trim(0);
    std::lock_guard lifecycle(lifecycleMutex_);
    // A writer starts once; after a failure or cancellation a new one is needed.
    if (status_ != AVAssetWriterStatus::Unknown) return false;
    // fail comes first because it reaches the temporary file through the current muxer. The muxer
    // can then be dropped without a join, since no worker runs until all steps that can fail are
    // done.
    auto failStart = [&](NSErrorPtr error) {
        fail(std::move(error));
        setMuxer(nullptr);
        return false;
    };
    if (inputs_.empty()) {
        return failStart(media_ffmpeg::makeError(AVErrorOperationNotAllowed, "The movie could not be written.",
                                                 "The writer has no inputs."));
    }

    auto muxer = std::make_shared<Muxer>();
    const fs::path target(outputPath_);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file lies in the target's folder, so the final rename stays within one file
    // system and puts the finished movie in place in one step. For "a.mov" the name starts with
    // ".a.mov", followed by the marker and six characters that mkstemp fills in.
    std::string pattern = (folder / ("." + target.filename().string() + kTemporaryFileMarker + "XXXXXX")).string();
    // mkstemp creates the file readable by its owner alone, hence the wider mode set afterwards.
    // The descriptor is closed because FFmpeg opens the file again by its path.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        NSErrorPtr fileError = NSFileWriteErrorFromErrno(errno, target);
        return failStart(media_ffmpeg::makeError(AVErrorExportFailed, fileError->localizedDescription(),
                                                 fileError->localizedFailureReason()));
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    muxer->temporaryPath = pattern;
    // Published as soon as the file exists, so that a failure in any later step removes it.
    setMuxer(muxer);

    if (avformat_alloc_output_context2(&muxer->format, nullptr, muxerNameForFileType(fileType_),
                                       muxer->temporaryPath.c_str()) < 0) {
        return failStart(media_ffmpeg::makeError(AVErrorExportFailed, "The movie could not be written.",
                                                 "The file format is not available."));
    }
    // MP4-like formats keep the codec's parameter sets in the file header instead of the stream.
    // Encoders must know that before they open, so the muxer is created first.
    const bool globalHeader = (muxer->format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    for (const auto& input : inputs_) {
        auto encoder = std::make_unique<InputEncoder>();
        encoder->input = input;
        encoder->state = input->state();
        encoder->video = input->mediaType() == AVMediaTypeVideo;
        NSErrorPtr error;
        encoder->codec = encoder->video ? openVideoEncoder(*encoder, input->outputSettings(), globalHeader, &error)
                                        : openAudioEncoder(*encoder, input->outputSettings(), globalHeader, &error);
        if (!encoder->codec) return failStart(error);
        encoder->stream = avformat_new_stream(muxer->format, nullptr);
        // The encoder has to be open by now, since opening it produces the header data copied
        // here.
        avcodec_parameters_from_context(encoder->stream->codecpar, encoder->codec.get());
        // A wish, which the muxer may replace when it writes the header; writePacket converts to
        // whatever it chose.
        encoder->stream->time_base = encoder->codec->time_base;
        if (encoder->video) encoder->stream->avg_frame_rate = encoder->codec->framerate;
        muxer->encoders.push_back(std::move(encoder));
    }

    bool needsMetadataKeys = false;
    std::string software;
    for (const auto& item : metadata_) {
        if (!item || item->key().empty()) continue;
        auto text = item->stringValue();
        if (!text) continue;
        // Keys of this space are free names, which the mov muxer stores just when
        // use_metadata_tags is set below.
        if (item->keySpace() == AVMetadataKeySpaceQuickTimeMetadata) needsMetadataKeys = true;
        const std::string key = ffmpegMetadataKey(*item);
        if (key == "encoder") software = *text;
        av_dict_set(&muxer->format->metadata, key.c_str(), text->c_str(), 0);
    }

    int result = avio_open(&muxer->format->pb, muxer->temporaryPath.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return failStart(writeError(result, outputPath_));

    AVDictionary* options = nullptr;
    std::string movieFlags;
    if (optimizeForNetworkUse_) movieFlags += "+faststart";
    if (needsMetadataKeys) movieFlags += "+use_metadata_tags";
    if (!movieFlags.empty()) av_dict_set(&options, "movflags", movieFlags.c_str(), 0);
    // Kept separate from writing the header, so that the encoder tag FFmpeg sets in this step can
    // be replaced before the header takes it in. A null value removes the tag.
    result = avformat_init_output(muxer->format, &options);
    av_dict_free(&options);
    // FFmpeg names itself as the encoder when the output starts: the file
    // carries the software the caller names, or none.
    if (result >= 0)
        av_dict_set(&muxer->format->metadata, "encoder", software.empty() ? nullptr : software.c_str(), 0);
    if (result >= 0) result = avformat_write_header(muxer->format, nullptr);
    if (result < 0) return failStart(writeError(result, outputPath_));
    muxer->headerWritten = true;

    // Set before the first worker starts. A worker that fails at once turns Writing into Failed,
    // and setting the status later would overwrite that.
    status_ = AVAssetWriterStatus::Writing;
    for (auto& encoderPtr : muxer->encoders) {
        InputEncoder* encoder = encoderPtr.get();
        {
            // From here on appends are accepted; earlier ones returned false.
            std::lock_guard lock(encoder->state->mutex);
            encoder->state->writing = true;
            encoder->state->changed.notify_all();
        }
        // The worker shares ownership of the muxer, which owns the encoder behind the plain
        // pointer. The writer itself is not held, so its destructor has to join this thread.
        encoder->worker = std::thread([this, muxer, encoder] {
            auto& state = *encoder->state;
            int failure = 0;
            for (;;) {
                CMSampleBufferRef sample;
                {
                    std::unique_lock lock(state.mutex);
                    state.changed.wait(lock, [&] { return !state.queue.empty() || state.markedFinished || state.stopped; });
                    // Checked before the queue, so that a stop does not first work through waiting
                    // samples.
                    if (state.stopped) return;
                    // Woken with neither a stop nor a sample, the input must be finished and its
                    // queue used up, so the worker goes on to flush.
                    if (state.queue.empty()) break;
                    sample = std::move(state.queue.front());
                    state.queue.pop_front();
                    // The slot is announced as free before encoding begins, so the producer can
                    // prepare the next frame while this one is encoded.
                    state.changed.notify_all();
                }
                const bool ok = encoder->video ? encodeVideo(*muxer, *encoder, sample, &failure)
                                               : encodeAudio(*muxer, *encoder, sample, &failure);
                if (!ok) {
                    if (failure < 0) fail(writeError(failure, outputPath_));
                    return;
                }
            }
            // Reached after a finished input, not after a stop or an error. Held frames are lost
            // in those cases, which does no harm because the file is dropped.
            if (!flushEncoder(*muxer, *encoder, &failure) && failure < 0) fail(writeError(failure, outputPath_));
        });
    }
    return true;
}

void AVAssetWriter::startSessionAtSourceTime(CMTime startTime) {
    auto muxer = currentMuxer();
    // Does nothing before startWriting, as there is no muxer yet. Call it after the start and
    // before the first append: workers read the value without a lock, and the append that follows
    // makes it visible to them.
    if (muxer && CMTIME_IS_NUMERIC(startTime)) muxer->sessionStart = startTime;
}

void AVAssetWriter::endSessionAtSourceTime(CMTime) {}

void AVAssetWriter::finishNow() {
    std::lock_guard lifecycle(lifecycleMutex_);
    if (status_ != AVAssetWriterStatus::Writing) return;
    // Inputs the caller has not finished are finished here, since their workers would otherwise
    // wait for samples and the join would not return.
    for (const auto& input : inputs_) input->markAsFinished();
    // The join must come before the trailer, because the workers' flushes still write packets and
    // the index has to cover them.
    joinInputs();
    auto muxer = currentMuxer();
    // A worker may have failed while it was being waited for; the file is then already removed.
    if (!muxer || status_ != AVAssetWriterStatus::Writing) return;

    int result = 0;
    {
        std::lock_guard lock(muxer->mutex);
        result = av_write_trailer(muxer->format);
        if (result >= 0 && muxer->format->pb && muxer->format->pb->error < 0) result = muxer->format->pb->error;
        // Closing writes out what is still buffered, so its error counts as a failed write too. An
        // earlier error is kept in preference.
        int closed = avio_closep(&muxer->format->pb);
        if (result >= 0 && closed < 0) result = closed;
        muxer->closed = true;
    }
    if (result < 0) {
        fail(writeError(result, outputPath_));
        return;
    }
    std::error_code renameError;
    {
        std::lock_guard lock(muxer->pathMutex);
        fs::rename(muxer->temporaryPath, outputPath_, renameError);
        // With the path cleared, the muxer's destructor no longer removes anything. If the rename
        // failed the path stays set, and fail deletes the file.
        if (!renameError) muxer->temporaryPath.clear();
    }
    if (renameError) {
        NSErrorPtr fileError = NSFileWriteErrorFromErrno(renameError.value(), outputPath_);
        fail(media_ffmpeg::makeError(AVErrorExportFailed, fileError->localizedDescription(),
                                     fileError->localizedFailureReason()));
        return;
    }
    // Set last, so that whoever sees Completed finds the whole movie at the output path.
    status_ = AVAssetWriterStatus::Completed;
}

void AVAssetWriter::finishWritingWithCompletionHandler(std::function<void()> handler) {
    // Keeps the writer alive until the handler has returned, even if the caller drops it right
    // away.
    auto self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(), [this, self, handler = std::move(handler)] {
        finishNow();
        {
            // A failed or cancelled writer leaves no file behind.
            std::lock_guard lifecycle(lifecycleMutex_);
            if (status_ != AVAssetWriterStatus::Completed) {
                // The workers must have ended before the muxer, which owns their thread objects,
                // is let go.
                joinInputs();
                setMuxer(nullptr);
            }
        }
        // Called on a background queue, whether writing succeeded or not, so the handler has to
        // look at the status. The lifecycle mutex is free by then, and the handler may call the
        // writer again.
        if (handler) handler();
    });
}

void AVAssetWriter::cancelWriting() {
    // If finishNow is already running this waits for it to end; a movie completed by then is kept.
    std::lock_guard lifecycle(lifecycleMutex_);
    AVAssetWriterStatus expected = AVAssetWriterStatus::Writing;
    // The status changes before the workers are stopped, so an error during the shutdown can no
    // longer turn the cancellation into a failure.
    if (!status_.compare_exchange_strong(expected, AVAssetWriterStatus::Cancelled)) {
        expected = AVAssetWriterStatus::Unknown;
        status_.compare_exchange_strong(expected, AVAssetWriterStatus::Cancelled);
    }
    if (status_ == AVAssetWriterStatus::Completed) return;
    // Cancelled now, or failed before: stop the encoders and drop the file.
    stopInputs();
    // Producers blocked in appendSampleBuffer were woken by the stop and get false. When the
    // workers are done, dropping the muxer closes and removes the partial file.
    joinInputs();
    setMuxer(nullptr);
}
