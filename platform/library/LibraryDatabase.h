#pragma once
// The SQLite side of the library index: a prepared statement that finalises
// itself, and the reads and writes of file and folder rows. Internal to
// platform/library; the caller holds the connection's lock.
#include "platform/library/LibraryIndex.h"

#include <sqlite3.h>

#include <string>

namespace library_database {

struct Statement {
    sqlite3_stmt* statement = nullptr;
    Statement(sqlite3* database, const char* sql) {
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(statement); }
    explicit operator bool() const { return statement != nullptr; }
    void bindBlob(int index, const std::string& bytes) {
        sqlite3_bind_blob(statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bindText(int index, const std::string& text) {
        sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    std::string blob(int column) const {
        const void* data = sqlite3_column_blob(statement, column);
        int size = sqlite3_column_bytes(statement, column);
        return data ? std::string(static_cast<const char*>(data), size_t(size)) : std::string();
    }
    std::string text(int column) const {
        const unsigned char* data = sqlite3_column_text(statement, column);
        return data ? std::string(reinterpret_cast<const char*>(data)) : std::string();
    }
};

bool execute(sqlite3* database, const char* sql);

// The columns readFile expects, in its order.
extern const char* const kSelectColumns;
IndexedFile readFile(const Statement& row);
void upsertFile(sqlite3* database, const IndexedFile& file);
void upsertFolder(sqlite3* database, const IndexedFolder& folder);
// Runs a one-parameter statement ("DELETE ... WHERE path = ?") with the path.
void deleteRow(sqlite3* database, const char* sql, const std::string& path);

}  // namespace library_database
