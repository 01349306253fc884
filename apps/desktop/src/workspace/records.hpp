// The workspace commands' interface records: list, the folders no row
// names, get, create from a folder, quick start from a built-in starter, the
// file tree, a file preview, reveal and open, and the lifecycle's archive,
// reclaim, permanent delete, recover and list of archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/store/workspace_payload.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "workspace/removal.hpp"

namespace tavrins::app::workspace {

// Stored in quick start marks on the disk as well as sent by the page. If a variant is renamed, a
// mark written under the old name no longer decodes, and finish_mark lets such a mark go without
// undoing its folder.
enum class WorkspaceQuickStartTemplateDto : std::uint8_t { Empty, Nextjs, Riraza };

// An enumeration has no body that could hold a friend, so its description is a free function in
// the same namespace, where argument-dependent lookup through the Tag finds it.
constexpr auto wire_description(wire::Tag<WorkspaceQuickStartTemplateDto>) {
    using E = WorkspaceQuickStartTemplateDto;
    // Kebab case here, camel case for the two enumerations further down. For one-word variants
    // such as Nextjs both conventions give the same lower-case word, so the difference would show
    // only with a variant of several words.
    return wire::enumeration<E>("WorkspaceQuickStartTemplateDto", wire::variant(E::Empty, "Empty"),
                                wire::variant(E::Nextjs, "Nextjs"), wire::variant(E::Riraza, "Riraza"))
        .cases(wire::Case::kebab, wire::Case::kebab);
}

// The one interface form of a workspace. The current checkpoint and the
// recorded source path stay on the backend.
struct WorkspaceDto {
    // The order of the members matters: workspace_record_to_dto fills them by position, and the
    // first five are all strings. Swapping two of them would still compile and would send, say,
    // the state as the display name.
    std::string workspace_id;
    std::string display_name;
    // Taken over as the text the record holds; nothing at this level checks it against a list of
    // known states.
    std::string state;
    std::string managed_path;
    std::string initial_checkpoint_id;
    // The default stands only in an object made by hand, since the conversion from a record sets
    // the mode each time. It agrees with WorkspaceCreateReq, where no mode means a copy.
    store::WorkspaceSourceModeDto source_mode = store::WorkspaceSourceModeDto::CopyIn;

    // Compares all members, so one added later takes part without a change here.
    bool operator==(const WorkspaceDto&) const = default;

    // Defined as a friend inside the struct, this is found only by argument-dependent lookup
    // through the Tag. The records below follow the same pattern. A member added to a struct has
    // to be added to its description too: the compiler does not notice one left out, and the codec
    // is never told of it.
    friend constexpr auto wire_description(wire::Tag<WorkspaceDto>) {
        using T = WorkspaceDto;
        return wire::record<T>("WorkspaceDto", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name), wire::field("state", &T::state),
                               wire::field("managed_path", &T::managed_path),
                               wire::field("initial_checkpoint_id", &T::initial_checkpoint_id),
                               wire::field("source_mode", &T::source_mode));
    }
};

// A checked row as the page sees it: the managed path as stored.
[[nodiscard]] WorkspaceDto workspace_record_to_dto(store::WorkspaceRecord record);

struct WorkspaceListResp {
    std::vector<WorkspaceDto> workspaces;
    // Starts as Success here and in the other answers, so code that builds one has to set it only
    // for a different outcome.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceListResp>) {
        using T = WorkspaceListResp;
        return wire::record<T>("WorkspaceListResp", wire::field("workspaces", &T::workspaces),
                               wire::field("ui_state", &T::ui_state));
    }
};

// The workspace folders that no row of the store named when the program
// started, each as its full path, in the order of their names: the library
// cannot list them, so the page says where they are.
struct WorkspaceFoldersWithoutRowsResp {
    // The one answer in this header with no ui_state. An empty list is a full answer: no such
    // folder was there when the program started.
    std::vector<std::string> folders;

