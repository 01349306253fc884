// Several callers making one new workspace id at once, as a double click or
// a second tab sends them, through the front door: creations and imports
// mixed. Exactly one wins, every other one is told `conflict`, and nothing of
// the winner's is touched.
//
// A race shows only now and then, so the number of rounds is a parameter:
// TAVRINS_RACE_ROUNDS raises it for a longer run; the default fits CI.
#include <algorithm>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "serve_fixture.hpp"

namespace tavrins::testing {
namespace {

int race_rounds() {
    const char* text = std::getenv("TAVRINS_RACE_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 10;
}

class WorkspaceCreateRace : public ServedWorkspace, public ::testing::WithParamInterface<int> {
protected:
    // In each round, caller `t` either creates from a folder holding
    // "created-<t>.txt" or imports an export holding "imported-<t>.pdf"; the
    // mix changes from round to round, so some rounds race creations alone.
    int round_ = 0;
    bool imports(int t) const { return (t + round_) % 3 == 0; }
    std::string file_of(int t) const {
        return imports(t) ? fmt::format("imported-{}.pdf", t) : fmt::format("created-{}.txt", t);
    }

    std::string request_of(int t, std::string_view id) {
        const fs::path source = folder(fmt::format("caller-{}-{}", round_, t));
        write_file(source / file_of(t), fmt::format("from caller {}", t));
        if (imports(t))
            return fmt::format(
                R"({{"workspaceId":"{}","displayName":"Caller {}","sourcePath":"{}","sourceKind":"folder"}})", id, t,
                source.string());
        return fmt::format(R"({{"workspaceId":"{}","displayName":"Caller {}","sourcePath":"{}"}})", id, t,
                           source.string());
    }

    // The answers of all callers, sent at once, each over its own connection.
    std::vector<std::string> race(std::string_view id, int callers) {
        std::vector<std::string> requests;
        for (int t = 0; t < callers; ++t) requests.push_back(request_of(t, id));
        std::vector<std::string> answers(callers);
        std::latch start(callers);
        std::vector<std::thread> threads;
        for (int t = 0; t < callers; ++t) {
            threads.emplace_back([&, t] {
                httplib::Client own("127.0.0.1", port_);
                own.set_read_timeout(60);
                const std::string command = imports(t) ? "workspace_import_ra_micro_track_a" : "workspace_create";
                const std::string body =
                    fmt::format(R"({{"cmd":"{}","args":{{"req":{}}},"window":"main"}})", command, requests[t]);
                start.arrive_and_wait();
                auto res = own.Post(
                    "/__bridge/invoke",
                    {{"X-Tavrins-Token", "0123456789abcdef"}, {"Origin", fmt::format("http://127.0.0.1:{}", port_)}},
                    body, "application/json");
                answers[t] = res ? res->body : "no answer";
            });
        }
        for (auto& thread : threads) thread.join();
        return answers;
    }

    // The winner's workspace as it made it: row, managed copy, first
    // checkpoint and save point, and nobody's draft left behind.
    void expect_whole(std::string_view id, int winner) {
        const auto got = invoke("workspace_get", fmt::format(R"({{"workspaceId":"{}"}})", id));
        EXPECT_NE(got.find(fmt::format(R"("displayName":"Caller {}")", winner)), std::string::npos) << got;
        const fs::path root = workspace_root(id);
        EXPECT_EQ(entries_of(root / "source"), std::vector<std::string>{file_of(winner)});
        EXPECT_EQ(read_file(root / "source" / file_of(winner)), fmt::format("from caller {}", winner));
        EXPECT_FALSE(fs::exists(root / ".tavrins-claim"));
        const fs::path history = root / ".tavrins" / "versioning";
        EXPECT_TRUE(fs::exists(history / "checkpoints" / fmt::format("{}-initial-import", id)));
        ASSERT_TRUE(fs::is_directory(history / "save_points"));
        EXPECT_EQ(entries_of(history / "save_points").size(), 1U);
        EXPECT_EQ(fs::exists(root / ".tavrins" / "imports"), imports(winner));
        const auto tree = invoke("workspace_file_tree", fmt::format(R"({{"workspaceId":"{}"}})", id));
        EXPECT_NE(tree.find(file_of(winner)), std::string::npos) << tree;
    }
};

TEST_P(WorkspaceCreateRace, OneCallerWinsAndTheOthersAreToldConflict) {
    const int callers = GetParam();
    for (int round = 0; round < race_rounds(); ++round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        round_ = round;
        const std::string id = fmt::format("race-{}", round);
        const auto answers = race(id, callers);
        int winner = -1;
        for (int t = 0; t < callers; ++t) {
            if (answers[t].starts_with(R"({"resolved":)")) {
                EXPECT_EQ(winner, -1) << "a second winner: " << answers[t];
                winner = t;
            } else {
                EXPECT_EQ(answers[t], rejected(R"({"kind":"conflict"})")) << "caller " << t;
            }
        }
        ASSERT_NE(winner, -1);
        expect_whole(id, winner);
    }
    std::vector<std::string> expected{"ws1"};
    for (int round = 0; round < race_rounds(); ++round) expected.push_back(fmt::format("race-{}", round));
    std::ranges::sort(expected);
    EXPECT_EQ(entries_of(store_root() / "workspaces"), expected);
    EXPECT_EQ(runtime_->store_database.fetch_one("SELECT count(*) FROM workspaces")->integer(0).value(),
              1 + race_rounds());
}

INSTANTIATE_TEST_SUITE_P(Callers, WorkspaceCreateRace, ::testing::Values(2, 6));

}  // namespace
}  // namespace tavrins::testing
