// One SQLite connection: its statements, prepared once and cached, their
// parameters bound and their rows read as values.
#include <sqlite3.h>

#include <utility>

#include <fmt/format.h>

#include "sqlite_error.hpp"
#include "tavrins/store/database.hpp"

namespace tavrins::store {

using detail::database_error;

namespace {

// The case numbers are positions in the SqlValue variant, so they must follow the order of its
// alternatives; reordering the variant would put wrong type names into error texts.
std::string_view type_name(const SqlValue& v) {
    switch (v.index()) {
        case 0:
            return "NULL";
        case 1:
            return "INTEGER";
        case 2:
            return "REAL";
        case 3:
            return "TEXT";
        default:
            return "BLOB";
    }
}

StoreError decode_error(std::size_t index, std::string_view why) {
    return {StoreError::Code::ColumnDecode, fmt::format("{}: {}", index, why), 0};
}

// Takes a value only when its stored type is exactly T; nothing is converted. Asking for text at
// index 1 of a row that holds an integer there gives "1: mismatched types; expected TEXT, found
// INTEGER".
template <class T>
std::expected<T, StoreError> column_as(const std::vector<SqlValue>& values, std::size_t index,
                                       std::string_view wanted) {
    // Indexes count from zero, so index 3 in a row of three columns already fails here, before the
    // element is touched.
    if (index >= values.size())
        return std::unexpected(decode_error(index, fmt::format("the row has only {} columns", values.size())));
    const auto* v = std::get_if<T>(&values[index]);
    if (v == nullptr)
        return std::unexpected(decode_error(
            index, fmt::format("mismatched types; expected {}, found {}", wanted, type_name(values[index]))));
    return *v;
}

// Puts a statement back to its unbound, un-stepped state whatever happens.
struct StatementReset {
    sqlite3_stmt* statement;
    ~StatementReset() {
        // A reset leaves the bound values in place, so both calls are needed: without the second,
        // a cached statement would carry one call's parameters into the next. The reset's own
        // result is ignored because a failed step has been reported by then.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

int bind(sqlite3_stmt* s, int index, const SqlValue& value) {
    struct Binder {
        sqlite3_stmt* s;
        int i;
        int operator()(std::nullptr_t) const { return sqlite3_bind_null(s, i); }
        int operator()(std::int64_t v) const { return sqlite3_bind_int64(s, i, v); }
        int operator()(double v) const { return sqlite3_bind_double(s, i, v); }
        int operator()(const std::string& v) const {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the statement does not depend on
            // how long the caller's value lives. The length is passed explicitly, so a zero byte
            // inside the text does not cut it short.
            return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        int operator()(const Blob& v) const {
            return sqlite3_bind_blob64(s, i, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        }
    };
    return std::visit(Binder{s, index}, value);
}

SqlValue column_value(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(s, i);
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            // The byte count is asked for after the text pointer, since fetching the text may
            // convert the value and change its length. Building from pointer and length keeps
            // embedded zero bytes.
            return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
            return Blob{std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(s, i))};
        }
        default:
            return nullptr;
    }
}

// Semicolons count as space, so "SELECT 1; " is one statement, while the rest of "SELECT 1; SELECT
// 2" is refused. Empty text passes.
bool only_space(std::string_view text) { return text.find_first_not_of(" \t\r\n;") == std::string_view::npos; }

}  // namespace

// ---------------------------------------------------------------- Row ---

std::expected<std::string, StoreError> Row::text(std::size_t index) const {
    return column_as<std::string>(values_, index, "TEXT");
}

std::expected<std::optional<std::string>, StoreError> Row::optional_text(std::size_t index) const {
    // Only a real NULL becomes an absent value. An index past the end falls through to text(),
    // which reports it as an error.
    if (index < values_.size() && std::holds_alternative<std::nullptr_t>(values_[index])) return std::nullopt;
    return text(index);
}

std::expected<std::int64_t, StoreError> Row::integer(std::size_t index) const {
    return column_as<std::int64_t>(values_, index, "INTEGER");
}

std::expected<Blob, StoreError> Row::blob(std::size_t index) const { return column_as<Blob>(values_, index, "BLOB"); }

// --------------------------------------------------------- Connection ---

std::expected<Connection, StoreError> Connection::open(const std::filesystem::path& file,
                                                       const DatabaseOptions& options) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
    // once; the database worker keeps to this by running its jobs on one thread.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the error text, so the text is
        // read before the handle is closed. Without a handle only the return code is left to
        // describe the failure.
        auto error = database_error(db != nullptr ? sqlite3_extended_errcode(db) : rc,
                                    db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc), file);
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
    // From here the Connection owns the handle, and its destructor closes it on the early returns
    // below.
    Connection c(db, options.statement_cache);
    // SQLite keeps this setting per connection, so it is made at each open; the cascades on
    // deleting a row depend on it.
    if (auto on = c.execute("PRAGMA foreign_keys = ON"); !on) return std::unexpected(std::move(on.error()));
    // A row a call reported kept must outlive a power cut. The rollback
    // journal commits by its removal, and FULL flushes the database file but
    // not the folder the journal was removed from, so a cut right after the
    // commit could bring the journal back and undo the transaction. EXTRA
    // flushes that folder too. The journal mode stays DELETE: one file, no
    // shared-memory index beside it. Setting it reads the file's header: a
    // file that is no database is left to the first statement that needs
    // it, which reports it as it always did.
    if (const int set = sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
        set != SQLITE_OK && (set & 0xff) != SQLITE_NOTADB) {
        // With extended codes on, the low byte of a result is its primary code, hence the mask
        // above. The error is built before `c` goes out of scope and closes the handle it reads
        // from.
        return std::unexpected(database_error(db));
    }
    return c;
}

