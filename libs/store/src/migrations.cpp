/*
 * Brings a workspace store database up to the schema this program carries. The scripts are
 * numbered from 1 and hashed once, and run_migrations compares them with the rows of the
 * migrations table: it refuses a half-applied, unknown or changed migration and hands each
 * unrecorded one to apply. There the script and its row go into one transaction, so neither is
 * kept without the other. Failures of the surrounding SQL are wrapped as MigrationRunner, while a
 * failing script keeps its own version number.
 */
#include "tavrins/store/migrations.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "migration_scripts.hpp"

namespace tavrins::store {

namespace {

using Code = StoreError::Code;

// Flattens the error to text and puts it in detail: a Database error reading "database error 5:
// busy" comes out as "while executing migrations: database error 5: busy".
StoreError runner_error(const StoreError& e) { return {Code::MigrationRunner, e.text(), 0}; }

std::vector<Migration> build_migrations() {
    // A description's position fixes its version, so new ones go at the end. Inserting one earlier
    // would renumber the later scripts, and databases that recorded them would then fail the
    // checksum comparison.
    constexpr std::array<std::string_view, 3> descriptions{"workspace store", "device identity causal sequence",
                                                           "run transcript events"};
    std::vector<Migration> out;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const auto script = detail::migration_script(i);
        // Index 0 becomes version 1, index 2 version 3.
        out.push_back({static_cast<std::int64_t>(i + 1), descriptions[i], script, sha384(script)});
    }
    return out;
}

std::expected<void, StoreError> apply(Connection& c, const Migration& m) {
    const auto started = std::chrono::steady_clock::now();
    // No rollback when BEGIN fails, as no transaction was opened.
    if (auto begun = c.execute("BEGIN"); !begun) return std::unexpected(runner_error(begun.error()));
    // Ends the transaction before the error goes out, so the connection isn't left inside it. The
    // result of ROLLBACK is dropped in favour of the error that led here.
    const auto fail = [&](StoreError e) -> std::expected<void, StoreError> {
        (void)c.execute("ROLLBACK");
        return std::unexpected(std::move(e));
    };
    if (auto ran = c.execute_script(m.script); !ran)
        return fail({Code::MigrationScript, ran.error().text(), m.version});
    // The time is written as -1 for now, because the row must be in the transaction before its
    // full duration is known.
    auto recorded = c.execute(fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                          "VALUES (?1, ?2, TRUE, ?3, -1)",
                                          kMigrationsTable),
                              {m.version, std::string(m.description), Blob{{m.checksum.begin(), m.checksum.end()}}});
    if (!recorded) return fail(runner_error(recorded.error()));
    // SQLite can leave the transaction open when COMMIT fails, for instance on a busy database, so
    // this path rolls back too.
    if (auto committed = c.execute("COMMIT"); !committed) return fail(runner_error(committed.error()));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // Runs after the commit. If it fails, the caller gets an error but the migration stays applied
    // with a time of -1, and the next run skips it.
    auto timed = c.execute(fmt::format("UPDATE {} SET execution_time = ?1 WHERE version = ?2", kMigrationsTable),
                           {static_cast<std::int64_t>(elapsed), m.version});
    if (!timed) return std::unexpected(runner_error(timed.error()));
    return {};
}

}  // namespace

// Hashes the exact bytes, so even a changed space or line ending in a script gives another
// checksum. SHA-384 fills 48 bytes, which Checksum must have room for.
Checksum sha384(std::string_view bytes) {
    Checksum out{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha384(), nullptr);
    return out;
}

std::span<const Migration> workspace_store_migrations() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const std::vector<Migration> migrations = build_migrations();
    return migrations;
}

std::expected<void, StoreError> run_migrations(Connection& c) {
    auto created =
        c.execute(fmt::format("CREATE TABLE IF NOT EXISTS {} ("
                              "version BIGINT PRIMARY KEY, "
                              "description TEXT NOT NULL, "
                              "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                              "success BOOLEAN NOT NULL, "
                              "checksum BLOB NOT NULL, "
                              "execution_time BIGINT NOT NULL)",
                              kMigrationsTable));
    if (!created) return std::unexpected(runner_error(created.error()));

    // Comes before the other comparisons, so a half-applied migration is reported first, and of
    // several the lowest version.
    auto dirty = c.fetch_optional(
        fmt::format("SELECT version FROM {} WHERE success = FALSE ORDER BY version LIMIT 1", kMigrationsTable));
    if (!dirty) return std::unexpected(runner_error(dirty.error()));
    if (*dirty) {
        auto version = (*dirty)->integer(0);
        if (!version) return std::unexpected(runner_error(version.error()));
        return std::unexpected(StoreError{Code::MigrationPartial, {}, *version});
    }

    auto rows = c.fetch_all(fmt::format("SELECT version, checksum FROM {} ORDER BY version", kMigrationsTable));
    if (!rows) return std::unexpected(runner_error(rows.error()));
    std::map<std::int64_t, Blob> applied;
    for (const auto& row : *rows) {
        auto version = row.integer(0);
        if (!version) return std::unexpected(runner_error(version.error()));
        auto checksum = row.blob(1);
        if (!checksum) return std::unexpected(runner_error(checksum.error()));
        applied.emplace(*version, std::move(*checksum));
    }

    // This pass finishes before any script runs, so a database holding a version this program does
    // not know is refused with its schema untouched.
    const auto known = workspace_store_migrations();
    for (const auto& [version, checksum] : applied) {
        const bool ours = std::ranges::any_of(known, [v = version](const Migration& m) { return m.version == v; });
        if (!ours) return std::unexpected(StoreError{Code::MigrationMissing, {}, version});
    }

    for (const auto& m : known) {
        if (auto recorded = applied.find(m.version); recorded != applied.end()) {
            // Compares length as well as content, so a recorded checksum that was cut short counts
            // as modified.
            if (!std::ranges::equal(recorded->second.bytes, m.checksum))
                return std::unexpected(StoreError{Code::MigrationModified, {}, m.version});
            continue;
        }
        // Stops at the first failure. Migrations committed before it stay, and the next run takes
        // up again at the failed one.
        if (auto done = apply(c, m); !done) return done;
    }
    return {};
}

}  // namespace tavrins::store
