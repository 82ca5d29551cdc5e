/*
 * Gives the default behaviour of an asset. The track and metadata queries are filters over the
 * virtual tracks() and metadata(), so a subclass that supplies those lists gets them without
 * further work. Null entries are skipped, list order is kept, and nothing is cached here: each
 * query fetches its list again.
 */
#include "platform/media/AVAsset.h"

#include <algorithm>
#include <set>

#include "platform/foundation/Dispatch.h"

std::vector<AVAssetTrackPtr> AVAsset::tracksWithMediaType(const std::string& mediaType) const {
    std::vector<AVAssetTrackPtr> matches;
    for (const auto& track : tracks())
        if (track && track->mediaType() == mediaType) matches.push_back(track);
    return matches;
}

AVAssetTrackPtr AVAsset::trackWithTrackID(CMPersistentTrackID trackID) const {
    for (const auto& track : tracks())
        if (track && track->trackID() == trackID) return track;
    return nullptr;
}

std::vector<AVMetadataItemPtr> AVAsset::commonMetadata() const {
    std::vector<AVMetadataItemPtr> common;
    std::set<AVMetadataKey> seen;
    for (const auto& item : metadata()) {
        if (!item) continue;
        const AVMetadataKey key = item->commonKey();
        // The first item with a given common key wins: insert reports false for a key already
        // seen, so two titles give one.
        if (key.empty() || !seen.insert(key).second) continue;
        // An item already in the common key space is shared as it is; any other is restated as a
        // new item with the same value.
        if (item->keySpace() == AVMetadataKeySpaceCommon)
            common.push_back(item);
        else
            common.push_back(std::make_shared<AVMetadataItem>(AVMetadataKeySpaceCommon, key, item->value()));
    }
    return common;
}

namespace {

AVMetadataFormat formatOfKeySpace(const AVMetadataKeySpace& keySpace) {
    if (keySpace == AVMetadataKeySpaceQuickTimeMetadata) return AVMetadataFormatQuickTimeMetadata;
    if (keySpace == AVMetadataKeySpaceQuickTimeUserData) return AVMetadataFormatQuickTimeUserData;
    if (keySpace == AVMetadataKeySpaceiTunes) return AVMetadataFormatiTunesMetadata;
    // An empty format means the key space has none, and availableMetadataFormats leaves such items
    // out.
    return {};
}

}  // namespace

std::vector<AVMetadataFormat> AVAsset::availableMetadataFormats() const {
    std::vector<AVMetadataFormat> formats;
    for (const auto& item : metadata()) {
        if (!item) continue;
        const AVMetadataFormat format = formatOfKeySpace(item->keySpace());
        // The linear search keeps the formats in order of first appearance, without repeats.
        if (!format.empty() && std::find(formats.begin(), formats.end(), format) == formats.end())
            formats.push_back(format);
    }
    return formats;
}

std::vector<AVMetadataItemPtr> AVAsset::metadataForFormat(const AVMetadataFormat& format) const {
    std::vector<AVMetadataItemPtr> matches;
    for (const auto& item : metadata())
        if (item && formatOfKeySpace(item->keySpace()) == format) matches.push_back(item);
    return matches;
}

void AVAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>&, std::function<void()> completion) {
    if (!completion) return;
    // Nothing is loaded here, so the keys are ignored. The completion is queued rather than called
    // directly from this function.
    dispatch_async(dispatch_get_global_queue(), std::move(completion));
}

AVKeyValueStatus AVAsset::statusOfValueForKey(const std::string&, NSErrorPtr* error) const {
    // Clears an error left in the caller's variable by an earlier query.
    if (error) error->reset();
    return AVKeyValueStatusLoaded;
}
