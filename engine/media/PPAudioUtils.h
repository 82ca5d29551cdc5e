#pragma once
// Facts about audio files.
#include <string>

class PPAudioUtils {
public:
    // The file's duration in seconds (an estimate is enough); 0 for an empty
    // path or a file that cannot be read.
    static double durationOfAudio(const std::string& path);
};
