/*
 * Gives a match outcome its mixed wire form: a bare string for the open case, a one-key object for
 * the other two. The writer, the reader and the type description each spell out the same three
 * variants, so a change to one must be made in all three. The writer looks only at the kind and
 * the member that belongs to it, and the reader leaves the other members at their defaults.
 */
#include "reconciliation/records.hpp"

#include <string>
#include <utility>
#include <vector>

#include "tavrins/wire/type_description.hpp"

namespace tavrins::app::reconciliation {
namespace {

using Kind = ReconciliationMatchOutcomeDto::Kind;

}  // namespace

wire::Value wire_write(const ReconciliationMatchOutcomeDto& outcome) {
    wire::Object out;
    switch (outcome.kind) {
        case Kind::MatchProposed:
            out.emplace_back("matchProposed", wire::to_value(outcome.match));
            break;
        case Kind::OpenProposed:
            // Returns at once because this case is a string; falling through to the end would send
            // an empty object, which wire_read refuses.
            return wire::Value("openProposed");
        case Kind::Gap: {
            wire::Object gap;
            gap.emplace_back("reason", wire::to_value(outcome.reason));
            out.emplace_back("gap", wire::Value(std::move(gap)));
            break;
        }
    }
    return wire::Value(std::move(out));
}

wire::ReadResult<ReconciliationMatchOutcomeDto> wire_read(wire::Tag<ReconciliationMatchOutcomeDto>,
                                                          const wire::Value& v) {
    static const std::vector<std::string> kNames = {"matchProposed", "openProposed", "gap"};
    if (v.is_string()) {
        if (v.as_string() == "openProposed") return ReconciliationMatchOutcomeDto{};
        return std::unexpected(wire::unknown_variant(v.as_string(), kNames, v));
    }
    if (!v.is_object()) return std::unexpected(wire::invalid_type(v, "string or map"));
    // Exactly one key is the rule: {} and an object holding both "matchProposed" and "gap" fail
    // here, which also guarantees that front() below has an element.
    if (v.as_object().size() != 1) return std::unexpected(wire::invalid_value(v, "map with a single key"));
    const auto& [key, content] = v.as_object().front();
    ReconciliationMatchOutcomeDto out;
    if (key == "matchProposed") {
        auto match = wire::from_value<MatchProposedDto>(content);
        if (!match) return std::unexpected(std::move(match.error()));
        out.kind = Kind::MatchProposed;
        out.match = std::move(*match);
        return out;
    }
    if (key == "gap") {
        // The object test comes first so that find runs on an object only; a gap whose content is
        // a string or null is reported as a missing reason too.
        if (!content.is_object() || content.find("reason") == nullptr) {
            return std::unexpected(wire::missing_field("reason", content));
        }
        auto reason = wire::from_value<ReconciliationGapReasonDto>(*content.find("reason"));
        if (!reason) return std::unexpected(std::move(reason.error()));
        out.kind = Kind::Gap;
        out.reason = *reason;
        return out;
    }
    return std::unexpected(wire::unknown_variant(key, kNames, v));
}

wire::TypeDescription wire_describe(wire::Tag<ReconciliationMatchOutcomeDto>, wire::TypeCollection& collection) {
    return wire::register_program_type(collection, "ReconciliationMatchOutcomeDto", {}, [](wire::TypeCollection& c) {
        wire::TypeDescription def;
        def.kind = wire::TypeKind::enumeration;
        // These fields are listed by hand and must follow MatchProposedDto, whose own description
        // is not used here.
        wire::Variant match{"MatchProposed", wire::Variant::Form::named, {}, {}, {}, {}};
        match.named.push_back({"eingangsdatum", wire::plain_field(wire::text_type())});
        match.named.push_back({"betrag", wire::plain_field(wire::describe<MoneyDto>(c))});
        match.named.push_back({"provenance", wire::plain_field(wire::describe<ReconciliationProvenanceDto>(c))});
        def.variants.push_back(std::move(match));
        def.variants.push_back(wire::unit_variant("OpenProposed"));
        wire::Variant gap{"Gap", wire::Variant::Form::named, {}, {}, {}, {}};
        gap.named.push_back({"reason", wire::plain_field(wire::describe<ReconciliationGapReasonDto>(c))});
        def.variants.push_back(std::move(gap));
        // Camel case turns the declared MatchProposed into the "matchProposed" that the writer and
        // reader use.
        wire::set_rename_rules(def.attributes, wire::Case::camel, wire::Case::camel);
        return def;
    });
}

}  // namespace tavrins::app::reconciliation
