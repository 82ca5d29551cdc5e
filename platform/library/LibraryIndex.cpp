/*
 * Keeps an SQLite index of the media under a set of root folders and brings it up to date by
 * walking them. A scan compares the disk with the stored rows, writes folder changes and
 * deletions, then probes new or changed files on several threads and stores the results in
 * batches. Queries read the database alone, so they can answer while a scan is still probing. One
 * mutex admits a single scan at a time, a second guards the connection and is not held during
 * probing, and a third guards the listeners, which are called on the main queue.
 */
#include "platform/library/LibraryIndex.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/library/LibraryActivity.h"
#include "platform/library/LibraryDatabase.h"
#include "platform/library/LibraryRoots.h"
#include "platform/library/MediaProbe.h"
#include "platform/library/Thumbnails.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <set>
#include <thread>

namespace {

using namespace library_database;

// Must equal the user_version that createSchema writes; otherwise a database made by one run would
// be thrown away by the next.
constexpr int kSchemaVersion = 1;
// Shortest gap between announcements while probing, so that listeners are not called for every
// batch.
constexpr double kAnnounceIntervalSeconds = 0.4;
// This many waiting rows end the writer's wait early. It is not an upper limit, as a batch takes
// everything queued.
constexpr size_t kCommitBatch = 256;

int64_t nanoseconds(const struct timespec& time) { return int64_t(time.tv_sec) * 1000000000ll + time.tv_nsec; }

// Not every file system records a birth time. The returned mask tells whether the field was filled
// in; without it the modification time stands in.
double birthOrModificationTime(const std::string& path, int64_t modificationNs) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME) &&
        info.stx_btime.tv_sec > 0)
        return double(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
    return double(modificationNs) / 1e9;
}

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string.
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// kind -1: could not be read; probed again on the next scan.
constexpr int kUnreadKind = -1;

struct ProbedRow {
    IndexedFile file;
    bool unreadable = false;
};

// Size and modification time come from the caller's stat, taken before the probe. If the file
// changes afterwards, the stored values no longer match and the next scan probes it again.
ProbedRow probeRow(const std::string& path, const std::string& folder, int root, int64_t size, int64_t mtimeNs,
                   bool musicOnly) {
    ProbedRow row;
    row.file.path = path;
    row.file.folder = folder;
    row.file.root = root;
    row.file.sizeBytes = size;
    row.file.modificationTimeNs = mtimeNs;
    row.file.modificationDate = double(mtimeNs) / 1e9;
    MediaProbeResult probe = probeMediaFile(path);
    row.unreadable = probe.unreadable;
    int kind = probe.unreadable ? kUnreadKind : int(probe.mediaType);
    // Other media in a music index is stored as kind 0. files() leaves such rows out, but keeping
    // them spares the file another probe while it stays unchanged. An unread file keeps its -1 so
    // that it is tried again.
    if (musicOnly && kind != kUnreadKind && kind != int(ProbedMediaType::Audio)) kind = 0;
    row.file.mediaType = kind;
    row.file.pixelWidth = probe.pixelWidth;
    row.file.pixelHeight = probe.pixelHeight;
    row.file.durationSeconds = probe.mediaType == ProbedMediaType::Image ? 0 : probe.durationSeconds;
    row.file.creationDate =
        probe.creationTimeSince1970 ? *probe.creationTimeSince1970 : birthOrModificationTime(path, mtimeNs);
    row.file.uniformTypeIdentifier = probe.uniformTypeIdentifier;
    row.file.title = displayableUTF8(probe.title);
    row.file.artist = displayableUTF8(probe.artist);
    row.file.decodable = probe.decodable;
    return row;
}

}  // namespace

