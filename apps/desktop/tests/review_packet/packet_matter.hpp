// The matter the kill tests of an apply and a discard work on: a workspace
// row over a managed folder of files, and one ready packet that rewrites
// some of them and adds others, judged against the row's current checkpoint.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "review_packet/apply_inputs.hpp"
#include "runtime/app_runtime.hpp"
#include "tavrins/wire/value.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::review_packet {

struct PacketFiles {
    int edited = 0;   // files 0 .. edited-1 exist and the packet rewrites them
    int created = 0;  // files edited .. edited+created-1 the packet adds
    std::string (*name)(int) = nullptr;
    std::string (*old_text)(int) = nullptr;
    std::string (*new_text)(int) = nullptr;
};

struct PacketMatter {
    std::filesystem::path store_root;
    std::shared_ptr<runtime::AppRuntime> runtime;
    std::filesystem::path source;
    std::map<std::string, std::string> before;  // the tree as the packet finds it
    std::map<std::string, std::string> after;   // and as it leaves it
};

// The runtime is built as a child builds it (runtime::initialize_app_runtime,
// no start-up sweeps); the packet is "packet-1" in workspace "ws-1".
inline PacketMatter prepare_packet_matter(const std::filesystem::path& store_root, const PacketFiles& files) {
    PacketMatter m{.store_root = store_root};
    auto built = runtime::initialize_app_runtime(store_root);
    EXPECT_TRUE(built.has_value());
    m.runtime = *built;
    m.source = tavrins::testing::add_workspace_row(*m.runtime, "ws-1", "cp-1", "cp-2");
    std::string patches;
    std::string targets;
    for (int i = 0; i < files.edited + files.created; ++i) {
        const std::string name = files.name(i);
        std::string before_hash(kMissingBeforeHash);
        if (i < files.edited) {
            tavrins::testing::write_file(m.source / name, files.old_text(i));
            m.before[name] = files.old_text(i);
            before_hash = before_hash_text(files.old_text(i));
        }
        m.after[name] = files.new_text(i);
        if (i > 0) patches += ",", targets += ",";
        patches += fmt::format(R"({{"path":"{}","beforeHash":"{}","newText":{}}})", name, before_hash,
                               wire::to_compact_json(wire::Value(files.new_text(i))));
        targets += fmt::format(R"("{}")", name);
    }
    tavrins::testing::add_patch_set_packet(*m.runtime, "packet-1", "ws-1", "cp-2", patches, targets);
    return m;
}

}  // namespace tavrins::app::review_packet
