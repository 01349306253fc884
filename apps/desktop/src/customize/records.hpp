// The Customize catalog's interface records, and the request and answer the
// three package commands share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::customize {

// One text member of an entry's canonical reference other than its type.
struct CustomizeCatalogRefFieldDto {
    std::string key;
    std::string value;

    // A friend found through the Tag argument. The quoted names are separate from the C++ members,
    // so renaming a member here does not by itself change the name on the wire.
    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogRefFieldDto>) {
        using T = CustomizeCatalogRefFieldDto;
        return wire::record<T>("CustomizeCatalogRefFieldDto", wire::field("key", &T::key),
                               wire::field("value", &T::value));
    }
    bool operator==(const CustomizeCatalogRefFieldDto&) const = default;
};

// Package staging reads `package_id`, `version`, `content_hash_ref` and `publisher_ref` from the
// fields. Without `package_id` an entry cannot be resolved as a package; the other three have
// fallbacks.
struct CustomizeCatalogRefDto {
    // Held apart from `fields`, so a search of the fields by key does not find the type.
    std::string ref_type;
    std::vector<CustomizeCatalogRefFieldDto> fields;  // ascending by key

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogRefDto>) {
        using T = CustomizeCatalogRefDto;
        return wire::record<T>("CustomizeCatalogRefDto", wire::field("ref_type", &T::ref_type),
                               wire::field("fields", &T::fields));
    }
    bool operator==(const CustomizeCatalogRefDto&) const = default;
};

// A named yes-or-no statement about an entry. Staging reads "publisher_verified" and takes an
// absent guard like a false one.
struct CustomizeCatalogGuardDto {
    std::string key;
    // Starts as false, so a guard that was never given a value does not count as fulfilled.
    bool value = false;

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogGuardDto>) {
        using T = CustomizeCatalogGuardDto;
        return wire::record<T>("CustomizeCatalogGuardDto", wire::field("key", &T::key),
                               wire::field("value", &T::value));
    }
    bool operator==(const CustomizeCatalogGuardDto&) const = default;
};

// Travels with the entry to the interface; package staging does not copy it into the packet.
struct CustomizeCatalogProvenanceDto {
    std::string source;
    std::vector<std::string> decisions;

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogProvenanceDto>) {
        using T = CustomizeCatalogProvenanceDto;
        return wire::record<T>("CustomizeCatalogProvenanceDto", wire::field("source", &T::source),
                               wire::field("decisions", &T::decisions));
    }
    bool operator==(const CustomizeCatalogProvenanceDto&) const = default;
};

// Authored members copied as written; section, subtitle, publisher, status,
// examples, capabilities, related and source label derived by the loader.
struct CustomizeCatalogEntryDto {
    // The key of customize_catalog_get. Staged packets also cite it as evidence and origin, while
    // the package commands look packs up by the reference's `package_id`.
    std::string id;
    std::string kind;
    // Compared exactly, both by the list filter and by the package lookup, which accepts "packs"
    // only. Another spelling would hide a pack from the package commands.
    std::string section;
    // Also written into the packet's group title, summary and changelog, so a changed title shows
    // up in packets staged afterwards.
    std::string title;
    std::string subtitle;
    // Used as the proposal's publisher when the reference has no `publisher_ref`.
    std::string publisher;
    std::string status;
    std::string summary;
    std::vector<std::string> examples;
    // Copied unchanged into a package proposal as its capability requirements.
    std::vector<std::string> capabilities;
    std::vector<std::string> related;
    std::string channel;
    std::string source_label;
    std::string primary_surface;
    // More than decoration for packs: package_kinds_of_entry searches these texts for words,
    // regardless of case, to decide which member kinds a package touches. Rewording a badge can
    // therefore change a proposal.
    std::vector<std::string> badges;
    CustomizeCatalogRefDto canonical_ref;
    CustomizeCatalogProvenanceDto provenance;
    std::vector<CustomizeCatalogGuardDto> guards;  // ascending by key

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogEntryDto>) {
        using T = CustomizeCatalogEntryDto;
        return wire::record<T>("CustomizeCatalogEntryDto", wire::field("id", &T::id), wire::field("kind", &T::kind),
                               wire::field("section", &T::section), wire::field("title", &T::title),
                               wire::field("subtitle", &T::subtitle), wire::field("publisher", &T::publisher),
                               wire::field("status", &T::status), wire::field("summary", &T::summary),
                               wire::field("examples", &T::examples), wire::field("capabilities", &T::capabilities),
                               wire::field("related", &T::related), wire::field("channel", &T::channel),
                               wire::field("source_label", &T::source_label),
                               wire::field("primary_surface", &T::primary_surface), wire::field("badges", &T::badges),
                               wire::field("canonical_ref", &T::canonical_ref),
                               wire::field("provenance", &T::provenance), wire::field("guards", &T::guards));
    }
    // Compares member by member, and lists in order: the same badges in another order make two
    // entries unequal.
    bool operator==(const CustomizeCatalogEntryDto&) const = default;
};

