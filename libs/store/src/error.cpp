/*
 * Turns the store's two error types into text for messages. Both text() methods switch on the code
 * and work in the fields that code uses: StoreError draws on detail and version, WorkspaceRowError
 * on detail or on the StoreError it carries. Nothing is checked here, so whoever builds an error
 * must fill the fields its code reads; an unfilled one goes into the message as it stands.
 */
#include "tavrins/store/error.hpp"

#include <fmt/format.h>

#include "tavrins/store/shown_path.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::store {

// The version is read for the four codes about one given migration. The others ignore it, so
// runner_error in migrations.cpp can pass 0.
std::string StoreError::text() const {
    switch (code) {
        case Code::Database:
            return detail;
        case Code::ConnectionTimedOut:
            return "pool timed out while waiting for an open connection";
        case Code::DatabaseClosed:
            return "the workspace store database is not open";
        case Code::DatabaseGone:
            // For this code detail holds the path of the database file, not a message.
            return fmt::format(
                "the workspace store's database file {} is gone: it was deleted or replaced while the program ran",
                store::shown_path(detail));
        case Code::RowNotFound:
            return "no rows returned by a query that expected to return at least one row";
        case Code::ColumnDecode:
            return fmt::format("error occurred while decoding column {}", detail);
        case Code::MigrationScript:
            return fmt::format("while executing migration {}: {}", version, detail);
        case Code::MigrationRunner:
            return fmt::format("while executing migrations: {}", detail);
        case Code::MigrationMissing:
            return fmt::format("migration {} was previously applied but is missing in the resolved migrations",
                               version);
        case Code::MigrationModified:
            return fmt::format("migration {} was previously applied but has been modified", version);
        case Code::MigrationPartial:
            // Names the table through the constant the SQL in migrations.cpp uses, so the advice
            // points at the table that holds the row.
            return fmt::format("migration {} is partially applied; fix and remove row from `{}` table", version,
                               kMigrationsTable);
        case Code::CreateRoot:
            return fmt::format("create store root: {}", detail);
        case Code::CanonicalizeRoot:
            return fmt::format("canonicalize store root: {}", detail);
        case Code::Connect:
            return fmt::format("store connect: {}", detail);
        case Code::Migrations:
            return fmt::format("store migrations: {}", detail);
    }
    // Each case above returns, so this is reached only by a code value outside the enumerators
    // listed.
    return detail;
}

std::string WorkspaceRowError::text() const {
    switch (code) {
        case Code::NotFound:
            return "workspace not found";
        case Code::Store:
            // The inner error is turned into text first, and wire then words that text as a store
            // failure.
            return wire::fmt_store_error(store.text());
        case Code::PayloadUnparsed:
            return fmt::format("parse workspace payload: {}", detail);
        case Code::ManagedPathNotAbsolute:
            return "workspace payload managed_path is not a stable absolute path";
        case Code::CanonicalizeStoreRoot:
            return fmt::format("canonicalize store root: {}", detail);
        case Code::CanonicalizeManagedPath:
            return fmt::format("canonicalize workspace managed_path: {}", detail);
        case Code::ManagedPathOutsideRoot:
            return "workspace payload managed_path is outside store root";
        case Code::MissingInitialCheckpoint:
            return "workspace payload missing initial checkpoint";
        case Code::SourcePathNotAbsolute:
            return "workspace payload source_path is not a stable absolute path";
        case Code::ManagedSourceWithoutParent:
            return "workspace managed source has no parent";
    }
    return detail;
}

}  // namespace tavrins::store
