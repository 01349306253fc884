/*
 * Creates a project folder from a built-in starter and brings it in as a managed workspace.
 * create_quick_start_workspace runs the whole path: it checks the parent and the name, decides
 * whether the folder is new or an empty one taken as found, records a mark, writes and flushes the
 * starter, and then creates the workspace. Whether the folder was made here is settled once,
 * before the mark, and that one answer goes into the mark, the making and the cleanup. The texts
 * are constant tables whose placeholders are filled in as each file is written.
 */
#include "workspace/quick_start.hpp"

#include <system_error>

#include "runtime/ipc_error/os.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/create.hpp"
#include "workspace/path_checks.hpp"
#include "workspace/quick_start_mark.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

// The starters are written with CR LF line ends on every system, so that a
// project looks the same wherever it was made.
constexpr StarterFile kEmpty[] = {
    {"README.md",
     "# __PROJECT_NAME__\r\n"
     "\r\n"
     "Local project created from the Empty starter.\r\n"},
    {".tavrin/settings.toml",
     "schema_version = 1\r\n"
     "starter = \"empty\"\r\n"},
    {".tavrin/tavrins/get-started.md",
     "---\r\n"
     "name: get-started\r\n"
     "description: Prepare a first local project plan from the starter files.\r\n"
     "---\r\n"
     "\r\n"
     "# Get Started\r\n"
     "\r\n"
     "Review the local files and propose the first useful project steps.\r\n"},
};

// package.json takes only __PACKAGE_NAME__, which is cut down to lower-case letters, digits and
// hyphens and so cannot break the JSON quoting. The other files take the project name.
constexpr StarterFile kNextjs[] = {
    {"README.md",
     "# __PROJECT_NAME__\r\n"
     "\r\n"
     "Offline Next.js starter materialized by tavrins.app.\r\n"
     "\r\n"
     "No packages are installed during project creation.\r\n"},
    {"package.json",
     "{\r\n"
     "  \"name\": \"__PACKAGE_NAME__\",\r\n"
     "  \"private\": true,\r\n"
     "  \"scripts\": {\r\n"
     "    \"dev\": \"next dev\",\r\n"
     "    \"build\": \"next build\",\r\n"
     "    \"start\": \"next start\"\r\n"
     "  },\r\n"
     "  \"dependencies\": {\r\n"
     "    \"next\": \"latest\",\r\n"
     "    \"react\": \"latest\",\r\n"
     "    \"react-dom\": \"latest\"\r\n"
     "  },\r\n"
     "  \"devDependencies\": {\r\n"
     "    \"typescript\": \"latest\"\r\n"
     "  }\r\n"
     "}\r\n"},
    {"app/page.tsx",
     "export default function Page() {\r\n"
     "  return <main>__PROJECT_NAME__</main>;\r\n"
     "}\r\n"},
    {".tavrin/settings.toml",
     "schema_version = 1\r\n"
     "starter = \"nextjs\"\r\n"},
    {".tavrin/tavrins/get-started.md",
     "---\r\n"
     "name: nextjs-get-started\r\n"
     "description: Prepare a first local Next.js implementation plan from the starter files.\r\n"
     "---\r\n"
     "\r\n"
     "# Next.js Get Started\r\n"
     "\r\n"
     "Inspect the starter and propose the first useful route, component, and validation steps.\r\n"},
};

