/*
 * Holds the state and helpers that concrete exporters build on: the inputs, the source check, the
 * metadata, the shaping of errors and the progress timer. Control enters through configWithAsset,
 * which ends in the virtual setupExport; a derived exporter then draws on startProgressTimer,
 * sourceProblem and metadataToWrite. Here only the timer slot is guarded by a mutex, so the other
 * members should be set before media queues start reading them.
 */
#include "engine/export/QNBaseVideoExporter.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/NSBundle.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "shell/app/QNAppCommon.h"

namespace {

// ISO 8601 in UTC, as FFmpeg reads a creation time.
std::string currentDateText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r fills the local struct, whereas gmtime hands back a static one shared between
    // threads. The text made from it is 20 characters plus the terminator, so 32 bytes hold it.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string storeLink() {
    std::string country = QNAppCommon::getCountryCode().value_or("");
    // tolower is undefined for negative char values, hence the cast; "US" becomes "us". Without a
    // country code the path segment is left out.
    for (auto& c : country) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string link = "https://store.quillon.app/";
    if (!country.empty()) link += country + "/";
    return link + "app/quillon/id1000000001";
}

}  // namespace

const AVOutputSettings& QNBaseVideoExporter::videoCompressionProperties() const {
    // A reference is returned, so the unset case needs an object that outlives the call.
    static const AVOutputSettings none;
    return videoCompressionProperties_ ? *videoCompressionProperties_ : none;
}

void QNBaseVideoExporter::setVideoCompressionProperties(AVOutputSettings properties) {
    videoCompressionProperties_ = std::make_shared<const AVOutputSettings>(std::move(properties));
}

QNBaseVideoExporter::~QNBaseVideoExporter() {
    stopTimer();
}

void QNBaseVideoExporter::configWithAsset(std::shared_ptr<AVAsset> asset,
                                          std::shared_ptr<AVMutableVideoComposition> videoComposition,
                                          std::shared_ptr<AVMutableAudioMix> audioMix, std::string outFilePath) {
    asset_ = std::move(asset);
    videoComposition_ = std::move(videoComposition);
    audioMix_ = std::move(audioMix);
    outFilePath_ = std::move(outFilePath);
    // Must come last: an override reads the members stored above, as QNRWVideoExporter does to
    // build its reader and writer.
    setupExport();
}

std::shared_ptr<NSTimer> QNBaseVideoExporter::progressTimer() const {
    std::lock_guard lock(timerMutex_);
    return progressTimer_;
}

void QNBaseVideoExporter::setProgressTimer(std::shared_ptr<NSTimer> timer) {
    std::lock_guard lock(timerMutex_);
    progressTimer_ = std::move(timer);
}

void QNBaseVideoExporter::stopTimer() {
    std::shared_ptr<NSTimer> timer;
    {
        // The timer is moved out under the lock and invalidated after its release, so invalidate
        // runs without the mutex held. A second call finds the slot empty and does nothing.
        std::lock_guard lock(timerMutex_);
        timer = std::move(progressTimer_);
        progressTimer_.reset();
    }
    if (timer) timer->invalidate();
}

void QNBaseVideoExporter::startProgressTimer(std::function<void(QNBaseVideoExporter&)> tick) {
    // The timer holds only a weak pointer, so it cannot keep the exporter alive; the first tick
    // after the exporter is gone invalidates the timer.
    std::weak_ptr<QNBaseVideoExporter> weakSelf = weak_from_this();
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.5, true, [weakSelf, tick](NSTimer& fired) {
        auto self = weakSelf.lock();
        if (!self) {
            fired.invalidate();
            return;
        }
        tick(*self);
    });
    // The old timer is stopped before the new one is stored, since stopTimer acts on whatever the
    // slot holds and would otherwise stop the new one.
    stopTimer();
    setProgressTimer(timer);
}

std::string QNBaseVideoExporter::softwareText() {
    std::string name = QNAppCommon::getAppName();
    if (name.empty()) name = "Quillon";
    const auto version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString");
    const std::string versionText = version.is_string() ? version.get<std::string>() : "";
    if (name == "Quillon") return name + " " + versionText;
    return name + "(Quillon) " + versionText;
}

