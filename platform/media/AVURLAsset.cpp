/*
 * Opens a media file once through FFmpeg and turns its audio and video streams into tracks,
 * metadata, a duration and possibly an error. The getters go through load(), whose call_once does
 * the work on the thread that asks first while others wait. load() filters the streams and has
 * makeTrack() build each accepted one from its codec parameters, the demuxer's sample index and
 * the container's timing. The result stays in loaded_, and loadedFlag_ lets statusOfValueForKey()
 * tell whether it is there without starting a load.
 */
#include "platform/media/FFmpegSupport.h"

#include <algorithm>
#include <map>

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"

using namespace media_ffmpeg;

// The result of one load. When the file cannot be opened, it keeps these defaults apart from what
// openMediaFile() puts in the error.
struct AVURLAsset::Loaded {
    std::vector<AVAssetTrackPtr> tracks;
    CMTime duration = kCMTimeZero;
    std::vector<AVMetadataItemPtr> metadata;
    NSErrorPtr error;
    bool stillImage = false;
};

namespace {

// A track stored in a file; AVURLAsset fills its fields while loading.
class FileTrack : public AVAssetTrack {};


// The largest picture the app takes: a GL texture side (what Mesa's drivers
// hold) and a pixel count well above 8K video; anything beyond is refused
// before a frame of it is decoded.
constexpr int kMaxPictureSide = 16384;
// Equals 67,108,864 and is inclusive: 16384 × 4096 just passes, while 16384 × 4097 is refused
// although neither side is over its own limit.
constexpr int64_t kMaxPicturePixels = int64_t(8192) * 8192;

bool isAbsurdPictureSize(const AVCodecParameters* parameters) {
    return parameters->width > kMaxPictureSide || parameters->height > kMaxPictureSide ||
           int64_t(parameters->width) * int64_t(parameters->height) > kMaxPicturePixels;
}

// Image demuxers ("image2", "png_pipe", "jpeg_pipe", ...) read single pictures.
bool isImageFormat(const AVFormatContext* context) {
    if (!context->iformat || !context->iformat->name) return false;
    const std::string name = context->iformat->name;
    // The length test keeps the subtraction from wrapping and leaves out a bare "_pipe". For
    // "png_pipe", 8 characters long, the comparison starts at position 3.
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

bool isQuickTimeFamily(const AVFormatContext* context) {
    // FFmpeg gives this demuxer a comma-separated list of names, "mov" and "mp4" among them, hence
    // a substring search and not an equality test.
    return context->iformat && std::string(context->iformat->name).find("mov") != std::string::npos;
}

// Reverses the four bytes so that the first letter lands in the highest one: "avc1" arrives as
// 0x31637661 and leaves as 0x61766331.
FourCharCode fourCCFromCodecTag(uint32_t tag) {
    // FFmpeg keeps tags in file byte order read little-endian.
    return ((tag & 0xff) << 24) | (((tag >> 8) & 0xff) << 16) | (((tag >> 16) & 0xff) << 8) | (tag >> 24);
}

// Accepts printable ASCII only, space included, so "mp4v" passes and a small numeric tag, which
// has zero bytes, does not.
bool isReadableFourCC(FourCharCode code) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>((code >> shift) & 0xff);
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// The order of the steps decides the result. Common audio codecs come before the container's tag
// because MP4 files tag AAC as "mp4a", which would otherwise be returned in place of "aac ".
FourCharCode mediaSubType(const AVCodecParameters* parameters, bool quickTime) {
    switch (parameters->codec_id) {
    case AV_CODEC_ID_AAC: return FourCC("aac ");
    case AV_CODEC_ID_ALAC: return FourCC("alac");
    case AV_CODEC_ID_MP3: return FourCC(".mp3");
    case AV_CODEC_ID_OPUS: return FourCC("opus");
    case AV_CODEC_ID_AC3: return FourCC("ac-3");
    case AV_CODEC_ID_EAC3: return FourCC("ec-3");
    case AV_CODEC_ID_FLAC: return FourCC("flac");
    default: break;
    }
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
        // rfind() with position 0 can match only at the start, so this is a prefix test:
        // "pcm_s16le" and "pcm_f32be" both become "lpcm".
        if (descriptor && std::string(descriptor->name).rfind("pcm_", 0) == 0) return FourCC("lpcm");
    }
    // In a QuickTime file a readable tag outranks the table below, so variants stay distinct:
    // H.264 tagged "avc3" keeps that code, where the table would say "avc1".
    if (quickTime && parameters->codec_tag != 0 && isReadableFourCC(fourCCFromCodecTag(parameters->codec_tag))) {
        return fourCCFromCodecTag(parameters->codec_tag);
    }
    switch (parameters->codec_id) {
    case AV_CODEC_ID_H264: return FourCC("avc1");
    case AV_CODEC_ID_HEVC: return FourCC("hvc1");
    case AV_CODEC_ID_MPEG4: return FourCC("mp4v");
    case AV_CODEC_ID_MJPEG: return FourCC("jpeg");
    case AV_CODEC_ID_PNG: return FourCC("png ");
    case AV_CODEC_ID_GIF: return FourCC("gif ");
    case AV_CODEC_ID_VP8: return FourCC("vp08");
    case AV_CODEC_ID_VP9: return FourCC("vp09");
    case AV_CODEC_ID_AV1: return FourCC("av01");
    case AV_CODEC_ID_PRORES: return FourCC("apcn");
    default: break;
    }
    // Reached only by codecs without a case above. A readable tag from a QuickTime file has
    // already been returned.
    if (parameters->codec_tag != 0) {
        const FourCharCode tag = fourCCFromCodecTag(parameters->codec_tag);
        if (isReadableFourCC(tag)) return tag;
    }
    // No code of its own in this container: the first letters of the codec's
    // name, padded with spaces, so every code reads as text.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    std::string name = descriptor && descriptor->name ? descriptor->name : "";
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '_'; }), name.end());
    // Cuts as well as pads: "theora" becomes "theo", "vc1" becomes "vc1 ", and a codec without a
    // descriptor gives four spaces.
    name.resize(4, ' ');
    FourCharCode code = 0;
    for (char c : name) code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

