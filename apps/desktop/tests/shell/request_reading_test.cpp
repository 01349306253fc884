// Requests of real commands through the dispatcher: what the reader accepts
// and the texts with which it refuses the rest. A request that reads reaches
// the body, which answers with its own error for an unknown workspace.
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

struct RequestCase {
    const char* command;
    const char* req;
    const char* answer;  // the rejection's reader text, or the body's answer
};

class RequestReading : public WorkspaceFixture, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestReading, AnswersAsTheReaderRulesSay) {
    const auto& c = GetParam();
    const auto out = call(c.command, fmt::format(R"({{"req":{}}})", c.req));
    ASSERT_TRUE(out.dispatched);
    EXPECT_FALSE(out.resolved);
    const std::string answer = c.answer;
    if (answer.starts_with("{")) {
        EXPECT_EQ(out.json(), answer);
    } else {
        EXPECT_EQ(out.json(), wire::to_compact_json(wire::Value(
                                  fmt::format("invalid args `req` for command `{}`: {}", c.command, answer))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestReading,
    ::testing::Values(
        // A defaulted field may be left off the end of the array.
        RequestCase{"workspace_archive", R"(["nope"])", R"({"kind":"notFound"})"},
        RequestCase{"workspace_reclaim", R"(["nope",null])", R"({"kind":"notFound"})"},
        RequestCase{"workspace_reclaim", "[]", "invalid length 0, expected struct WorkspaceReclaimReq with 2 elements"},
        // An optional field without a default needs its element.
        RequestCase{"workspace_file_tree", R"(["nope"])",
                    "invalid length 1, expected struct WorkspaceFileTreeReq with 3 elements"},
        RequestCase{"workspace_file_tree", R"(["nope",null,null])", R"({"kind":"notFound"})"},
        RequestCase{"harness_list_runs", "[]", "invalid length 0, expected struct HarnessListRunsReq with 1 element"},
        // Longer arrays.
        RequestCase{"workspace_archive", R"(["nope",null,null])", "invalid length 3, expected fewer elements in array"},
        RequestCase{"harness_start_run", R"(["w","h","m","fast","low",false,"p",null,1])",
                    "invalid length 9, expected fewer elements in array"},
        // Of several bad values, the one under the smallest key.
        RequestCase{"harness_start_run",
                    R"({"workspaceId":7,"harnessId":"h","modelId":"","runMode":"fast","effort":null,)"
                    R"("ultracodeEnabled":false,"promptRef":""})",
                    "invalid type: null, expected a string"},
        RequestCase{"versioning_diff", R"({"workspaceId":"w","toRef":1,"fromRef":true})",
                    "invalid type: boolean `true`, expected a string"},
        RequestCase{"harness_start_run",
                    R"({"workspaceId":"w","modelId":"","runMode":"","effort":"","ultracodeEnabled":true})",
                    "missing field `harnessId`"}));

}  // namespace
}  // namespace tavrins::testing
