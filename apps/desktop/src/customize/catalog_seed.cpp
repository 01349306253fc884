/*
 * Holds the built-in Customize catalogue as JSON text and turns such text into typed entries.
 * Parsing goes from the document to its entries: each one is checked field by field, its channel
 * is looked up in the document's channel list, and its kind selects fixed texts from a table.
 * Labels, subtitle, publisher and status are then derived from those parts. Errors travel back as
 * values, and the first one ends the whole parse, so a caller gets either the full list or one
 * error.
 */
#include "customize/catalog_seed.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "tavrins/platform/text.hpp"

namespace tavrins::app::customize {
namespace {

using wire::IpcErrorDto;
// nlohmann's object keeps its members in a std::map, so every walk over one
// is in ascending byte order of the keys: the order guards and reference
// fields are promised in.
using Json = nlohmann::json;

// The parser reads only "entries" and "channels" from the top level; the other members there are
// not checked. The text is a raw literal, so a closing parenthesis directly followed by a double
// quote would end it early. An edit must keep it valid JSON, and each entry's kind must be one of
// those in `kind_table`.
constexpr std::string_view kSeed = R"({
  "schema_version": 1,
  "sample_data_only": true,
  "generated_from": "fixtures/customize/catalog.seed.json",
  "projection": "customize.catalog.index.v1",
  "entries": [
    {
      "id": "connector.calendar-preview.local",
      "kind": "connector",
      "channel": "bundled",
      "title": "Calendar proposals",
      "summary": "Preview descriptor for calendar suggestions that remain review-gated before anything leaves the workspace.",
      "badges": ["Preview", "Review gated"],
      "primary_surface": "Review capability needs",
      "canonical_ref": {
        "type": "connector_descriptor",
        "connector_id": "tavrins-calendar",
        "capability_kind": "calendar-propose-out"
      },
      "provenance": {
        "source": "contracts::review_packet ConnectorSend proposal family",
        "decisions": ["D20", "D87"]
      },
      "guards": {
        "catalog_is_projection_only": true,
        "review_packet_required_for_mutation": true,
        "live_auth_wired": false,
        "credential_collection_wired": false,
        "propose_out_requires_review_packet": true
      }
    },
    {
      "id": "pack.concierge-shared.bundle.v1",
      "kind": "pack",
      "channel": "shared_with_you",
      "title": "Shared workflow handoff",
      "summary": "Targeted Workflow Pack shared with a specific recipient after a concierge build brief.",
      "badges": ["Workflow Pack", "Shared with you", "Local-first handoff"],
      "primary_surface": "Review packet required",
      "canonical_ref": {
        "type": "workspace_package",
        "package_id": "pack.concierge.deadline-cockpit",
        "version": "1.0.0",
        "publisher_ref": "publisher.verified-concierge",
        "targeting_ref": "target.user.idrena"
      },
      "provenance": {
        "source": "signed file or handoff bundle",
        "decisions": ["D20", "D72"]
      },
      "guards": {
        "catalog_is_projection_only": true,
        "review_packet_required_for_mutation": true,
        "direct_install_or_apply": false,
        "publisher_verified": true,
        "exact_version_pin": true
      }
    },
    {
      "id": "pack.pm-teamwork.bundle.v1",
      "kind": "pack",
      "channel": "org_approved",
      "title": "Teamwork starter Workflow Pack",
      "summary": "Organization-approved pack offer with tavrins, fixtures, and connector descriptors for collaboration setup.",
      "badges": ["Workflow Pack", "Verified publisher", "Approved by your organization"],
      "primary_surface": "Review packet required",
      "canonical_ref": {
        "type": "workspace_package",
        "package_id": "pack.pm-teamwork.starter",
        "version": "1.0.0",
        "publisher_ref": "publisher.tavrins-home.first-party",
        "content_hash_ref": "sha256:cc26-teamwork-starter"
      },
      "provenance": {
        "source": "org Workflow Library allowlist projection",
        "decisions": ["D20", "D56", "D65", "D72", "D87", "D88"]
      },
      "guards": {
        "catalog_is_projection_only": true,
        "review_packet_required_for_mutation": true,
        "direct_install_or_apply": false,
        "publisher_verified": true,
        "exact_version_pin": true
      }
    },
    {
      "id": "tavrin.transcript-to-user-stories.v1",
      "kind": "tavrin",
      "channel": "bundled",
      "title": "Transcript to user stories",
      "summary": "Version-pinned workflow for extracting grounded workflow stories from a local interview transcript.",
      "badges": ["Bundled", "Version pinned"],
      "primary_surface": "Open tavrin details",
      "canonical_ref": {
        "type": "tavrin_registry_ref",
        "registry": "BundledTavrinRegistry",
        "tavrin_id": "tavrin-transcript-to-stories",
        "version": "1.0.0"
      },
      "provenance": {
        "source": "crates/tavrins/src/lib published_tavrin",
        "decisions": ["D3", "D20"]
      },
      "guards": {
        "catalog_is_projection_only": true,
        "review_packet_required_for_mutation": true,
        "version_pin_required": true,
        "run_action_wired": false
      }
    },
    {
      "id": "skill.grounded-story-extraction.v1",
      "kind": "skill",
      "channel": "bundled",
      "title": "Grounded story extraction",
      "summary": "Reusable ability block for turning local interview evidence into story candidates.",
      "badges": ["Bundled", "Reusable ability"],
      "primary_surface": "Review details",
      "canonical_ref": {
        "type": "skill",
        "skill_id": "skill-grounded-story-extraction",
        "version": "1.0.0",
        "member_ref": "PackMembers.skills"
      },
      "provenance": {
        "source": "first-party bundled descriptor",
        "decisions": ["D20", "D65", "D88"]
      },
      "guards": {
        "catalog_is_projection_only": true,
        "review_packet_required_for_mutation": true,
        "reusable_block": true,
        "direct_outcome_execution": false
      }
    }
  ],
  "channels": {
    "bundled": {
      "id": "bundled",
      "label": "Bundled with this app",
      "source": "first-party app content loaded from approved local descriptors",
      "network_required": false,
      "review_packet_required_for_mutation": true
    },
    "future_live_relay": {
      "id": "future_live_relay",
      "label": "Future relay offer",
      "source": "future opt-in relay can deliver signed offers into the same local projection",
      "network_required": true,
      "review_packet_required_for_mutation": true,
      "future_only": true
    },
    "local_imported": {
      "id": "local_imported",
      "label": "Local file or handoff",
      "source": "signed Workflow Pack file or handoff bundle imported by the recipient",
      "network_required": false,
      "review_packet_required_for_mutation": true
    },
    "org_approved": {
      "id": "org_approved",
      "label": "Approved by your organization",
      "source": "organization Workflow Library allowlist and exact version pin",
      "network_required": false,
      "review_packet_required_for_mutation": true
    },
    "shared_with_you": {
      "id": "shared_with_you",
      "label": "Shared with you",
      "source": "targeted Workflow Pack for a user, organization, template, or cohort",
      "network_required": false,
      "review_packet_required_for_mutation": true
    }
  }
}
)";