// FFmpeg's names for QuickTime user-data atoms (see AVMetadataItem.h). Never
// destroyed: an asset may still be opening on a worker while the process exits.
const std::map<std::string, std::string>& userDataKeys() {
    // C++ makes the first initialization of a function-local static thread-safe, which matters
    // here because several assets can load on different worker threads at once.
    static const auto* table = new std::map<std::string, std::string>{
        {"title", AVMetadataQuickTimeUserDataKeyTitle},
        {"comment", AVMetadataQuickTimeUserDataKeyComment},
        {"date", AVMetadataQuickTimeUserDataKeyCreationDate},
        {"encoder", AVMetadataQuickTimeUserDataKeySoftware},
        {"artist", AVMetadataQuickTimeUserDataKeyArtist},
        {"album", AVMetadataQuickTimeUserDataKeyAlbum},
        {"copyright", AVMetadataQuickTimeUserDataKeyCopyright},
        {"description", AVMetadataQuickTimeUserDataKeyDescription},
        {"location", AVMetadataQuickTimeUserDataKeyLocationISO6709},
        {"make", AVMetadataQuickTimeUserDataKeyMake},
        {"model", AVMetadataQuickTimeUserDataKeyModel},
        {"keywords", AVMetadataQuickTimeUserDataKeyKeywords},
    };
    return *table;
}

// Entries that describe the container's structure and not its content; metadataItems() drops them.
bool isContainerBookkeeping(const std::string& key) {
    return key == "major_brand" || key == "minor_version" || key == "compatible_brands" ||
           key == "handler_name" || key == "vendor_id" || key == "language";
}

