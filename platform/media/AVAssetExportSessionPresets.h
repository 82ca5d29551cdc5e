#pragma once
// The export presets: each a fixed table of size limit, video codec settings
// and audio settings (see the README's notes on formats).
#include <string>
#include <vector>

#include "platform/media/AVAssetWriter.h"

inline const std::string AVAssetExportPresetHighestQuality = "AVAssetExportPresetHighestQuality";
inline const std::string AVAssetExportPresetMediumQuality = "AVAssetExportPresetMediumQuality";
inline const std::string AVAssetExportPreset640x480 = "AVAssetExportPreset640x480";
inline const std::string AVAssetExportPreset960x540 = "AVAssetExportPreset960x540";
inline const std::string AVAssetExportPreset1280x720 = "AVAssetExportPreset1280x720";
inline const std::string AVAssetExportPreset1920x1080 = "AVAssetExportPreset1920x1080";
inline const std::string AVAssetExportPresetAppleM4A = "AVAssetExportPresetAppleM4A";

struct AVAssetExportPresetSettings {
    std::string name;
    bool hasVideo = true;
    // The video is scaled down to fit in this box (aspect kept); 0 = no limit.
    int maxWidth = 0;
    int maxHeight = 0;
    std::string x264Preset = "veryfast";
    double constantRateFactor = 23;
    std::string profileLevel;
    int audioBitRate = 128000;
    int audioSampleRate = 44100;
    int audioChannelCount = 2;
    std::vector<AVFileType> fileTypes;
};

// The preset of that name, or nullptr.
const AVAssetExportPresetSettings* AVAssetExportPresetSettingsNamed(const std::string& name);
const std::vector<AVAssetExportPresetSettings>& AVAssetExportPresetTable();
