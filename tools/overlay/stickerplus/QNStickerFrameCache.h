#pragma once
// Decoded sticker frames kept in memory, so that a frame shown again is not
// read and decoded again: the panel's cells when it reopens, the preview's
// stickers on every loop. An entry is one frame file at one scale (1: as
// decoded; otherwise shrunk by PPImageUtils::scaleImage, as the panel shows
// it). It is found again only while the file keeps its size, modification
// time and inode, so a folder split again or frames rewritten in place are
// read afresh. Bounded by the bytes of the decoded pixels; the least recently
// used frames go first. One shared store; main thread only.
#include "platform/graphics/UIImage.h"

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

class QNStickerFrameCache {
public:
    explicit QNStickerFrameCache(size_t byteLimit);
    static QNStickerFrameCache& shared();

    // The frame at the scale, nil when the file cannot be decoded (not kept).
    UIImagePtr frame(const std::string& path, double scale);
    // Drops every frame of files under the folder.
    void forgetFolder(const std::string& folder);
    void removeAll();

    size_t byteCount() const { return bytes_; }
    size_t frameCount() const { return entries_.size(); }
    size_t byteLimit() const { return byteLimit_; }

private:
    struct Entry {
        std::string key;
        std::string path;
        double scale = 1;
        UIImagePtr image;
        size_t bytes = 0;
    };
    void evictOver(size_t limit);
    void dropWhere(const std::function<bool(const Entry&)>& predicate);

    size_t byteLimit_;
    size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};
