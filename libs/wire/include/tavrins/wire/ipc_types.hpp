// The shared answer types of every command: the view state, the error and the
// empty result, plus the small readers and conversions several areas share.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "tavrins/wire/codec.hpp"

namespace tavrins::wire {

struct TypeDescription;
class TypeCollection;

enum class UiStateDto : std::uint8_t {
    Idle,
    Loading,
    Running,
    Success,
    NeedsReview,
    Conflict,
    Stale,
    Forbidden,
    Error,
};

constexpr auto wire_description(Tag<UiStateDto>) {
    return enumeration<UiStateDto>("UiStateDto", variant(UiStateDto::Idle, "Idle"),
                                   variant(UiStateDto::Loading, "Loading"), variant(UiStateDto::Running, "Running"),
                                   variant(UiStateDto::Success, "Success"),
                                   variant(UiStateDto::NeedsReview, "NeedsReview"),
                                   variant(UiStateDto::Conflict, "Conflict"), variant(UiStateDto::Stale, "Stale"),
                                   variant(UiStateDto::Forbidden, "Forbidden"), variant(UiStateDto::Error, "Error"));
}

// Why drafting refused a request; adjacently tagged with "kind" and "value".
struct DraftGenerationErrorDto {
    enum class Kind : std::uint8_t { UnsupportedTaskType, MissingSections, MissingModelId, UnknownSectionSpec };
    Kind kind = Kind::MissingSections;
    std::string value;  // only UnsupportedTaskType and UnknownSectionSpec carry it

    bool operator==(const DraftGenerationErrorDto&) const = default;
};

[[nodiscard]] Value wire_write(const DraftGenerationErrorDto& e);
[[nodiscard]] ReadResult<DraftGenerationErrorDto> wire_read(Tag<DraftGenerationErrorDto>, const Value& v);
[[nodiscard]] TypeDescription wire_describe(Tag<DraftGenerationErrorDto>, TypeCollection& collection);

// The error of every command; adjacently tagged with "kind" and "message".
struct IpcErrorDto {
    enum class Kind : std::uint8_t {
        NotFound,
        Forbidden,
        GateBlocked,
        DraftGeneration,
        Conflict,
        BaseMoved,
        Stale,
        Internal
    };
    Kind kind = Kind::Internal;
    // Internal's text; a GateBlocked refusal may carry one too, naming what
    // its caller should know (sent only when not empty).
    std::string message;
    std::optional<DraftGenerationErrorDto> draft;  // DraftGeneration

    static IpcErrorDto not_found() { return {Kind::NotFound, {}, {}}; }
    static IpcErrorDto forbidden() { return {Kind::Forbidden, {}, {}}; }
    static IpcErrorDto gate_blocked() { return {Kind::GateBlocked, {}, {}}; }
    static IpcErrorDto conflict() { return {Kind::Conflict, {}, {}}; }
    static IpcErrorDto base_moved() { return {Kind::BaseMoved, {}, {}}; }
    static IpcErrorDto stale() { return {Kind::Stale, {}, {}}; }
    static IpcErrorDto internal(std::string text) { return {Kind::Internal, std::move(text), {}}; }
    static IpcErrorDto draft_generation(DraftGenerationErrorDto e) { return {Kind::DraftGeneration, {}, std::move(e)}; }

    // `NotFound`, `Internal("…")` with quotes and backslashes escaped, or
    // `DraftGeneration(…)`: the form start-up failures are reported in.
    [[nodiscard]] std::string debug_form() const;

    bool operator==(const IpcErrorDto&) const = default;
};

// What every command and every step under it gives: a value, or the page's error.
template <class T>
using CommandResult = std::expected<T, IpcErrorDto>;

[[nodiscard]] Value wire_write(const IpcErrorDto& e);
[[nodiscard]] ReadResult<IpcErrorDto> wire_read(Tag<IpcErrorDto>, const Value& v);
[[nodiscard]] TypeDescription wire_describe(Tag<IpcErrorDto>, TypeCollection& collection);

// The JSON value a rejected command call carries.
[[nodiscard]] inline Value ipc_error_to_json(const IpcErrorDto& e) { return wire_write(e); }

// "store error: {}" around a store failure's text.
[[nodiscard]] std::string fmt_store_error(std::string_view text);

// A text in the debug form error texts use: double quotes, with quotes,
// backslashes and control characters escaped ("\n", "\t", "\u{7}").
[[nodiscard]] std::string debug_quoted(std::string_view s);

// The result of commands that return nothing but the view state.
struct EmptyResp {
    UiStateDto ui_state = UiStateDto::Success;

    friend constexpr auto wire_description(Tag<EmptyResp>) {
        return record<EmptyResp>("EmptyResp", field("ui_state", &EmptyResp::ui_state));
    }
};

// Writes "uiState" into a result object being assembled by hand.
void serialize_ui_state_field(Value& object, UiStateDto state);

}  // namespace tavrins::wire
