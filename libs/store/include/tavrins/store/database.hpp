// The workspace store's database: one SQLite connection, owned by one worker
// thread. Callers hand it work and wait; work runs one piece at a time,
// first come first served, and a caller that cannot get the connection
// within the acquire time-out fails with the time-out error.
//
//   auto rows = database.fetch_all("SELECT workspace_id FROM workspaces WHERE state = ?1", {"active"});
//   auto moved = database.transaction([&](store::Connection& c) -> std::expected<void, store::StoreError> {
//       ... several statements that commit together or not at all ...
//   });
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tavrins/store/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrins::store {

struct Blob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Blob&) const = default;
};

// One bound parameter or one column value.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// One result row, copied out of the connection so it can travel between threads.
class Row {
public:
    explicit Row(std::vector<SqlValue> values) : values_(std::move(values)) {}

    [[nodiscard]] std::size_t size() const { return values_.size(); }
    [[nodiscard]] const SqlValue& at(std::size_t index) const { return values_.at(index); }

    // Typed reads; a column of another type (or out of range) is a decoding error.
    [[nodiscard]] std::expected<std::string, StoreError> text(std::size_t index) const;
    [[nodiscard]] std::expected<std::optional<std::string>, StoreError> optional_text(std::size_t index) const;
    [[nodiscard]] std::expected<std::int64_t, StoreError> integer(std::size_t index) const;
    [[nodiscard]] std::expected<Blob, StoreError> blob(std::size_t index) const;

private:
    std::vector<SqlValue> values_;
};

struct DatabaseOptions {
    std::chrono::milliseconds acquire_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};
    std::chrono::milliseconds max_lifetime{std::chrono::seconds(1800)};
    std::chrono::milliseconds busy_timeout{std::chrono::seconds(5)};
    std::size_t statement_cache = 100;
};

// One open SQLite connection with foreign keys on and a cache of prepared
// statements. Only the database's worker thread touches it.
class Connection {
public:
    static std::expected<Connection, StoreError> open(const std::filesystem::path& file,
                                                      const DatabaseOptions& options);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // One statement with parameters ?1, ?2, …; gives the number of rows changed.
    std::expected<std::uint64_t, StoreError> execute(std::string_view sql, const std::vector<SqlValue>& params = {});
    std::expected<std::vector<Row>, StoreError> fetch_all(std::string_view sql,
                                                          const std::vector<SqlValue>& params = {});
    std::expected<std::optional<Row>, StoreError> fetch_optional(std::string_view sql,
                                                                 const std::vector<SqlValue>& params = {});
    // Exactly one row expected; none is `RowNotFound`.
    std::expected<Row, StoreError> fetch_one(std::string_view sql, const std::vector<SqlValue>& params = {});
    // Several statements without parameters, run in order.
    std::expected<void, StoreError> execute_script(std::string_view sql);

    // Whether the connection still answers a trivial statement.
    [[nodiscard]] bool ping();

    // Whether a statement that may write (or a script) ran since the last
    // call; the database counts its writes by it.
    [[nodiscard]] bool take_written() { return std::exchange(written_, false); }

private:
    struct Cached {
        std::string sql;
        sqlite3_stmt* statement = nullptr;
    };

    Connection(sqlite3* db, std::size_t cache_capacity) : db_(db), cache_capacity_(cache_capacity) {}
    std::expected<sqlite3_stmt*, StoreError> prepare(std::string_view sql);
    template <class OnRow>
    std::expected<void, StoreError> run(std::string_view sql, const std::vector<SqlValue>& params, OnRow&& on_row);
    [[nodiscard]] StoreError last_error() const;
    void close();

    sqlite3* db_ = nullptr;
    std::size_t cache_capacity_ = 0;
    bool written_ = false;
    // Most recently used first.
    std::list<Cached> cache_;
    std::unordered_map<std::string, std::list<Cached>::iterator> cache_index_;
};

// How the database tells its own failure (no connection, BEGIN or COMMIT refused)
// to work that fails with another error type `E`: `from(StoreError)` gives
// the `E` that stands for it. Declared once for each such type, next to the
// type or its conversions; work whose error type has none does not compile.
template <class E>
struct DatabaseFailure;

template <>
struct DatabaseFailure<StoreError> {
    static StoreError from(StoreError error) { return error; }
};

