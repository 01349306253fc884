// SQLite's failures in the store's words.
#include "sqlite_error.hpp"

#include <fmt/format.h>

#include "tavrins/store/shown_path.hpp"

namespace tavrins::store::detail {

namespace {

// Whether SQLite's failure concerns the database file itself (a full disk,
// a failed read or write, a file that cannot be opened or written, or is
// damaged or no database), whose message then names it.
bool concerns_the_file(int code) {
    switch (code & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_PERM:
            return true;
        default:
            return false;
    }
}

}  // namespace

StoreError database_error(int code, std::string_view message) {
    return {StoreError::Code::Database, fmt::format("database error {}: {}", code, message), 0};
}

// SQLite's code and text, then the file when the failure concerns it
// ("database error 13: database or disk is full: workspace-store/
// workspace-store.sqlite3"), named as messages name files.
StoreError database_error(int code, std::string_view message, const std::filesystem::path& file) {
    if (!concerns_the_file(code) || file.empty()) return database_error(code, message);
    return {StoreError::Code::Database,
            fmt::format("database error {}: {}: {}", code, message, store::shown_path(file)), 0};
}

// The same for a failure of the open connection `db`.
StoreError database_error(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    return database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db),
                          file != nullptr ? std::filesystem::path(file) : std::filesystem::path());
}

}  // namespace tavrins::store::detail