    friend constexpr auto wire_description(wire::Tag<WorkspaceFoldersWithoutRowsResp>) {
        using T = WorkspaceFoldersWithoutRowsResp;
        return wire::record<T>("WorkspaceFoldersWithoutRowsResp", wire::field("folders", &T::folders));
    }
};

struct WorkspaceGetReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<WorkspaceGetReq>) {
        return wire::record<WorkspaceGetReq>("WorkspaceGetReq",
                                             wire::field("workspace_id", &WorkspaceGetReq::workspace_id));
    }
};

// A default-made answer is already null with Success, so ui_state alone does not show that a
// workspace was found; a reader has to test `workspace` itself.
struct WorkspaceGetResp {
    std::optional<WorkspaceDto> workspace;  // null when no row has the id
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceGetResp>) {
        using T = WorkspaceGetResp;
        return wire::record<T>("WorkspaceGetResp", wire::field("workspace", &T::workspace),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct WorkspaceCreateReq {
    std::string workspace_id;
    std::string display_name;
    std::string source_path;
    // An optional rather than a default of CopyIn, so that the handler can tell a mode that was
    // left out from one that was asked for.
    std::optional<store::WorkspaceSourceModeDto> source_mode;  // none means a copy

    friend constexpr auto wire_description(wire::Tag<WorkspaceCreateReq>) {
        using T = WorkspaceCreateReq;
        // The two marks on source_mode let the key be left out of the JSON altogether; the other
        // three fields carry no such marks.
        return wire::record<T>("WorkspaceCreateReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name),
                               wire::field("source_path", &T::source_path),
                               wire::field("source_mode", &T::source_mode).defaulted().skip_if_absent());
    }
};

// The result of both creating commands.
struct WorkspaceCreateResp {
    // Not optional, unlike in WorkspaceGetResp. A default-made value would look like a real
    // workspace with an empty id, so a create that fails has to be reported as an error and not
    // with this record.
    WorkspaceDto workspace;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceCreateResp>) {
        using T = WorkspaceCreateResp;
        return wire::record<T>("WorkspaceCreateResp", wire::field("workspace", &T::workspace),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct WorkspaceCreateQuickStartReq {
    std::string workspace_id;
    // The quick start's mark keeps this name exactly as requested. undo_quick_start builds the
    // starter's texts from it again, and a trimmed or otherwise changed name could give other
    // bytes, so that the files would no longer match and would be left behind.
    std::string display_name;
    std::string parent_path;
    // The underscore is there because `template` is a C++ keyword; the description gives the field
    // its plain name on the wire.
    WorkspaceQuickStartTemplateDto template_ = WorkspaceQuickStartTemplateDto::Empty;

    friend constexpr auto wire_description(wire::Tag<WorkspaceCreateQuickStartReq>) {
        using T = WorkspaceCreateQuickStartReq;
        return wire::record<T>("WorkspaceCreateQuickStartReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name),
                               wire::field("parent_path", &T::parent_path), wire::field("template", &T::template_));
    }
};

enum class FileTreeNodeKindDto : unsigned char { Directory, File };

constexpr auto wire_description(wire::Tag<FileTreeNodeKindDto>) {
    using E = FileTreeNodeKindDto;
    return wire::enumeration<E>("FileTreeNodeKindDto", wire::variant(E::Directory, "Directory"),
                                wire::variant(E::File, "File"))
        .cases(wire::Case::camel, wire::Case::camel);
}

struct FileTreeNodeDto {
    std::string name;
    std::string path;  // relative to the root, "/" between components; "" for the root
    // A node is a file until told otherwise, so code that builds the root or any other folder has
    // to set this.
    FileTreeNodeKindDto kind = FileTreeNodeKindDto::File;
    // The type holds itself, which std::vector allows for an element type still incomplete at this
    // point, while a plain member or std::optional would not compile. An empty list does not tell
    // a file from an empty folder; `kind` does.
    std::vector<FileTreeNodeDto> children;

    friend constexpr auto wire_description(wire::Tag<FileTreeNodeDto>) {
        using T = FileTreeNodeDto;
        return wire::record<T>("FileTreeNodeDto", wire::field("name", &T::name), wire::field("path", &T::path),
                               wire::field("kind", &T::kind), wire::field("children", &T::children));
    }
};

struct WorkspaceFileTreeReq {
    std::string workspace_id;
    // Being optional, both limits keep an explicit 0 apart from no limit given, and their type
    // caps them at 65535.
    std::optional<std::uint16_t> max_depth;    // none: 4
    std::optional<std::uint16_t> max_entries;  // none: 96

    friend constexpr auto wire_description(wire::Tag<WorkspaceFileTreeReq>) {
        using T = WorkspaceFileTreeReq;
        // These optionals lack the marks that source_mode and the labels carry, so do not assume
        // that a missing key is handled in the same way for both.
        return wire::record<T>("WorkspaceFileTreeReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("max_depth", &T::max_depth), wire::field("max_entries", &T::max_entries));
    }
};

struct WorkspaceFileTreeResp {
    FileTreeNodeDto root;
    // A tree cut at a limit looks just like a small one, so the page needs this flag to know that
    // entries were left out.
    bool truncated = false;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceFileTreeResp>) {
        using T = WorkspaceFileTreeResp;
        return wire::record<T>("WorkspaceFileTreeResp", wire::field("root", &T::root),
                               wire::field("truncated", &T::truncated), wire::field("ui_state", &T::ui_state));
    }
};

struct WorkspaceReadFileReq {
    std::string workspace_id;
    std::string path;

    friend constexpr auto wire_description(wire::Tag<WorkspaceReadFileReq>) {
        using T = WorkspaceReadFileReq;
        return wire::record<T>("WorkspaceReadFileReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("path", &T::path));
    }
};

enum class WorkspaceReadFileKindDto : unsigned char { Text, Binary };

constexpr auto wire_description(wire::Tag<WorkspaceReadFileKindDto>) {
    using E = WorkspaceReadFileKindDto;
    return wire::enumeration<E>("WorkspaceReadFileKindDto", wire::variant(E::Text, "Text"),
                                wire::variant(E::Binary, "Binary"))
        .cases(wire::Case::camel, wire::Case::camel);
}

struct WorkspaceReadFileResp {
    std::string path;
    std::string name;
    // Binary with no text is a matching pair of defaults. Code that sets Text has to fill `text`
    // as well, or the page gets a text file with null for its content.
    WorkspaceReadFileKindDto kind = WorkspaceReadFileKindDto::Binary;
    // An empty text file is "" and not null, which keeps it apart from a binary one.
    std::optional<std::string> text;  // null for binary
    // A double, like JavaScript's numbers; it holds whole byte counts exactly up to 2^53, which is
    // 9007199254740992.
    double size_bytes = 0;
    bool truncated = false;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceReadFileResp>) {
        using T = WorkspaceReadFileResp;
        return wire::record<T>("WorkspaceReadFileResp", wire::field("path", &T::path), wire::field("name", &T::name),
                               wire::field("kind", &T::kind), wire::field("text", &T::text),
                               wire::field("size_bytes", &T::size_bytes), wire::field("truncated", &T::truncated),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct WorkspaceRevealPathReq {
    std::string workspace_id;
    // Follows the convention of FileTreeNodeDto::path, where the empty string is the top as well.
    std::string path;  // relative to the managed copy; "" is the copy itself

    friend constexpr auto wire_description(wire::Tag<WorkspaceRevealPathReq>) {
        using T = WorkspaceRevealPathReq;
        return wire::record<T>("WorkspaceRevealPathReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("path", &T::path));
    }
};

struct WorkspaceOpenExternalReq {
    std::string workspace_id;
    // An id and not a command line, so the page can choose only among the table's entries; a new
    // application needs an entry there, not just a new value sent from the page.
    std::string app;  // an id of the fixed application table

    friend constexpr auto wire_description(wire::Tag<WorkspaceOpenExternalReq>) {
        using T = WorkspaceOpenExternalReq;
        return wire::record<T>("WorkspaceOpenExternalReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("app", &T::app));
    }
};

struct WorkspaceArchiveReq {
    std::string workspace_id;
    // The optional keeps a label that was not given apart from one given as an empty string.
    std::optional<std::string> label;  // none: the display name

    friend constexpr auto wire_description(wire::Tag<WorkspaceArchiveReq>) {
        using T = WorkspaceArchiveReq;
        return wire::record<T>("WorkspaceArchiveReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("label", &T::label).defaulted().skip_if_absent());
    }
};

struct WorkspaceArchiveResp {
    std::string archive_id;
    // Warnings stand beside an archive that went ahead, so a list with entries is not a failure
    // and has to be read even on Success.
    std::vector<ArchiveWarningDto> warnings;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceArchiveResp>) {
        using T = WorkspaceArchiveResp;
        return wire::record<T>("WorkspaceArchiveResp", wire::field("archive_id", &T::archive_id),
                               wire::field("warnings", &T::warnings), wire::field("ui_state", &T::ui_state));
    }
};

// Has the fields of WorkspaceArchiveReq but leads to other outcomes: for a workspace referenced in
// place, plan_workspace_removal answers DropManagementOnly and does not ask for a recovery point.
struct WorkspaceReclaimReq {
    std::string workspace_id;
    std::optional<std::string> label;  // none: the display name

    friend constexpr auto wire_description(wire::Tag<WorkspaceReclaimReq>) {
        using T = WorkspaceReclaimReq;
        return wire::record<T>("WorkspaceReclaimReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("label", &T::label).defaulted().skip_if_absent());
    }
};

// The shape of WorkspaceArchiveResp; "archiveId" is "" when only the management was dropped.
struct WorkspaceReclaimResp {
    // Has to be tested for "" before it is used as an id, because Success alone does not prove
    // that an archive was made.
    std::string archive_id;
    std::vector<ArchiveWarningDto> warnings;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceReclaimResp>) {
        using T = WorkspaceReclaimResp;
        return wire::record<T>("WorkspaceReclaimResp", wire::field("archive_id", &T::archive_id),
                               wire::field("warnings", &T::warnings), wire::field("ui_state", &T::ui_state));
    }
};

// Carries nothing that could override a refusal: when the plan answers LocalOnlyWork, sending the
// same request again changes nothing until the facts do.
struct WorkspaceDeletePermanentlyReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<WorkspaceDeletePermanentlyReq>) {
        using T = WorkspaceDeletePermanentlyReq;
        return wire::record<T>("WorkspaceDeletePermanentlyReq", wire::field("workspace_id", &T::workspace_id));
    }
};

struct WorkspaceDeletePermanentlyResp {
    // For a managed workspace the plan can hold only NotFinished here, since uncaptured changes or
    // unpushed work refuse the deletion outright. For one referenced in place all three warnings
    // are possible.
    std::vector<ArchiveWarningDto> warnings;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceDeletePermanentlyResp>) {
        using T = WorkspaceDeletePermanentlyResp;
        return wire::record<T>("WorkspaceDeletePermanentlyResp", wire::field("warnings", &T::warnings),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct WorkspaceRecoverReq {
    // No archive is named, so where a workspace has several the choice falls to the command and
    // not to the page.
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<WorkspaceRecoverReq>) {
        using T = WorkspaceRecoverReq;
        return wire::record<T>("WorkspaceRecoverReq", wire::field("workspace_id", &T::workspace_id));
    }
};

struct WorkspaceListArchivesReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<WorkspaceListArchivesReq>) {
        using T = WorkspaceListArchivesReq;
        return wire::record<T>("WorkspaceListArchivesReq", wire::field("workspace_id", &T::workspace_id));
    }
};

struct WorkspaceListArchivesResp {
    // Bare ids with no label or time, and the type promises no order, so the first should not be
    // taken for the newest.
    std::vector<std::string> archive_ids;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<WorkspaceListArchivesResp>) {
        using T = WorkspaceListArchivesResp;
        return wire::record<T>("WorkspaceListArchivesResp", wire::field("archive_ids", &T::archive_ids),
                               wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::workspace
