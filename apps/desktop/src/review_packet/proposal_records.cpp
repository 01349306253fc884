/*
 * Reads and writes the internally tagged form of a proposal. Reading splits the "kind" tag from
 * the other members, picks the body type by that tag and hands the rest to the body's own reader;
 * writing does the reverse, putting the tag in front of the body's members. Both directions depend
 * on the kind names standing in the order of the variant's alternatives.
 */
#include "review_packet/proposal_records.hpp"

#include <array>

namespace tavrins::app::review_packet {

namespace {

// Index i names alternative i of PersistedProposal::body: a tabular grid has index 1 and is
// written as "tabularGrid". Reordering one side alone would label bodies with the wrong kind.
constexpr std::array<std::string_view, 3> kKinds = {"patchSet", "tabularGrid", "packageLifecycle"};

const std::vector<std::string>& kind_names() {
    static const std::vector<std::string> names(kKinds.begin(), kKinds.end());
    return names;
}

template <class Body>
wire::ReadResult<PersistedProposal> read_body(const wire::Value& rest) {
    auto body = read_stored_record<Body>(rest);
    if (!body) return std::unexpected(std::move(body.error()));
    return PersistedProposal{std::move(*body)};
}

wire::ReadResult<PersistedProposal> read_tagged(const wire::Value& tag, const wire::Value& rest) {
    if (!tag.is_string()) return std::unexpected(wire::invalid_type(tag, "variant identifier"));
    const std::string& kind = tag.as_string();
    if (kind == kKinds[0]) return read_body<PersistedPatchSet>(rest);
    if (kind == kKinds[1]) return read_body<PersistedTabularGrid>(rest);
    if (kind == kKinds[2]) return read_body<PersistedPackageLifecycle>(rest);
    return std::unexpected(wire::unknown_variant(kind, kind_names(), tag));
}

wire::ReadResult<PersistedProposal> read_proposal(const wire::Value& v) {
    if (v.is_object()) {
        const wire::Value* tag = nullptr;
        wire::Object rest;
        // The whole object is scanned before the body is read, because "kind" may stand anywhere
        // and a second one must be found. The other members keep their order, and repeats among
        // them are passed on.
        for (const auto& [key, member] : v.as_object()) {
            if (key != "kind") {
                rest.emplace_back(key, member);
                continue;
            }
            if (tag != nullptr) return std::unexpected(wire::duplicate_field("kind", v));
            tag = &member;
        }
        if (tag == nullptr) return std::unexpected(wire::missing_field("kind", v));
        return read_tagged(*tag, wire::Value(std::move(rest)));
    }
    // The array form carries the tag as its first element, and the elements after it become the
    // body, still as an array.
    if (v.is_array()) {
        const auto& items = v.as_array();
        if (items.empty()) return std::unexpected(wire::missing_field("kind", v));
        return read_tagged(items.front(), wire::Value(wire::Array(items.begin() + 1, items.end())));
    }
    return std::unexpected(wire::invalid_type(v, "internally tagged enum PersistedProposal"));
}

}  // namespace

wire::Value wire_write(const PersistedProposal& proposal) {
    wire::Object out;
    out.emplace_back("kind", wire::Value(kKinds[proposal.body.index()]));
    std::visit(
        [&](const auto& body) {
            auto fields = wire::to_value(body);
            for (auto& member : fields.as_object()) out.push_back(std::move(member));
        },
        proposal.body);
    return wire::Value(std::move(out));
}

wire::ReadResult<PersistedProposal> wire_read(wire::Tag<PersistedProposal>, const wire::Value& v) {
    auto read = read_proposal(v);
    if (!read) read.error().position = v.position();
    return read;
}

}  // namespace tavrins::app::review_packet
