// The workspace the drafting command tests write into: "ws1", made from a
// folder that holds one brief.
#pragma once

#include <fmt/format.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {

class MatterWorkspace : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        const auto source = folder("matter");
        write_file(source / "brief.txt", "Klage\n");
        const auto created =
            call("workspace_create", fmt::format(R"({{"req":["ws1","Matter","{}"]}})", source.string()));
        ASSERT_TRUE(created.resolved) << created.json();
    }
};

}  // namespace tavrins::testing
