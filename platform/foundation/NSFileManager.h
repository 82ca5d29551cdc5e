#pragma once
// The app's standard folders and whole-file reads and writes.
//
// - Folder getters only compute paths from the environment; they create nothing.
//   Callable from any thread.
// - writeDataAtomically writes to a temporary name in the destination's folder,
//   flushes it to disk and renames it into place, so a reader sees either the old
//   file or the whole new one. On failure nothing is left behind and the error's
//   failure reason tells the user why (full disk, no permission, ...).
//   writeFileAtomically takes the same steps around bytes the caller writes
//   itself, for a file too big to hold in memory.
// - Every partial file the app writes (here and in the movie writer) is named
//   ".<target><kTemporaryFileMarker><6 random characters>". A killed process
//   leaves it behind; removeLeftoverTemporaryFiles clears those at the next
//   start, and never touches a file of another name.
#include "platform/foundation/NSError.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr long NSFileNoSuchFileError = 4;
inline constexpr long NSFileReadUnknownError = 256;
inline constexpr long NSFileReadNoSuchFileError = 260;
inline constexpr long NSFileWriteUnknownError = 512;
inline constexpr long NSFileWriteNoPermissionError = 513;
inline constexpr long NSFileWriteOutOfSpaceError = 640;
inline constexpr long NSFileWriteVolumeReadOnlyError = 642;

// $QUILLON_HOME, else $XDG_DATA_HOME/quillon, else ~/.local/share/quillon.
std::filesystem::path NSDocumentsDirectory();
// $XDG_CACHE_HOME/quillon, else ~/.cache/quillon.
std::filesystem::path NSCachesDirectory();
// $TMPDIR, else /tmp.
std::filesystem::path NSTemporaryDirectory();
// $XDG_CONFIG_HOME/quillon, else ~/.config/quillon.
std::filesystem::path NSConfigurationDirectory();

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> dataWithContentsOfFile(const std::filesystem::path& path);

// Empty on success. Creates no missing folders: the caller decides where files may go.
NSErrorPtr writeDataAtomically(const std::filesystem::path& path, std::string_view bytes);

// The same for a copy of the file at `source` (read errors say so too).
NSErrorPtr copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& path);

// `write` gets the open temporary file and returns 0 once every byte is
// written, the errno of a failed write, or -1 for a failure that is not the
// file's (the caller stopped): nothing is left behind then, and `error` says
// why only for a failure of the file. True once the file is in place.
bool writeFileAtomically(const std::filesystem::path& path, const std::function<int(int fd)>& write,
                         NSErrorPtr& error);

inline constexpr const char* kTemporaryFileMarker = ".quillon-partial.";
// Removes the partial files of killed writers in the folder (and its
// subfolders when recursive): only regular files of the app's own
// temporary-name pattern last written before this process started; links are
// neither followed nor removed. Returns how many went.
int removeLeftoverTemporaryFiles(const std::filesystem::path& folder, bool recursive);

// The error a failed write of `path` with errno `errorNumber` reports.
NSErrorPtr NSFileWriteErrorFromErrno(int errorNumber, const std::filesystem::path& path);
