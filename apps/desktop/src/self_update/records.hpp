// The update records that cross the command boundary and the payload of
// "updater:check-result".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::self_update {

// The intent of a user who accepts an update.
enum class UpdateIntentDto : std::uint8_t { Now, WhileIdle };
// Found by argument-dependent lookup through `wire::Tag`, so it must stay in the namespace of the
// enum. A new enumerator needs its own `variant` entry here to have a wire name.
constexpr auto wire_description(wire::Tag<UpdateIntentDto>) {
    using E = UpdateIntentDto;
    return wire::enumeration<E>("UpdateIntentDto", wire::variant(E::Now, "Now"),
                                wire::variant(E::WhileIdle, "WhileIdle"));
}
// Besides the plain text, a one-key object {"now": null} names a variant too.
[[nodiscard]] wire::Value wire_write(const UpdateIntentDto& intent);
// An object needs exactly one key and a null value, so {} and {"now": 1} are errors.
[[nodiscard]] wire::ReadResult<UpdateIntentDto> wire_read(wire::Tag<UpdateIntentDto>, const wire::Value& v);

enum class UpdateIntentOutcomeDto : std::uint8_t { PendingIdle, StartedOffline };
constexpr auto wire_description(wire::Tag<UpdateIntentOutcomeDto>) {
    using E = UpdateIntentOutcomeDto;
    return wire::enumeration<E>("UpdateIntentOutcomeDto", wire::variant(E::PendingIdle, "PendingIdle"),
                                wire::variant(E::StartedOffline, "StartedOffline"));
}

// Describes an offer and not a package at hand: `available_record` fills it before anything is
// downloaded.
struct UpdateAvailableDto {
    std::string version;
    std::string title;
    std::string summary;
    // One entry per non-empty line of the release notes, so it is empty when the manifest has
    // none.
    std::vector<std::string> changes;
    // `available_record` sets this to false for every release.
    bool offline_only = false;

    // Compares every member, `changes` in order, so a record with the same lines in another order
    // is unequal.
    bool operator==(const UpdateAvailableDto&) const = default;

    // Members are listed by pointer, so a new one stays off the wire until it gets a `field` entry
    // here.
    friend constexpr auto wire_description(wire::Tag<UpdateAvailableDto>) {
        using T = UpdateAvailableDto;
        return wire::record<T>("UpdateAvailableDto", wire::field("version", &T::version),
                               wire::field("title", &T::title), wire::field("summary", &T::summary),
                               wire::field("changes", &T::changes), wire::field("offline_only", &T::offline_only));
    }
};

struct UpdateIntentReq {
    UpdateIntentDto intent = UpdateIntentDto::Now;

    friend constexpr auto wire_description(wire::Tag<UpdateIntentReq>) {
        using T = UpdateIntentReq;
        return wire::record<T>("UpdateIntentReq", wire::field("intent", &T::intent));
    }
};

struct UpdateStatusResp {
    std::optional<UpdateAvailableDto> available;
    // Optional because `Now` is the enum's zero value: a bare field could not tell an unset intent
    // from a choice of `Now`.
    std::optional<UpdateIntentDto> pending_intent;
    bool flow_started = false;
    bool active_runs = false;
    bool live_updater_enabled = false;
    // Why the last download or install attempt failed, until the next one starts.
    std::optional<std::string> install_failure;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<UpdateStatusResp>) {
        using T = UpdateStatusResp;
        return wire::record<T>(
            "UpdateStatusResp", wire::field("available", &T::available),
            wire::field("pending_intent", &T::pending_intent), wire::field("flow_started", &T::flow_started),
            wire::field("active_runs", &T::active_runs), wire::field("live_updater_enabled", &T::live_updater_enabled),
            wire::field("install_failure", &T::install_failure), wire::field("ui_state", &T::ui_state));
    }
};

struct UpdateIntentResp {
    UpdateIntentDto intent = UpdateIntentDto::Now;
    // Named explicitly because it is not the zero value: `{}` would give `PendingIdle`.
    UpdateIntentOutcomeDto outcome = UpdateIntentOutcomeDto::StartedOffline;
    // The whole status travels inside the answer, so a caller can take the state from it without a
    // second request.
    UpdateStatusResp status;
    // Separate from `status.ui_state`: the nested record has its own field of the same name, and
    // setting one leaves the other unchanged.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<UpdateIntentResp>) {
        using T = UpdateIntentResp;
        return wire::record<T>("UpdateIntentResp", wire::field("intent", &T::intent),
                               wire::field("outcome", &T::outcome), wire::field("status", &T::status),
                               wire::field("ui_state", &T::ui_state));
    }
};

// One value for each state of the `CheckOutcome` that `check_result_payload` converts: no newer
// release, a release, or a failure.
enum class UpdateCheckStatus : std::uint8_t { UpToDate, Available, Error };
constexpr auto wire_description(wire::Tag<UpdateCheckStatus>) {
    using E = UpdateCheckStatus;
    return wire::enumeration<E>("UpdateCheckStatus", wire::variant(E::UpToDate, "UpToDate"),
                                wire::variant(E::Available, "Available"), wire::variant(E::Error, "Error"));
}

// The payload of "updater:check-result".
struct UpdateCheckResultPayload {
    UpdateCheckStatus status = UpdateCheckStatus::UpToDate;
    // Filled for each status: a fixed sentence, the version that is ready, or the reason a check
    // failed.
    std::string message;
    // Holds a value only with `Available`; the up-to-date and error results leave it empty.
    std::optional<std::string> version;

    friend constexpr auto wire_description(wire::Tag<UpdateCheckResultPayload>) {
        using T = UpdateCheckResultPayload;
        return wire::record<T>("UpdateCheckResultPayload", wire::field("status", &T::status),
                               wire::field("message", &T::message), wire::field("version", &T::version));
    }
};

}  // namespace tavrins::app::self_update