// The index holds iterators into the cache list; they stay valid when a list is moved, so both can
// be moved as they are. The source keeps a null handle, which makes its later close() harmless.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_capacity_(other.cache_capacity_),
      written_(std::exchange(other.written_, false)),
      cache_(std::move(other.cache_)),
      cache_index_(std::move(other.cache_index_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The old statements and handle are released first, or overwriting the members would leak
        // them.
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_capacity_ = other.cache_capacity_;
        written_ = std::exchange(other.written_, false);
        cache_ = std::move(other.cache_);
        cache_index_ = std::move(other.cache_index_);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    // Statements are finalized before the handle goes: sqlite3_close_v2 keeps a connection alive
    // for as long as one of its statements remains.
    for (auto& c : cache_) sqlite3_finalize(c.statement);
    cache_.clear();
    cache_index_.clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Reads the error state of the latest call on the handle, so it must run before another SQLite
// call replaces that state.
StoreError Connection::last_error() const {
    // SQLite's own words for a file that was unlinked or renamed away under
    // the open connection ("attempt to write a readonly database") name
    // neither the file nor what happened to it.
    if (sqlite3_extended_errcode(db_) == SQLITE_READONLY_DBMOVED)
        return {StoreError::Code::DatabaseGone, sqlite3_db_filename(db_, "main"), 0};
    return database_error(db_);
}

// The cache is keyed by the exact text, so a different space makes a separate entry. The cache
// keeps ownership of the statement; callers must not finalize it.
std::expected<sqlite3_stmt*, StoreError> Connection::prepare(std::string_view sql) {
    const std::string key(sql);
    if (auto hit = cache_index_.find(key); hit != cache_index_.end()) {
        // Moves the entry to the front as the most recently used. Splicing relinks the node, so
        // the iterator in the index stays valid.
        cache_.splice(cache_.begin(), cache_, hit->second);
        return hit->second->statement;
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           &tail) != SQLITE_OK)
        return std::unexpected(last_error());
    const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    // Text that is empty or holds only a comment prepares without error but yields no statement,
    // so it is refused here together with a second statement.
    if (statement == nullptr || !only_space(rest)) {
        sqlite3_finalize(statement);
        return std::unexpected(database_error(SQLITE_MISUSE, "expected exactly one SQL statement"));
    }
    cache_.push_front({key, statement});
    cache_index_.emplace(key, cache_.begin());
    // The entry at the back is the one unused for longest: with a capacity of two, preparing A, B
    // and then C drops A. Its key is read for the index before the entry itself is removed.
    if (cache_.size() > cache_capacity_) {
        cache_index_.erase(cache_.back().sql);
        sqlite3_finalize(cache_.back().statement);
        cache_.pop_back();
    }
    return statement;
}

// The shared path of execute and the fetch methods: prepares or reuses the statement, binds, then
// steps, handing over one row at a time until SQLite is done or `on_row` returns false.
template <class OnRow>
std::expected<void, StoreError> Connection::run(std::string_view sql, const std::vector<SqlValue>& params,
                                                OnRow&& on_row) {
    auto prepared = prepare(sql);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    sqlite3_stmt* s = *prepared;
    // Declared before binding so that each later exit, early stop included, returns the cached
    // statement ready for reuse. An error is read by last_error() before this runs.
    const StatementReset reset{s};
    // Marked before the first step: a write that fails half-way may still
    // have changed what later reads see.
    if (sqlite3_stmt_readonly(s) == 0) written_ = true;
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] fills the first. One value too many fails
        // here; a parameter left without a value reads as NULL.
        if (bind(s, static_cast<int>(i + 1), params[i]) != SQLITE_OK) return std::unexpected(last_error());
    }
    while (true) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) return std::unexpected(last_error());
        const int n = sqlite3_column_count(s);
        std::vector<SqlValue> values;
        values.reserve(static_cast<std::size_t>(n));
        // Values are copied out because SQLite's column pointers do not outlive the next step.
        for (int i = 0; i < n; ++i) values.push_back(column_value(s, i));
        if (!on_row(Row(std::move(values)))) return {};
    }
}