// Sorts each entry into one of three key spaces: QuickTime metadata by its prefix, the common
// space for the creation time, and user data for the rest. A null dictionary is FFmpeg's empty one
// and gives no items.
std::vector<AVMetadataItemPtr> metadataItems(const AVDictionary* dictionary) {
    std::vector<AVMetadataItemPtr> items;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // back moves on to the next one.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = entry->key;
        const std::string value = entry->value ? entry->value : "";
        if (isContainerBookkeeping(key)) continue;
        if (key.rfind("com.apple.quicktime.", 0) == 0) {
            items.push_back(std::make_shared<AVMetadataItem>(AVMetadataKeySpaceQuickTimeMetadata, key, value));
        } else if (key == "creation_time") {
            items.push_back(
                std::make_shared<AVMetadataItem>(AVMetadataKeySpaceCommon, AVMetadataCommonKeyCreationDate, value));
        } else {
            const auto& table = userDataKeys();
            const auto known = table.find(key);
            // A key missing from the table is kept under its FFmpeg name, so its value still
            // reaches the caller.
            items.push_back(std::make_shared<AVMetadataItem>(AVMetadataKeySpaceQuickTimeUserData,
                                                             known == table.end() ? key : known->second, value));
        }
    }
    return items;
}

// Timing the index of a demuxer tells exactly (QuickTime lists every sample).
struct SampleIndex {
    int64_t sampleCount = 0;
    int64_t totalBytes = 0;
    int64_t smallestStep = 0;  // in the stream's time base
    int64_t medianStep = 0;    // in the stream's time base
};

// Summarizes the demuxer's index. Timestamps 0, 512, 1024, 1024, 2048 give the steps 512, 512 and
// 1024, so both the smallest and the median step are 512. With fewer than two distinct timestamps
// both steps stay 0, which callers take as unknown.
SampleIndex readSampleIndex(AVStream* stream) {
    SampleIndex index;
    const int count = avformat_index_get_entries_count(stream);
    std::vector<int64_t> timestamps;
    timestamps.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (!entry) continue;
        // These frames are to be thrown away after decoding, so they must add neither to the count
        // nor to the bytes behind the data rate.
        if (entry->flags & AVINDEX_DISCARD_FRAME) continue;
        ++index.sampleCount;
        index.totalBytes += entry->size;
        timestamps.push_back(entry->timestamp);
    }
    // Steps are differences between neighbours, so they mean something only once the timestamps
    // ascend.
    std::sort(timestamps.begin(), timestamps.end());
    std::vector<int64_t> steps;
    for (size_t i = 1; i < timestamps.size(); ++i) {
        const int64_t step = timestamps[i] - timestamps[i - 1];
        // Equal timestamps give a step of 0, which is left out because 0 stands for "none found
        // yet" in smallestStep.
        if (step > 0 && (index.smallestStep == 0 || step < index.smallestStep)) index.smallestStep = step;
        if (step > 0) steps.push_back(step);
    }
    if (!steps.empty()) {
        // Only the middle element has to be in its sorted place, so a full sort is not needed.
        // With an even count this picks the upper of the two middle steps.
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
        index.medianStep = steps[steps.size() / 2];
    }
    return index;
}

// Unknown rates have a zero numerator or denominator and fail before the division. The upper bound
// rejects values such as 90000/1, which is a clock rate and not a picture rate.
bool isPlausibleFrameRate(AVRational rate) {
    return rate.num > 0 && rate.den > 0 && av_q2d(rate) <= 1000;
}

// The frame rate from the stream's timing: the demuxer's average (QuickTime
// counts every sample over the sample table's time, whatever the edit list
// shows), else its real base rate, else the median step between frames. Frame
// counts over durations are a last resort: Matroska indexes key frames only,
// and an edit list shortens the duration but not the count.
float nominalFrameRate(const AVStream* stream, const SampleIndex& index, int64_t sampleCount, double durationSeconds) {
    if (isPlausibleFrameRate(stream->avg_frame_rate)) return float(av_q2d(stream->avg_frame_rate));
    if (isPlausibleFrameRate(stream->r_frame_rate)) return float(av_q2d(stream->r_frame_rate));
    // The step is in time base ticks: 512 ticks of 1/12800 s last 0.04 s, which gives 25 frames
    // per second.
    if (index.medianStep > 0) return float(1.0 / (double(index.medianStep) * av_q2d(stream->time_base)));
    if (sampleCount > 0 && durationSeconds > 0) return float(double(sampleCount) / durationSeconds);
    return 0;
}

