#include "write_rule.hpp"

#include <sys/syscall.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <regex>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "tavrins/platform/process.hpp"
#include "tavrins/platform/whole_file.hpp"

namespace tavrins::tools {

namespace {

namespace fs = std::filesystem;

// The calls allowed outside the unit, in the sources they stand in (a path,
// or the start of the paths when it ends in "*"), and why.
struct AllowedCalls {
    std::string_view sources;
    std::string_view calls;  // their names, a space between them
    std::string_view reason;
};

constexpr auto kAllowed = std::to_array<AllowedCalls>({
    // Its flags are built from reading options alone (read_open.hpp), so no
    // descriptor it opens can write; openat2 has no C library wrapper yet.
    {"libs/platform/src/read_open.cpp", "open __open_2 openat __openat_2 syscall", "the one opener of reads"},
    // A child's standard streams, or the supervisor's own, on the null
    // device, which is no file of ours.
    {"libs/platform/src/null_device.cpp", "open __open_2", "the null device"},
    // Asio puts a socket in and out of non-blocking mode with
    // ioctl(FIONBIO), from its headers, in every object that reads or
    // writes one; the serve door's objects are the program's only ones that do.
    {"apps/desktop/src/shell/serve_*", "ioctl", "Asio's sockets"},
});

// The C library's calls that change the disk, by the name nm shows.
constexpr auto kWritingCalls = std::to_array<std::string_view>({
    // Openers, which may make, empty or write a file whatever they are told.
    "open",
    "open64",
    "__open_2",
    "__open64_2",
    "openat",
    "openat64",
    "__openat_2",
    "__openat64_2",
    "creat",
    "creat64",
    "fopen",
    "fopen64",
    "freopen",
    "freopen64",
    "tmpfile",
    "tmpfile64",
    "mkstemp",
    "mkstemp64",
    "mkostemp",
    "mkostemp64",
    "mkstemps",
    "mkstemps64",
    "mkostemps",
    "mkostemps64",
    "mkdtemp",
    "mkfifo",
    "mkfifoat",
    "mknod",
    "mknodat",
    "__xmknod",
    "__xmknodat",
    "open_by_handle_at",
    "posix_spawn_file_actions_addopen",
    // Entries.
    "rename",
    "renameat",
    "renameat2",
    "link",
    "linkat",
    "symlink",
    "symlinkat",
    "unlink",
    "unlinkat",
    "rmdir",
    "mkdir",
    "mkdirat",
    "remove",
    // A file's mode, owner, times, size and attributes, also through a
    // descriptor opened only to read.
    "chmod",
    "fchmod",
    "fchmodat",
    "lchmod",
    "chown",
    "fchown",
    "lchown",
    "fchownat",
    "truncate",
    "truncate64",
    "ftruncate",
    "ftruncate64",
    "utime",
    "utimes",
    "futimes",
    "lutimes",
    "futimesat",
    "futimens",
    "utimensat",
    "setxattr",
    "lsetxattr",
    "fsetxattr",
    "removexattr",
    "lremovexattr",
    "fremovexattr",
    "ioctl",
    // Writes that only a file takes.
    "pwrite",
    "pwrite64",
    "pwritev",
    "pwritev64",
    "pwritev2",
    "pwritev64v2",
    "copy_file_range",
    "fallocate",
    "fallocate64",
    "posix_fallocate",
    "posix_fallocate64",
    // Flushes.
    "fsync",
    "fdatasync",
    "syncfs",
    "sync",
    "sync_file_range",
    "msync",
});

// std::filesystem's changes, as nm -C shows them: the name is followed by
// its arguments. last_write_time changes a file only when given a time.
const std::regex& filesystem_change() {
    static const std::regex pattern(
        R"(^std::(experimental::)?filesystem::(v1::)?(__cxx11::)?)"
        R"(((create_directory|create_directories|create_directory_symlink|create_hard_link|create_symlink|copy|)"
        R"(copy_file|copy_symlink|remove|remove_all|rename|resize_file|permissions)\(|last_write_time\(.*time_point))");
    return pattern;
}

// The standard library's file streams, any of their parts (a constructor, a
// vtable), and the file buffer's opening under them.
const std::regex& file_stream() {
    static const std::regex pattern(
        R"((std::basic_(i|o)?fstream<)|(std::basic_filebuf<.*>::open\()|(std::__basic_file<.*>::(sys_)?open\())");
    return pattern;
}

constexpr std::string_view kSyscall = "syscall";

bool lists_call(std::string_view calls, std::string_view name) {
    for (std::size_t at = 0; at <= calls.size();) {
        const std::size_t end = std::min(calls.find(' ', at), calls.size());
        if (calls.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

bool covers_source(std::string_view sources, std::string_view source) {
    if (sources.ends_with('*')) return source.starts_with(sources.substr(0, sources.size() - 1));
    return source == sources;
}

std::string_view trimmed_start(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// Runs a tool of binutils, failing with what it said.
std::expected<std::string, std::string> run_tool(std::vector<std::string> argv) {
    const auto environment = platform::with_variable(platform::current_environment(), "LC_ALL", "C");
    const std::string shown = argv.front();
    auto ran = platform::run_process(argv, environment);
    if (!ran) return std::unexpected(fmt::format("{}: {}", shown, ran.error().text()));
    if (!ran->succeeded())
        return std::unexpected(fmt::format("{} failed ({}): {}", shown, ran->exit_code, ran->stderr_bytes));
    return std::move(ran->stdout_bytes);
}

// The undefined symbols of each of `objects`, demangled, by object.
std::expected<std::map<fs::path, std::vector<std::string>>, std::string> undefined_symbols(
    const std::string& nm, const std::vector<fs::path>& objects) {
    std::map<fs::path, std::vector<std::string>> out;
    std::map<std::string, fs::path, std::less<>> by_text;
    for (const fs::path& object : objects) {
        out[object];
        by_text.emplace(object.string(), object);
    }
    // A few hundred paths an invocation keeps each command line short.
    constexpr std::size_t kPerRun = 200;
    for (std::size_t begin = 0; begin < objects.size(); begin += kPerRun) {
        std::vector<std::string> argv{nm, "--print-file-name", "--undefined-only", "--demangle"};
        for (std::size_t i = begin; i < std::min(objects.size(), begin + kPerRun); ++i)
            argv.push_back(objects[i].string());
        auto listed = run_tool(std::move(argv));
        if (!listed) return std::unexpected(listed.error());
        std::string_view text = *listed;
        while (!text.empty()) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            const std::string_view line = text.substr(0, end);
            text.remove_prefix(std::min(end + 1, text.size()));
            // "<object>:                 U <symbol>"; the object is one of
            // ours, whatever colons its path may hold.
            for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
                 colon = line.find(':', colon + 1)) {
                const auto object = by_text.find(line.substr(0, colon));
                if (object == by_text.end()) continue;
                const std::string_view rest = trimmed_start(line.substr(colon + 1));
                if (rest.size() > 2 && rest[1] == ' ') out[object->second].emplace_back(rest.substr(2));
                break;
            }
        }
    }
    return out;
}

// What one instruction (as objdump writes it, after its address) does to
// the register a call's first argument goes in: nothing, sets it to a
// constant (given), or sets it otherwise (-1).
std::optional<long> first_argument_set_by(std::string_view instruction) {
#if defined(__x86_64__)
    // The destination last.
    if (!instruction.ends_with(",%edi") && !instruction.ends_with(",%rdi")) return std::nullopt;
    if (!instruction.starts_with("mov")) return -1;
    const std::size_t constant = instruction.find("$0x");
#elif defined(__aarch64__)
    // The destination first.
    const std::size_t tab = instruction.find('\t');
    const std::string_view operands = tab == std::string_view::npos ? std::string_view{} : instruction.substr(tab + 1);
    if (!operands.starts_with("w0,") && !operands.starts_with("x0,")) return std::nullopt;
    if (!instruction.starts_with("mov\t")) return -1;
    const std::size_t constant = instruction.find("#0x");
#else
    // Another machine's code is not read: no number is known.
    (void)instruction;
    const std::size_t constant = std::string_view::npos;
#endif
    if (constant == std::string_view::npos) return -1;
    const char* begin = instruction.data() + constant + 3;
    long number = -1;
    const auto [end, error] = std::from_chars(begin, instruction.data() + instruction.size(), number, 16);
    if (error != std::errc{} || end == begin) return -1;
    return number;
}

}  // namespace

std::string WriteCall::text() const {
    return fmt::format(
        "{}: {}: a write to the disk outside platform's durable unit; make it through platform::DurableChanges "
        "(a read through platform/read_open.hpp), or list it with its reason in tools/write_rule.cpp",
        source, call);
}

bool is_writing_call(std::string_view symbol) {
    if (std::ranges::find(kWritingCalls, symbol) != kWritingCalls.end()) return true;
    // The patterns only where they can match: an object names thousands of
    // symbols of the standard library.
    const bool filesystem = symbol.find("filesystem::") != std::string_view::npos;
    const bool stream = symbol.find("fstream<") != std::string_view::npos ||
                        symbol.find("filebuf<") != std::string_view::npos ||
                        symbol.find("__basic_file<") != std::string_view::npos;
    if (!filesystem && !stream) return false;
    const std::string text(symbol);
    return (filesystem && std::regex_search(text, filesystem_change())) ||
           (stream && std::regex_search(text, file_stream()));
}

std::vector<std::optional<long>> syscall_numbers(std::string_view disassembly) {
    std::vector<std::optional<long>> out;
    // The instructions of the function being read, latest last.
    std::vector<std::string_view> instructions;
    static const std::regex relocation(R"(^\s+[0-9a-f]+: R_\S+\s+(\S+?)([-+]0x[0-9a-f]+)?$)");
    static const std::regex label(R"(^[0-9a-f]+ <.*>:$)");
    static const std::regex instruction(R"(^\s+[0-9a-f]+:\s+(.*)$)");
    std::cmatch match;
    while (!disassembly.empty()) {
        const std::size_t end = std::min(disassembly.find('\n'), disassembly.size());
        const std::string_view line = disassembly.substr(0, end);
        disassembly.remove_prefix(std::min(end + 1, disassembly.size()));
        if (std::regex_match(line.begin(), line.end(), match, relocation)) {
            if (match[1].str() != kSyscall) continue;
            // The number is what the last instruction that set the first
            // argument put there, when that is a constant; a few
            // instructions back at most, so that no jump can come between.
            std::optional<long> number;
            const std::size_t look_back = std::min<std::size_t>(instructions.size(), 5);
            for (std::size_t k = 1; k <= look_back; ++k) {
                if (const auto set = first_argument_set_by(instructions[instructions.size() - k])) {
                    if (*set >= 0) number = set;
                    break;
                }
            }
            out.push_back(number);
        } else if (std::regex_match(line.begin(), line.end(), label)) {
            instructions.clear();
        } else if (std::regex_match(line.begin(), line.end(), match, instruction)) {
            // The call itself is no setting of the number; its relocation
            // line follows it.
            instructions.push_back(line.substr(static_cast<std::size_t>(match.position(1))));
        }
    }
    return out;
}

std::size_t syscall_references_outside_code(std::string_view relocations) {
    std::size_t count = 0;
    bool in_code = false;
    static const std::regex section(R"(^RELOCATION RECORDS FOR \[(.*)\]:$)");
    static const std::regex reference(R"(^[0-9a-f]+\s+R_\S+\s+syscall([-+]0x[0-9a-f]+)?$)");
    std::cmatch match;
    while (!relocations.empty()) {
        const std::size_t end = std::min(relocations.find('\n'), relocations.size());
        const std::string_view line = relocations.substr(0, end);
        relocations.remove_prefix(std::min(end + 1, relocations.size()));
        if (std::regex_match(line.begin(), line.end(), match, section)) {
            in_code = match[1].str().starts_with(".text");
        } else if (!in_code && std::regex_match(line.begin(), line.end(), reference)) {
            ++count;
        }
    }
    return count;
}

std::string source_of_object(const fs::path& object, const fs::path& build_root) {
    const fs::path relative = fs::absolute(object).lexically_relative(fs::absolute(build_root));
    fs::path source;
    bool in_build_folder = false;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        // CMakeFiles/<target>.dir holds a target's objects by their sources' paths.
        if (*it == "CMakeFiles" && std::next(it) != relative.end() && std::next(it)->extension() == ".dir") {
            ++it;
            in_build_folder = true;
            continue;
        }
        source /= *it;
    }
    std::string text = (in_build_folder ? source : relative).generic_string();
    if (text.ends_with(".o")) text.resize(text.size() - 2);
    return text;
}

std::expected<ObjectList, std::string> read_object_list(const fs::path& file) {
    auto text = platform::read_whole_file(file);
    if (!text) return std::unexpected(fmt::format("{}: {}", file.string(), text.error().message()));
    ObjectList list;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // A target without objects leaves its word alone on a line.
        if (line.starts_with("unit ") && line.size() > 5) {
            list.unit.emplace_back(line.substr(5));
        } else if (line.starts_with("checked ") && line.size() > 8) {
            list.checked.emplace_back(line.substr(8));
        } else if (!line.empty() && line != "unit" && line != "checked" && line != "unit " && line != "checked ") {
            return std::unexpected(fmt::format("{}: a line of no kind: {}", file.string(), line));
        }
    }
    return list;
}

std::expected<WriteReport, std::string> check_write_calls(const Binutils& tools, const fs::path& build_root,
                                                          const ObjectList& objects) {
    if (objects.unit.empty()) return std::unexpected("the list names no object of the durable unit");
    if (objects.checked.empty()) return std::unexpected("the list names no object to check");
    for (const auto* list : {&objects.unit, &objects.checked}) {
        for (const fs::path& object : *list) {
            std::error_code ec;
            if (!fs::is_regular_file(object, ec))
                return std::unexpected(fmt::format("{}: no such object; build the program first", object.string()));
        }
    }

    auto unit = undefined_symbols(tools.nm, objects.unit);
    if (!unit) return std::unexpected(unit.error());
    const bool unit_writes = std::ranges::any_of(*unit, [](const auto& entry) {
        return std::ranges::any_of(entry.second, [](const std::string& symbol) { return is_writing_call(symbol); });
    });
    if (!unit_writes) return std::unexpected("the durable unit's objects call nothing that writes: nm was not read");

    auto checked = undefined_symbols(tools.nm, objects.checked);
    if (!checked) return std::unexpected(checked.error());
    WriteReport report;
    std::set<std::size_t> used_exceptions;
    std::set<std::pair<std::string, std::string>> found;
    const auto allowed = [&](const std::string& source, std::string_view call) {
        for (std::size_t i = 0; i < kAllowed.size(); ++i) {
            if (covers_source(kAllowed[i].sources, source) && lists_call(kAllowed[i].calls, call)) {
                used_exceptions.insert(i);
                return true;
            }
        }
        return false;
    };
    for (const auto& [object, symbols] : *checked) {
        ++report.objects_checked;
        const std::string source = source_of_object(object, build_root);
        for (const std::string& symbol : symbols) {
            if (symbol == kSyscall) {
                if (allowed(source, symbol)) continue;
                auto disassembly =
                    run_tool({tools.objdump, "--disassemble", "--reloc", "--no-show-raw-insn", object.string()});
                if (!disassembly) return std::unexpected(disassembly.error());
                // The futex is how the standard library's waits sleep (a
                // stop token's, an atomic's, a semaphore's), compiled into
                // the objects from its headers; it changes no file.
                for (const std::optional<long>& number : syscall_numbers(*disassembly)) {
                    if (number == SYS_futex) continue;
                    found.emplace(source, number ? fmt::format("syscall (number {})", *number)
                                                 : std::string("syscall (number not read)"));
                }
                auto relocations = run_tool({tools.objdump, "--reloc", object.string()});
                if (!relocations) return std::unexpected(relocations.error());
                if (syscall_references_outside_code(*relocations) > 0)
                    found.emplace(source, "syscall (its address kept)");
                continue;
            }
            if (is_writing_call(symbol) && !allowed(source, symbol)) found.emplace(source, symbol);
        }
    }
    for (const auto& [source, call] : found) report.calls.push_back({source, call});
    for (std::size_t i = 0; i < kAllowed.size(); ++i) {
        if (!used_exceptions.contains(i)) {
            report.stale_exceptions.push_back(
                fmt::format("{}: {} ({})", kAllowed[i].sources, kAllowed[i].calls, kAllowed[i].reason));
        }
    }
    return report;
}

}  // namespace tavrins::tools