// What a kind fixes: its section, its label and its fixed texts.
struct KindTexts {
    // The lookup key, compared exactly and with case: "pack" is found, "Pack" is not. The views
    // here refer to string literals, so they stay valid for the whole run.
    std::string_view kind;
    std::string_view section;
    std::string_view label;
    std::array<std::string_view, 2> examples;
    // Owned strings in a vector, because the number differs by kind (three for a pack, two for the
    // others) and the list is copied as it is into the entry.
    std::vector<std::string> related;
};

// The table is built on the first call and lives until the program ends, so the reference and
// iterators into it stay usable. The vectors in its rows keep it from being a constexpr constant.
// Kinds must be unique, as the search takes the first match.
const std::array<KindTexts, 4>& kind_table() {
    static const std::array<KindTexts, 4> table{{
        {"connector",
         "connectors",
         "Connector",
         {"Review what a future connector would need before setup exists.",
          "Keep any external action behind later approval gates."},
         {"Policy", "Review"}},
        {"pack",
         "packs",
         "Pack",
         {"Inspect which capabilities this pack would add.",
          "Review publisher and version details before a later package flow."},
         {"Skills", "Tavrins", "Connectors"}},
        {"tavrin",
         "tavrins",
         "Tavrin",
         {"Open this version-pinned workflow from a workspace when inputs are ready.",
          "Review required capabilities and outputs before a governed run."},
         {"Skills", "Outputs"}},
        {"skill",
         "skills",
         "Skill",
         {"Inspect how this reusable ability supports a tavrin.",
          "Review the capability boundaries before composing it into a workflow."},
         {"Tavrins", "Review"}},
    }};
    return table;
}