namespace detail {

template <class R>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

// Work that returns a std::expected keeps its own type, the database's own
// failures told in its error type; any other result is wrapped in one with
// StoreError. So a result is never an expected inside an expected.
template <class R>
struct WorkResult {
    using type = std::expected<R, StoreError>;
    using error_type = StoreError;
};
template <class T, class E>
struct WorkResult<std::expected<T, E>> {
    using type = std::expected<T, E>;
    using error_type = E;
};

template <class R>
auto database_failure(StoreError error) {
    return std::unexpected(DatabaseFailure<typename WorkResult<R>::error_type>::from(std::move(error)));
}

}  // namespace detail

class Database {
public:
    // A handle without a database file; every use fails with `DatabaseClosed`.
    Database() = default;

    // Starts the worker and opens the connection at once, so that a file
    // that cannot be opened is reported here.
    static std::expected<Database, StoreError> connect(const std::filesystem::path& file, DatabaseOptions options = {});

    // Runs `work(Connection&)` on the worker thread and waits for it. The
    // result is `work`'s own when it is a std::expected (a database failure then
    // told through `DatabaseFailure`), and std::expected<R, StoreError> around it
    // otherwise. An exception thrown by `work` is rethrown here.
    template <class F>
    auto with_connection(F&& work) const -> typename detail::WorkResult<std::invoke_result_t<F&, Connection&>>::type;

    // Like with_connection, inside BEGIN … COMMIT. `work` returns a
    // std::expected; its error (or an exception) rolls everything back.
    template <class F>
    auto transaction(F&& work) const -> typename detail::WorkResult<std::invoke_result_t<F&, Connection&>>::type;

    std::expected<std::uint64_t, StoreError> execute(std::string_view sql, std::vector<SqlValue> params = {}) const;
    std::expected<std::vector<Row>, StoreError> fetch_all(std::string_view sql,
                                                          std::vector<SqlValue> params = {}) const;
    std::expected<std::optional<Row>, StoreError> fetch_optional(std::string_view sql,
                                                                 std::vector<SqlValue> params = {}) const;
    std::expected<Row, StoreError> fetch_one(std::string_view sql, std::vector<SqlValue> params = {}) const;

    [[nodiscard]] bool is_open() const { return impl_ != nullptr; }

    // Which database, and how many pieces of work on it had run a statement that
    // may write (even one that failed or was rolled back) when this was read.
    // Read before a fetch, it differs from a later reading whenever a write
    // ran in between or after: what was read at the fetch is then out of
    // date, never the other way round. Needs no trip to the worker.
    struct WriteGeneration {
        const void* database = nullptr;
        std::uint64_t writes = 0;
        bool operator==(const WriteGeneration&) const = default;
    };
    [[nodiscard]] WriteGeneration write_generation() const;

private:
    struct Impl;

    // Runs `body` on the worker; blocks until it has run or could not start.
    std::expected<void, StoreError> submit(const std::function<void(Connection&)>& body) const;

    std::shared_ptr<Impl> impl_;
};

template <class F>
auto Database::with_connection(F&& work) const ->
    typename detail::WorkResult<std::invoke_result_t<F&, Connection&>>::type {
    using R = std::invoke_result_t<F&, Connection&>;
    std::optional<R> result;
    std::exception_ptr thrown;
    auto ran = submit([&](Connection& c) {
        try {
            result.emplace(work(c));
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    if (!ran) return detail::database_failure<R>(std::move(ran.error()));
    if (thrown) std::rethrow_exception(thrown);
    return std::move(*result);
}

template <class F>
auto Database::transaction(F&& work) const -> typename detail::WorkResult<std::invoke_result_t<F&, Connection&>>::type {
    using R = std::invoke_result_t<F&, Connection&>;
    static_assert(detail::is_expected<R>::value, "transaction work must return a std::expected");
    return with_connection([&](Connection& c) -> typename detail::WorkResult<R>::type {
        if (auto begun = c.execute("BEGIN"); !begun) return detail::database_failure<R>(std::move(begun.error()));
        std::optional<R> result;
        try {
            result.emplace(work(c));
        } catch (...) {
            (void)c.execute("ROLLBACK");
            throw;
        }
        if (!result->has_value()) {
            (void)c.execute("ROLLBACK");
            return std::move(*result);
        }
        if (auto committed = c.execute("COMMIT"); !committed) {
            (void)c.execute("ROLLBACK");
            return detail::database_failure<R>(std::move(committed.error()));
        }
        return std::move(*result);
    });
}

}  // namespace tavrins::store
