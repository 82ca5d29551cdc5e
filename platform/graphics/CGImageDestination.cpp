/*
 * Collects images for one output file and writes it when finalized. GIF takes a separate path: a
 * palette shared by the frames needs the colours of all of them, so each frame is counted into a
 * histogram, compressed and parked in a nameless spool file, then read back and mapped once the
 * palette is known. Other types hold their images in memory and encode the first one. Images must
 * be added before finalize, which works once, and the target is written through the atomic file
 * helpers.
 */
#include "platform/graphics/CGImageDestination.h"

#include "platform/foundation/DispatchApply.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UTType.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

bool writeAllBytes(int fd, const uint8_t* bytes, size_t count) {
    // One write may take only part of the data, and a signal may interrupt it before any byte is
    // written, so the loop goes on until nothing remains.
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, and callers report errno on failure, so a
            // definite error is supplied here.
            if (written == 0) errno = EIO;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool readAllBytes(int fd, uint8_t* bytes, size_t count, uint64_t offset) {
    while (count > 0) {
        // Reads at an explicit offset without moving the descriptor's position, so several threads
        // can read different frames from the same spool at once. Reaching the end of the file
        // early counts as failure.
        const ssize_t read = ::pread(fd, bytes, count, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        bytes += read;
        count -= static_cast<size_t>(read);
        offset += static_cast<uint64_t>(read);
    }
    return true;
}

// A bare file name such as "a.gif" has an empty parent, which cannot be opened as a folder, so the
// current directory stands in.
std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// A file with no name in the target's folder: on the target's disk, so a full
// disk shows while adding, and gone with the process however it ends.
int openSpool(const std::filesystem::path& path) {
    const std::filesystem::path folder = folderOf(path);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Filesystems without nameless files: a partial-file name, unlinked at once.
    std::string name = (folder / ("." + path.filename().string() + kTemporaryFileMarker + "XXXXXX")).string();
    // mkstemp replaces the X characters in place, so it needs a writable string that ends in them.
    // After the unlink the data stays reachable through the descriptor until that is closed.
    fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

}  // namespace

const std::string& CGImageDestination::kGifType() {
    static const std::string type = kUTTypeGIF;
    return type;
}

CGImageDestinationRef CGImageDestinationCreateWithURL(const std::filesystem::path& path, const std::string& type,
                                                      size_t count) {
    if (path.empty() || count == 0) return nullptr;
    if (type != kUTTypePNG && type != kUTTypeJPEG && type != kUTTypeGIF && type != kUTTypeBMP &&
        type != kUTTypeTIFF) {
        return nullptr;
    }
    std::error_code error;
    // The error-code overload does not throw, and a path that does not exist yet is simply not a
    // directory, so new files pass. Nothing is created on disk here.
    if (std::filesystem::is_directory(path, error)) return nullptr;
    CGImageDestinationRef destination(new CGImageDestination());
    destination->path_ = path;
    destination->type_ = type;
    destination->capacity_ = count;
    return destination;
}

CGImageDestination::~CGImageDestination() {
    // Covers a destination dropped without being finalized. finalizeGif closes the spool itself
    // and sets the descriptor to -1, so it is not closed twice.
    if (spoolFd_ >= 0) ::close(spoolFd_);
}

void CGImageDestination::addImage(const CGImageRef& image, const CGImageDestinationFrameProperties& properties) {
    // A null image, one added after finalize and one beyond the declared count are ignored without
    // an error.
    if (!image || finalized_ || count() >= capacity_) return;
    if (type_ == kGifType()) {
        // The pixels go to disk and the image is not retained, so a long animation does not pile
        // up in memory.
        spoolGifFrame(image, properties.gifDelayTime.value_or(0.0));
        return;
    }
    frames_.push_back({image, properties.gifDelayTime.value_or(0.0)});
}

void CGImageDestination::spoolGifFrame(const CGImageRef& image, double delaySeconds) {
    // A failure is final: later frames are skipped and finalizeGif refuses to write, since the
    // animation would lack a frame.
    if (spoolFailed_) return;
    // The spool and histogram are created with the first frame, so a destination that receives
    // none leaves the disk untouched.
    if (spoolFd_ < 0) {
        spoolFd_ = openSpool(path_);
        if (spoolFd_ < 0) {
            spoolFailed_ = true;
            error_ = NSFileWriteErrorFromErrno(errno, path_);
            return;
        }
        histogram_ = std::make_unique<GifHistogram>();
    }
    histogram_->add(image);
    const size_t rawBytes = image->bytesPerRow() * image->height();
    // Holds the worst-case size going in and the actual size after compress2, which is why the
    // write and the record below use it rather than the vector's length.
    uLongf compressedBytes = compressBound(static_cast<uLong>(rawBytes));
    std::vector<uint8_t> compressed(compressedBytes);
    if (compress2(compressed.data(), &compressedBytes, image->data(), static_cast<uLong>(rawBytes), Z_BEST_SPEED) !=
        Z_OK) {
        spoolFailed_ = true;
        return;
    }
    if (!writeAllBytes(spoolFd_, compressed.data(), compressedBytes)) {
        spoolFailed_ = true;
        error_ = NSFileWriteErrorFromErrno(errno, path_);
        return;
    }
    // Stored only after the whole frame is written. Frames follow each other without gaps, so the
    // running total is the next offset: after a first frame of 1000 bytes, the second starts at
    // 1000. A partial write would break that match, but it also sets spoolFailed_, which stops any
    // further use.
    spooled_.push_back({spoolSize_, compressedBytes, image->width(), image->height(), delaySeconds});
    spoolSize_ += compressedBytes;
}

bool CGImageDestination::finalize() {
    if (finalized_ || count() == 0) return false;
    // Set before the work starts, so a failed attempt cannot be repeated. The check above returns
    // earlier when there is nothing to write, which leaves the destination open for images.
    finalized_ = true;
    if (type_ == kGifType()) return finalizeGif();
    std::string bytes;
    if (type_ == kUTTypeJPEG) {
        bytes = encodeJPEG(frames_.front().image, properties_.lossyCompressionQuality.value_or(1.0),
                           properties_.backgroundColor);
    } else if (type_ == kUTTypeBMP) {
        bytes = encodeBMP(frames_.front().image);
    } else if (type_ == kUTTypeTIFF) {
        bytes = encodeTIFF(frames_.front().image);
    } else {
        // PNG needs no test of its own: the create function admits five types and the other four
        // are handled above.
        bytes = encodePNG(frames_.front().image);
    }
    frames_.clear();
    // An empty result from an encoder means failure, and the target is then left untouched.
    if (bytes.empty()) return false;
    error_ = writeDataAtomically(path_, bytes);
    return error_ == nullptr;
}

bool CGImageDestination::finalizeGif() {
    // Closes the spool on every way out, including the early return. It holds a reference to the
    // member, so the -1 it stores is what the destructor sees.
    struct SpoolCloser {
        int& fd;
        ~SpoolCloser() {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    } closer{spoolFd_};
    if (spoolFailed_) return false;
    // The palette is built from the complete histogram, so this must come before the reset that
    // frees it.
    const GifPalette palette(*histogram_);
    histogram_.reset();
    const bool ok = writeFileAtomically(path_, [&](int fd) { return writeGif(fd, palette); }, error_);
    spooled_.clear();
    return ok;
}

// Writes the whole animation to fd and returns 0, the errno of a failed write, or -1 for any other
// failure, a stop by the progress handler included. The first frame sets the canvas size, and each
// frame is mapped to that size.
int CGImageDestination::writeGif(int fd, const GifPalette& palette) {
    const size_t width = spooled_.front().width;
    const size_t height = spooled_.front().height;
    int failure = 0;
    std::vector<uint8_t> pending;
    auto flush = [&] {
        // Keeps the first write error: once failure is set, later calls write nothing and go on
        // returning false.
        if (failure == 0 && !pending.empty() && !writeAllBytes(fd, pending.data(), pending.size())) failure = errno;
        pending.clear();
        return failure == 0;
    };
    GifStreamWriter writer([&](const uint8_t* bytes, size_t count) {
        pending.insert(pending.end(), bytes, bytes + count);
        // Output gathers until it reaches 65536 bytes, which saves a system call for each small
        // piece. The last piece usually stays below that, hence the flush at the end.
        return pending.size() < (size_t(1) << 16) || flush();
    });
    bool ok = writer.begin(width, height, palette, properties_.gifLoopCount);

    // Frames are read back and mapped a few at a time in parallel, then
    // written in order: memory stays a few frames whatever their count.
    const size_t total = spooled_.size();
    // One frame per usable core, from 1 to 8. With 20 frames and 8 cores the batches are 0 to 7, 8
    // to 15 and 16 to 19.
    const size_t batch = std::clamp<size_t>(SystemInfo::usableCoreCount(), 1, 8);
    bool stopped = false;
    for (size_t first = 0; ok && !stopped && first < total; first += batch) {
        const size_t end = std::min(total, first + batch);
        std::vector<std::vector<uint8_t>> indexed(end - first);
        // One char per frame, not vector<bool>, whose packed bits would make neighbouring frames
        // race on the same byte.
        std::vector<char> readOk(end - first, 0);
        auto mapFrame = [&](size_t i) {
            const SpooledFrame& frame = spooled_[i];
            std::vector<uint8_t> compressed(frame.compressedBytes);
            if (!readAllBytes(spoolFd_, compressed.data(), compressed.size(), frame.offset)) return;
            std::vector<uint8_t> pixels(frame.width * frame.height * 4);
            uLongf size = pixels.size();
            // The unpacked size must match exactly; a short frame would leave part of the image
            // blank. Any early return leaves readOk at 0, which the ordered loop below turns into
            // failure.
            if (uncompress(pixels.data(), &size, compressed.data(), compressed.size()) != Z_OK || size != pixels.size())
                return;
            const CGImageRef image = CGImage::createWithBGRAPixels(frame.width, frame.height, std::move(pixels));
            indexed[i - first] = palette.indexesForImage(image, width, height);
            readOk[i - first] = 1;
        };
        // Returns only when the whole batch is mapped, so the loop below can read the results
        // without a lock. Each call writes just its own slots.
        dispatch_apply(end - first, dispatch_get_global_queue(), [&](size_t i) { mapFrame(first + i); });
        for (size_t i = first; ok && i < end; ++i) {
            ok = readOk[i - first] && writer.addFrame(indexed[i - first], spooled_[i].delaySeconds);
            // Called after each written frame with the number done, counted from 1. Returning
            // false abandons the file, even on the last frame.
            if (ok && progressHandler_ && !progressHandler_(i + 1, total)) {
                stopped = true;
                break;
            }
        }
    }
    // finish comes first in the expression, so it runs even after an earlier failure, while ok
    // still stays false. A stopped export skips it.
    if (!stopped) ok = writer.finish() && ok;
    ok = ok && !stopped && flush();
    return ok ? 0 : failure != 0 ? failure : -1;
}