std::expected<std::uint64_t, StoreError> Connection::execute(std::string_view sql,
                                                             const std::vector<SqlValue>& params) {
    auto done = run(sql, params, [](Row&&) { return true; });
    if (!done) return std::unexpected(std::move(done.error()));
    // The count belongs to the latest INSERT, UPDATE or DELETE on this connection, so after a
    // SELECT it is still that of an earlier statement. Rows removed by cascades are not counted.
    return static_cast<std::uint64_t>(sqlite3_changes64(db_));
}

std::expected<std::vector<Row>, StoreError> Connection::fetch_all(std::string_view sql,
                                                                  const std::vector<SqlValue>& params) {
    std::vector<Row> rows;
    auto done = run(sql, params, [&](Row&& r) {
        rows.push_back(std::move(r));
        return true;
    });
    // A failure part-way drops the rows already collected.
    if (!done) return std::unexpected(std::move(done.error()));
    return rows;
}

std::expected<std::optional<Row>, StoreError> Connection::fetch_optional(std::string_view sql,
                                                                         const std::vector<SqlValue>& params) {
    std::optional<Row> row;
    auto done = run(sql, params, [&](Row&& r) {
        row.emplace(std::move(r));
        // Stops after the first row; further matches are neither read nor reported.
        return false;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return row;
}

std::expected<Row, StoreError> Connection::fetch_one(std::string_view sql, const std::vector<SqlValue>& params) {
    auto row = fetch_optional(sql, params);
    if (!row) return std::unexpected(std::move(row.error()));
    // An empty result becomes an error of its own code, so callers can tell it from a failure of
    // the database.
    if (!*row) return std::unexpected(StoreError{StoreError::Code::RowNotFound, {}, 0});
    return std::move(**row);
}

std::expected<void, StoreError> Connection::execute_script(std::string_view sql) {
    // sqlite3_exec needs zero-terminated text, which a string_view does not promise.
    const std::string text(sql);
    written_ = true;  // a script is never checked statement by statement
    // Execution stops at the first failing statement, and nothing here rolls back what the earlier
    // ones did.
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(last_error());
    return {};
}

// A read-only statement, so probing does not mark the connection as written.
bool Connection::ping() { return execute("SELECT 1").has_value(); }

}  // namespace tavrins::store
