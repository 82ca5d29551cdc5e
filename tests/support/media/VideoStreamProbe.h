#pragma once
// What a probe of a file's first video stream reports, read with FFmpeg's
// demuxer and decoder in the test process (none of the project's media code):
// the values `ffprobe -select_streams v:0` shows for packet pts_time, frame
// key_frame, stream profile, bit_rate and nb_read_frames, without starting a
// child process for each question.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

struct VideoStreamProbe {
    bool found = false;                // the file opened and has a video stream
    std::vector<double> packetSeconds; // each packet's presentation time in file order (0 when it has none)
    std::vector<bool> keyFrames;       // the decoder's key-frame flag of every decoded frame, in output order
    std::string profile;               // the codec profile's name ("High"); empty when unknown
    int64_t bitRate = 0;               // as the container states it; 0 when it states none
};

VideoStreamProbe probeFirstVideoStream(const std::filesystem::path& path);

}  // namespace quillon::test
