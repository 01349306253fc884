/*
 * Keeps the live runs' registry in step with their controllers and turns adapter results into the
 * DTOs the page and the records hold. A run must go through register_run before it can be
 * refreshed or cancelled. A refresh copies the run's entry, asks its controller for state and
 * events, saves the result when it differs from the last save, and returns it. Listing refreshes
 * the matching live runs one by one and joins them with the restored ones, so a plain listing can
 * write to disk. The registry, the restored runs and the persist marks are each reached through
 * their own guarded access, never nested.
 */
#include "harness/run_registry.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "harness/run_events.hpp"
#include "harness/run_records.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/overloaded.hpp"

namespace tavrins::app::harness {
namespace {

using platform::Overloaded;

// Held as 64 bits, since std::min needs both arguments to be of one type.
constexpr std::uint64_t kU32Cap = std::numeric_limits<std::uint32_t>::max();

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295, where a bare cast would give
// 705,032,704.
std::uint32_t capped(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kU32Cap)); }

// What the run's record says of output lines it went on without.
std::string lines_dropped_text(const adapters::RunEventKind::LinesDropped& dropped) {
    // With one line dropped, the longest length is that line's own, so the text gives it as such.
    if (dropped.count == 1)
        return fmt::format("1 output line of {} bytes was too long to keep and was dropped", dropped.longest_bytes);
    return fmt::format("{} output lines too long to keep were dropped (the longest {} bytes)", dropped.count,
                       dropped.longest_bytes);
}

// Returns a copy so that the registry is free again before a controller is asked or a file is
// written. The copy still reaches the run's one refresh_lock. An id that is not registered gives
// not_found, also when a restored record has it.
wire::CommandResult<RunRegistryEntry> copy_entry(HarnessRuntime& runtime, const std::string& run_id) {
    auto found = runtime.run_registry.with([&](auto& runs) -> std::optional<RunRegistryEntry> {
        const auto it = runs.find(run_id);
        if (it == runs.end()) return std::nullopt;
        return it->second;
    });
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(wire::IpcErrorDto::not_found());
    return std::move(**found);
}

// Reads what the controller knows of the run; no runtime lock is held here.
wire::CommandResult<WorkerRunDto> snapshot(const HarnessRuntime& runtime, const RunRegistryEntry& entry) {
    auto controller = select_run_controller(runtime, entry.live_runtime);
    if (!controller) return std::unexpected(std::move(controller.error()));
    const adapters::RunId id{entry.controller_run_id};
    // The state is read before the events: a run seen as terminal then has its events read after
    // it ended. In the other order, a last event arriving between the two calls would be absent
    // from a run shown as finished.
    auto status = (*controller)->run_status(id);
    if (!status) return std::unexpected(runtime::into_ipc_error(status.error()));
    auto events = (*controller)->stream_events(id);
    if (!events) return std::unexpected(runtime::into_ipc_error(events.error()));
    std::optional<HarnessCloseoutDto> closeout;
    // A closeout is asked for only once the run has ended; if that fails, the whole snapshot
    // fails, and nothing is saved for this refresh.
    if (adapters::is_terminal(status->state)) {
        auto collected = (*controller)->collect_closeout(id);
        if (!collected) return std::unexpected(runtime::into_ipc_error(collected.error()));
        closeout = closeout_to_dto(std::move(*collected));
    }
    WorkerRunDto run;
    // Copies only the identity part of the entry; the lock and the controller's own run id stay
    // out of the record.
    static_cast<RunIdentity&>(run) = entry;
    // The cast goes by number, so RunStateDto and the adapters' state enum must keep the same
    // values for the same states.
    run.state = static_cast<RunStateDto>(status->state);
    run.active = !adapters::is_terminal(status->state);
    run.events.reserve(events->size());
    for (auto& event : *events) run.events.push_back(run_event_to_dto(std::move(event)));
    run.closeout = std::move(closeout);
    return run;
}

