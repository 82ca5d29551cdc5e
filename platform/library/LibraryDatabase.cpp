/*
 * Moves file and folder rows between SQLite and plain structs. Column order ties the two
 * directions together: reading goes by position in the shared column list, and writing binds in
 * the order of the INSERT, which names the same columns in the same order. A new column therefore
 * has to be added to both lists, to the reader and to the writer.
 */
#include "platform/library/LibraryDatabase.h"

namespace library_database {

// The text may hold several statements. SQLite stops at the first that fails, and those before it
// have already run.
bool execute(sqlite3* database, const char* sql) {
    return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Ends without a condition so that callers can append their own WHERE.
const char* const kSelectColumns =
    "SELECT path, folder, root, size, mtime_ns, kind, width, height, duration, creation, modification, uti, title, "
    "artist, decodable FROM files";

// Result columns count from 0 and bound parameters from 1, so size is column 3 here and parameter
// 4 in upsertFile. The statement must be standing on a row.
IndexedFile readFile(const Statement& row) {
    IndexedFile file;
    // Paths are kept as blobs because Linux file names are plain bytes and need not be UTF-8.
    // SQLite does not treat a blob and a text value as equal, so lookups by path must bind a blob
    // too.
    file.path = row.blob(0);
    file.folder = row.blob(1);
    file.root = sqlite3_column_int(row.statement, 2);
    file.sizeBytes = sqlite3_column_int64(row.statement, 3);
    file.modificationTimeNs = sqlite3_column_int64(row.statement, 4);
    file.mediaType = sqlite3_column_int(row.statement, 5);
    file.pixelWidth = sqlite3_column_int(row.statement, 6);
    file.pixelHeight = sqlite3_column_int(row.statement, 7);
    file.durationSeconds = sqlite3_column_double(row.statement, 8);
    file.creationDate = sqlite3_column_double(row.statement, 9);
    file.modificationDate = sqlite3_column_double(row.statement, 10);
    file.uniformTypeIdentifier = row.text(11);
    file.title = row.text(12);
    file.artist = row.text(13);
    file.decodable = sqlite3_column_int(row.statement, 14) != 0;
    return file;
}

void upsertFile(sqlite3* database, const IndexedFile& file) {
    // The path is the primary key, so an existing row for it is replaced whole and no old column
    // value survives.
    Statement insert(database,
                     "INSERT OR REPLACE INTO files(path, folder, root, size, mtime_ns, kind, width, height, duration, "
                     "creation, modification, uti, title, artist, decodable) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!insert) return;
    insert.bindBlob(1, file.path);
    insert.bindBlob(2, file.folder);
    sqlite3_bind_int(insert.statement, 3, file.root);
    sqlite3_bind_int64(insert.statement, 4, file.sizeBytes);
    sqlite3_bind_int64(insert.statement, 5, file.modificationTimeNs);
    sqlite3_bind_int(insert.statement, 6, file.mediaType);
    sqlite3_bind_int64(insert.statement, 7, file.pixelWidth);
    sqlite3_bind_int64(insert.statement, 8, file.pixelHeight);
    sqlite3_bind_double(insert.statement, 9, file.durationSeconds);
    sqlite3_bind_double(insert.statement, 10, file.creationDate);
    sqlite3_bind_double(insert.statement, 11, file.modificationDate);
    insert.bindText(12, file.uniformTypeIdentifier);
    insert.bindText(13, file.title);
    insert.bindText(14, file.artist);
    sqlite3_bind_int(insert.statement, 15, file.decodable ? 1 : 0);
    sqlite3_step(insert.statement);
}

void upsertFolder(sqlite3* database, const IndexedFolder& folder) {
    Statement insert(database, "INSERT OR REPLACE INTO folders(path, root, depth, name) VALUES(?,?,?,?)");
    if (!insert) return;
    insert.bindBlob(1, folder.path);
    sqlite3_bind_int(insert.statement, 2, folder.root);
    sqlite3_bind_int(insert.statement, 3, folder.depth);
    insert.bindBlob(4, folder.name);
    sqlite3_step(insert.statement);
}

// A path that has no row is not an error; the statement then deletes nothing.
void deleteRow(sqlite3* database, const char* sql, const std::string& path) {
    Statement remove(database, sql);
    if (!remove) return;
    remove.bindBlob(1, path);
    sqlite3_step(remove.statement);
}

}  // namespace library_database
