#pragma once
// Thumbnails shared with the desktop, kept as the freedesktop.org Thumbnail
// Managing Standard says: $XDG_CACHE_HOME/thumbnails/{normal,large,x-large}/
// <MD5 of the file's URI>.png (128, 256 and 512 pixels), each carrying
// Thumb::URI and Thumb::MTime; a thumbnail whose Thumb::MTime differs from the
// file's modification time is stale and made again. New thumbnails are written
// to a temporary name and renamed into place; a file that cannot be
// thumbnailed gets a marker under fail/quillon/ and is not tried again until
// it changes. Any thread; two threads making the same thumbnail each write a
// whole file and the last rename wins.
#include "platform/graphics/CGImage.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace library_thumbnails {

// file:// URI of an absolute path, escaped exactly as GLib's g_filename_to_uri.
std::string fileURIForPath(std::string_view path);
// Lower-case hex MD5 of the bytes.
std::string md5Hex(std::string_view bytes);
// <MD5 of the URI>.png
std::string thumbnailFileName(std::string_view path);

std::filesystem::path thumbnailsRoot();
// The folder of the smallest standard size whose side covers `sidePixels`
// (x-large for anything above 256).
std::filesystem::path folderForSide(double sidePixels);
long pixelsForSide(double sidePixels);

// The thumbnail of a file whose modification time is `mtimeSeconds`: read when
// a valid one exists, else made from the first frame and written. Null when the
// file cannot be thumbnailed.
CGImageRef thumbnailForFile(const std::string& path, long mtimeSeconds, double sidePixels);

}  // namespace library_thumbnails

using library_thumbnails::md5Hex;
