#include "write_rule.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

namespace tavrins::tools {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlatform = "libs/platform";

// The calls allowed outside the unit, each where it stands and why.
struct AllowedCall {
    std::string_view file;
    std::string_view call;
    std::string_view reason;
};

constexpr auto kAllowed = std::to_array<AllowedCall>({
    // The lock file is opened read-write and made when missing, never
    // emptied nor refused: another instance may hold it and its record.
    // Its descriptor is the lock (flock) for the life of the process and
    // nothing of it needs to outlive the process.
    {"apps/desktop/src/shell/instance_lock.cpp", "::open", "the instance lock"},
    // A child's standard streams on the null device, which is no file of ours.
    {"libs/adapters/src/run_supervisor.cpp", "::open", "the null device for a child"},
});

// POSIX calls that make, rename or remove an entry.
constexpr auto kSystemCalls = std::to_array<std::string_view>({
    "creat",
    "rename",
    "renameat",
    "renameat2",
    "link",
    "linkat",
    "symlink",
    "symlinkat",
    "mkdir",
    "mkdirat",
    "unlink",
    "unlinkat",
    "rmdir",
});
// Opening calls, a write only with one of kWriteFlags.
constexpr auto kOpenCalls = std::to_array<std::string_view>({"open", "openat", "open64", "openat64"});
constexpr auto kWriteFlags = std::to_array<std::string_view>({"O_CREAT", "O_WRONLY", "O_RDWR"});
// std::filesystem's changes, named so that a call of one needs no qualifier.
constexpr auto kFilesystemCalls = std::to_array<std::string_view>({
    "create_directory",
    "create_directories",
    "create_symlink",
    "create_directory_symlink",
    "create_hard_link",
    "remove_all",
    "copy_file",
    "copy_symlink",
});
// std::filesystem's changes whose names other things have too: only with
// their qualifier.
constexpr auto kQualifiedFilesystemCalls = std::to_array<std::string_view>({"rename", "remove", "copy"});

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// `text` with comments and string and character literals blanked out, line
// feeds kept, so that what is left is code at its own lines.
std::string code_only(const std::string& text) {
    std::string out = text;
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < out.size(); ++i) {
            if (out[i] != '\n') out[i] = ' ';
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const std::size_t end = std::min(text.find('\n', i), text.size());
            blank(i, end);
            i = end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == std::string::npos ? text.size() : close + 2;
            blank(i, end);
            i = end;
        } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !identifier_char(text[i - 1]))) {
            const std::size_t open = text.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string closing = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t close = text.find(closing, open);
            const std::size_t end = close == std::string::npos ? text.size() : close + closing.size();
            blank(i, end);
            i = end;
        } else if (c == '"' || (c == '\'' && (i == 0 || !identifier_char(text[i - 1])))) {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            blank(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

// The text of the argument list that opens at `open` (a "("), to its
// matching ")".
std::string_view arguments_at(std::string_view code, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        if (code[i] == '(') ++depth;
        if (code[i] == ')' && --depth == 0) return code.substr(open, i - open + 1);
    }
    return code.substr(open);
}

std::size_t skip_space_back(std::string_view code, std::size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1])) != 0) --end;
    return end;
}

// How a name is reached where it is written: through an object, through a
// named scope (`fs::`, `std::`, another), from the global scope (`::`), or
// as it is.
struct Reach {
    enum class Kind : unsigned char { Member, Scoped, Global, Plain };
    Kind kind = Kind::Plain;
    std::string_view scope;
};

Reach reach_of(std::string_view code, std::size_t at) {
    const std::size_t end = skip_space_back(code, at);
    if (end >= 1 && code[end - 1] == '.') return {Reach::Kind::Member, {}};
    if (end >= 2 && code.substr(end - 2, 2) == "->") return {Reach::Kind::Member, {}};
    if (end < 2 || code.substr(end - 2, 2) != "::") return {Reach::Kind::Plain, {}};
    const std::size_t scope_end = skip_space_back(code, end - 2);
    std::size_t scope_begin = scope_end;
    while (scope_begin > 0 && identifier_char(code[scope_begin - 1])) --scope_begin;
    if (scope_begin == scope_end) return {Reach::Kind::Global, {}};
    return {Reach::Kind::Scoped, code.substr(scope_begin, scope_end - scope_begin)};
}

bool filesystem_scope(const Reach& reach) {
    return reach.kind == Reach::Kind::Scoped && (reach.scope == "fs" || reach.scope == "filesystem");
}

std::string shown_call(const Reach& reach, std::string_view name) {
    switch (reach.kind) {
        case Reach::Kind::Scoped:
            return fmt::format("{}::{}", reach.scope, name);
        case Reach::Kind::Global:
            return fmt::format("::{}", name);
        default:
            return std::string(name);
    }
}

bool is_source(const fs::path& path) {
    const auto ext = path.extension().string();
    return ext == ".hpp" || ext == ".cpp" || ext == ".h" || ext == ".cc";
}

