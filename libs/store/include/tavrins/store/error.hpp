// Every way the workspace store can fail, each with its fixed text: the
// database layer (`StoreError`) and the checked `workspaces` rows on top of it
// (`WorkspaceRowError`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrins::store {

// The name of the migration layer's bookkeeping table. It must never change:
// a later start has to find the rows an earlier one wrote.
inline constexpr std::string_view kMigrationsTable = "_tavrins_store_migrations";

struct StoreError {
    enum class Code : std::uint8_t {
        Database,            // SQLite refused: detail holds its code and message
        ConnectionTimedOut,  // no connection within the acquire time-out
        DatabaseClosed,      // a database handle that was never opened
        DatabaseGone,        // the database file was deleted or replaced; detail: its path
        RowNotFound,         // a query that needed a row found none
        ColumnDecode,        // detail: which column and why
        MigrationScript,     // version's script failed; detail: the database error
        MigrationRunner,     // a bookkeeping statement failed; detail: the database error
        MigrationMissing,    // a recorded version this program does not know
        MigrationModified,   // a recorded checksum differs from the program's
        MigrationPartial,    // a bookkeeping row says the version did not finish
        CreateRoot,          // detail: the operating system's text
        CanonicalizeRoot,    // detail: the operating system's text
        Connect,             // detail: the text of the failure underneath
        Migrations,          // detail: the text of the migration failure
    };

    Code code = Code::Database;
    std::string detail;
    std::int64_t version = 0;

    // The fixed English text, with the detail and the version filled in.
    [[nodiscard]] std::string text() const;

    // An error of the opening steps that carries `inner`'s text.
    [[nodiscard]] static StoreError wrap(Code outer, const StoreError& inner) { return {outer, inner.text(), 0}; }

    bool operator==(const StoreError&) const = default;
};

// Why a `workspaces` row could not be read or rewritten as a checked record.
struct WorkspaceRowError {
    enum class Code : std::uint8_t {
        NotFound,         // no row has the id, or the row went away before the UPDATE
        Store,            // the database failed: `store` holds its error
        PayloadUnparsed,  // detail: the JSON reader's text
        ManagedPathNotAbsolute,
        CanonicalizeStoreRoot,    // detail: the operating system's text
        CanonicalizeManagedPath,  // detail: the operating system's text
        ManagedPathOutsideRoot,
        MissingInitialCheckpoint,
        SourcePathNotAbsolute,
        ManagedSourceWithoutParent,
    };

    Code code = Code::Store;
    std::string detail;
    StoreError store;

    static WorkspaceRowError of(Code code, std::string detail = {}) { return {code, std::move(detail), {}}; }
    static WorkspaceRowError database(StoreError error) { return {Code::Store, {}, std::move(error)}; }

    // The fixed English text; a database failure reads "store error: {}".
    [[nodiscard]] std::string text() const;

    bool operator==(const WorkspaceRowError&) const = default;
};

}  // namespace tavrins::store