std::shared_ptr<LibraryIndex> LibraryIndex::shared(Kind kind) {
    static std::mutex mutex;
    static std::shared_ptr<LibraryIndex> photos, music;
    std::vector<std::filesystem::path> roots =
        kind == Kind::Photos ? library_roots::photoRoots() : std::vector<std::filesystem::path>{library_roots::musicRoot()};
    // Comparing and replacing happen under one lock, so two threads cannot each create an index
    // for the same kind. When the roots have changed, the old index lives on for as long as
    // someone still holds it.
    std::lock_guard lock(mutex);
    std::shared_ptr<LibraryIndex>& slot = kind == Kind::Photos ? photos : music;
    if (!slot || slot->roots() != roots) slot = std::make_shared<LibraryIndex>(kind, std::move(roots));
    return slot;
}

LibraryIndex::LibraryIndex(Kind kind, std::vector<std::filesystem::path> roots)
    : kind_(kind), roots_(std::move(roots)) {
    // The kind and the whole list of roots go into the file name's hash, so an index with other
    // roots gets a database of its own.
    std::string joined = kind == Kind::Photos ? "photos" : "music";
    for (const auto& root : roots_) joined += "\n" + root.string();
    databasePath_ = NSCachesDirectory() / ("library-" + md5Hex(joined).substr(0, 16) + ".sqlite");
    queue_ = dispatch_queue_create("quillon.library.index");
    openDatabase();
}

LibraryIndex::~LibraryIndex() {
    // Scans hold a strong reference while they run, so none is running here.
    closeDatabase();
}

void LibraryIndex::closeDatabase() {
    if (database_) sqlite3_close_v2(database_);
    // A null pointer is how the other methods recognise that there is no database.
    database_ = nullptr;
}

// The version is written last. If creation is cut short, the version stays 0 and the next open
// runs this again, which IF NOT EXISTS allows.
bool LibraryIndex::createSchema() {
    return execute(database_,
                   "CREATE TABLE IF NOT EXISTS files(path BLOB PRIMARY KEY, folder BLOB NOT NULL, root INTEGER NOT "
                   "NULL, size INTEGER, mtime_ns INTEGER, kind INTEGER, width INTEGER, height INTEGER, duration REAL, "
                   "creation REAL, modification REAL, uti TEXT, title TEXT, artist TEXT, decodable INTEGER) WITHOUT "
                   "ROWID;"
                   "CREATE INDEX IF NOT EXISTS files_by_folder ON files(folder);"
                   "CREATE TABLE IF NOT EXISTS folders(path BLOB PRIMARY KEY, root INTEGER, depth INTEGER, name BLOB) "
                   "WITHOUT ROWID;"
                   "PRAGMA user_version = 1;");
}