std::string relative_text(const fs::path& path, const fs::path& root) {
    return path.lexically_relative(root).generic_string();
}

}  // namespace

std::string WriteCall::text() const {
    return fmt::format(
        "{}:{}: {}: a write to the disk outside libs/platform; make it through "
        "platform::DurableChanges, or list it with its reason in tools/write_rule.cpp",
        file, line, call);
}

std::vector<WriteCall> find_write_calls(const std::string& file, const std::string& text) {
    const std::string code = code_only(text);
    const std::string_view view = code;
    static const std::regex name_pattern(R"([A-Za-z_][A-Za-z0-9_]*)");
    std::vector<WriteCall> out;
    std::size_t line = 1;
    std::size_t counted_to = 0;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), name_pattern); it != std::sregex_iterator(); ++it) {
        const std::size_t at = static_cast<std::size_t>(it->position());
        const std::string name = it->str();
        std::size_t after = at + name.size();
        while (after < view.size() && std::isspace(static_cast<unsigned char>(view[after])) != 0) ++after;
        const char next = after < view.size() ? view[after] : '\0';
        const Reach reach = reach_of(view, at);
        if (reach.kind == Reach::Kind::Member) continue;
        bool write = false;
        if (listed(kOpenCalls, name) || listed(kSystemCalls, name)) {
            // The C library's own: through the global scope or none, called
            // or handed on as a function ("::unlink)").
            const bool system = reach.kind == Reach::Kind::Plain || reach.kind == Reach::Kind::Global ||
                                (reach.kind == Reach::Kind::Scoped && reach.scope == "std");
            const bool used = next == '(' || (reach.kind == Reach::Kind::Global && (next == ')' || next == ','));
            write = system && used;
            if (write && listed(kOpenCalls, name)) {
                const std::string_view arguments = next == '(' ? arguments_at(view, after) : std::string_view{};
                write = std::ranges::any_of(kWriteFlags, [&](std::string_view flag) {
                    return std::regex_search(arguments.begin(), arguments.end(),
                                             std::regex(fmt::format(R"(\b{}\b)", flag)));
                });
            }
            // std::filesystem::rename shares the C library's name.
            write = write || (next == '(' && filesystem_scope(reach) && listed(kQualifiedFilesystemCalls, name));
        } else if (listed(kFilesystemCalls, name)) {
            write = next == '(' && (reach.kind == Reach::Kind::Plain || filesystem_scope(reach));
        } else if (listed(kQualifiedFilesystemCalls, name)) {
            write = next == '(' && (filesystem_scope(reach) || (name == "remove" && reach.kind == Reach::Kind::Global));
        } else if (name == "ofstream") {
            write = reach.kind == Reach::Kind::Plain || (reach.kind == Reach::Kind::Scoped && reach.scope == "std");
        }
        if (!write) continue;
        line += static_cast<std::size_t>(std::count(code.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                                    code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted_to = at;
        out.push_back({file, line, shown_call(reach, name)});
    }
    return out;
}

std::expected<WriteReport, std::string> check_write_calls(const fs::path& root) {
    std::vector<fs::path> folders{root / "apps" / "desktop" / "src"};
    std::error_code ec;
    if (!fs::is_directory(folders.front(), ec))
        return std::unexpected(fmt::format("{}: no such folder", folders[0].string()));
    const fs::path libs = root / "libs";
    if (!fs::is_directory(libs, ec)) return std::unexpected(fmt::format("{}: no such folder", libs.string()));
    for (fs::directory_iterator it(libs, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory() || relative_text(it->path(), root) == kPlatform) continue;
        for (const char* part : {"src", "include"}) {
            if (fs::is_directory(it->path() / part)) folders.push_back(it->path() / part);
        }
    }
    if (ec) return std::unexpected(fmt::format("{}: {}", libs.string(), ec.message()));

    WriteReport report;
    std::set<std::pair<std::string, std::string>> used_exceptions;
    for (const fs::path& folder : folders) {
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file() || !is_source(it->path())) continue;
            std::ifstream in(it->path(), std::ios::binary);
            if (!in) return std::unexpected(fmt::format("{}: cannot be read", it->path().string()));
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string file = relative_text(it->path(), root);
            ++report.files_checked;
            for (WriteCall& call : find_write_calls(file, text)) {
                const bool allowed = std::ranges::any_of(
                    kAllowed, [&](const AllowedCall& a) { return a.file == call.file && a.call == call.call; });
                if (allowed) {
                    used_exceptions.emplace(call.file, call.call);
                } else {
                    report.calls.push_back(std::move(call));
                }
            }
        }
        if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    }
    for (const AllowedCall& allowed : kAllowed) {
        if (!used_exceptions.contains({std::string(allowed.file), std::string(allowed.call)})) {
            report.stale_exceptions.push_back(fmt::format("{}: {} ({})", allowed.file, allowed.call, allowed.reason));
        }
    }
    std::ranges::sort(report.calls, [](const WriteCall& a, const WriteCall& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return report;
}

}  // namespace tavrins::tools
