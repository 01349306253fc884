#include "include_rule.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

namespace tavrins::tools {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramRoot = "apps/desktop/src";
constexpr std::string_view kLibrariesRoot = "libs";

// Lower layers first; a unit may include units of a lower layer only.
enum class Layer : int {
    BottomLibraries,
    MiddleLibraries,
    TopLibraries,
    Runtime,
    CommandInterface,
    Areas,
    Ipc,
    Shell,
    CompositionRoot,
    Entry
};

// The registry and dispatch sit above the areas, so that no area reaches
// them, yet include none: the composition root (app) names every area's
// commands and hands them to the registry. So the command layer depends on
// no area and a new area is one line in app.
constexpr std::string_view kIpcFolder = "ipc";

// The part of ipc an area needs to bind its own commands: the binding
// template (command.hpp), the runtime events and the catalogue the bindings
// are checked against. It sits below the areas, so that each area's
// commands.cpp can hold its bindings, while the registry and dispatch stay
// above them. Named by file stem, so a
// header and its source belong together.
constexpr std::array<std::string_view, 3> kCommandInterface = {"command", "events", "catalogue"};
constexpr std::string_view kCommandInterfaceUnit = "the ipc command interface";

// The library order as the build read it from libs/library-order.txt, its
// one list: the tiers lowest first, "|" between them, a space between the
// libraries of a tier.
constexpr std::string_view kLibraryTiers = TAVRINS_LIBRARY_TIERS;
constexpr std::array kLibraryLayers = {Layer::BottomLibraries, Layer::MiddleLibraries, Layer::TopLibraries};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    for (std::size_t from = 0; from <= text.size();) {
        const auto end = std::min(text.find(separator, from), text.size());
        if (end > from) out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// The tiers, lowest first; the build refuses a list of another number of tiers.
const std::vector<std::vector<std::string_view>>& library_tiers() {
    static const auto tiers = [] {
        std::vector<std::vector<std::string_view>> out;
        for (const auto tier : split(kLibraryTiers, '|')) out.push_back(split(tier, ' '));
        return out;
    }();
    return tiers;
}

// Sideways includes between areas. Any area may include the areas others
// build on; beyond those, an area includes another only where it is listed
// below with the reason. What else two areas would share belongs in a
// library or in the runtime below them. No loop may form either way.
constexpr auto kSharedAreas = std::to_array<std::string_view>({
    "workspace",      // the one opening of a workspace, the id rule, a workspace's paths
    "review_packet",  // staging a review packet, where most areas' commands end
});

struct AreaUse {
    std::string_view from;
    std::string_view to;
};

constexpr auto kAreaUses = std::to_array<AreaUse>({
    {"self_update", "harness"},       // an update asked for "while idle" waits for the harness runs
    {"studio", "tavrin"},             // a studio candidate is published as a tavrin of the registry
    {"recovery", "ra_micro_import"},  // the start-up table sweeps what a dead import staged
    {"recovery", "harness"},          // and a dead run record save
    {"recovery", "self_update"},      // and a dead update's stage
});

bool may_include_area(std::string_view from, std::string_view to) {
    if (std::ranges::find(kSharedAreas, to) != kSharedAreas.end()) return true;
    return std::ranges::any_of(kAreaUses, [&](const AreaUse& use) { return use.from == from && use.to == to; });
}

std::string shared_area_list() {
    std::string out;
    for (const auto name : kSharedAreas) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

std::string_view layer_name(Layer layer) {
    switch (layer) {
        case Layer::BottomLibraries:
            return "the bottom libraries";
        case Layer::MiddleLibraries:
            return "the middle libraries";
        case Layer::TopLibraries:
            return "the top libraries";
        case Layer::Runtime:
            return "the runtime";
        case Layer::CommandInterface:
            return "the command interface";
        case Layer::Areas:
            return "the areas";
        case Layer::Ipc:
            return "ipc";
        case Layer::Shell:
            return "the shell";
        case Layer::CompositionRoot:
            return "the composition root";
        case Layer::Entry:
            return "the entry point";
    }
    return "?";
}

std::optional<Layer> library_layer(std::string_view name) {
    const auto& tiers = library_tiers();
    for (std::size_t tier = 0; tier < tiers.size() && tier < kLibraryLayers.size(); ++tier) {
        if (std::ranges::find(tiers[tier], name) != tiers[tier].end()) return kLibraryLayers[tier];
    }
    return std::nullopt;
}

// Whether `file` (a name inside `folder`) is part of the command interface.
bool in_command_interface(std::string_view folder, std::string_view file) {
    if (folder != kIpcFolder) return false;
    const auto stem = file.substr(0, file.find('.'));
    return std::ranges::find(kCommandInterface, stem) != kCommandInterface.end();
}

Layer program_layer(std::string_view folder) {
    if (folder == "app") return Layer::CompositionRoot;
    if (folder == "shell") return Layer::Shell;
    if (folder == kIpcFolder) return Layer::Ipc;
    if (folder == "runtime") return Layer::Runtime;
    return Layer::Areas;
}

// A folder of the program ("ipc", "harness"), a library ("libs/store") or
// the entry point ("main.cpp").
struct Unit {
    std::string name;
    Layer layer = Layer::Areas;

    [[nodiscard]] bool is_library() const { return layer <= Layer::TopLibraries; }
    bool operator==(const Unit&) const = default;
};

Unit library_unit(std::string_view name, Layer layer) { return {fmt::format("libs/{}", name), layer}; }

// One source file: which unit it belongs to, and whether it is a test.
struct SourceFile {
    fs::path path;
    std::string relative;
    Unit unit;
    bool is_test = false;
};

struct Include {
    std::size_t line = 0;
    std::string path;
    bool quoted = false;
};

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    for (std::size_t from = 0; from <= path.size();) {
        const auto slash = std::min(path.find('/', from), path.size());
        out.emplace_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return out;
}

bool is_source(const fs::path& path) {
    const auto ext = path.extension().string();
    return ext == ".hpp" || ext == ".cpp" || ext == ".h" || ext == ".cc";
}

std::expected<std::vector<Include>, std::string> read_includes(const SourceFile& file) {
    std::ifstream in(file.path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("{}: cannot be read", file.relative));
    static const std::regex directive(R"(^\s*#\s*include\s*(["<])([^">]*)[">])");
    std::vector<Include> out;
    std::string text;
    for (std::size_t number = 1; std::getline(in, text); ++number) {
        std::smatch match;
        if (std::regex_search(text, match, directive)) out.push_back({number, match[2].str(), match[1].str() == "\""});
    }
    return out;
}

class Checker {
public:
    explicit Checker(std::set<std::string> program_folders) : program_folders_(std::move(program_folders)) {}

    // The unit an include names, or why it names none that may be included.
    std::expected<std::optional<Unit>, std::string> target_of(const SourceFile& from, const Include& include) const {
        const auto parts = components(include.path);
        if (std::ranges::find(parts, "..") != parts.end()) {
            return std::unexpected(std::string("climbs out of its folder; name the header from its root"));
        }
        if (parts.size() == 1) {
            // A header beside the file ("unique_fd.hpp") or a system header.
            return include.quoted ? std::optional<Unit>(from.unit) : std::nullopt;
        }
        if (parts.front() == "tavrins") {
            if (parts[1] == "testing") {
                if (from.is_test) return std::optional<Unit>();
                return std::unexpected(std::string("the test support is for tests only"));
            }
            if (const auto layer = library_layer(parts[1])) return std::optional(library_unit(parts[1], *layer));
            return std::unexpected(fmt::format("libs/{} has no place in the library order", parts[1]));
        }
        if (program_folders_.contains(parts.front())) {
            if (from.unit.is_library()) return std::unexpected(std::string("a library never includes the program"));
            if (parts.size() == 2 && in_command_interface(parts[0], parts[1])) {
                return std::optional(Unit{std::string(kCommandInterfaceUnit), Layer::CommandInterface});
            }
            return std::optional(Unit{parts.front(), program_layer(parts.front())});
        }
        // Angle brackets name other projects' headers; quotes name ours.
        if (!include.quoted) return std::optional<Unit>();
        return std::unexpected(std::string("names no folder of the program and no library"));
    }

    void check(const SourceFile& from, const Include& include) {
        auto target = target_of(from, include);
        if (!target) {
            violations_.push_back({from.relative, include.line, include.path, std::move(target.error())});
            return;
        }
        if (!*target || **target == from.unit) return;
        const Unit& to = **target;
        if (to.layer > from.unit.layer) {
            violations_.push_back({from.relative, include.line, include.path,
                                   fmt::format("{} may not include {}: it is in {}, above {}", from.unit.name, to.name,
                                               layer_name(to.layer), layer_name(from.unit.layer))});
            return;
        }
        if (from.unit.layer == Layer::Ipc && to.layer == Layer::Areas) {
            violations_.push_back({from.relative, include.line, include.path,
                                   fmt::format("{} may not include {}: the registry is handed every area's commands "
                                               "by the composition root (app) and includes no area",
                                               from.unit.name, to.name)});
            return;
        }
        if (to.layer != from.unit.layer) return;
        if (to.layer == Layer::Areas && !may_include_area(from.unit.name, to.name)) {
            violations_.push_back({from.relative, include.line, include.path,
                                   fmt::format("{} may not include {}: an area includes only the areas others build "
                                               "on ({}) and those the include rule lists for it",
                                               from.unit.name, to.name, shared_area_list())});
            return;
        }
        sideways_.push_back({from.relative, include.line, include.path, from.unit.name, to.name});
    }

    // Sideways includes are fine until they close a loop; every include on a
    // loop is reported with the loop it closes.
    std::vector<IncludeViolation> finish() && {
        std::map<std::string, std::set<std::string>> edges;
        for (const auto& s : sideways_) edges[s.from].insert(s.to);
        for (const auto& s : sideways_) {
            const auto back = path_between(edges, s.to, s.from);
            if (!back) continue;
            std::string loop = s.from;
            for (const auto& unit : *back) loop += " → " + unit;
            violations_.push_back({s.file, s.line, s.include, fmt::format("closes an include loop: {}", loop)});
        }
        std::ranges::sort(violations_, [](const IncludeViolation& a, const IncludeViolation& b) {
            return std::tie(a.file, a.line) < std::tie(b.file, b.line);
        });
        return std::move(violations_);
    }

private:
    struct Sideways {
        std::string file;
        std::size_t line;
        std::string include;
        std::string from;
        std::string to;
    };

    // The units from `start` to `goal` along the edges, both ends included.
    static std::optional<std::vector<std::string>> path_between(
        const std::map<std::string, std::set<std::string>>& edges, const std::string& start, const std::string& goal) {
        std::map<std::string, std::string> came_from{{start, ""}};
        std::vector<std::string> frontier{start};
        while (!frontier.empty()) {
            std::vector<std::string> next;
            for (const auto& unit : frontier) {
                if (unit == goal) {
                    std::vector<std::string> path;
                    for (std::string at = goal; !at.empty(); at = came_from[at]) path.push_back(at);
                    std::ranges::reverse(path);
                    return path;
                }
                const auto out = edges.find(unit);
                if (out == edges.end()) continue;
                for (const auto& to : out->second) {
                    if (came_from.emplace(to, unit).second) next.push_back(to);
                }
            }
            frontier = std::move(next);
        }
        return std::nullopt;
    }

    std::set<std::string> program_folders_;
    std::vector<IncludeViolation> violations_;
    std::vector<Sideways> sideways_;
};

std::string relative_text(const fs::path& path, const fs::path& root) {
    return path.lexically_relative(root).generic_string();
}

// Every source below `folder`, in a fixed order so reports are stable.
std::expected<std::vector<fs::path>, std::string> sources_below(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && is_source(it->path())) out.push_back(it->path());
    }
    if (ec) return std::unexpected(fmt::format("{}: {}", folder.generic_string(), ec.message()));
    std::ranges::sort(out);
    return out;
}

