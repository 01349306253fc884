// A review packet staged straight into the store for the benchmarks that
// time an apply: one new file on the workspace's current checkpoint.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "review_packet/apply_inputs.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"

namespace tavrins::bench {

// Stages a packet that adds one file, on the workspace's current checkpoint;
// gives its id.
inline std::string stage_one_new_file(runtime::AppRuntime& runtime, std::string_view workspace, int number) {
    auto row = runtime::load_workspace_row(runtime, std::string(workspace));
    if (!row) die(row.error().message);
    const std::string id = fmt::format("packet-bench-{}", number);
    const std::string relative = fmt::format("added-{}.txt", number);
    const auto inserted = runtime.store_database.execute(
        "INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, updated_at, "
        "schema_version, payload_json) VALUES (?1, ?2, 'tavrin_run', 'ready_for_review', 'now', 'now', 3, ?3)",
        {id, std::string(workspace),
         fmt::format(
             R"({{"baseCheckpointId":"{}","proposal":{{"kind":"patchSet","patches":[)"
             R"({{"path":"{}","beforeHash":"{}","newText":"applied"}}]}},)"
             R"("groupedChanges":[{{"id":"g-1","title":"One","summary":"One","changeCount":1,"targets":["{}"]}}],)"
             R"("checks":[{{"name":"lint","status":"Passed","detail":"ok"}}]}})",
             row->current_checkpoint_id, relative, app::review_packet::kMissingBeforeHash, relative)});
    if (!inserted) die(inserted.error().text());
    return id;
}

}  // namespace tavrins::bench
