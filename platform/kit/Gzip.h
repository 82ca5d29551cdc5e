#pragma once
// gzip on zlib, both ways.
// gzipCompress writes one gzip member whose header carries time 0, no name and
// the Unix system code, at a fixed compression level, so the same bytes in give
// the same bytes out on every run; it gives no bytes only when zlib fails.
// Inflates gzip or zlib data (told apart by their headers) on zlib.
// Gives no bytes for data that is neither, is corrupt or truncated, or would
// inflate to more than maximumOutputBytes (so a tiny hostile input cannot
// claim unbounded memory). Only the first stream of the input is read.
// Stateless; safe on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

std::optional<std::vector<uint8_t>> inflateGzipOrZlib(std::span<const uint8_t> data, size_t maximumOutputBytes);

// Level 0 (stored) to 9 (smallest); other values count as 9.
std::optional<std::vector<uint8_t>> gzipCompress(std::span<const uint8_t> data, int level = 9);