// Compares only the event count and the state with the mark of the last save: a mark of 5 events
// skips a run still in that state with 5, and a sixth event writes it again. The caller holds the
// run's refresh_lock, which keeps the check, the save and the new mark together.
void persist_if_changed(HarnessRuntime& runtime, const std::filesystem::path& store_root, const WorkerRunDto& run) {
    auto unchanged = runtime.run_persist_marks.with([&](auto& marks) {
        const auto it = marks.find(run.run_id);
        return it != marks.end() && it->second.event_count == run.events.size() && it->second.state == run.state;
    });
    // Poisoned marks: save every time rather than lose a change.
    if (unchanged && *unchanged) return;
    if (auto saved = save_run_record(store_root, run); !saved) {
        // Unmarked, so the next refresh tries this snapshot again.
        platform::log_line("harness run persistence failed for {}: {}", run.run_id, saved.error().text());
        return;
    }
    (void)runtime.run_persist_marks.with([&](auto& marks) {
        // Set only after the save succeeded. The mark also keeps the whole record, which
        // last_saved hands out when a later refresh fails.
        marks.insert_or_assign(run.run_id, PersistMark{run.events.size(), run.state, run});
    });
}

// Reads the copy kept in memory, not the file. A run never saved and poisoned marks both give
// nullopt.
std::optional<WorkerRunDto> last_saved(HarnessRuntime& runtime, const std::string& run_id) {
    auto found = runtime.run_persist_marks.with([&](auto& marks) -> std::optional<WorkerRunDto> {
        const auto it = marks.find(run_id);
        if (it == marks.end()) return std::nullopt;
        return it->second.record;
    });
    return found ? *found : std::nullopt;
}

// In the order the runs were started: a clock set back leaves the sequence
// as it was. Records from before the sequence existed share 0 and keep their
// start times' order among themselves.
bool listed_before(const WorkerRunDto& a, const WorkerRunDto& b) {
    // The sequence decides before the clock: sequence 4 started at 9000 is listed before sequence
    // 5 started at 8000.
    if (a.start_sequence != b.start_sequence) return a.start_sequence < b.start_sequence;
    if (a.started_at_ms < b.started_at_ms) return true;
    if (b.started_at_ms < a.started_at_ms) return false;
    // Equal start times, or a NaN that compares with nothing.
    return a.run_id < b.run_id;
}

}  // namespace

// An entry already held under the same run id is replaced.
wire::CommandResult<void> register_run(HarnessRuntime& runtime, RunRegistryEntry entry) {
    return runtime.run_registry.with([&](auto& runs) {
        // Copied first, because the entry that holds the id is moved from in the same call.
        auto key = entry.run_id;
        runs.insert_or_assign(std::move(key), std::move(entry));
    });
}

