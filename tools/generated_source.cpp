/*
 * Renders bytes as C++ array text and puts generated text on disk, handing file errors back as
 * messages. The writer compares through the same reader, and a target that cannot be opened counts
 * as changed, so a first run goes on to write it.
 */
#include "generated_source.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tavrins::tools {

std::expected<std::string, std::string> read_input_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot open {}", path.string()));
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::unexpected(fmt::format("cannot read {}", path.string()));
    return bytes;
}

std::string cpp_byte_array(std::string_view name, std::string_view bytes) {
    std::string out = fmt::format("constexpr std::array<std::uint8_t, {}> {} = {{\n", bytes.size(), name);
    for (std::size_t j = 0; j < bytes.size(); j += 16) {
        out += "   ";
        // The bound cuts the last row short: 18 bytes give rows of 16 and 2, and empty input gives
        // none.
        for (std::size_t k = j; k < std::min(j + 16, bytes.size()); ++k)
            out += fmt::format(" 0x{:02x},", static_cast<unsigned char>(bytes[k]));
        out += "\n";
    }
    out += "};\n";
    return out;
}

std::expected<void, std::string> write_generated_file(const std::filesystem::path& path, std::string_view text) {
    // An unchanged source keeps its time stamp, so the build compiles and
    // links nothing again for a generator run that changed nothing.
    if (const auto existing = read_input_file(path); existing && *existing == text) return {};
    // Appends to the whole name, so a.cpp becomes a.cpp.tmp in the same folder, which keeps the
    // rename within one directory.
    const std::filesystem::path temp = std::filesystem::path{path} += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected(fmt::format("cannot create {}", temp.string()));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a write that fails only then still shows in the check
        // below, before the rename replaces the target.
        out.close();
        if (!out) return std::unexpected(fmt::format("cannot write {}", temp.string()));
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) return std::unexpected(fmt::format("cannot rename {}: {}", temp.string(), ec.message()));
    return {};
}

}  // namespace tavrins::tools