// Both members may be left unset, which asks for the whole catalog.
struct CustomizeCatalogListReq {
    std::optional<std::string> workspace_id;  // its form is checked; it is never looked up
    // Must equal an entry's section exactly; an empty text filters nothing, like no value.
    std::optional<std::string> section;

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogListReq>) {
        using T = CustomizeCatalogListReq;
        return wire::record<T>("CustomizeCatalogListReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("section", &T::section));
    }
};

struct CustomizeCatalogListResp {
    std::vector<CustomizeCatalogEntryDto> entries;
    // The list command sets this itself: Idle when no entry is left after filtering, otherwise
    // Success.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogListResp>) {
        using T = CustomizeCatalogListResp;
        return wire::record<T>("CustomizeCatalogListResp", wire::field("entries", &T::entries),
                               wire::field("ui_state", &T::ui_state));
    }
};

// An id that matches no entry is answered with `notFound`, not with an empty entry.
struct CustomizeCatalogGetReq {
    std::string id;

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogGetReq>) {
        using T = CustomizeCatalogGetReq;
        return wire::record<T>("CustomizeCatalogGetReq", wire::field("id", &T::id));
    }
};

// Holds one complete entry, the same record that the list returns.
struct CustomizeCatalogGetResp {
    CustomizeCatalogEntryDto entry;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<CustomizeCatalogGetResp>) {
        using T = CustomizeCatalogGetResp;
        return wire::record<T>("CustomizeCatalogGetResp", wire::field("entry", &T::entry),
                               wire::field("ui_state", &T::ui_state));
    }
};

// Shared by install, verify and rollback. Both ids are required and are checked for form before
// anything is looked up; verify and rollback ignore the action word.
struct PackageReq {
    std::string workspace_id;
    std::string package_id;                       // a pack's canonical `package_id`, not its catalog id
    std::optional<std::string> lifecycle_action;  // read by package_install only

    friend constexpr auto wire_description(wire::Tag<PackageReq>) {
        using T = PackageReq;
        // The action is the one member marked as defaulted. package_install treats a missing value
        // as install.
        return wire::record<T>("PackageReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("package_id", &T::package_id),
                               wire::field("lifecycle_action", &T::lifecycle_action).defaulted());
    }
};

// Answers all three package commands. `package_id` repeats the id from the request, and the packet
// id tells a staged action from a mere check.
struct PackageResp {
    std::string package_id;
    std::optional<std::string> review_packet_id;  // none after a verify
    // The default fits the staging commands; package_verify has to set Success explicitly, since
    // it leaves nothing to review.
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<PackageResp>) {
        using T = PackageResp;
        return wire::record<T>("PackageResp", wire::field("package_id", &T::package_id),
                               wire::field("review_packet_id", &T::review_packet_id),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const PackageResp&) const = default;
};

}  // namespace tavrins::app::customize