std::expected<std::vector<SourceFile>, std::string> program_sources(const fs::path& root,
                                                                    std::set<std::string>& folders) {
    const fs::path program = root / kProgramRoot;
    if (!fs::is_directory(program)) return std::unexpected(fmt::format("{} is not a folder", program.generic_string()));
    auto paths = sources_below(program);
    if (!paths) return std::unexpected(std::move(paths.error()));
    for (const auto& entry : fs::directory_iterator(program)) {
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    }
    std::vector<SourceFile> out;
    for (const auto& path : *paths) {
        const auto inside = components(relative_text(path, program));
        Unit unit{inside.front(), program_layer(inside.front())};
        if (inside.size() == 1) unit = {inside.front(), Layer::Entry};
        if (inside.size() == 2 && in_command_interface(inside[0], inside[1])) {
            unit = {std::string(kCommandInterfaceUnit), Layer::CommandInterface};
        }
        out.push_back({path, relative_text(path, root), unit, false});
    }
    return out;
}

std::expected<std::vector<SourceFile>, std::string> library_sources(const fs::path& root,
                                                                    std::vector<IncludeViolation>& unplaced) {
    const fs::path libraries = root / kLibrariesRoot;
    if (!fs::is_directory(libraries)) {
        return std::unexpected(fmt::format("{} is not a folder", libraries.generic_string()));
    }
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(libraries)) {
        if (entry.is_directory()) folders.push_back(entry.path());
    }
    std::ranges::sort(folders);
    std::vector<SourceFile> out;
    for (const auto& folder : folders) {
        const auto name = folder.filename().string();
        const auto layer = library_layer(name);
        if (!layer) {
            unplaced.push_back({relative_text(folder, root), 0, "", "a library with no place in the library order"});
            continue;
        }
        for (const std::string_view part : {"include", "src", "tests"}) {
            if (!fs::is_directory(folder / part)) continue;
            auto paths = sources_below(folder / part);
            if (!paths) return std::unexpected(std::move(paths.error()));
            for (const auto& path : *paths) {
                out.push_back({path, relative_text(path, root), library_unit(name, *layer), part == "tests"});
            }
        }
    }
    return out;
}

}  // namespace