constexpr StarterFile kRiraza[] = {
    {"README.md",
     "# __PROJECT_NAME__\r\n"
     "\r\n"
     "Offline riraza starter materialized by tavrins.app.\r\n"
     "\r\n"
     "No packages or cloud resources are installed during project creation.\r\n"},
    {"package.json",
     "{\r\n"
     "  \"name\": \"__PACKAGE_NAME__\",\r\n"
     "  \"private\": true,\r\n"
     "  \"scripts\": {\r\n"
     "    \"dev\": \"tsx src/main.ts\",\r\n"
     "    \"check\": \"tsc --noEmit\"\r\n"
     "  },\r\n"
     "  \"dependencies\": {},\r\n"
     "  \"devDependencies\": {\r\n"
     "    \"tsx\": \"latest\",\r\n"
     "    \"typescript\": \"latest\"\r\n"
     "  }\r\n"
     "}\r\n"},
    {"src/main.ts",
     "export function main() {\r\n"
     "  return \"__PROJECT_NAME__\";\r\n"
     "}\r\n"
     "\r\n"
     "if (import.meta.url === `file://${process.argv[1]}`) {\r\n"
     "  console.log(main());\r\n"
     "}\r\n"},
    {".tavrin/settings.toml",
     "schema_version = 1\r\n"
     "starter = \"riraza\"\r\n"},
    {".tavrin/tavrins/get-started.md",
     "---\r\n"
     "name: riraza-get-started\r\n"
     "description: Prepare a first local riraza implementation plan from the starter files.\r\n"
     "---\r\n"
     "\r\n"
     "# riraza Get Started\r\n"
     "\r\n"
     "Inspect the starter and propose the first useful local workflow and validation steps.\r\n"},
};

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// replaced again: "a" to "aa" in "aba" gives "aabaa" and ends. `from` must not be empty, since an
// empty text is found at every position and the loop would not finish.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A starter path: relative, plain name segments ("." allowed).
bool is_plain_relative(const fs::path& path) {
    // Joining a rooted path to a folder with "/" can discard the folder, so such a path must not
    // get as far as the join.
    if (path.has_root_path()) return false;
    for (const auto& part : path) {
        if (part == "..") return false;
    }
    return true;
}

// U+0000 to U+001F and U+007F to U+009F; the latter half is C2 80 … C2 9F in UTF-8.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // Both bytes have to match, because C2 also begins printable characters: C2 85 is refused,
        // C2 A0 (the no-break space) passes. A C2 at the very end has no second byte to read and
        // passes too.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether the folder the request names is to be made here (then the call
// owns it), rather than an empty folder taken as found; refused when
// anything else stands at its name.
wire::CommandResult<bool> folder_to_make(const fs::path& folder) {
    std::error_code ec;
    // A link that points nowhere counts as missing here, and its name then
    // makes the creation fail as taken.
    if (!fs::exists(fs::status(folder, ec))) return true;
    // The status above followed links; this one looks at the name itself, so a link to an existing
    // folder is refused even when that folder is empty.
    const auto own = fs::symlink_status(folder, ec);
    if (ec) return std::unexpected(IpcErrorDto::not_found());
    if (fs::is_symlink(own)) return std::unexpected(IpcErrorDto::forbidden());
    if (!fs::is_directory(own)) return std::unexpected(IpcErrorDto::forbidden());
    // A folder that cannot be listed is an error here, not taken as empty. One with entries is a
    // `conflict`, where a link or a file at the name is `forbidden`.
    auto has_entries = quick_start_folder_has_entries(folder);
    if (!has_entries) return std::unexpected(std::move(has_entries.error()));
    if (*has_entries) return std::unexpected(IpcErrorDto::conflict());
    return false;
}

// A folder made here is made exactly: never its parents and never one that
// exists, so that two callers racing for one name cannot both win.
wire::CommandResult<void> make_quick_start_folder(platform::DurableChanges& changes, const fs::path& folder) {
    auto made = changes.make_folder(folder, 0777);
    if (made) return {};
    // The name was free when folder_to_make looked, but it may have been taken since. The answer
    // is the same `conflict` as for a folder found with entries.
    if (made.error().code == std::errc::file_exists) return std::unexpected(IpcErrorDto::conflict());
    return std::unexpected(runtime::into_ipc_error("create quick-start folder", made.error()));
}

}  // namespace