// The first attempt uses whatever file is there; if that fails, the files are removed and the
// second attempt starts empty. If both fail, database_ stays null, queries give nothing and scans
// return at once.
void LibraryIndex::openDatabase() {
    std::error_code ignored;
    std::filesystem::create_directories(databasePath_.parent_path(), ignored);
    for (int attempt = 0; attempt < 2; ++attempt) {
        closeDatabase();
        if (sqlite3_open_v2(databasePath_.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            closeDatabase();
        } else {
            // Waits up to 5 seconds for a lock held by another connection instead of failing at
            // once.
            sqlite3_busy_timeout(database_, 5000);
            bool usable = execute(database_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
            int version = -1;
            if (usable) {
                Statement read(database_, "PRAGMA user_version");
                if (read && sqlite3_step(read.statement) == SQLITE_ROW) version = sqlite3_column_int(read.statement, 0);
            }
            // SQLite reports version 0 for a new file. The -1 set above means the version could
            // not be read, and counts as unusable like any other mismatch.
            if (version == 0) usable = createSchema();
            else if (version != kSchemaVersion) usable = false;
            if (usable) {
                // A matching version does not prove that the tables are there, so one row is read
                // from each.
                Statement check(database_, "SELECT count(*) FROM files; ");
                Statement checkFolders(database_, "SELECT count(*) FROM folders");
                usable = check && checkFolders && sqlite3_step(check.statement) == SQLITE_ROW &&
                         sqlite3_step(checkFolders.statement) == SQLITE_ROW;
            }
            if (usable) return;
            closeDatabase();
        }
        // Not ours to read (corrupt, another file, a newer schema): start again from the folders.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(databasePath_.string() + suffix, ignored);
    }
}

void LibraryIndex::rescan() {
    // Requests made while a scan is queued but not yet begun are merged into that one.
    if (scanPending_.exchange(true)) return;
    // Scope cannot be copied, so it is shared with the block. It lives until the block is
    // released, which makes the process exit wait for the scan.
    auto activity = std::make_shared<library_activity::Scope>();
    if (!activity->started()) {
        scanPending_ = false;
        return;
    }
    firstScanStarted_ = true;
    ++scansInFlight_;
    auto self = shared_from_this();
    dispatch_async(queue_, [self, activity] {
        // Cleared before the walk, not after it: a request that arrives during the scan may
        // concern a folder already passed, so it has to queue another scan.
        self->scanPending_ = false;
        {
            std::lock_guard lock(self->scanMutex_);
            self->scanLocked();
        }
        --self->scansInFlight_;
    });
}

void LibraryIndex::ensureScanned() {
    // The flag is set when a scan is requested, not when it is finished, so returning from here
    // does not mean that the index is filled.
    if (!firstScanStarted_.load()) rescan();
}

// Scans on the calling thread and returns when the index is up to date, after waiting for any scan
// already running.
void LibraryIndex::scanNow() {
    firstScanStarted_ = true;
    ++scansInFlight_;
    {
        std::lock_guard lock(scanMutex_);
        scanLocked();
    }
    --scansInFlight_;
}

// The caller holds scanMutex_. Deletions are drawn only from the rows loaded at the start, so a
// path first indexed by indexFileNow while the scan runs is not taken for a missing one.
void LibraryIndex::scanLocked() {
    using Clock = std::chrono::steady_clock;
    struct Known {
        int64_t size;
        int64_t mtime;
        int kind;
    };
    std::map<std::string, Known> known;
    std::set<std::string> knownFolders;
    {
        std::lock_guard lock(databaseMutex_);
        if (!database_) return;
        Statement rows(database_, "SELECT path, size, mtime_ns, kind FROM files");
        while (rows && sqlite3_step(rows.statement) == SQLITE_ROW)
            known[rows.blob(0)] = {sqlite3_column_int64(rows.statement, 1), sqlite3_column_int64(rows.statement, 2),
                                   sqlite3_column_int(rows.statement, 3)};
        Statement folders(database_, "SELECT path FROM folders");
        while (folders && sqlite3_step(folders.statement) == SQLITE_ROW) knownFolders.insert(folders.blob(0));
    }

    struct Candidate {
        std::string path, folder;
        int root;
        int64_t size, mtime;
    };
    std::vector<Candidate> toProbe;
    std::vector<IndexedFolder> newFolders;
    std::set<std::string> seenFiles, seenFolders;
    std::vector<std::string> keptPrefixes;  // roots gone, folders unreadable now
    // stat follows symbolic links, so a link to a parent folder would make the walk endless.
    // Device and inode identify a folder whatever path leads to it.
    std::set<std::pair<dev_t, ino_t>> visited;

    std::function<void(const std::string&, int, int)> walk = [&](const std::string& dir, int root, int depth) {
        DIR* handle = opendir(dir.c_str());
        if (!handle) {
            // An unreadable folder is treated as unknown, not as empty, so the rows below it are
            // kept. The trailing slash keeps "/a/b/" from matching "/a/bc".
            keptPrefixes.push_back(dir + "/");
            return;
        }
        // The names are collected and the handle closed before going deeper, so a deep tree does
        // not hold one open descriptor per level.
        std::vector<std::string> names;
        while (dirent* entry = readdir(handle)) {
            // Skips "." and ".." along with hidden entries; following ".." would lead out of the
            // root.
            if (entry->d_name[0] == '.') continue;
            names.emplace_back(entry->d_name);
        }
        closedir(handle);
        for (const std::string& name : names) {
            std::string path = dir == "/" ? "/" + name : dir + "/" + name;
            struct stat info {};
            // Covers links that lead nowhere and entries deleted since the listing. A row stored
            // for such a path then counts as gone.
            if (stat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                if (!visited.insert({info.st_dev, info.st_ino}).second) continue;
                seenFolders.insert(path);
                if (!knownFolders.count(path)) newFolders.push_back({path, root, depth + 1, name});
                walk(path, root, depth + 1);
            } else if (S_ISREG(info.st_mode)) {
                if (!seenFiles.insert(path).second) continue;
                const int64_t mtime = nanoseconds(info.st_mtim);
                auto found = known.find(path);
                // An unchanged file needs no probe, which is what makes repeated scans cheap. The
                // same size with a modification time one nanosecond later is enough to probe
                // again.
                if (found != known.end() && found->second.size == int64_t(info.st_size) &&
                    found->second.mtime == mtime && found->second.kind != kUnreadKind)
                    continue;
                toProbe.push_back({path, dir, root, int64_t(info.st_size), mtime});
            }
        }
    };
    for (size_t i = 0; i < roots_.size(); ++i) {
        const std::string root = roots_[i].string();
        struct stat info {};
        // A missing root, such as a drive that is not mounted, keeps its rows. The root needs its
        // own entry in seenFolders because the prefix "/m/" covers what lies below "/m" but not
        // "/m" itself.
        if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            keptPrefixes.push_back(root + "/");
            seenFolders.insert(root);
            continue;
        }
        // Roots are taken in order, so a folder that can be reached from two of them belongs to
        // the one that gets there first.
        if (!visited.insert({info.st_dev, info.st_ino}).second) continue;
        seenFolders.insert(root);
        if (!knownFolders.count(root)) newFolders.push_back({root, int(i), 0, nameOf(root)});
        walk(root, int(i), 0);
    }
    auto kept = [&](const std::string& path) {
        for (const auto& prefix : keptPrefixes)
            if (path.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    };
    std::vector<std::string> goneFiles, goneFolders;
    for (const auto& [path, info] : known)
        if (!seenFiles.count(path) && !kept(path)) goneFiles.push_back(path);
    for (const auto& path : knownFolders)
        if (!seenFolders.count(path) && !kept(path)) goneFolders.push_back(path);

    bool changed = !newFolders.empty() || !goneFiles.empty() || !goneFolders.empty();
    auto lastAnnounce = Clock::now();
    {
        std::lock_guard lock(databaseMutex_);
        // One transaction makes the whole set a single commit; otherwise SQLite would commit after
        // every statement.
        execute(database_, "BEGIN");
        for (const auto& folder : newFolders) upsertFolder(database_, folder);
        for (const auto& path : goneFiles) deleteRow(database_, "DELETE FROM files WHERE path = ?", path);
        for (const auto& path : goneFolders) deleteRow(database_, "DELETE FROM folders WHERE path = ?", path);
        execute(database_, "COMMIT");
    }
    // Shows new folders and removals before the slow probing begins. With nothing to probe, the
    // announcement at the end is enough.
    if (changed && !toProbe.empty()) {
        announceChange();
        changed = false;
    }

    // Probe on several threads; commit what is done in short batches.
    std::mutex doneMutex;
    std::condition_variable doneReady;
    std::deque<ProbedRow> done;
    // Each worker claims an index by incrementing this, so no file is probed twice in a scan.
    std::atomic<size_t> next{0};
    size_t finishedWorkers = 0;
    // No more threads than files: 3 files on 8 usable cores give 3 workers.
    const unsigned workerCount =
        std::min<unsigned>(SystemInfo::usableCoreCount(), unsigned(std::max<size_t>(1, toProbe.size())));
    const bool musicOnly = kind_ == Kind::Music;
    std::vector<std::thread> workers;
    if (!toProbe.empty()) {
        for (unsigned w = 0; w < workerCount; ++w) {
            workers.emplace_back([&] {
                // On exit the workers stop claiming files. Those left over have no row, or one
                // with the old size and time, so a later scan finds them again.
                for (size_t i = next++; i < toProbe.size() && !library_activity::isExiting(); i = next++) {
                    const Candidate& candidate = toProbe[i];
                    ProbedRow row = probeRow(candidate.path, candidate.folder, candidate.root, candidate.size,
                                             candidate.mtime, musicOnly);
                    ++probeCount_;
                    std::lock_guard lock(doneMutex);
                    done.push_back(std::move(row));
                    doneReady.notify_one();
                }
                // Counted under the same mutex as the queue, so the writer cannot see a worker as
                // finished while that worker's last row is still to be added.
                std::lock_guard lock(doneMutex);
                ++finishedWorkers;
                doneReady.notify_one();
            });
        }
    }
    for (bool finished = workers.empty(); !finished;) {
        std::vector<ProbedRow> batch;
        {
            std::unique_lock lock(doneMutex);
            // Each finished row wakes the writer, but it goes on only with a full batch, with all
            // workers finished, or after 250 ms with whatever is there.
            doneReady.wait_for(lock, std::chrono::milliseconds(250),
                               [&] { return done.size() >= kCommitBatch || finishedWorkers == workers.size(); });
            while (!done.empty()) {
                batch.push_back(std::move(done.front()));
                done.pop_front();
            }
            // Read under the same lock that emptied the queue: once all workers are counted, no
            // further row can arrive, so this batch is the last.
            finished = finishedWorkers == workers.size();
        }
        if (batch.empty()) continue;
        {
            std::lock_guard lock(databaseMutex_);
            execute(database_, "BEGIN");
            for (const auto& row : batch) {
                upsertFile(database_, row.file);
                // Rows of kind 0 or -1 do not show up in files(), so storing them alone is no
                // reason to announce.
                if (row.file.mediaType > 0) changed = true;
            }
            execute(database_, "COMMIT");
        }
        // A file listed before may have turned into something else, for example from kind 1 to 0.
        // The check above misses that, yet the listing has changed.
        const bool replacedMedia = std::any_of(batch.begin(), batch.end(), [&](const ProbedRow& row) {
            auto found = known.find(row.file.path);
            return found != known.end() && found->second.kind > 0;
        });
        changed = changed || replacedMedia;
        // When it is too early to announce, changed stays true and a later batch or the end of the
        // scan does it.
        if (changed && std::chrono::duration<double>(Clock::now() - lastAnnounce).count() >= kAnnounceIntervalSeconds) {
            announceChange();
            lastAnnounce = Clock::now();
            changed = false;
        }
    }
    // The workers use this function's local variables, so they must have ended before it returns.
    for (auto& worker : workers) worker.join();

    // The first scan is announced even if it found nothing new, so listeners learn that it is
    // complete.
    const bool first = !firstScanDone_.exchange(true);
    if (changed || first) announceChange();
}

// Gives only rows with a kind above 0, in no promised order. The numbered parameters keep their
// places when a condition is left out, so the folder is bound as 2 even without a media type.
std::vector<IndexedFile> LibraryIndex::files(const IndexQuery& query) const {
    std::string sql = std::string(kSelectColumns) + " WHERE kind > 0";
    if (query.mediaType) sql += " AND kind = ?1";
    if (query.folder) sql += " AND folder = ?2";
    if (query.root) sql += " AND root = ?3";
    std::vector<IndexedFile> result;
    std::lock_guard lock(databaseMutex_);
    if (!database_) return result;
    Statement select(database_, sql.c_str());
    if (!select) return result;
    if (query.mediaType) sqlite3_bind_int(select.statement, 1, *query.mediaType);
    if (query.folder) select.bindBlob(2, *query.folder);
    if (query.root) sqlite3_bind_int(select.statement, 3, *query.root);
    while (sqlite3_step(select.statement) == SQLITE_ROW) result.push_back(readFile(select));
    return result;
}

// Unlike files(), this does not filter by kind, so the row may be of a file that is no media or
// could not be read.
std::optional<IndexedFile> LibraryIndex::file(const std::string& path) const {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return std::nullopt;
    Statement select(database_, (std::string(kSelectColumns) + " WHERE path = ?1").c_str());
    if (!select) return std::nullopt;
    select.bindBlob(1, path);
    if (sqlite3_step(select.statement) != SQLITE_ROW) return std::nullopt;
    return readFile(select);
}

std::vector<IndexedFolder> LibraryIndex::folders() const {
    std::vector<IndexedFolder> result;
    std::lock_guard lock(databaseMutex_);
    if (!database_) return result;
    Statement select(database_, "SELECT path, root, depth, name FROM folders");
    while (select && sqlite3_step(select.statement) == SQLITE_ROW)
        result.push_back({select.blob(0), sqlite3_column_int(select.statement, 1),
                          sqlite3_column_int(select.statement, 2), select.blob(3)});
    return result;
}

// Asks the file system at the time of the call, so the answer can differ from what the last scan
// saw.
bool LibraryIndex::rootIsPresent(int root) const {
    if (root < 0 || size_t(root) >= roots_.size()) return false;
    struct stat info {};
    return stat(roots_[root].c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int LibraryIndex::rootOfPath(const std::string& path) const {
    for (size_t i = 0; i < roots_.size(); ++i) {
        const std::string root = roots_[i].string();
        // The slash check keeps root "/a/pic" from claiming "/a/pictures/x". The path must be
        // longer than the root, so a root itself gives -1.
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
            return int(i);
    }
    return -1;
}

void LibraryIndex::indexFolderNow(const std::string& path) {
    const int root = rootOfPath(path);
    if (root < 0) return;
    // Counts the slashes after the root, as the walk would: for root "/m", "/m/a/b" gets depth 2.
    int depth = 0;
    for (size_t i = roots_[root].string().size(); i < path.size(); ++i)
        if (path[i] == '/') ++depth;
    {
        std::lock_guard lock(databaseMutex_);
        if (!database_) return;
        upsertFolder(database_, {path, root, depth, nameOf(path)});
    }
    announceChange();
}

// Indexes a single file without waiting for a scan. False means that it lies outside the roots, is
// not a regular file, could not be stored, or is not media that this index lists; in that last
// case its row is stored all the same.
bool LibraryIndex::indexFileNow(const std::string& path) {
    const int root = rootOfPath(path);
    struct stat info {};
    if (root < 0 || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const std::string folder = parentOf(path);
    if (folder != roots_[root].string()) indexFolderNow(folder);
    // Probing reads the file and may be slow, so it is done before databaseMutex_ is taken and
    // queries are not held up.
    ProbedRow row = probeRow(path, folder, root, int64_t(info.st_size), nanoseconds(info.st_mtim), kind_ == Kind::Music);
    ++probeCount_;
    {
        std::lock_guard lock(databaseMutex_);
        if (!database_) return false;
        upsertFile(database_, row.file);
    }
    announceChange();
    return row.file.mediaType > 0;
}

// Drops only the row. A file still on disk comes back with the next scan.
void LibraryIndex::removeFile(const std::string& path) {
    {
        std::lock_guard lock(databaseMutex_);
        if (!database_) return;
        deleteRow(database_, "DELETE FROM files WHERE path = ?", path);
    }
    announceChange();
}

// The counter only goes up, so the token of a removed listener is not handed out again.
long LibraryIndex::addChangeListener(std::function<void()> listener) {
    std::lock_guard lock(listenersMutex_);
    listeners_[nextListener_] = std::move(listener);
    return nextListener_++;
}

// An announcement under way works on its own copy of the list, so a listener removed from another
// thread at that moment may still be called once more.
void LibraryIndex::removeChangeListener(long token) {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(token);
}

void LibraryIndex::announceChange() {
    if (library_activity::isExiting()) return;
    // A queued announcement does not keep the index alive; if the index is gone by then, nobody is
    // called.
    std::weak_ptr<LibraryIndex> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Copied so that the listeners run without the lock, since one that adds or removes a
        // listener would otherwise lock the same mutex twice.
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard lock(self->listenersMutex_);
            for (auto& [token, listener] : self->listeners_) listeners.push_back(listener);
        }
        for (auto& listener : listeners) listener();
    });
}
