/*
 * Holds the export presets as one constant table, built on first use and shared by all callers,
 * and finds a preset in it by exact name.
 */
#include "platform/media/AVAssetExportSessionPresets.h"

#include "platform/media/AVAssetWriterSettings.h"

const std::vector<AVAssetExportPresetSettings>& AVAssetExportPresetTable() {
    static const std::vector<AVFileType> movies = {AVFileTypeQuickTimeMovie, AVFileTypeMPEG4};
    // Rows are filled by position, so their values must follow the field order of
    // AVAssetExportPresetSettings. The sound-only row has zeros and empty strings in its video
    // columns and lists its own file type.
    static const std::vector<AVAssetExportPresetSettings> table = {
        {AVAssetExportPresetHighestQuality, true, 0, 0, "veryfast", 18, AVVideoProfileLevelH264HighAutoLevel, 192000,
         44100, 2, movies},
        {AVAssetExportPresetMediumQuality, true, 960, 540, "veryfast", 23, AVVideoProfileLevelH264MainAutoLevel,
         128000, 44100, 2, movies},
        {AVAssetExportPreset640x480, true, 640, 480, "veryfast", 21, AVVideoProfileLevelH264HighAutoLevel, 128000,
         44100, 2, movies},
        {AVAssetExportPreset960x540, true, 960, 540, "veryfast", 21, AVVideoProfileLevelH264HighAutoLevel, 160000,
         44100, 2, movies},
        {AVAssetExportPreset1280x720, true, 1280, 720, "veryfast", 21, AVVideoProfileLevelH264HighAutoLevel, 160000,
         44100, 2, movies},
        {AVAssetExportPreset1920x1080, true, 1920, 1080, "veryfast", 21, AVVideoProfileLevelH264HighAutoLevel,
         192000, 44100, 2, movies},
        {AVAssetExportPresetAppleM4A, false, 0, 0, "", 0, "", 128000, 44100, 2, {AVFileTypeAppleM4A}},
    };
    return table;
}

// The pointer leads into the static table, so it stays valid after the call and must not be freed.
// An unknown name gives nullptr.
const AVAssetExportPresetSettings* AVAssetExportPresetSettingsNamed(const std::string& name) {
    for (const auto& preset : AVAssetExportPresetTable()) {
        if (preset.name == name) return &preset;
    }
    return nullptr;
}
