/*
 * Computes the app's folders from environment variables, and reads, writes, copies and cleans up
 * whole files. The writers share one path: writeDataAtomically and copyFileAtomically give
 * writeFileAtomically a callback that fills a temporary file, which is then flushed, closed and
 * renamed over the destination. A callback reports failure as an errno, which
 * NSFileWriteErrorFromErrno turns into a message for the user. removeLeftoverTemporaryFiles relies
 * on the temporary name built here and on kProcessStarted, so the name and isOwnTemporaryName must
 * change together.
 */
#include "platform/foundation/NSFileManager.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <vector>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unset and empty variables both give an empty path, so callers need a single test for "use the
// fallback".
std::filesystem::path environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    return value;
}

std::filesystem::path homeDirectory() {
    auto home = environmentPath("HOME");
    return home.empty() ? std::filesystem::path("/") : home;
}

// An XDG base folder with "quillon" below it, or the fallback below the home.
std::filesystem::path xdgFolder(const char* variable, const char* fallbackBelowHome) {
    auto base = environmentPath(variable);
    // A relative value is ignored, as the XDG base directory convention asks; otherwise the folder
    // would move with the working directory.
    if (base.empty() || base.is_relative()) base = homeDirectory() / fallbackBelowHome;
    return base / "quillon";
}

// Loops because write may accept only part of the bytes. On false, errno still holds the cause, so
// a caller must read it before making another system call.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}


// Checks from the end, since the target's own name may contain anything. The shortest match is a
// dot, one target character, the 17-character marker and six random characters:
// ".a.quillon-partial.Ab12Cd" has 25 characters, so its marker must start at 25 - 6 - 17 = 2.
bool isOwnTemporaryName(const std::string& name) {
    const std::string marker = kTemporaryFileMarker;
    if (name.size() < 1 + 1 + marker.size() + 6 || name[0] != '.') return false;
    const size_t markerAt = name.size() - 6 - marker.size();
    if (name.compare(markerAt, marker.size(), marker) != 0) return false;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// When this process started, taken as the program loads (before main): files
// written before it are a killed run's. /proc's start time counts in 10 ms
// ticks, too coarse to tell a file written just before this process began.
const std::filesystem::file_time_type kProcessStarted = std::filesystem::file_time_type::clock::now();

}  // namespace

std::filesystem::path NSDocumentsDirectory() {
    // The override is used as it stands: nothing is appended to it, and a relative path is
    // accepted.
    auto override = environmentPath("QUILLON_HOME");
    if (!override.empty()) return override;
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path NSCachesDirectory() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path NSConfigurationDirectory() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path NSTemporaryDirectory() {
    auto tmp = environmentPath("TMPDIR");
    return tmp.empty() ? std::filesystem::path("/tmp") : tmp;
}

std::optional<std::string> dataWithContentsOfFile(const std::filesystem::path& path) {
    std::error_code error;
    // On Linux a directory can be opened for reading and fails only at the read, so it is ruled
    // out before the stream is made.
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream contents;
    // An empty file inserts no characters, which sets the fail bit on `contents`, not on `file`;
    // the result is then an empty string, not nullopt.
    contents << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return std::move(contents).str();
}

NSErrorPtr NSFileWriteErrorFromErrno(int errorNumber, const std::filesystem::path& path) {
    long code = NSFileWriteUnknownError;
    std::string reason;
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        code = NSFileWriteOutOfSpaceError;
        reason = "There isn't enough space on the disk.";
        break;
    case EACCES:
    case EPERM:
        code = NSFileWriteNoPermissionError;
        reason = "You don't have permission to save the file.";
        break;
    case EROFS:
        code = NSFileWriteVolumeReadOnlyError;
        reason = "The volume is read only.";
        break;
    // The writers create their temporary file themselves, so a missing path here points to the
    // folder rather than to the file.
    case ENOENT:
    case ENOTDIR:
        code = NSFileNoSuchFileError;
        reason = "The folder doesn't exist.";
        break;
    default:
        reason = std::error_code(errorNumber, std::generic_category()).message() + ".";
        break;
    }
    auto name = path.filename().string();
    std::map<std::string, std::string> info{
        {NSLocalizedDescriptionKey, "The file \u201c" + name + "\u201d couldn't be saved."},
        {NSLocalizedFailureReasonErrorKey, reason},
        {NSFilePathErrorKey, path.string()},
    };
    return std::make_shared<NSError>(NSCocoaErrorDomain, code, std::move(info));
}