wire::CommandResult<WorkerRunDto> resolve_live_runtime(HarnessRuntime& runtime, const std::filesystem::path& store_root,
                                                       const std::string& run_id) {
    auto entry = copy_entry(runtime, run_id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // Held over both the snapshot and the save, so two refreshes of one run take turns and an
    // older snapshot cannot overwrite a newer record. The guard is declared after the entry and so
    // lets go before the entry is destroyed.
    std::lock_guard refresh(*entry->refresh_lock);
    auto run = snapshot(runtime, *entry);
    if (!run) return run;
    // A failed save is only logged; the caller still gets the fresh run.
    persist_if_changed(runtime, store_root, *run);
    return run;
}

wire::CommandResult<std::vector<WorkerRunDto>> run_registry_lookup(HarnessRuntime& runtime,
                                                                   const std::filesystem::path& store_root,
                                                                   const std::optional<std::string>& workspace_id) {
    const auto matches = [&](const std::string& id) { return !workspace_id || id == *workspace_id; };
    // Only the ids are taken here, because each refresh below goes back to the registry itself.
    auto live_ids = runtime.run_registry.with([&](auto& runs) {
        std::vector<std::string> ids;
        for (const auto& [id, entry] : runs) {
            if (matches(entry.workspace_id)) ids.push_back(id);
        }
        return ids;
    });
    if (!live_ids) return std::unexpected(std::move(live_ids.error()));
    const std::set<std::string> live(live_ids->begin(), live_ids->end());

    auto listed = runtime.restored_run_registry.with([&](auto& restored) {
        std::vector<WorkerRunDto> out;
        for (const auto& [id, record] : restored) {
            // A run that is both restored and live is listed once, from its live side.
            if (matches(record.workspace_id) && !live.contains(record.run_id)) out.push_back(record);
        }
        return out;
    });
    if (!listed) return std::unexpected(std::move(listed.error()));

    for (const auto& id : *live_ids) {
        auto run = resolve_live_runtime(runtime, store_root, id);
        if (run) {
            listed->push_back(std::move(*run));
            continue;
        }
        // One run the controller cannot describe must not hide every other
        // run (and with them the start, cancel and update checks that list).
        platform::log_line("harness run refresh failed for {}: {}", id, run.error().debug_form());
        // A run with no earlier save in this process is left out of the list.
        if (auto saved = last_saved(runtime, id)) listed->push_back(std::move(*saved));
    }
    std::ranges::stable_sort(*listed, listed_before);
    return listed;
}

wire::CommandResult<HarnessCancelRunResp> cancel_harness_run(HarnessRuntime& runtime,
                                                             const std::filesystem::path& store_root,
                                                             const std::string& run_id) {
    auto entry = copy_entry(runtime, run_id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto controller = select_run_controller(runtime, entry->live_runtime);
    if (!controller) return std::unexpected(std::move(controller.error()));
    // Once this succeeds the cancel has been handed to the controller; an error from the steps
    // below tells only that the refresh or the listing failed.
    if (auto cancelled = (*controller)->cancel_run(adapters::RunId{entry->controller_run_id}); !cancelled)
        return std::unexpected(runtime::into_ipc_error(cancelled.error()));
    auto run = resolve_live_runtime(runtime, store_root, run_id);
    if (!run) return std::unexpected(std::move(run.error()));
    // Lists the runs of every workspace and refreshes the cancelled run a second time, so its item
    // in the list may be newer than the single run returned beside it.
    auto runs = run_registry_lookup(runtime, store_root, std::nullopt);
    if (!runs) return std::unexpected(std::move(runs.error()));
    // Worked out before the list is moved into the response, which would leave nothing to look at.
    const auto state = runs_ui_state(*runs);
    return HarnessCancelRunResp{std::move(*run), std::move(*runs), state};
}

// Takes the event by value so its texts can be moved out. The visitor has no catch-all, so a new
// event kind does not compile until it is given a case here.
HarnessRunEventDto run_event_to_dto(adapters::RunEvent event) {
    using K = adapters::RunEventKind;
    HarnessRunEventDto out;
    out.run_id = std::move(event.run_id.value);
    out.sequence = capped(event.sequence);
    std::visit(
        Overloaded{
            [&](K::Token& e) { out.kind = "token", out.detail = std::move(e.text); },
            [&](K::ToolCall& e) { out.kind = "toolCall", out.detail = fmt::format("{}: {}", e.name, e.detail); },
            [&](K::Artifact& e) { out.kind = "artifact", out.detail = std::move(e.text); },
            [&](K::WaitingForApproval& e) { out.kind = "waitingForApproval", out.detail = std::move(e.text); },
            [&](K::Complete&) { out.kind = "complete", out.detail = "Run completed"; },
            [&](K::Failed& e) { out.kind = "failed", out.detail = std::move(e.text); },
            [&](K::LinesDropped& e) { out.kind = "linesDropped", out.detail = lines_dropped_text(e); },
            [&](K::EventsLeftOut& e) { out.kind = kEventsLeftOutKind, out.detail = events_left_out_text(e.count); },
        },
        event.kind.value);
    return out;
}

HarnessCloseoutDto closeout_to_dto(adapters::RunCloseout closeout) {
    HarnessCloseoutDto out;
    out.summary = std::move(closeout.summary);
    out.result_text = std::move(closeout.result_text);
    out.duration_ms = capped(closeout.duration_ms);
    // Sent as decimal text and therefore not capped: 5000000000 stays "5000000000". Without a
    // known cost the field keeps its default.
    if (closeout.cost_micro_usd) out.cost_micro_usd = std::to_string(*closeout.cost_micro_usd);
    if (closeout.review_packet_id) out.review_packet_id = std::move(closeout.review_packet_id->value);
    return out;
}

// Success means only that no run is active: an empty list gives it, and so does a list whose runs
// all failed.
wire::UiStateDto runs_ui_state(const std::vector<WorkerRunDto>& runs) {
    const bool any_active = std::ranges::any_of(runs, [](const auto& r) { return r.active; });
    return any_active ? wire::UiStateDto::Running : wire::UiStateDto::Success;
}

}  // namespace tavrins::app::harness
