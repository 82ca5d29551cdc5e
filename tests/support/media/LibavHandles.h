#pragma once
// Owners of FFmpeg's handles for the tests' own read-back helpers, freed with
// FFmpeg's calls, and the opening of a file's first stream of one kind and of
// its decoder. The helpers use FFmpeg directly, none of the project's media
// code, so that what they read back is checked independently of the code
// under test.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <memory>

struct SwrContext;

namespace quillon::test {

struct LibavCloser {
    void operator()(AVFormatContext* context) const;
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    void operator()(SwrContext* context) const;
};
template <class T>
using LibavOwned = std::unique_ptr<T, LibavCloser>;

struct OpenedStream {
    LibavOwned<AVFormatContext> format;
    const AVStream* stream = nullptr;  // null when the file has no stream of the kind or cannot be read
};
OpenedStream openFirstStream(const std::filesystem::path& path, AVMediaType type);

// The stream's decoder, opened with its parameters and time base; null when
// FFmpeg has none for it or refuses to open it.
LibavOwned<AVCodecContext> openDecoder(const AVStream& stream);

}  // namespace quillon::test