// Keeps the first failure in `failure` and skips the later steps that would publish the file. The
// callback borrows the descriptor and must not close it.
bool writeFileAtomically(const std::filesystem::path& path, const std::function<int(int fd)>& write,
                         NSErrorPtr& error) {
    auto folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file sits beside its target because rename cannot cross file systems. mkstemp
    // replaces the six X's inside this string, which then names the file for rename and unlink.
    std::string temporary = (folder / ("." + path.filename().string() + kTemporaryFileMarker + "XXXXXX")).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = NSFileWriteErrorFromErrno(errno, path);
        return false;
    }

    // mkstemp makes the file private; the app's files are ordinary user files.
    ::fchmod(fd, 0644);
    int failure = write(fd);
    // The flush comes before the rename, or a crash could leave the final name pointing at data
    // that never reached the disk.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // The descriptor is closed after a failure too. Close can itself report a delayed write error,
    // but it must not replace an earlier one.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure == 0) return true;
    ::unlink(temporary.c_str());
    // A callback's -1 leaves `error` as the caller passed it, so a stopped write can be told from
    // a failed one.
    if (failure > 0) error = NSFileWriteErrorFromErrno(failure, path);
    return false;
}

// Copies contents only: the new file gets the mode writeFileAtomically sets, not the source's.
NSErrorPtr copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& path) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const std::string reason = std::error_code(errno, std::generic_category()).message() + ".";
        return NSError::make(NSCocoaErrorDomain, errno == ENOENT ? NSFileReadNoSuchFileError : NSFileReadUnknownError,
                             "The file \u201c" + source.filename().string() + "\u201d couldn't be read.", reason);
    }
    NSErrorPtr error;
    writeFileAtomically(path, [in](int out) {
        // Copies in pieces of 65536 bytes, so memory use does not grow with the file.
        std::vector<char> buffer(size_t(1) << 16);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got == 0) return 0;
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno;
            if (!writeAll(out, std::string_view(buffer.data(), size_t(got)))) return errno;
        }
    }, error);
    ::close(in);
    return error;
}

NSErrorPtr writeDataAtomically(const std::filesystem::path& path, std::string_view bytes) {
    NSErrorPtr error;
    writeFileAtomically(path, [bytes](int fd) { return writeAll(fd, bytes) ? 0 : errno; }, error);
    return error;
}

// Walks the folders with an explicit stack instead of recursion. Errors are skipped rather than
// reported, so the count covers successful removals only.
int removeLeftoverTemporaryFiles(const std::filesystem::path& folder, bool recursive) {
    const std::filesystem::file_time_type started = kProcessStarted;
    int removed = 0;
    std::error_code error;
    std::vector<std::filesystem::path> folders = {folder};
    while (!folders.empty()) {
        const std::filesystem::path current = folders.back();
        folders.pop_back();
        for (std::filesystem::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
            std::error_code entryError;
            // Symbolic links are never followed nor removed.
            const std::filesystem::file_status status = it->symlink_status(entryError);
            if (entryError) continue;
            if (std::filesystem::is_directory(status)) {
                if (recursive) folders.push_back(it->path());
                continue;
            }
            if (!std::filesystem::is_regular_file(status) || !isOwnTemporaryName(it->path().filename().string())) continue;
            const auto modified = std::filesystem::last_write_time(it->path(), entryError);
            // A file as new as this process may belong to a write in progress, so equal times keep
            // it.
            if (entryError || modified >= started) continue;
            if (std::filesystem::remove(it->path(), entryError)) ++removed;
        }
        // A folder that cannot be listed ends only its own loop; the remaining ones are still
        // visited.
        error.clear();
    }
    return removed;
}