// The tables have static storage, so the span stays valid for as long as the program runs. The
// switch has no default, which lets a compiler warn about a starter added to the enum but not
// here.
std::span<const StarterFile> starter_files(WorkspaceQuickStartTemplateDto starter) {
    switch (starter) {
        case WorkspaceQuickStartTemplateDto::Empty:
            return kEmpty;
        case WorkspaceQuickStartTemplateDto::Nextjs:
            return kNextjs;
        case WorkspaceQuickStartTemplateDto::Riraza:
            return kRiraza;
    }
    // Reached only with a value that no case names; expanding such a starter writes no file and
    // still succeeds.
    return {};
}

// For the name " My App " the README heading becomes "# My App" and the package name "my-app".
std::string starter_text(const StarterFile& file, std::string_view display_name) {
    const std::string project_name(platform::trim_white_space(display_name));
    return replace_all(replace_all(std::string(file.text), "__PROJECT_NAME__", project_name), "__PACKAGE_NAME__",
                       quick_start_package_name(display_name));
}

wire::CommandResult<std::string> validate_quick_start_folder_name(std::string_view name) {
    const std::string_view trimmed = platform::trim_white_space(name);
    // Tested after trimming, so " .. " is refused like "..", and a name of white space alone
    // counts as empty.
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return std::unexpected(IpcErrorDto::forbidden());
    // A slash or backslash could split the name into several components; the other characters
    // listed are ones Windows does not take in a file name.
    if (trimmed.find_first_of("/\\\"*:<>?|") != std::string_view::npos || has_control_character(trimmed))
        return std::unexpected(IpcErrorDto::forbidden());
    return std::string(trimmed);
}

// Walks the trimmed name byte by byte. Letters and digits are kept, and anything else only notes
// that a hyphen is owed: "Héllo, World 2!" becomes "h-llo-world-2". The two bytes of "é" fall into
// one run and so give one hyphen.
std::string quick_start_package_name(std::string_view display_name) {
    const std::string_view trimmed = platform::trim_white_space(display_name);
    std::string out;
    bool pending_separator = false;
    // An owed hyphen is written only once another character follows it, which is why the "!" at
    // the end of a name leaves none behind.
    const auto keep = [&](char c) {
        if (pending_separator) out += '-';
        pending_separator = false;
        out += c;
    };
    for (std::size_t i = 0; i < trimmed.size();) {
        const char c = trimmed[i];
        if (is_ascii_alnum(c)) {
            keep(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            ++i;
            continue;
        }
        // Two characters outside ASCII have an ASCII letter in their lower-case
        // form: the Kelvin sign (to "k") and capital I with dot above (to "i"
        // and a combining dot, which then counts as another character).
        if (trimmed.substr(i, 3) == "\xE2\x84\xAA") {
            keep('k');
            i += 3;
            continue;
        }
        if (trimmed.substr(i, 2) == "\xC4\xB0") {
            keep('i');
            // The combining dot counts as a skipped character, so a name that starts with this
            // letter and goes on with "stanbul" gives "i-stanbul".
            pending_separator = true;
            i += 2;
            continue;
        }
        // Nothing is owed while the result is still empty, which keeps a hyphen off the start:
        // "--a" gives "a".
        pending_separator = !out.empty();
        ++i;
    }
    return out.empty() ? std::string("tavrins-project") : out;
}

wire::CommandResult<bool> quick_start_folder_has_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    // Must come before the comparison below: a failed iterator equals the end iterator, and an
    // unreadable folder would pass for an empty one.
    if (ec) return std::unexpected(runtime::into_ipc_error("read quick-start folder", ec, folder));
    // Looks no further than the first entry. The iterator leaves out "." and "..", so an empty
    // folder is at its end at once.
    return entries != fs::directory_iterator();
}

