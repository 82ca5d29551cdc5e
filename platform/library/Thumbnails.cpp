/*
 * Finds or makes the PNG thumbnail of a file in a cache directory, with the file's URI and
 * modification time stored as text chunks inside the PNG. A request turns the path into a URI, the
 * URI's MD5 into a file name, and the wanted size into a folder. A cached PNG is used when its
 * stored time equals the caller's; failing that, a failure marker with the same time ends the
 * request. Otherwise the first frame is decoded, tagged and written. No state is kept in memory
 * between calls.
 */
#include "platform/library/Thumbnails.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/library/MediaProbe.h"

#include <nettle/md5.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace library_thumbnails {
namespace {

// g_filename_to_uri keeps these bytes of a path as they are and escapes every
// other one as %XX (upper-case hex).
bool keptInURI(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The zero test is needed because strchr also finds the null that ends its string, so a zero
    // byte would otherwise count as kept.
    return c != 0 && std::strchr("!$&'()*+,-./:=@_~", c) != nullptr;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream data;
    // An empty file comes back as an empty string, not nullopt; pngTexts finds no signature in it
    // and returns no texts.
    data << in.rdbuf();
    return data.str();
}

uint32_t readBigEndian(const unsigned char* bytes) {
    // Each byte is widened before its shift, since 0x80 or more shifted left by 24 does not fit in
    // an int.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void appendBigEndian(std::string& out, uint32_t value) {
    out += char(value >> 24);
    out += char(value >> 16);
    out += char(value >> 8);
    out += char(value);
}

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// The tEXt chunks of a PNG.
std::map<std::string, std::string> pngTexts(const std::string& png) {
    std::map<std::string, std::string> texts;
    if (png.compare(0, kSignature.size(), kSignature) != 0) return texts;
    size_t offset = kSignature.size();
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, so 12 bytes is the smallest.
    // One with 7 bytes of data moves the offset by 19. The CRC is not checked.
    while (offset + 12 <= png.size()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(png.data() + offset);
        const uint32_t length = readBigEndian(bytes);
        const std::string type = png.substr(offset + 4, 4);
        // The length comes from the file, so a chunk that would run past the end stops the walk;
        // texts found before it are kept.
        if (offset + 12 + size_t(length) > png.size()) break;
        if (type == "tEXt") {
            std::string body = png.substr(offset + 8, length);
            size_t zero = body.find('\0');
            // The first zero byte separates keyword from text. A repeated keyword keeps its last
            // text.
            if (zero != std::string::npos) texts[body.substr(0, zero)] = body.substr(zero + 1);
        }
        if (type == "IEND") break;
        offset += 12 + size_t(length);
    }
    return texts;
}

// The PNG with tEXt chunks added after its header chunk.
std::string withTexts(const std::string& png, const std::map<std::string, std::string>& texts) {
    if (png.size() < kSignature.size() + 25) return png;
    // 25 is length 4, type 4, data 13 and CRC 4, so the new chunks go in at offset 33.
    const size_t headerEnd = kSignature.size() + 25;  // IHDR is always 13 bytes of data
    std::string out = png.substr(0, headerEnd);
    for (const auto& [key, value] : texts) {
        std::string body = "tEXt" + key + '\0' + value;
        // The length field counts the data alone, while the CRC below covers type and data.
        // "Software" with "Quillon" gives 8 + 1 + 7 = 16 from a body of 20 bytes.
        appendBigEndian(out, uint32_t(body.size() - 4));
        out += body;
        appendBigEndian(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    }
    out += png.substr(headerEnd);
    return out;
}

bool writeReplacing(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    chmod(path.parent_path().c_str(), 0700);
    // The app's partial-file name: the next start removes what a killed run left.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + kTemporaryFileMarker + "XXXXXX")).string();
    // mkstemp fills in the XXXXXX in place, so temp names the real file from here on. It lies in
    // the target's own folder, which lets rename replace the target in one step.
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    // A short write counts as a failure, as does an error from close: the temporary file is then
    // removed and an existing thumbnail stays as it was.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    fchmod(fd, 0600);
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, MD5_DIGEST_SIZE, digest);
    static const char* kHex = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

std::string fileURIForPath(std::string_view path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (keptInURI(c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string thumbnailFileName(std::string_view path) { return md5Hex(fileURIForPath(path)) + ".png"; }

std::filesystem::path thumbnailsRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // An empty variable is treated like an unset one.
    if (cache && *cache) return std::filesystem::path(cache) / "thumbnails";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".cache" / "thumbnails";
}

// Bounds are inclusive: 128 gives 128, 129 gives 256 and 300 gives 512. folderForSide relies on
// these being the only results.
long pixelsForSide(double sidePixels) { return sidePixels <= 128 ? 128 : sidePixels <= 256 ? 256 : 512; }

std::filesystem::path folderForSide(double sidePixels) {
    const long pixels = pixelsForSide(sidePixels);
    return thumbnailsRoot() / (pixels == 128 ? "normal" : pixels == 256 ? "large" : "x-large");
}

CGImageRef thumbnailForFile(const std::string& path, long mtimeSeconds, double sidePixels) {
    const std::string name = thumbnailFileName(path);
    const std::filesystem::path file = folderForSide(sidePixels) / name;
    const std::string mtime = std::to_string(mtimeSeconds);
    if (auto png = readWhole(file)) {
        auto texts = pngTexts(*png);
        // A missing text reads as an empty string, which never equals a printed number, so an
        // untagged PNG is stale.
        if (texts["Thumb::MTime"] == mtime) {
            // A PNG with the right time that does not decode falls through and is handled as if it
            // were absent.
            if (CGImageRef image = decodePNG(*png)) return image;
        }
    }
    // The marker's path has no size in it, so one failure covers every size.
    const std::filesystem::path failure = thumbnailsRoot() / "fail" / "quillon" / name;
    if (auto png = readWhole(failure)) {
        if (pngTexts(*png)["Thumb::MTime"] == mtime) return nullptr;
    }
    const std::map<std::string, std::string> texts{{"Thumb::URI", fileURIForPath(path)}, {"Thumb::MTime", mtime},
                                                   {"Software", "Quillon"}};
    CGImageRef image = decodeFirstFrame(path, pixelsForSide(sidePixels));
    if (!image) {
        std::vector<uint8_t> clear(4, 0);
        // The pixel only makes the marker a valid PNG; what is read back later is its modification
        // time.
        CGImageRef marker = CGImage::createWithBGRAPixels(1, 1, clear);
        writeReplacing(failure, withTexts(encodePNG(marker), texts));
        return nullptr;
    }
    // The image is returned even when it could not be stored; the next request then makes it
    // again.
    writeReplacing(file, withTexts(encodePNG(image), texts));
    return image;
}

}  // namespace library_thumbnails
