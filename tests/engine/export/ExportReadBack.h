#pragma once
// Reading an export back: the file as an asset, a track of a kind, its frames
// turned upright by the preferred transform, and the names of the files in a
// folder (what an export left behind).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVVideoComposition.h"

inline std::shared_ptr<AVURLAsset> asset(const std::filesystem::path& path) { return AVURLAsset::URLAssetWithURL(path.string()); }

inline AVAssetTrackPtr firstTrack(const std::shared_ptr<AVAsset>& a, const std::string& type) {
    for (const auto& track : a->tracks()) {
        if (track->mediaType() == type) return track;
    }
    return nullptr;
}

inline std::vector<CVPixelBufferRef> uprightFrames(const std::filesystem::path& path) {
    auto written = asset(path);
    auto reader = AVAssetReader::assetReaderWithAsset(written, nullptr);
    auto composition = AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(written);
    std::vector<AVAssetTrackPtr> video;
    for (const auto& track : written->tracks()) {
        if (track->mediaType() == AVMediaTypeVideo) video.push_back(track);
    }
    auto output = AVAssetReaderVideoCompositionOutput::assetReaderVideoCompositionOutputWithVideoTracks(video, nullptr);
    output->setVideoComposition(composition);
    reader->addOutput(output);
    std::vector<CVPixelBufferRef> frames;
    if (!reader->startReading()) return frames;
    while (auto sample = output->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
    return frames;
}

inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}