wire::CommandResult<void> expand_quick_start_template(platform::DurableChanges& changes,
                                                      WorkspaceQuickStartTemplateDto starter, const fs::path& folder,
                                                      std::string_view display_name) {
    // Files written before a failure are not taken back here. The caller's FolderCleanup removes
    // them together with the folder, and only when the folder was made by that call.
    for (const auto& file : starter_files(starter)) {
        const fs::path relative(file.path);
        if (!is_plain_relative(relative)) return std::unexpected(IpcErrorDto::forbidden());
        const fs::path target = folder / relative;
        // For "README.md" this is the project folder itself, which already stands; for
        // ".tavrin/tavrins/get-started.md" it is two levels further down.
        if (auto made = changes.make_folders(target.parent_path()); !made)
            return std::unexpected(runtime::into_ipc_error("create starter directory", made.error()));
        if (auto written = changes.make_file_holding(target, starter_text(file, display_name), 0666,
                                                     platform::ExistingFile::Empty);
            !written)
            return std::unexpected(runtime::into_ipc_error("write starter file", written.error()));
    }
    return {};
}

wire::CommandResult<runtime::WorkspaceRecord> create_quick_start_workspace(const runtime::AppRuntime& runtime,
                                                                           const NewQuickStart& request) {
    // The canonical parent is what the folder is built on, so the comparison with the store root
    // and the recorded source do not depend on how the path was typed.
    auto parent = canonicalize_source_dir(request.parent_path);
    if (!parent) return std::unexpected(std::move(parent.error()));
    if (auto named = validate_display_name(request.display_name); !named)
        return std::unexpected(std::move(named.error()));
    // The same name passes two checks: the one above bounds the untrimmed text, and with it the
    // folder name, while this one judges the trimmed text as a single folder name.
    auto name = validate_quick_start_folder_name(request.display_name);
    if (!name) return std::unexpected(std::move(name.error()));
    const fs::path folder = *parent / *name;
    // Refuses a project inside the store and also one that would contain it: with a store at
    // "/home/u/data/store", the name "data" under "/home/u" is refused. The paths are enough for
    // this, so it can be asked before the folder exists.
    if (paths_overlap(folder, runtime.store_root)) return std::unexpected(IpcErrorDto::forbidden());

    auto to_make = folder_to_make(folder);
    if (!to_make) return std::unexpected(std::move(to_make.error()));
    // On the disk before anything is made in the person's folder, and
    // dropped only after the folder is removed again or the row written
    // (it is declared first, so that it goes last).
    auto mark = QuickStartMark::record(
        runtime.store_root, {request.workspace_id, folder.native(), *to_make, request.starter, request.display_name});
    // Without a mark nothing is made, because a crash after that would leave a folder that the
    // next start could not tell was unfinished.
    if (!mark) return std::unexpected(std::move(mark.error()));
    // The folder and the starter in it are the person's own project, which
    // outlives the workspace: on the disk before the workspace is made.
    platform::DurableChanges changes;
    if (*to_make) {
        if (auto made = make_quick_start_folder(changes, folder); !made)
            return std::unexpected(std::move(made.error()));
    }
    // Set up only once the folder is made, so losing the race for the name never removes the
    // winner's folder. Being declared after the mark it is destroyed before it, so the folder is
    // gone by the time the mark is dropped.
    FolderCleanup cleanup(folder, *to_make);
    if (auto expanded = expand_quick_start_template(changes, request.starter, folder, request.display_name); !expanded)
        return std::unexpected(std::move(expanded.error()));
    // A failed flush returns through the cleanup as well, so a folder made here does not stay
    // behind with a starter that may not be on the disk.
    if (auto flushed = changes.flush(); !flushed)
        return std::unexpected(runtime::into_ipc_error("write starter file", flushed.error()));
    auto record = create_managed_workspace(
        runtime, NewManagedWorkspace{request.workspace_id, request.display_name, folder, folder, false});
    // Only a written record gives up the ownership. With an error the cleanup still owns a folder
    // made here and removes it on return, while a folder taken as found stays in either case.
    if (record) cleanup.keep();
    return record;
}

}  // namespace tavrins::app::workspace
