#pragma once
// Output settings of writer inputs and reader outputs, as the platform's
// dictionaries: a JSON object keyed by the names below.
//
// Video: AVVideoCodecKey (only AVVideoCodecTypeH264 is written, with libx264),
// AVVideoWidthKey and AVVideoHeightKey (numbers; see AVAssetWriterInput.h for
// odd and fractional sizes), AVVideoCompressionPropertiesKey (an object:
// average bit rate in bits per second, profile level, key-frame interval,
// entropy mode, expected frame rate, and our two x264 keys for the export
// presets: the speed preset and the constant rate factor). Without a bit rate
// or rate factor the encoder uses CRF 23.
// Audio: AVFormatIDKey (kAudioFormatMPEG4AAC and kAudioFormatAppleLossless,
// 16-bit, are written; kAudioFormatLinearPCM is what readers give), AVSampleRateKey, AVNumberOfChannelsKey,
// AVChannelLayoutKey (a binary AudioChannelLayout), AVEncoderBitRateKey.
// Pixel buffers: kCVPixelBufferPixelFormatTypeKey.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/media/AVOutputSettings.h"

inline const std::string AVVideoCodecKey = "AVVideoCodecKey";
inline const std::string AVVideoCodecTypeH264 = "avc1";
inline const std::string AVVideoCodecH264 = AVVideoCodecTypeH264;
inline const std::string AVVideoWidthKey = "AVVideoWidthKey";
inline const std::string AVVideoHeightKey = "AVVideoHeightKey";
inline const std::string AVVideoCompressionPropertiesKey = "AVVideoCompressionPropertiesKey";
inline const std::string AVVideoAverageBitRateKey = "AverageBitRate";
inline const std::string AVVideoProfileLevelKey = "ProfileLevel";
inline const std::string AVVideoProfileLevelH264BaselineAutoLevel = "H264_Baseline_AutoLevel";
inline const std::string AVVideoProfileLevelH264MainAutoLevel = "H264_Main_AutoLevel";
inline const std::string AVVideoProfileLevelH264HighAutoLevel = "H264_High_AutoLevel";
inline const std::string AVVideoMaxKeyFrameIntervalKey = "MaxKeyFrameInterval";
inline const std::string AVVideoH264EntropyModeKey = "H264EntropyMode";
inline const std::string AVVideoH264EntropyModeCAVLC = "CAVLC";
inline const std::string AVVideoH264EntropyModeCABAC = "CABAC";
inline const std::string AVVideoExpectedSourceFrameRateKey = "ExpectedFrameRate";
// Ours: the x264 speed preset ("veryfast", ...) and constant rate factor.
inline const std::string AVVideoX264PresetKey = "QuillonX264Preset";
inline const std::string AVVideoConstantRateFactorKey = "QuillonConstantRateFactor";

using AudioFormatID = uint32_t;
inline constexpr AudioFormatID kAudioFormatMPEG4AAC = 0x61616320;   // 'aac '
inline constexpr AudioFormatID kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
inline constexpr AudioFormatID kAudioFormatAppleLossless = 0x616C6163;  // 'alac'
inline constexpr uint32_t kAudioChannelLayoutTag_Stereo = (101u << 16) | 2u;
inline constexpr uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1u;

inline const std::string AVFormatIDKey = "AVFormatIDKey";
inline const std::string AVSampleRateKey = "AVSampleRateKey";
inline const std::string AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline const std::string AVChannelLayoutKey = "AVChannelLayoutKey";
inline const std::string AVEncoderBitRateKey = "AVEncoderBitRateKey";
inline const std::string AVLinearPCMBitDepthKey = "AVLinearPCMBitDepthKey";
inline const std::string AVLinearPCMIsBigEndianKey = "AVLinearPCMIsBigEndianKey";
inline const std::string AVLinearPCMIsFloatKey = "AVLinearPCMIsFloatKey";

inline const std::string kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";

// The 12-byte AudioChannelLayout the platform stores under AVChannelLayoutKey:
// tag, channel bitmap, number of channel descriptions (none), little-endian.
inline nlohmann::json AVChannelLayoutData(uint32_t tag, uint32_t bitmap = 0) {
    std::vector<uint8_t> bytes(12, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(i)] = uint8_t(tag >> (8 * i));
        bytes[size_t(4 + i)] = uint8_t(bitmap >> (8 * i));
    }
    return nlohmann::json::binary(std::move(bytes));
}
