#pragma once
// What the library learns about one file by opening it with FFmpeg: whether
// it is a video, a still image or audio in a container or image format that
// belongs in a media library, its displayed size, duration, container creation
// time and tags; and the first frame as a small picture for thumbnails.
// Formats outside a library's (text read as "tty" art, raw streams, playlists)
// count as not media. Stateless; any thread.
#include "platform/graphics/CGImage.h"

#include <optional>
#include <string>

enum class ProbedMediaType { NotMedia = 0, Image = 1, Video = 2, Audio = 3 };

struct MediaProbeResult {
    ProbedMediaType mediaType = ProbedMediaType::NotMedia;
    // The file could not be read at all (permissions): try again later.
    bool unreadable = false;
    long pixelWidth = 0;   // as displayed (rotation applied)
    long pixelHeight = 0;
    double durationSeconds = 0;  // 0 for stills
    std::optional<double> creationTimeSince1970;  // the container's creation_time
    std::string uniformTypeIdentifier;
    std::string title;
    std::string artist;
    // Whether FFmpeg has a decoder for the main stream.
    bool decodable = false;
};

MediaProbeResult probeMediaFile(const std::string& path);

// The first frame, upright, scaled (never enlarged) so that neither side
// exceeds maxSidePixels (0: full size). Null when nothing decodes.
CGImageRef decodeFirstFrame(const std::string& path, long maxSidePixels);