CMTime frameDurationFromRate(AVRational rate, CMTimeScale timescale) {
    if (rate.num <= 0 || rate.den <= 0 || timescale <= 0) return kCMTimeInvalid;
    // A duration is the inverse of a rate, so the denominator is the multiplier: 30000/1001 gives
    // 1001/30000 s, or 1001 ticks at a timescale of 30000.
    const CMTime exact = CMTimeMultiplyByRatio(CMTimeMake(1, 1), rate.den, rate.num);
    return CMTimeConvertScale(exact, timescale);
}

}  // namespace

// Reads one audio or video stream into a track.
AVAssetTrackPtr AVURLAsset::makeTrack(AVFormatContext* context, AVStream* stream, bool quickTime) const {
    const AVCodecParameters* parameters = stream->codecpar;
    const bool video = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
    auto track = std::make_shared<FileTrack>();
    AVAssetTrack& fields = *track;
    // weak_from_this().lock() gives null, where shared_from_this() would throw, if no shared_ptr
    // owns the asset. The cast is needed because this method is const.
    fields.asset_ = std::const_pointer_cast<AVAsset>(weak_from_this().lock());
    // For QuickTime the stream id is the track ID stored in the file. Elsewhere the index plus one
    // is used, so that the first stream gets 1 and not 0.
    fields.trackID_ = quickTime && stream->id > 0 ? stream->id : CMPersistentTrackID(stream->index + 1);
    fields.mediaType_ = video ? AVMediaTypeVideo : AVMediaTypeAudio;
    fields.location_ = AVAssetTrackMediaLocation{path_, stream->index};

    const AVRational timeBase = stream->time_base;
    // A timescale counts whole ticks per second, so 1/30000 maps to 30000, while a time base such
    // as 1001/30000 has no direct equivalent and falls back to 600.
    fields.naturalTimeScale_ = timeBase.num == 1 ? CMTimeScale(timeBase.den) : 600;

    const SampleIndex index = readSampleIndex(stream);
    // FFmpeg leaves nb_frames at 0 when the count is unknown; the index then supplies it.
    int64_t sampleCount = stream->nb_frames > 0 ? stream->nb_frames : index.sampleCount;

    // Timing: the stream's own start and duration; otherwise the container's;
    // a single picture lasts one frame.
    CMTime start = stream->start_time != AV_NOPTS_VALUE ? timeFromTimestamp(stream->start_time, timeBase) : kCMTimeZero;
    // A start before zero, as encoder delay can cause, is moved to zero without shortening the
    // duration: a stream at -1024 lasting 48000 ticks becomes 0 to 48000.
    if (CMTimeCompare(start, kCMTimeZero) < 0 || !CMTIME_IS_NUMERIC(start)) start = CMTimeConvertScale(kCMTimeZero, fields.naturalTimeScale_);
    CMTime duration = kCMTimeInvalid;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        duration = timeFromTimestamp(stream->duration, timeBase);
    } else if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        // The container counts in units of 1/AV_TIME_BASE s, so its duration is converted to the
        // track's own timescale.
        duration = CMTimeConvertScale(timeFromTimestamp(context->duration, AVRational{1, AV_TIME_BASE}),
                                      fields.naturalTimeScale_);
    }
    const AVRational averageRate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    // Also catches a container duration that became 0 in the conversion above. The picture then
    // lasts one frame at the stream's rate, or 1/25 s if no rate is known, and counts as at least
    // one sample.
    if (video && (!CMTIME_IS_NUMERIC(duration) || duration.value <= 0)) {
        duration = frameDurationFromRate(averageRate, fields.naturalTimeScale_);
        if (!CMTIME_IS_NUMERIC(duration)) duration = CMTimeMake(1, 25);
        if (sampleCount <= 0) sampleCount = 1;
    }
    // Only audio can still lack a duration here, since the video branch above ends with a numeric
    // one; it gets an empty range.
    if (!CMTIME_IS_NUMERIC(duration)) duration = CMTimeConvertScale(kCMTimeZero, fields.naturalTimeScale_);
    fields.timeRange_ = CMTimeRangeMake(start, duration);
    const double durationSeconds = CMTimeGetSeconds(duration);

    auto description = std::make_shared<CMFormatDescription>();
    description->mediaType = fields.mediaType_;
    description->mediaSubType = mediaSubType(parameters, quickTime);
    if (video) {
        description->width = parameters->width;
        description->height = parameters->height;
        CGFloat width = parameters->width;
        const AVRational aspect = av_guess_sample_aspect_ratio(context, stream, nullptr);
        // The natural size is in square pixels, so only the width is stretched: 720 × 576 with a
        // 16:15 sample aspect becomes 768 × 576. The format description keeps the stored 720.
        if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) width = width * aspect.num / aspect.den;
        fields.naturalSize_ = CGSizeMake(width, parameters->height);
        // Needs naturalSize_ to be set already, since the transform is worked out from the
        // displayed size.
        fields.preferredTransform_ = preferredTransformOfStream(stream, fields.naturalSize_);
        fields.nominalFrameRate_ = nominalFrameRate(stream, index, sampleCount, durationSeconds);
        // The smallest step, unlike an average, holds for video with a variable rate. Without one,
        // the rate decides, and an unknown rate leaves the duration invalid.
        fields.minFrameDuration_ = index.smallestStep > 0 ? timeFromTimestamp(index.smallestStep, timeBase)
                                                          : frameDurationFromRate(averageRate, fields.naturalTimeScale_);
    } else {
        description->sampleRate = parameters->sample_rate;
        description->channelCount = parameters->ch_layout.nb_channels;
        // frame_size counts samples per channel in one packet: 1024 at 48000 Hz gives about 21.3
        // ms. It is 0 when unknown or varying, and the field then keeps its default.
        if (parameters->frame_size > 0 && parameters->sample_rate > 0)
            fields.minFrameDuration_ = CMTimeMake(parameters->frame_size, parameters->sample_rate);
    }
    fields.formatDescriptions_ = {description};

    // The codec's stated rate comes first. Otherwise bytes are turned into bits per second:
    // 1,250,000 bytes over 10 s give 1,000,000.
    if (parameters->bit_rate > 0)
        fields.estimatedDataRate_ = float(parameters->bit_rate);
    else if (index.totalBytes > 0 && durationSeconds > 0)
        fields.estimatedDataRate_ = float(double(index.totalBytes) * 8.0 / durationSeconds);
    fields.metadata_ = metadataItems(stream->metadata);
    return track;
}

