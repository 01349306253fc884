#include "shell/window_state.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "tavrins/platform/durable_file.hpp"

namespace tavrins::shell {

WindowStates read_window_states(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    auto states = wire::from_json<WindowStates>(text.str());
    if (!states) return {};
    return std::move(*states);
}

std::expected<void, std::string> write_window_states(const std::filesystem::path& file, const WindowStates& states) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("create {}: {}", file.parent_path().string(), ec.message()));

    const std::filesystem::path temporary = std::filesystem::path(file).replace_extension("json.tmp");
    auto written = platform::write_file_durably(temporary, file, wire::to_json_pretty(states));
    if (!written) {
        using Step = platform::DurableWriteError::Step;
        const auto& e = written.error();
        const auto& path = e.step == Step::Rename ? file : temporary;
        const char* what = e.step == Step::Create ? "create" : e.step == Step::Write ? "write" : "replace";
        return std::unexpected(fmt::format("{} {}: {}", what, path.string(), e.message()));
    }
    return {};
}

}  // namespace tavrins::shell
