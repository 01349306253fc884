/*
 * Reads, writes and describes the two error enums that cross the command boundary as an object
 * with a "kind" tag and, for some variants, a payload. Four name tables tie the enums to their
 * text: the camel-case ones serve the codec, the Pascal-case ones the debug text and the type
 * descriptions. Reading goes through read_tagged(), which finds the variant and its payload, after
 * which the wire_read() overload decides whether the payload is required and converts it. An
 * IpcErrorDto can carry a DraftGenerationErrorDto, so its writer, reader and description each call
 * on those of the inner type.
 */
#include "tavrins/wire/ipc_types.hpp"

#include <array>

#include <fmt/format.h>

#include "tavrins/wire/json_string.hpp"
#include "tavrins/wire/type_description.hpp"

namespace tavrins::wire {

namespace {

// Indexed by the numeric value of Kind, and a matching index is cast back to Kind on reading. The
// order must therefore follow the enumerators here and in kDraftDebug; a change to one table needs
// the same change in the other.
constexpr std::array<std::string_view, 4> kDraftKinds = {"unsupportedTaskType", "missingSections", "missingModelId",
                                                         "unknownSectionSpec"};
constexpr std::array<std::string_view, 4> kDraftDebug = {"UnsupportedTaskType", "MissingSections", "MissingModelId",
                                                         "UnknownSectionSpec"};
// The same index rule holds for this pair and IpcErrorDto::Kind. The names must also agree under
// the camel rule that the description declares, as "GateBlocked" and "gateBlocked" do.
constexpr std::array<std::string_view, 8> kIpcKinds = {"notFound", "forbidden", "gateBlocked", "draftGeneration",
                                                       "conflict", "baseMoved", "stale",       "internal"};
constexpr std::array<std::string_view, 8> kIpcDebug = {"NotFound", "Forbidden", "GateBlocked", "DraftGeneration",
                                                       "Conflict", "BaseMoved", "Stale",       "Internal"};

// The writer, the reader, the debug text and the description all ask this one function, so they
// agree on which variants have a payload.
bool draft_carries_value(DraftGenerationErrorDto::Kind k) {
    return k == DraftGenerationErrorDto::Kind::UnsupportedTaskType ||
           k == DraftGenerationErrorDto::Kind::UnknownSectionSpec;
}

template <std::size_t N>
std::vector<std::string> names_of(const std::array<std::string_view, N>& a) {
    return {a.begin(), a.end()};
}

// Reads the adjacently tagged shape shared by both error enums: the tag under
// "kind", the payload (when the variant has one) under `content_key`.
template <std::size_t N>
ReadResult<std::pair<std::size_t, const Value*>> read_tagged(const Value& v,
                                                             const std::array<std::string_view, N>& kinds,
                                                             std::string_view content_key, std::string_view type_name) {
    // Checked before any lookup, because find() is for objects only.
    if (!v.is_object()) return std::unexpected(invalid_type(v, fmt::format("adjacently tagged enum {}", type_name)));
    const Value* tag = v.find("kind");
    if (tag == nullptr) return std::unexpected(missing_field("kind", v));
    if (!tag->is_string()) return std::unexpected(invalid_type(*tag, "variant identifier"));
    for (std::size_t i = 0; i < N; ++i) {
        // The second half is null when the payload member is absent; a JSON null that is present
        // gives a valid pointer to a null value. The pointer refers into `v`, so `v` must outlive
        // the result.
        if (kinds[i] == tag->as_string()) return std::pair{i, v.find(content_key)};
    }
    // The position passed is the tag's own, so the error points at the unrecognised name rather
    // than at the whole object.
    return std::unexpected(unknown_variant(tag->as_string(), names_of(kinds), *tag));
}

}  // namespace

Value wire_write(const DraftGenerationErrorDto& e) {
    Value out{Object{}};
    out.set("kind", std::string(kDraftKinds[static_cast<std::size_t>(e.kind)]));
    // Variants without a payload are written as the kind alone, for example
    // {"kind":"missingSections"}; whatever e.value holds is not sent.
    if (draft_carries_value(e.kind)) out.set("value", e.value);
    return out;
}

ReadResult<DraftGenerationErrorDto> wire_read(Tag<DraftGenerationErrorDto>, const Value& v) {
    auto tagged = read_tagged(v, kDraftKinds, "value", "DraftGenerationErrorDto");
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    DraftGenerationErrorDto out;
    out.kind = static_cast<DraftGenerationErrorDto::Kind>(tagged->first);
    // For the other variants a "value" member is ignored and out.value keeps its default.
    if (draft_carries_value(out.kind)) {
        if (tagged->second == nullptr) return std::unexpected(missing_field("value", v));
        auto text = from_value<std::string>(*tagged->second);
        if (!text) return std::unexpected(std::move(text.error()));
        out.value = std::move(*text);
    }
    return out;
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        // The common escapes are tried first; the branches below handle what they leave.
        if (const auto escape = common_escape(c); !escape.empty()) {
            out += escape;
        } else if (c == '\0') {
            out += "\\0";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string IpcErrorDto::debug_form() const {
    const auto name = kIpcDebug[static_cast<std::size_t>(kind)];
    // Gives, for example, Internal("disk full"), with the message quoted and escaped.
    if (kind == Kind::Internal) return fmt::format("{}({})", name, debug_quoted(message));
    if (kind == Kind::DraftGeneration && draft) {
        const auto inner = kDraftDebug[static_cast<std::size_t>(draft->kind)];
        // Nests both names, as in DraftGeneration(UnknownSectionSpec("intro")).
        if (draft_carries_value(draft->kind)) return fmt::format("{}({}({}))", name, inner, debug_quoted(draft->value));
        return fmt::format("{}({})", name, inner);
    }
    // Reached by the remaining kinds, and by DraftGeneration when no draft is set.
    return std::string(name);
}

Value wire_write(const IpcErrorDto& e) {
    Value out{Object{}};
    out.set("kind", std::string(kIpcKinds[static_cast<std::size_t>(e.kind)]));
    if (e.kind == IpcErrorDto::Kind::Internal) out.set("message", e.message);
    // A refusal may name what its caller should know; one without a message
    // is written as the kind alone, as it always was.
    if (e.kind == IpcErrorDto::Kind::GateBlocked && !e.message.empty()) out.set("message", e.message);
    if (e.kind == IpcErrorDto::Kind::DraftGeneration) {
        // Here "message" holds a nested tagged object instead of text, such as
        // {"kind":"draftGeneration","message":{"kind":"missingSections"}}. Without a draft the
        // member is still written, as null.
        out.set("message", e.draft ? wire_write(*e.draft) : Value(nullptr));
    }
    return out;
}

ReadResult<IpcErrorDto> wire_read(Tag<IpcErrorDto>, const Value& v) {
    auto tagged = read_tagged(v, kIpcKinds, "message", "IpcErrorDto");
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    IpcErrorDto out;
    out.kind = static_cast<IpcErrorDto::Kind>(tagged->first);
    const Value* content = tagged->second;
    if (out.kind == IpcErrorDto::Kind::Internal) {
        if (content == nullptr) return std::unexpected(missing_field("message", v));
        auto text = from_value<std::string>(*content);
        if (!text) return std::unexpected(std::move(text.error()));
        out.message = std::move(*text);
    } else if (out.kind == IpcErrorDto::Kind::GateBlocked && content != nullptr) {
        auto text = from_value<std::string>(*content);
        if (!text) return std::unexpected(std::move(text.error()));
        out.message = std::move(*text);
    } else if (out.kind == IpcErrorDto::Kind::DraftGeneration) {
        if (content == nullptr) return std::unexpected(missing_field("message", v));
        // Errors from the inner reader pass up unchanged, with the position they found inside the
        // payload.
        auto inner = wire_read(Tag<DraftGenerationErrorDto>{}, *content);
        if (!inner) return std::unexpected(std::move(inner.error()));
        out.draft = std::move(*inner);
    }
    return out;
}

namespace {

// Both error enums are adjacently tagged: the variant's wire name under
// "kind", its one payload under `content_key`.
template <std::size_t N>
TypeDescription describe_tagged(
    TypeCollection& collection, std::string_view name, const std::array<std::string_view, N>& variants,
    std::string_view content_key,
    const std::function<std::optional<TypeDescription>(std::size_t, TypeCollection&)>& payload) {
    // The lambda captures this function's parameters by reference, so it must run before the call
    // returns.
    return register_program_type(collection, name, {}, [&](TypeCollection& c) {
        TypeDescription def;
        def.kind = TypeKind::enumeration;
        for (std::size_t i = 0; i < N; ++i) {
            // Asking for the payload may itself register another type in the collection, as the
            // IpcErrorDto description does for its draft.
            auto carried = payload(i, c);
            def.variants.push_back(carried ? unnamed_variant(variants[i], {plain_field(std::move(*carried))})
                                           : unit_variant(variants[i]));
        }
        // Variants are listed by their Pascal-case names; the camel rule for both directions is
        // what turns "NotFound" into the "notFound" of the wire.
        set_rename_rules(def.attributes, Case::camel, Case::camel);
        set_attribute(def.attributes, "container", "tag", std::string("kind"));
        set_attribute(def.attributes, "container", "content", std::string(content_key));
        return def;
    });
}

}  // namespace

TypeDescription wire_describe(Tag<DraftGenerationErrorDto>, TypeCollection& collection) {
    return describe_tagged(collection, "DraftGenerationErrorDto", kDraftDebug, "value",
                           [](std::size_t i, TypeCollection&) -> std::optional<TypeDescription> {
                               // The index comes from kDraftDebug, so the cast relies on that
                               // table following the enumerators.
                               if (!draft_carries_value(static_cast<DraftGenerationErrorDto::Kind>(i)))
                                   return std::nullopt;
                               return text_type();
                           });
}

TypeDescription wire_describe(Tag<IpcErrorDto>, TypeCollection& collection) {
    return describe_tagged(collection, "IpcErrorDto", kIpcDebug, "message",
                           [](std::size_t i, TypeCollection& c) -> std::optional<TypeDescription> {
                               switch (static_cast<IpcErrorDto::Kind>(i)) {
                                   case IpcErrorDto::Kind::DraftGeneration:
                                       // Yields a reference to the inner enum's named entry, not a
                                       // copy of its definition.
                                       return describe<DraftGenerationErrorDto>(c);
                                   case IpcErrorDto::Kind::Internal:
                                       return text_type();
                                   default:
                                       return std::nullopt;
                               }
                           });
}

std::string fmt_store_error(std::string_view text) { return fmt::format("store error: {}", text); }

// `object` must already hold an object; set() replaces an existing "uiState" member or appends
// one.
void serialize_ui_state_field(Value& object, UiStateDto state) { object.set("uiState", to_value(state)); }

}  // namespace tavrins::wire