std::shared_ptr<AVURLAsset> AVURLAsset::URLAssetWithURL(const std::string& path, AVURLAssetOptions options) {
    return std::make_shared<AVURLAsset>(path, options);
}

AVURLAsset::AVURLAsset(const std::string& path, AVURLAssetOptions options) : path_(path), options_(options) {}

AVURLAsset::~AVURLAsset() = default;

// The reference stays valid as long as the asset, because loaded_ is set only once. Code run
// inside the lambda must not call this asset's getters: entering call_once again on the same flag
// from within would deadlock.
const AVURLAsset::Loaded& AVURLAsset::load() const {
    std::call_once(loadOnce_, [this] {
        auto loaded = std::make_unique<Loaded>();
        FormatContextPtr context = openMediaFile(path_, &loaded->error);
        if (context) {
            const bool quickTime = isQuickTimeFamily(context.get());
            loaded->metadata = metadataItems(context->metadata);
            bool skippedUndecodable = false;
            // Points into the context, so it may be used only while the context is alive, as it is
            // for the error text below.
            AVStream* tooLarge = nullptr;
            for (unsigned i = 0; i < context->nb_streams; ++i) {
                AVStream* stream = context->streams[i];
                const auto type = stream->codecpar->codec_type;
                if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
                // Attached pictures, such as cover art, are exempt, so that a huge cover does not
                // cause a whole song to be refused.
                if (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                    isAbsurdPictureSize(stream->codecpar)) {
                    tooLarge = stream;
                    break;
                }
                if (!isDecodableMediaStream(stream)) {
                    // A skipped cover does not count. A file that holds nothing else is reported
                    // as having no video or audio, not as using a format that cannot be decoded.
                    skippedUndecodable = skippedUndecodable || !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
                    continue;
                }
                AVAssetTrackPtr track = makeTrack(context.get(), stream, quickTime);
                const CMTime end = CMTimeRangeGetEnd(track->timeRange());
                // The asset lasts until its latest track ends, not as long as its longest track:
                // one that starts at 2 s and runs 5 s makes it 7 s.
                if (CMTimeCompare(end, loaded->duration) > 0) loaded->duration = end;
                loaded->tracks.push_back(std::move(track));
            }
            // The format alone is not enough: exactly one track must have been accepted, and it
            // must be video.
            loaded->stillImage = isImageFormat(context.get()) && loaded->tracks.size() == 1 &&
                                 loaded->tracks.front()->mediaType() == AVMediaTypeVideo;
            if (tooLarge) {
                // A movie whose picture cannot be shown is refused whole, sound and all.
                loaded->tracks.clear();
                loaded->duration = kCMTimeZero;
                loaded->stillImage = false;
                loaded->error = makeError(
                    AVErrorDecodeFailed, "The file could not be opened because it is not a movie file the app can read.",
                    "The picture is too large (" + std::to_string(tooLarge->codecpar->width) + " \u00d7 " +
                        std::to_string(tooLarge->codecpar->height) + " pixels).");
            } else if (loaded->tracks.empty())
                loaded->error = makeError(
                    skippedUndecodable ? AVErrorDecodeFailed : AVErrorFileFormatNotRecognized,
                    "The file could not be opened because it is not a movie file the app can read.",
                    skippedUndecodable ? "The file uses a format the app cannot decode."
                                       : "The file contains no video or audio.");
        }
        loaded_ = std::move(loaded);
        // Set after loaded_, with release order, so a thread that reads true with acquire also
        // sees the finished result. A failed open is published as well, and is not tried again.
        loadedFlag_.store(true, std::memory_order_release);
    });
    return *loaded_;
}

