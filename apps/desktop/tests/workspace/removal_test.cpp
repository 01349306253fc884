/*
 * Runs plan_workspace_removal over a table of facts and requested operations, and checks that each
 * pair gives either a planned kind with its warnings or a refusal. A second test pins the lengths
 * of the refusal texts, one kind's name and the wire spelling of one warning. The rows share no
 * state, so their order does not matter.
 */
#include "workspace/removal.hpp"

#include <gtest/gtest.h>

#include "tavrins/wire/codec.hpp"

namespace tavrins::app::workspace {
namespace {

using Op = WorkspaceRemovalOperation;
using Kind = WorkspaceRemovalKind;

struct Case {
    std::string name;
    WorkspaceRemovalFacts facts;
    Op operation;
    std::optional<Kind> kind;  // none: refused
    // Compared as exact JSON text, so the order of the warnings counts as well as their presence.
    // Refused rows leave it empty, and it is not read for them.
    std::string warnings_json;
    // Must be set wherever kind is empty, because the loop dereferences it for a refused plan.
    std::optional<WorkspaceRemovalRefusal> refusal;
};

// Five bools in a row: two swapped arguments still compile and silently describe another
// workspace.
WorkspaceRemovalFacts facts(bool in_place, bool recovery, bool uncaptured, bool unpushed, bool complete) {
    return {in_place, recovery, uncaptured, unpushed, complete};
}

TEST(WorkspaceRemoval, DecisionTable) {
    // Uncaptured changes show how the cases part: with in_place false, a permanent delete is
    // refused as LocalOnlyWork, while with in_place true it becomes DropManagementOnly and only
    // carries the warning. The last row sets all three warning causes, which fixes notFinished
    // between the other two.
    const std::vector<Case> cases{
        {"clean archive", facts(false, true, false, false, true), Op::Archive, Kind::ArchiveRecoverable, "[]", {}},
        {"clean reclaim", facts(false, true, false, false, true), Op::Reclaim, Kind::ReclaimManagedCopy, "[]", {}},
        {"clean delete",
         facts(false, true, false, false, true),
         Op::DeletePermanently,
         Kind::DeleteManagedWorkspace,
         "[]",
         {}},
        {"dirty archive",
         facts(false, true, true, true, true),
         Op::Archive,
         Kind::ArchiveRecoverable,
         R"(["uncapturedChanges","unpushedWork"])",
         {}},
        {"dirty reclaim",
         facts(false, true, true, false, true),
         Op::Reclaim,
         Kind::ReclaimManagedCopy,
         R"(["uncapturedChanges"])",
         {}},
        {"dirty delete", facts(false, true, true, false, true), Op::DeletePermanently, std::nullopt, "",
         WorkspaceRemovalRefusal::LocalOnlyWork},
        {"unpushed delete", facts(false, true, false, true, true), Op::DeletePermanently, std::nullopt, "",
         WorkspaceRemovalRefusal::LocalOnlyWork},
        {"in place delete",
         facts(true, true, true, false, true),
         Op::DeletePermanently,
         Kind::DropManagementOnly,
         R"(["uncapturedChanges"])",
         {}},
        {"in place reclaim", facts(true, false, false, false, true), Op::Reclaim, Kind::DropManagementOnly, "[]", {}},
        {"in place archive",
         facts(true, true, true, false, true),
         Op::Archive,
         Kind::ArchiveRecoverable,
         R"(["uncapturedChanges"])",
         {}},
        {"no recovery archive", facts(false, false, false, false, true), Op::Archive, std::nullopt, "",
         WorkspaceRemovalRefusal::NoRecoveryPoint},
        {"no recovery reclaim", facts(false, false, false, false, true), Op::Reclaim, std::nullopt, "",
         WorkspaceRemovalRefusal::NoRecoveryPoint},
        {"not finished between",
         facts(false, true, true, true, false),
         Op::Reclaim,
         Kind::ReclaimManagedCopy,
         R"(["uncapturedChanges","notFinished","unpushedWork"])",
         {}},
    };
    for (const auto& c : cases) {
        const auto plan = plan_workspace_removal(c.facts, c.operation);
        // An ASSERT rather than an EXPECT: a mismatch ends the test here, before a branch below
        // could dereference an empty kind or refusal.
        ASSERT_EQ(plan.has_value(), c.kind.has_value()) << c.name;
        if (plan) {
            EXPECT_EQ(plan->kind, *c.kind) << c.name;
            EXPECT_EQ(wire::to_json(plan->warnings), c.warnings_json) << c.name;
        } else {
            EXPECT_EQ(plan.error(), *c.refusal) << c.name;
        }
    }
}

TEST(WorkspaceRemoval, RefusalTextsAndKindNames) {
    // Only the length in bytes is pinned, so a rewording that changes it has to change the number
    // here too.
    EXPECT_EQ(removal_refusal_text(WorkspaceRemovalRefusal::NoRecoveryPoint).size(), 98U);
    EXPECT_EQ(removal_refusal_text(WorkspaceRemovalRefusal::LocalOnlyWork).size(), 175U);
    EXPECT_EQ(removal_kind_name(Kind::DeleteManagedWorkspace), "DeleteManagedWorkspace");
    // The inner quotes belong to the input: the parser is given a JSON string, not a bare word.
    EXPECT_EQ(wire::from_json<ArchiveWarningDto>(R"("notFinished")").value(), ArchiveWarningDto::NotFinished);
}

}  // namespace
}  // namespace tavrins::app::workspace
