/*
 * Feeds errors of the store, the operating system, the versioning code and the review packet
 * contracts through into_ipc_error and compares the JSON that results. Two outcomes recur: a
 * failure of the machinery becomes "internal" with a message, while a refusal the page can act on
 * becomes a bare kind such as "notFound" or "gateBlocked". The tables pair an error with its exact
 * JSON and go through expect_page_json or a similar loop, so a changed word or field order fails
 * the test.
 */
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/platform/clock.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::runtime {
namespace {

using namespace std::chrono_literals;
using Case = std::pair<wire::IpcErrorDto, std::string>;

// Each conversion is judged by the JSON the page receives.
void expect_page_json(const std::vector<Case>& cases) {
    // The index is printed on failure because the rows have no names; it counts from 0 in the
    // order of the table.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(wire::to_json(cases[i].first), cases[i].second) << i;
}

TEST(IpcError, StoreFailuresKeepTheirTextsAndAMissingRowIsNotFound) {
    using Row = store::WorkspaceRowError;
    // This error carries no text of its own, so the sentence about "no rows returned" in the
    // expected JSON is supplied by the conversion. Wrapped as a database failure it stays
    // "internal"; the row error's own NotFound code is what turns into "notFound".
    const store::StoreError no_row{store::StoreError::Code::RowNotFound, {}, 0};
    expect_page_json({
        {into_ipc_error({store::StoreError::Code::Database, "database error 1: no such table: t", 0}),
         R"({"kind":"internal","message":"store error: database error 1: no such table: t"})"},
        {into_ipc_error(Row::of(Row::Code::NotFound)), R"({"kind":"notFound"})"},
        {into_ipc_error(Row::database(no_row)),
         R"({"kind":"internal","message":"store error: no rows returned by a query that expected to return at least one row"})"},
        {into_ipc_error(Row::of(Row::Code::PayloadUnparsed, "missing field `managed_path`")),
         R"({"kind":"internal","message":"parse workspace payload: missing field `managed_path`"})"},
        {into_ipc_error(Row::of(Row::Code::CanonicalizeStoreRoot, "No such file or directory")),
         R"({"kind":"internal","message":"canonicalize store root: No such file or directory"})"},
        {into_ipc_error(Row::of(Row::Code::ManagedPathOutsideRoot)),
         R"({"kind":"internal","message":"workspace payload managed_path is outside store root"})"},
        {into_ipc_error(Row::of(Row::Code::ManagedSourceWithoutParent)),
         R"({"kind":"internal","message":"workspace managed source has no parent"})"},
    });
}

// The message is built as the action, the system's text and, if a path was given, its tail. The
// path is cut to start at the store folder, so
// "/home/u/.local/share/.../workspace-store/workspaces/w1/source" is shown as
// "workspace-store/workspaces/w1/source" and the user's home folder does not reach the page.
TEST(IpcError, OperatingSystemFailuresSayWhatWasBeingDone) {
    expect_page_json({
        {into_ipc_error("read workspace tree", std::make_error_code(std::errc::permission_denied),
                        "/home/u/.local/share/com.tavrins.matterdesk/workspace-store/workspaces/w1/source"),
         R"({"kind":"internal","message":"read workspace tree: Permission denied: workspace-store/workspaces/w1/source"})"},
        {into_ipc_error("launch Claude login", platform::PlatformError::system(ENOENT)),
         R"({"kind":"internal","message":"launch Claude login: No such file or directory"})"},
        {into_ipc_error("open Claude settings",
                        platform::PlatformError{platform::PlatformError::Kind::UnknownPath, {}}),
         R"({"kind":"internal","message":"open Claude settings: unknown path"})"},
    });
}

TEST(IpcError, DatabaseFailuresOfWorkThatFailsWithThePagesErrorAreStoreErrors) {
    // A default-constructed database is not open, so the transaction fails before it can run the
    // work.
    const store::Database closed;
    // The work would fail with a conflict if it ran. Seeing the store error instead shows both
    // that it was not called and that the database's failure was converted to the error type the
    // work returns.
    auto rows = closed.transaction(
        [](store::Connection&) -> wire::CommandResult<void> { return std::unexpected(wire::IpcErrorDto::conflict()); });
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(wire::to_json(rows.error()),
              R"({"kind":"internal","message":"store error: the workspace store database is not open"})");
}

TEST(IpcError, VersioningFailuresAreWrappedRefusalsKeepOnlyTheirKindAndTheClockSpeaksForItself) {
    // One millisecond before the epoch is enough to get a clock error, which is kept for the last
    // row of the table.
    const auto before_epoch = platform::unix_ms(std::chrono::system_clock::time_point(-1ms));
    ASSERT_FALSE(before_epoch.has_value());
    // The versioning error's text already has a prefix, and the conversion adds another in front,
    // which is why the expected message reads "versioning error: versioning json error: ...". A
    // LocalCheckpointError can hold a versioning error or a clock error, and the latter is passed
    // on without the versioning prefix.
    const auto json = versioning::VersioningError::json("missing field `id` at line 1 column 2");
    expect_page_json({
        {into_ipc_error(json),
         R"({"kind":"internal","message":"versioning error: versioning json error: missing field `id` at line 1 column 2"})"},
        {into_ipc_error(versioning::VersioningRefusal::ReviewPath), R"({"kind":"forbidden"})"},
        {into_ipc_error(versioning::VersioningRefusal::BlankCheckpointRef), R"({"kind":"gateBlocked"})"},
        {into_ipc_error(versioning::LocalCheckpointError(versioning::VersioningError::invalid_layout("x"))),
         R"({"kind":"internal","message":"versioning error: invalid versioning layout: x"})"},
        {into_ipc_error(versioning::LocalCheckpointError(before_epoch.error())),
         R"({"kind":"internal","message":"system clock before epoch: second time provided was later than self"})"},
    });
}

TEST(IpcError, EveryContractErrorReachesThePageAsItsKindAndOnlyTheStoreFailureKeepsItsText) {
    using E = contracts::ReviewPacketContractError;
    using C = E::Code;
    // Many rows fill in details on purpose to show that they are dropped: the two texts of
    // BaseMoved and the ids "c-1" and "c-2" of UnresolvedConflicts do not appear in the JSON.
    // PacketNotFound likewise loses its packet id, while the store failure keeps "t" behind its
    // prefix.
    const std::vector<std::pair<E, std::string>> cases = {
        {E::of(C::PacketNotFound, "packet-1"), R"({"kind":"notFound"})"},
        {E::of(C::PacketNotReady), R"({"kind":"gateBlocked"})"},
        {{C::BaseMoved, "a", "b", {}, 0, 0}, R"({"kind":"baseMoved"})"},
        {{C::UnresolvedConflicts, {}, {}, {"c-1", "c-2"}, 0, 0}, R"({"kind":"conflict"})"},
        {E::of(C::PreconditionFailed, "tabular evidence missing"), R"({"kind":"gateBlocked"})"},
        {E::of(C::DirectWriteForbidden), R"({"kind":"forbidden"})"},
        {E::of(C::BlankItemTitle, "g"), R"({"kind":"gateBlocked"})"},
        {E::kind_mismatch("g", 2, 0), R"({"kind":"gateBlocked"})"},
        {E::of(C::MissingAuditRef), R"({"kind":"gateBlocked"})"},
        {E::of(C::WritebackRefused), R"({"kind":"forbidden"})"},
        {E::of(C::NothingToApply), R"({"kind":"gateBlocked"})"},
        {E::of(C::UnsupportedProposal, "tabularGrid"), R"({"kind":"gateBlocked"})"},
        {E::store("t"), R"({"kind":"internal","message":"store error: t"})"},
    };
    for (const auto& [error, json] : cases) {
        // The enum has no printer here, so the failing row is identified by the number of its
        // code.
        EXPECT_EQ(wire::to_json(into_ipc_error(error)), json) << static_cast<int>(error.code);
    }
}

}  // namespace
}  // namespace tavrins::runtime
