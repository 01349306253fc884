// Lists side by side with creations, permanent deletes and reclaims of other
// workspaces: every list answers, whatever moment of another workspace's
// removal it reads its rows in. Each churned workspace has a review packet,
// so the packet list reads the workspace rows as well.
//
// TAVRINS_RACE_ROUNDS raises the number of rounds for a longer run; the
// default fits CI.
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

int race_rounds() {
    const char* text = std::getenv("TAVRINS_RACE_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 30;
}

class ListsBesideRemovals : public WorkspaceFixture {
protected:
    // A source of a few hundred files, so that removing its copy takes a while.
    fs::path source_ = [this] {
        const auto path = folder("matter");
        for (int i = 0; i < 300; ++i) write_file(path / fmt::format("d{}/f{:03}.txt", i / 50, i), "Anlage\n");
        return path;
    }();

    bool create(std::string_view id) {
        const auto made = call("workspace_create",
                               fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"Akte","sourcePath":"{}"}}}})",
                                           id, source_.string()));
        if (!made.resolved) return false;
        return runtime_->store_database
            .execute(
                "INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, "
                "updated_at, schema_version, payload_json) VALUES (?1, ?2, 'tavrin_run', 'ready_for_review', "
                "'now', 'now', 3, '{}')",
                {fmt::format("packet-{}", id), std::string(id)})
            .has_value();
    }

    Outcome run(std::string_view command, std::string_view id) {
        return call(std::string(command), fmt::format(R"({{"req":{{"workspaceId":"{}"}}}})", id));
    }
};

TEST_F(ListsBesideRemovals, EveryListAnswers) {
    ASSERT_TRUE(create("kept"));
    ASSERT_TRUE(create("reclaimed"));
    const int rounds = race_rounds();
    std::atomic<bool> churning = true;
    std::atomic<int> lists = 0;
    std::atomic<int> failed_lists = 0;
    std::mutex mutex;
    std::string first_failure;
    std::vector<std::thread> listers;
    for (int t = 0; t < 4; ++t) {
        listers.emplace_back([&, t] {
            const std::string command = t % 2 == 0 ? "workspace_list" : "review_packet_list";
            const std::string args = t % 2 == 0 ? "{}" : R"({"req":{}})";
            while (churning) {
                const auto listed = call(command, args);
                ++lists;
                if (listed.resolved) continue;
                ++failed_lists;
                std::lock_guard lock(mutex);
                if (first_failure.empty()) first_failure = command + ": " + listed.json();
            }
        });
    }
    int churned = 0;
    std::string churn_failure;
    std::thread reclaimer([&] {
        while (churning) {
            const auto reclaimed = run("workspace_reclaim", "reclaimed");
            const auto recovered = run("workspace_recover", "reclaimed");
            if (!reclaimed.resolved || !recovered.resolved) {
                std::lock_guard lock(mutex);
                if (churn_failure.empty()) churn_failure = reclaimed.json() + " " + recovered.json();
            }
        }
    });
    for (int round = 0; round < rounds; ++round) {
        const std::string id = fmt::format("doomed-{}", round % 3);
        if (!create(id)) break;
        if (!run("workspace_delete_permanently", id).resolved) break;
        ++churned;
    }
    churning = false;
    for (auto& lister : listers) lister.join();
    reclaimer.join();

    EXPECT_EQ(churned, rounds) << "a creation or a delete failed";
    EXPECT_EQ(churn_failure, "");
    EXPECT_GT(lists.load(), rounds);
    EXPECT_EQ(failed_lists.load(), 0) << first_failure;
    std::cout << fmt::format("{} lists beside {} creations and deletes, {} failed\n", lists.load(), churned,
                             failed_lists.load());
}

}  // namespace
}  // namespace tavrins::testing