std::vector<std::string_view> ordered_libraries() {
    std::vector<std::string_view> out;
    for (const auto& tier : library_tiers()) out.insert(out.end(), tier.begin(), tier.end());
    return out;
}

std::string library_order_text() {
    std::string out;
    for (const auto& tier : library_tiers()) {
        if (!out.empty()) out += " → ";
        std::string names;
        for (const auto name : tier) names += (names.empty() ? "" : ", ") + std::string(name);
        out += names;
    }
    return out;
}

std::string include_direction_text() {
    return "main.cpp → app → shell → ipc (no area) → areas → ipc command interface (command, events, catalogue) → "
           "runtime → libs (" +
           library_order_text() + ")";
}

std::string IncludeViolation::text() const {
    if (include.empty()) return fmt::format("{}: {}", file, reason);
    return fmt::format("{}:{}: #include \"{}\": {}", file, line, include, reason);
}

std::expected<IncludeReport, std::string> check_include_direction(const fs::path& root) {
    std::set<std::string> folders;
    auto program = program_sources(root, folders);
    if (!program) return std::unexpected(std::move(program.error()));
    std::vector<IncludeViolation> unplaced;
    auto libraries = library_sources(root, unplaced);
    if (!libraries) return std::unexpected(std::move(libraries.error()));

    Checker checker(std::move(folders));
    IncludeReport report;
    for (const auto* files : {&*program, &*libraries}) {
        for (const auto& file : *files) {
            auto includes = read_includes(file);
            if (!includes) return std::unexpected(std::move(includes.error()));
            for (const auto& include : *includes) checker.check(file, include);
            ++report.files_checked;
        }
    }
    report.violations = std::move(checker).finish();
    report.violations.insert(report.violations.begin(), unplaced.begin(), unplaced.end());
    return report;
}

}  // namespace tavrins::tools
