// A child whose output is given: what a launcher kept, and what it left out.
#pragma once

#include <expected>
#include <utility>

#include "tavrins/adapters/controller.hpp"

namespace tavrins::adapters {

class GivenChild final : public ClaudeChildHandle {
public:
    explicit GivenChild(ChildOutput output) : output_(std::move(output)) {}
    std::expected<ChildOutput, ChildProcessError> wait() override { return output_; }
    std::expected<void, ChildProcessError> kill() override { return {}; }

private:
    ChildOutput output_;
};

}  // namespace tavrins::adapters