// One place decides the error category: each fault of the catalogue's text is reported as an
// internal error.
IpcErrorDto failure(std::string message) { return IpcErrorDto::internal(std::move(message)); }

// Gives null both when the value is no object and when the key is absent, so callers need one
// check for the two cases. The pointer refers into the document itself and holds only while that
// document lives unchanged. A JSON null that is present gives a non-null pointer.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_non_blank_text(const Json* value) {
    // The order matters: the pointer must be checked before it is followed, and `get_ref` throws
    // when the value is not a string.
    return value != nullptr && value->is_string() && !platform::is_blank(value->get_ref<const std::string&>());
}

// Absent, non-string and blank values give the same error, which names the key but not the entry.
// Text that passes is returned as written, with any outer spaces kept.
wire::CommandResult<std::string> catalog_required_string(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!is_non_blank_text(value))
        return std::unexpected(failure(fmt::format("Customize catalog missing string {}", key)));
    return value->get<std::string>();
}

// An empty array is accepted and gives an empty list; a missing key or another type is an error.
// One blank or non-string element refuses the whole list, so a caller never gets a shortened one.
wire::CommandResult<std::vector<std::string>> catalog_string_list(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_array()) {
        return std::unexpected(failure(fmt::format("Customize catalog missing array {}", key)));
    }
    std::vector<std::string> out;
    for (const Json& element : *value) {
        if (!is_non_blank_text(&element)) {
            return std::unexpected(failure(fmt::format("Customize catalog {} contains non-string", key)));
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

// Members that are not booleans are left out without an error. The result follows key order, not
// the order in the text: for the calendar connector, "credential_collection_wired" comes before
// "live_auth_wired", although the seed writes them the other way round.
std::vector<CustomizeCatalogGuardDto> collect_catalog_guards(const Json& guards) {
    std::vector<CustomizeCatalogGuardDto> out;
    for (const auto& [key, value] : guards.items()) {
        if (value.is_boolean()) out.push_back({key, value.get<bool>()});
    }
    return out;
}

// "type" goes into its own member and the remaining string members become key and value pairs in
// key order. For the skill entry the type is "skill" and the fields are "member_ref", "skill_id"
// and "version". Members that are not strings are dropped, and an empty type is accepted, as only
// its being a string is checked.
wire::CommandResult<CustomizeCatalogRefDto> parse_catalog_ref(const Json& value) {
    if (!value.is_object()) return std::unexpected(failure("Customize catalog ref must be an object"));
    const Json* type = member(value, "type");
    if (type == nullptr || !type->is_string()) return std::unexpected(failure("Customize catalog ref missing type"));
    CustomizeCatalogRefDto out{type->get<std::string>(), {}};
    for (const auto& [key, field] : value.items()) {
        if (key != "type" && field.is_string()) out.fields.push_back({key, field.get<std::string>()});
    }
    return out;
}

// Needs no object check of its own: for any other value `member` gives null, and the error then
// says that "source" is missing.
wire::CommandResult<CustomizeCatalogProvenanceDto> parse_catalog_provenance(const Json& value) {
    auto source = catalog_required_string(value, "source");
    if (!source) return std::unexpected(std::move(source.error()));
    auto decisions = catalog_string_list(value, "decisions");
    if (!decisions) return std::unexpected(std::move(decisions.error()));
    return CustomizeCatalogProvenanceDto{std::move(*source), std::move(*decisions)};
}

// The channel's label when the channel is listed with a text label, even an
// empty one; otherwise the channel id itself.
std::string source_label_of(const std::string& channel, const Json& channels) {
    // With the seed, "bundled" gives "Bundled with this app". A channel that is not listed is no
    // error; its id then serves as the label.
    const Json* listed = member(channels, channel);
    const Json* label = listed == nullptr ? nullptr : member(*listed, "label");
    if (label != nullptr && label->is_string()) return label->get<std::string>();
    return channel;
}

std::string catalog_subtitle(const KindTexts& kind, const std::vector<std::string>& badges,
                             const std::string& source_label) {
    if (badges.empty()) return fmt::format("{} {}", source_label, kind.label);
    return fmt::format("{} \u00B7 {}", kind.label, fmt::join(badges, " \u00B7 "));
}

// The badge is tested before the channel, so the teamwork pack, which has the badge and is also
// "org_approved", gets "Verified publisher". The badge must match exactly. The guards are not
// consulted: the shared handoff pack has no such badge and falls through to the first-party label,
// whatever its "publisher_verified" says.
std::string catalog_publisher_label(std::string_view channel, const std::vector<std::string>& badges) {
    if (std::ranges::find(badges, "Verified publisher") != badges.end()) return "Verified publisher";
    if (channel == "org_approved") return "Approved by your organization";
    return std::string(kFirstPartyPublisher);
}

// Kind and channel decide together. A pack from "shared_with_you" is "available", a bundled skill
// is "built-in", and a bundled connector is "preview". A bundled pack, or a tavrin from another
// channel, also falls through to "preview".
std::string catalog_status(std::string_view kind, std::string_view channel) {
    if (kind == "pack" && (channel == "org_approved" || channel == "local_imported" || channel == "shared_with_you")) {
        return "available";
    }
    if ((kind == "tavrin" || kind == "skill") && channel == "bundled") return "built-in";
    return "preview";
}

// Reads one entry in a fixed order, which decides the error reported when several things are
// wrong: an entry with both an unknown kind and a missing title reports the kind. The partly
// filled record is local and is dropped on any error.
wire::CommandResult<CustomizeCatalogEntryDto> parse_customize_catalog(const Json& entry, const Json& channels) {
    CustomizeCatalogEntryDto out;
    // Read first because the later steps need them: the id appears in their messages, the channel
    // gives the source label and the kind selects the texts. Spelling out the first std::pair lets
    // the compiler deduce the type of the whole list.
    for (auto [key, target] : {std::pair{"id", &out.id}, {"kind", &out.kind}, {"channel", &out.channel}}) {
        auto text = catalog_required_string(entry, key);
        if (!text) return std::unexpected(std::move(text.error()));
        *target = std::move(*text);
    }
    out.source_label = source_label_of(out.channel, channels);

    auto badges = catalog_string_list(entry, "badges");
    if (!badges) return std::unexpected(std::move(badges.error()));
    out.badges = std::move(*badges);

    const Json* guards = member(entry, "guards");
    if (guards == nullptr || !guards->is_object()) {
        return std::unexpected(failure(fmt::format("Customize catalog entry {} missing guards", out.id)));
    }
    out.guards = collect_catalog_guards(*guards);

    const Json* ref = member(entry, "canonical_ref");
    if (ref == nullptr) return std::unexpected(failure(fmt::format("Customize catalog entry {} missing ref", out.id)));
    auto canonical_ref = parse_catalog_ref(*ref);
    if (!canonical_ref) return std::unexpected(std::move(canonical_ref.error()));
    out.canonical_ref = std::move(*canonical_ref);

    const Json* provenance = member(entry, "provenance");
    if (provenance == nullptr) {
        return std::unexpected(failure(fmt::format("Customize catalog entry {} missing provenance", out.id)));
    }
    auto parsed_provenance = parse_catalog_provenance(*provenance);
    if (!parsed_provenance) return std::unexpected(std::move(parsed_provenance.error()));
    out.provenance = std::move(*parsed_provenance);

    // Compares the `kind` member of each row. An unknown kind is refused here, since the section,
    // subtitle, examples and related list below all come from the row found.
    const auto& kinds = kind_table();
    const auto kind = std::ranges::find(kinds, out.kind, &KindTexts::kind);
    if (kind == kinds.end())
        return std::unexpected(failure(fmt::format("unknown Customize catalog kind {}", out.kind)));
    out.section = std::string(kind->section);
    // Depends on the badges and the source label, so both must be set before this point.
    out.subtitle = catalog_subtitle(*kind, out.badges, out.source_label);
    out.publisher = catalog_publisher_label(out.channel, out.badges);
    out.status = catalog_status(out.kind, out.channel);
    out.examples = {std::string(kind->examples[0]), std::string(kind->examples[1])};
    // A copy, not a move: the badges remain in their own member, and the two lists hold the same
    // texts.
    out.capabilities = out.badges;
    out.related = kind->related;

    // These are copied through unchanged and nothing above uses them, so they come last; a blank
    // one still refuses the entry.
    for (auto [key, target] :
         {std::pair{"title", &out.title}, {"summary", &out.summary}, {"primary_surface", &out.primary_surface}}) {
        auto text = catalog_required_string(entry, key);
        if (!text) return std::unexpected(std::move(text.error()));
        *target = std::move(*text);
    }
    return out;
}

}  // namespace

// The view refers to static storage, so callers may keep it without copying.
std::string_view customize_catalog_seed() { return kSeed; }

// Entries come out in the order of the array, and an empty array gives an empty list rather than
// an error. "channels" must be an object even if no entry's channel is listed in it. The results
// own their strings, so they outlive the JSON document, which is destroyed on return.
wire::CommandResult<CatalogEntries> parse_customize_catalog_index(std::string_view text) {
    Json document;
    try {
        // The library reports malformed text by throwing; the catch turns that into an error value
        // like the other faults. The code after it tests types before reading values and so needs
        // no catch for type errors.
        document = Json::parse(text);
    } catch (const Json::exception& e) {
        return std::unexpected(failure(fmt::format("parse Customize catalog index: {}", e.what())));
    }
    // This pointer and the next refer into `document`, which must stay alive and unchanged until
    // the loop ends.
    const Json* entries = member(document, "entries");
    if (entries == nullptr || !entries->is_array())
        return std::unexpected(failure("Customize catalog index missing entries"));
    const Json* channels = member(document, "channels");
    if (channels == nullptr || !channels->is_object()) {
        return std::unexpected(failure("Customize catalog index missing channels"));
    }
    CatalogEntries out;
    out.reserve(entries->size());
    for (const Json& entry : *entries) {
        auto parsed = parse_customize_catalog(entry, *channels);
        // One bad entry discards those already parsed, so a faulty catalogue is never shown in
        // part.
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        out.push_back(std::move(*parsed));
    }
    return out;
}

// Parses the built-in text again on each call and keeps no result. The seed goes through the same
// checks as any other text, so a mistake in editing it shows up here as an error at run time.
wire::CommandResult<CatalogEntries> load_customize_catalog_seed() { return parse_customize_catalog_index(kSeed); }

}  // namespace tavrins::app::customize