std::vector<AVMetadataItemPtr> QNBaseVideoExporter::setupMetadataItems() {
    // The title drops the folder and the last extension only: "/out/trip.final.mov" gives
    // "trip.final".
    const std::string title = std::filesystem::path(outFilePath_).stem().string();
    const std::string date = currentDateText();
    const std::string software = softwareText();
    const std::string comment = "Made by " + software + " \n" + storeLink();

    std::vector<AVMetadataItemPtr> items;
    const std::string& mdta = AVMetadataKeySpaceQuickTimeMetadata;
    const std::string& common = AVMetadataKeySpaceCommon;
    PPVideoUtils::addMetadataItem(&items, mdta, AVMetadataQuickTimeMetadataKeyTitle, title);
    PPVideoUtils::addMetadataItem(&items, mdta, AVMetadataQuickTimeMetadataKeyInformation, title);
    PPVideoUtils::addMetadataItem(&items, mdta, AVMetadataQuickTimeMetadataKeyCreationDate, date);
    PPVideoUtils::addMetadataItem(&items, common, AVMetadataCommonKeyCreationDate, date);
    PPVideoUtils::addMetadataItem(&items, common, AVMetadataCommonKeyLastModifiedDate, date);
    PPVideoUtils::addMetadataItem(&items, mdta, AVMetadataQuickTimeMetadataKeySoftware, software);
    PPVideoUtils::addMetadataItem(&items, common, AVMetadataCommonKeySoftware, software);
    PPVideoUtils::addMetadataItem(&items, mdta, AVMetadataQuickTimeMetadataKeyDescription, comment);
    PPVideoUtils::addMetadataItem(&items, mdta, AVMetadataQuickTimeMetadataKeyComment, comment);
    PPVideoUtils::addMetadataItem(&items, common, AVMetadataCommonKeyDescription, comment);
    // An unset oldMetadata_ is passed as null, which keeps it distinct from a list that is set but
    // empty.
    return PPVideoUtils::mergeMetadata(items, oldMetadata_ ? &*oldMetadata_ : nullptr);
}

NSErrorPtr QNBaseVideoExporter::sourceProblem() const {
    const std::string description = "The video could not be exported.";
    if (!asset_) return NSError::make(AVFoundationErrorDomain, AVErrorExportFailed, description, "There is no movie to export.");
    const auto tracks = asset_->tracks();
    auto file = std::dynamic_pointer_cast<AVURLAsset>(asset_);
    if (file && tracks.empty() && file->error()) return withFailureReason(file->error());
    // Tested before the tracks, because a still picture that reports a video track would otherwise
    // pass the loop below.
    if (file && file->isStillImage()) {
        return NSError::make(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized,
                             "The file could not be opened because it is not a movie file the app can read.",
                             "The file is a still picture, not a movie.");
    }
    for (const auto& track : tracks) {
        if (track && track->mediaType() == AVMediaTypeVideo) return nullptr;
        if (track && acceptsSoundOnly_ && track->mediaType() == AVMediaTypeAudio) return nullptr;
    }
    return NSError::make(AVFoundationErrorDomain, AVErrorNoSourceTrack, description, "The file has no picture.");
}

NSErrorPtr QNBaseVideoExporter::withFailureReason(NSErrorPtr error) {
    // An error that already has a reason passes unchanged. Otherwise its domain and code are kept
    // and its description becomes the reason; null turns into AVErrorExportFailed, so callers may
    // pass null.
    if (error && !error->localizedFailureReason().empty()) return error;
    const std::string reason = error && !error->localizedDescription().empty() ? error->localizedDescription()
                                                                               : "The movie could not be written.";
    return NSError::make(error ? error->domain() : std::string(AVFoundationErrorDomain),
                         error ? error->code() : AVErrorExportFailed, "The video could not be exported.", reason);
}

std::vector<AVMetadataItemPtr> QNBaseVideoExporter::metadataToWrite() {
    // A set list replaces both the app's items and oldMetadata_, even when it is empty.
    if (myMetadata_) return *myMetadata_;
    return setupMetadataItems();
}
