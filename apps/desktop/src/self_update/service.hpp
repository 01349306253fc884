// Self-update: the check at start-up and after each period, the menu check,
// the pending update, and the download-verify-install task the hook starts.
//
// Diagnostics are single lines that begin "self-update: ". No key is ever
// written anywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "self_update/error.hpp"
#include "self_update/flow.hpp"
#include "self_update/https.hpp"
#include "self_update/install.hpp"
#include "self_update/manifest.hpp"
#include "tavrins/contracts/semantic_version.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/wire/value.hpp"

namespace tavrins::app::self_update {

inline constexpr std::uint64_t kMaxPackageBytes = 512ULL * 1024 * 1024;
inline constexpr std::uint64_t kMaxManifestBytes = 1024ULL * 1024;
inline constexpr std::chrono::seconds kCheckPeriod{1800};
inline constexpr std::string_view kCheckResultEvent = "updater:check-result";

struct UpdaterSettings {
    std::string endpoint;
    std::string pubkey;
    std::optional<std::filesystem::path> ca_file;
    contracts::SemanticVersion running_version;
    std::string platform = std::string(kPlatformKey);
    std::chrono::milliseconds check_period = kCheckPeriod;
    std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// Where the service's diagnostic lines go: the program's log by default
// (platform/log_line.hpp), which writes each whole and safe for a terminal,
// whatever the text from outside holds.
using DiagnosticSink = std::function<void(std::string_view line)>;

// No update, the version found, or why the check failed.
using CheckOutcome = std::expected<std::optional<std::string>, UpdateError>;

// "self-update: up to date" and its two siblings.
[[nodiscard]] std::string check_line(const CheckOutcome& outcome);
[[nodiscard]] UpdateCheckResultPayload check_result_payload(const CheckOutcome& outcome);
// The record a found release is offered with.
[[nodiscard]] UpdateAvailableDto available_record(const Release& release, const contracts::SemanticVersion& running);

class SelfUpdate {
public:
    SelfUpdate(UpdaterSettings settings, std::shared_ptr<UpdateFlow> flow, InstallTarget target, DiagnosticSink log);
    // Stops the loop and any transfer, and waits for both.
    ~SelfUpdate();
    SelfUpdate(const SelfUpdate&) = delete;
    SelfUpdate& operator=(const SelfUpdate&) = delete;

    // Fetches the manifest. A newer release goes into the pending slot and is
    // offered through the flow; a successful check without one clears both,
    // so a withdrawn release is never installed. A failure changes nothing.
    CheckOutcome check_for_update();

    // Checks now, then again one period after each check has ended, until
    // the object goes away.
    void start_background_checks();

    // The install hook's body: takes the pending update and downloads,
    // verifies and installs it on a task of its own. Returns at once.
    void start_update_install();

    [[nodiscard]] bool has_pending_update();
    // Waits until the install task, if any, has ended (tests and shutdown).
    void wait_for_install();

private:
    void run_checks();
    void download_and_install(Release release);
    [[nodiscard]] std::expected<void, UpdateError> fetch_verify_install(const Release& release);
    [[nodiscard]] std::expected<std::optional<Release>, UpdateError> fetch_release();
    [[nodiscard]] HttpsOptions https_options() const;

    const UpdaterSettings settings_;
    const std::shared_ptr<UpdateFlow> flow_;
    const InstallTarget target_;
    const DiagnosticSink log_;
    std::atomic<bool> stopping_{false};

    std::mutex pending_mutex_;
    std::optional<Release> pending_;

    std::mutex loop_mutex_;
    std::condition_variable loop_wake_;
    std::thread loop_;

    std::mutex install_mutex_;
    std::thread install_;
    std::atomic<bool> installing_{false};
};

// Setup's hand-over: retires the preview record, stores the hook (which
// reaches the service only while it lives) and starts the background check.
// The returned service lives as long as self-update should.
[[nodiscard]] std::shared_ptr<SelfUpdate> init_self_update(
    std::shared_ptr<UpdateFlow> flow, InstallHook& hook, UpdaterSettings settings,
    InstallTarget target = running_program(),
    DiagnosticSink log = [](std::string_view line) { platform::log_line("{}", line); });

// Where an event for the page goes: its name and its payload.
using EventSink = std::function<void(std::string_view name, const wire::Value& payload)>;

// The menu's "Check for Updates": one check, then "updater:check-result" to
// `emit`, which sends it to every page. Blocks for the check; the menu
// handler runs it as a task.
void check_from_menu(SelfUpdate& updates, const EventSink& emit);

}  // namespace tavrins::app::self_update
