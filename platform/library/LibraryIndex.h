#pragma once
// The index of one set of library folders, kept in SQLite so that opening the
// library does not mean opening every file again.
//
// The database is $XDG_CACHE_HOME/quillon/library-<hash of the roots>.sqlite
// (WAL, schema version in user_version); one that is corrupt, not a database
// or of a newer schema is deleted and rebuilt from the folders. A scan walks
// the roots (hidden names skipped, links followed, each folder visited once by
// device and inode), keeps one row per file keyed by its path bytes, and probes
// a file with FFmpeg only when it is new or its size or modification time
// changed; files that are not media are remembered and left out of queries.
// Rows below a root that is gone, or below a folder that cannot be read now,
// are kept and not probed again.
//
// Scans run on the index's own serial queue and probe on several threads;
// queries may run on any thread at the same time (one connection behind a
// mutex, committed in short batches). Listeners are told of changes on the
// main queue: at least every 0.5 s while a scan commits changes, and once when
// the first scan ends. At exit no scan starts and a running one stops probing
// (LibraryActivity.h).
#include "platform/foundation/NSString.h"  // displayableUTF8, for the index's users

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
class DispatchQueue;

struct IndexedFile {
    std::string path;     // bytes as on disk
    std::string folder;   // the folder directly holding it
    int root = 0;         // index into the roots
    int64_t sizeBytes = 0;
    int64_t modificationTimeNs = 0;
    int mediaType = 0;    // ProbedMediaType values
    long pixelWidth = 0;
    long pixelHeight = 0;
    double durationSeconds = 0;
    double creationDate = 0;       // seconds since 1970
    double modificationDate = 0;   // seconds since 1970
    std::string uniformTypeIdentifier;
    std::string title;
    std::string artist;
    bool decodable = false;
};

struct IndexedFolder {
    std::string path;
    int root = 0;
    int depth = 0;  // 0 for a root
    std::string name;
};

struct IndexQuery {
    std::optional<int> mediaType;
    std::optional<std::string> folder;  // only files directly in it
    std::optional<int> root;            // only files below it

    static IndexQuery ofMediaType(int mediaType) {
        IndexQuery query;
        query.mediaType = mediaType;
        return query;
    }
};

class LibraryIndex : public std::enable_shared_from_this<LibraryIndex> {
public:
    enum class Kind { Photos, Music };
    // The index of the current roots of that kind; a new one when the roots changed.
    static std::shared_ptr<LibraryIndex> shared(Kind kind);

    LibraryIndex(Kind kind, std::vector<std::filesystem::path> roots);
    ~LibraryIndex();
    LibraryIndex(const LibraryIndex&) = delete;
    LibraryIndex& operator=(const LibraryIndex&) = delete;

    const std::vector<std::filesystem::path>& roots() const { return roots_; }
    std::filesystem::path databasePath() const { return databasePath_; }

    // Starts a scan on the index's queue unless one is already waiting to start.
    void rescan();
    // Scans on the calling thread (waits for a running scan first).
    void scanNow();
    // Starts the first scan when none has run yet.
    void ensureScanned();
    bool hasCompletedFirstScan() const { return firstScanDone_.load(); }
    bool isScanning() const { return scansInFlight_.load() > 0; }
    // Files probed since this index was made (rescans probe only changed files).
    long probeCount() const { return probeCount_.load(); }

    std::vector<IndexedFile> files(const IndexQuery& query) const;
    std::optional<IndexedFile> file(const std::string& path) const;
    std::vector<IndexedFolder> folders() const;
    // Whether the root's folder exists now.
    bool rootIsPresent(int root) const;
    // The root that holds `path`, or -1.
    int rootOfPath(const std::string& path) const;

    // Probes one file now and records it (and its folder); false when it is not media.
    bool indexFileNow(const std::string& path);
    void indexFolderNow(const std::string& path);
    // Forgets a file that has gone.
    void removeFile(const std::string& path);

    // Called on the main queue after changes; returns a token for removal.
    long addChangeListener(std::function<void()> listener);
    void removeChangeListener(long token);

private:
    struct ScanState;
    void openDatabase();
    bool createSchema();
    void closeDatabase();
    void announceChange();
    void scanLocked();

    Kind kind_;
    std::vector<std::filesystem::path> roots_;
    std::filesystem::path databasePath_;
    mutable std::mutex databaseMutex_;
    sqlite3* database_ = nullptr;
    std::mutex scanMutex_;
    std::shared_ptr<DispatchQueue> queue_;
    std::atomic<bool> firstScanDone_{false};
    std::atomic<bool> firstScanStarted_{false};
    std::atomic<int> scansInFlight_{0};
    std::atomic<bool> scanPending_{false};
    std::atomic<long> probeCount_{0};
    std::mutex listenersMutex_;
    std::map<long, std::function<void()>> listeners_;
    long nextListener_ = 1;
};

