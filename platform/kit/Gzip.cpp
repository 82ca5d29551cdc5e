#include "platform/kit/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {
// Window bits 15 with 32 added: zlib detects a gzip or a zlib header itself.
constexpr int kAutoDetectHeaderWindowBits = 15 + 32;
constexpr size_t kChunkBytes = 64 * 1024;
// Window bits 15 with 16 added: a gzip wrapper, whose default header zlib
// writes with time 0 and no name.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
}  // namespace

std::optional<std::vector<uint8_t>> gzipCompress(std::span<const uint8_t> data, int level) {
    if (data.size() > UINT_MAX) return std::nullopt;
    if (level < 0 || level > 9) level = 9;
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> inflateGzipOrZlib(std::span<const uint8_t> data, size_t maximumOutputBytes) {
    if (data.empty() || data.size() > UINT_MAX) return std::nullopt;

    z_stream stream{};
    if (inflateInit2(&stream, kAutoDetectHeaderWindowBits) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    std::vector<uint8_t> out;
    int status = Z_OK;
    while (status == Z_OK) {
        if (out.size() == maximumOutputBytes) {
            // Full: inflating one byte more tells whether the stream really ends here.
            uint8_t probe = 0;
            stream.next_out = &probe;
            stream.avail_out = 1;
            status = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out == 0) status = Z_BUF_ERROR;
            break;
        }
        size_t produced = out.size();
        size_t room = std::min(kChunkBytes, maximumOutputBytes - produced);
        out.resize(produced + room);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(produced + (room - stream.avail_out));
        // No progress with input left means the input is truncated.
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)) {
            status = Z_DATA_ERROR;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}
