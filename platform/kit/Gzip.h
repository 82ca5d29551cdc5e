#pragma once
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