CMTime AVURLAsset::duration() const { return load().duration; }

std::vector<AVAssetTrackPtr> AVURLAsset::tracks() const { return load().tracks; }

std::vector<AVMetadataItemPtr> AVURLAsset::metadata() const { return load().metadata; }

NSErrorPtr AVURLAsset::error() const { return load().error; }

bool AVURLAsset::isStillImage() const { return load().stillImage; }

// The keys are ignored because one load reads everything. The completion also runs after a failed
// load, on the global queue's thread, so callers have to check the status themselves.
void AVURLAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>&, std::function<void()> completion) {
    auto self = std::static_pointer_cast<const AVURLAsset>(shared_from_this());
    // Capturing self keeps the asset alive until the load and the completion are done, even if the
    // caller drops its last reference.
    dispatch_async(dispatch_get_global_queue(), [self, completion = std::move(completion)] {
        self->load();
        if (completion) completion();
    });
}

// Does not start a load. Until one has finished, the answer is Unknown, even for a key that does
// not exist.
AVKeyValueStatus AVURLAsset::statusOfValueForKey(const std::string& key, NSErrorPtr* error) const {
    if (error) error->reset();
    if (!loadedFlag_.load(std::memory_order_acquire)) return AVKeyValueStatusUnknown;
    const Loaded& loaded = load();
    static const char* const knownKeys[] = {"duration", "tracks", "metadata", "commonMetadata",
                                            "availableMetadataFormats", "preferredTransform", "playable",
                                            "readable", "providesPreciseDurationAndTiming"};
    if (std::find(std::begin(knownKeys), std::end(knownKeys), key) == std::end(knownKeys)) {
        if (error)
            *error = makeError(AVErrorUnknown, "The operation could not be completed.",
                               "The asset has no property named \"" + key + "\".");
        return AVKeyValueStatusFailed;
    }
    // Only these four keys fail with the file. The others, metadata among them, report Loaded even
    // when there are no tracks.
    if (loaded.tracks.empty() && loaded.error && (key == "duration" || key == "tracks" || key == "playable" ||
                                                  key == "readable")) {
        if (error) *error = loaded.error;
        return AVKeyValueStatusFailed;
    }
    return AVKeyValueStatusLoaded;
}
