#pragma once
// Reads back the sound of a file the way the ffmpeg command does with
// `-i file -map 0:a:0 -f f32le -ar rate -ac channels`, in the test process:
// FFmpeg's demuxer, decoder and swresample with their own defaults (priming
// samples dropped, no padding or trimming by timestamps), none of the
// project's media code. Costs no process start for each file read.
#include <filesystem>
#include <vector>

namespace quillon::test {

// Interleaved float samples of the file's first sound track at `rate` and
// `channels`; empty when the file has no sound track or cannot be decoded.
std::vector<float> decodeFirstSoundTrack(const std::filesystem::path& path, int rate, int channels);

}  // namespace quillon::test
