// The tavrin registry commands: list and fetch the built-in published tavrin,
// and run it, staging its output as one review packet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/contracts/tavrin_definition.hpp"
#include "tavrins/contracts/tavrin_run.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::tavrin {

// A version as it travels on the wire. A default-made one is 0.0.0, which is an ordinary value and
// not a mark for "no version".
struct SemverDto {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    // This friend is found by argument-dependent lookup through the type inside wire::Tag, so it
    // must stay in the struct or its namespace. The other records here follow the same pattern: a
    // new member has to be listed in the description as well.
    friend constexpr auto wire_description(wire::Tag<SemverDto>) {
        using T = SemverDto;
        // The quoted names are separate from the members. Renaming a member leaves the described
        // name alone, while changing the text changes the name given to the codec.
        return wire::record<T>("SemverDto", wire::field("major", &T::major), wire::field("minor", &T::minor),
                               wire::field("patch", &T::patch));
    }
    // Compares the three parts for equality: 1.2.0 and 1.2.1 differ. No ordering is defined, so
    // versions cannot be compared with less-than.
    bool operator==(const SemverDto&) const = default;
};

// Names one exact version of a tavrin. It is used in both directions: requests carry it to pick a
// tavrin, and answers carry it to say which one they are about.
struct TavrinVersionRefDto {
    std::string tavrin_id;
    SemverDto version;

    friend constexpr auto wire_description(wire::Tag<TavrinVersionRefDto>) {
        using T = TavrinVersionRefDto;
        // The version is a nested record, laid out by SemverDto's own description.
        return wire::record<T>("TavrinVersionRefDto", wire::field("tavrin_id", &T::tavrin_id),
                               wire::field("version", &T::version));
    }
    // Both the id and the version must match, and the id is compared letter for letter. The
    // default relies on SemverDto having its own equality; without that, this operator would be
    // deleted.
    bool operator==(const TavrinVersionRefDto&) const = default;
};

// The form in which both list and get show a tavrin, so a change here alters both answers.
struct GuidedTavrinActionDto {
    TavrinVersionRefDto tavrin;
    std::string title;
    std::string goal;
    std::vector<std::string> capability_labels;
    std::vector<std::string> output_names;

    friend constexpr auto wire_description(wire::Tag<GuidedTavrinActionDto>) {
        using T = GuidedTavrinActionDto;
        return wire::record<T>("GuidedTavrinActionDto", wire::field("tavrin", &T::tavrin),
                               wire::field("title", &T::title), wire::field("goal", &T::goal),
                               wire::field("capability_labels", &T::capability_labels),
                               wire::field("output_names", &T::output_names));
    }
};

struct TavrinRegistryListReq {
    std::string workspace_id;  // any text: the registry is the same for every workspace

    friend constexpr auto wire_description(wire::Tag<TavrinRegistryListReq>) {
        using T = TavrinRegistryListReq;
        return wire::record<T>("TavrinRegistryListReq", wire::field("workspace_id", &T::workspace_id));
    }
};

struct TavrinRegistryListResp {
    std::vector<GuidedTavrinActionDto> actions;
    // The handler overwrites this default with Idle when the list of actions is empty.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<TavrinRegistryListResp>) {
        using T = TavrinRegistryListResp;
        return wire::record<T>("TavrinRegistryListResp", wire::field("actions", &T::actions),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct TavrinRegistryGetReq {
    // The full reference is needed, since the handler looks up exactly this id and version.
    TavrinVersionRefDto tavrin;

    friend constexpr auto wire_description(wire::Tag<TavrinRegistryGetReq>) {
        using T = TavrinRegistryGetReq;
        return wire::record<T>("TavrinRegistryGetReq", wire::field("tavrin", &T::tavrin));
    }
};

struct TavrinRegistryGetResp {
    GuidedTavrinActionDto action;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<TavrinRegistryGetResp>) {
        using T = TavrinRegistryGetResp;
        return wire::record<T>("TavrinRegistryGetResp", wire::field("action", &T::action),
                               wire::field("ui_state", &T::ui_state));
    }
};

// The three fields are used at different stages: the workspace decides where the packet is staged,
// the reference which published version is required, and the run id only how the record is named.
struct TavrinRunReq {
    std::string workspace_id;
    TavrinVersionRefDto tavrin;
    std::string run_id;  // used only when it holds more than white space

    friend constexpr auto wire_description(wire::Tag<TavrinRunReq>) {
        using T = TavrinRunReq;
        // Only run_id is marked as defaulted. Its default is an empty string, which the handler
        // treats as blank and replaces with an id made from the tavrin's id.
        return wire::record<T>("TavrinRunReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("tavrin", &T::tavrin), wire::field("run_id", &T::run_id).defaulted());
    }
};

// Carries ids and names rather than the produced content; the content itself is in the packet that
// review_packet_id names.
struct TavrinRunResp {
    std::string run_id;
    // Repeats the reference from the request; it is not read back from the run record.
    TavrinVersionRefDto tavrin;
    std::string state;  // the run state's name: "Completed"
    std::vector<std::string> output_names;
    std::string review_packet_id;
    // The first checkpoint of phase 0 in the run record, or empty when the record has none.
    std::optional<std::string> checkpoint_before_id;
    // The same for phase 1. The two are looked up separately, so one can be present without the
    // other.
    std::optional<std::string> checkpoint_after_id;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<TavrinRunResp>) {
        using T = TavrinRunResp;
        return wire::record<T>("TavrinRunResp", wire::field("run_id", &T::run_id), wire::field("tavrin", &T::tavrin),
                               wire::field("state", &T::state), wire::field("output_names", &T::output_names),
                               wire::field("review_packet_id", &T::review_packet_id),
                               wire::field("checkpoint_before_id", &T::checkpoint_before_id),
                               wire::field("checkpoint_after_id", &T::checkpoint_after_id),
                               wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::tavrin
