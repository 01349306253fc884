/*
 * Finds releases and installs them, with one thread for repeated checks and one for an install
 * attempt. A check fetches the manifest, puts the release into `pending_` and publishes a record
 * to the flow. A start takes the release out of that slot, downloads, verifies and commits it,
 * then relaunches; a failed install puts it back for another try. `pending_mutex_` guards the
 * slot, `install_mutex_` the install thread, and `loop_mutex_` the loop's start and wake-up. Where
 * two are needed, `install_mutex_` is taken before `pending_mutex_`. The destructor stops and
 * joins both threads.
 */
#include "self_update/service.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "self_update/minisign.hpp"
#include "tavrins/platform/http_status.hpp"

namespace tavrins::app::self_update {

// `CheckOutcome` has three states: an error, a success with no version and a success with one. The
// error must be ruled out before `*outcome` is read.
std::string check_line(const CheckOutcome& outcome) {
    if (!outcome) return fmt::format("self-update: check failed: {}", outcome.error().text());
    if (!*outcome) return "self-update: up to date";
    return fmt::format("self-update: {} available, surfaced to the in-app prompt", **outcome);
}

UpdateCheckResultPayload check_result_payload(const CheckOutcome& outcome) {
    if (!outcome) {
        return {UpdateCheckStatus::Error, fmt::format("Update check failed: {}", outcome.error().text()), std::nullopt};
    }
    if (!*outcome) return {UpdateCheckStatus::UpToDate, "You're running the latest version of tavrins.", std::nullopt};
    return {UpdateCheckStatus::Available, fmt::format("tavrins {} is ready to install.", **outcome), **outcome};
}

UpdateAvailableDto available_record(const Release& release, const contracts::SemanticVersion& running) {
    const auto version = release.version.to_string();
    return {version, "Update ready",
            // Said as what "Update now" will do: nothing is downloaded or verified yet.
            fmt::format("tavrins {} is available (installed: {}). Update now downloads it from the configured update "
                        "endpoint and verifies its signature before install.",
                        version, running.to_string()),
            release_note_lines(release.notes), false};
}

SelfUpdate::SelfUpdate(UpdaterSettings settings, std::shared_ptr<UpdateFlow> flow, InstallTarget target,
                       DiagnosticSink log)
    : settings_(std::move(settings)), flow_(std::move(flow)), target_(std::move(target)), log_(std::move(log)) {}

SelfUpdate::~SelfUpdate() {
    // Set before the joins: the loop tests this flag, and transfers get it as their `cancel` flag.
    stopping_ = true;
    {
        // Taking the mutex closes the gap between the loop's test of `stopping_` and its sleep.
        // Without it the wake-up could fall in between, and the join would last a whole period.
        std::lock_guard lock(loop_mutex_);
        loop_wake_.notify_all();
    }
    if (loop_.joinable()) loop_.join();
    wait_for_install();
}

HttpsOptions SelfUpdate::https_options() const {
    HttpsOptions o;
    o.ca_file = settings_.ca_file;
    o.user_agent = fmt::format("tavrins-self-update/{}", settings_.running_version.to_string());
    o.total_timeout = std::chrono::seconds(0);
    o.cancel = &stopping_;
    return o;
}

std::expected<std::optional<Release>, UpdateError> SelfUpdate::fetch_release() {
    auto options = https_options();
    options.total_timeout = std::chrono::seconds(60);
    std::string body;
    const auto status = https_get(settings_.endpoint, "application/json", options, kMaxManifestBytes,
                                  [&](std::span<const char> chunk) -> std::expected<void, UpdateError> {
                                      body.append(chunk.data(), chunk.size());
                                      return {};
                                  });
    if (!status) {
        // The size cap of the download speaks of a package; this one is the manifest's.
        if (status.error().kind == UpdateErrorKind::TooLarge)
            return std::unexpected(UpdateError{UpdateErrorKind::ManifestTooLarge, status.error().detail});
        return std::unexpected(status.error());
    }
    // 204 is a success without a body, so it must be caught before `read_manifest`, which would
    // reject the empty text as invalid.
    if (*status == 204) return std::nullopt;
    if (*status < 200 || *status > 299)
        return std::unexpected(UpdateError{UpdateErrorKind::ManifestStatus, platform::status_text(*status)});
    return read_manifest(body, settings_.running_version, settings_.platform);
}

CheckOutcome SelfUpdate::check_for_update() {
    auto release = fetch_release();
    // A failed check returns before touching the slot or the flow, so an offer from an earlier
    // check stays installable.
    if (!release) return std::unexpected(std::move(release.error()));
    if (!*release) {
        {
            std::lock_guard lock(pending_mutex_);
            pending_.reset();
        }
        flow_->set_available_update(std::nullopt);
        return std::nullopt;
    }
    auto record = available_record(**release, settings_.running_version);
    auto version = record.version;
    // The slot is written before the record is published; the two locks are
    // never held together.
    {
        std::lock_guard lock(pending_mutex_);
        pending_ = std::move(**release);
    }
    // A user who accepts as soon as the record appears finds the release already in the slot.
    flow_->set_available_update(std::move(record));
    return version;
}

void SelfUpdate::start_background_checks() {
    std::lock_guard lock(loop_mutex_);
    if (loop_.joinable()) return;
    loop_ = std::thread([this] { run_checks(); });
}

void SelfUpdate::run_checks() {
    while (!stopping_) {
        const auto outcome = check_for_update();
        if (stopping_) return;
        log_(check_line(outcome));
        // The period runs from the end of one check to the start of the next.
        std::unique_lock lock(loop_mutex_);
        // The predicate ends the wait early on shutdown and resumes it after a spurious wake-up.
        loop_wake_.wait_for(lock, settings_.check_period, [this] { return stopping_.load(); });
    }
}

bool SelfUpdate::has_pending_update() {
    std::lock_guard lock(pending_mutex_);
    return pending_.has_value();
}

void SelfUpdate::wait_for_install() {
    // The lock is held during the join, so the install thread must never take `install_mutex_`; it
    // signals its end through `installing_`.
    std::lock_guard lock(install_mutex_);
    if (install_.joinable()) install_.join();
}

void SelfUpdate::start_update_install() {
    // Held to the end, so two simultaneous starts run one after the other: the first empties the
    // slot and sets `installing_`, and the second sees both changes.
    std::lock_guard lock(install_mutex_);
    std::optional<Release> release;
    bool held_back = false;
    {
        std::lock_guard slot(pending_mutex_);
        // A release a check found during a running attempt waits for that
        // attempt to end; two downloads never run at once.
        held_back = installing_ && pending_.has_value();
        if (!held_back) release = std::exchange(pending_, std::nullopt);
    }
    if (held_back) {
        log_("self-update: an install is already running");
        return;
    }
    if (!release) {
        log_("self-update: flow started with no pending update");
        return;
    }
    // The previous attempt has ended (installing_ is false); collect its thread.
    if (install_.joinable()) install_.join();
    // Set before the thread exists, since the thread itself clears it; the other order could leave
    // it true after a quick failure.
    installing_ = true;
    install_ = std::thread([this, r = std::move(*release)]() mutable { download_and_install(std::move(r)); });
}

std::expected<void, UpdateError> SelfUpdate::fetch_verify_install(const Release& release) {
    // A key that cannot be read is refused before anything is fetched.
    const auto key = parse_public_key(settings_.pubkey);
    if (!key) return std::unexpected(key.error());
    // An undecodable signature is reported after the download, like any
    // other verification failure.
    const auto signature = parse_signature(release.signature);
    auto staged = StagedPackage::create_beside(target_.executable);
    if (!staged) return std::unexpected(staged.error());

    PackageVerifier verifier;
    const auto status = https_get(release.url, "application/octet-stream", https_options(), settings_.max_package_bytes,
                                  [&](std::span<const char> chunk) {
                                      verifier.update(chunk);
                                      return staged->write(chunk);
                                  });
    // From here on an early return destroys `staged`, which removes the partial file.
    if (!status) return std::unexpected(status.error());
    if (*status < 200 || *status > 299) {
        return std::unexpected(UpdateError{UpdateErrorKind::DownloadStatus, platform::status_text(*status)});
    }
    log_("self-update: download complete, installing");
    if (!signature) return std::unexpected(signature.error());
    // Must come before `commit`, which puts the package in place of the program.
    if (auto verified = verifier.finish(*key, *signature, staged->path()); !verified) {
        return std::unexpected(verified.error());
    }
    return staged->commit();
}

void SelfUpdate::download_and_install(Release release) {
    const auto version = release.version.to_string();
    log_(fmt::format("self-update: downloading {}", version));
    auto installed = fetch_verify_install(release);
    if (installed) {
        log_("self-update: installed, relaunching");
        // Returns only on failure. The release is not put back into the slot, as the new file is
        // already in place and only the restart is missing.
        const auto why = target_.relaunch();
        log_(fmt::format("self-update: relaunch failed: {}", why));
        installing_ = false;
        return;
    }
    const auto text = installed.error().text();
    log_(fmt::format("self-update: install failed: {}", text));
    // The release stays installable: back into the slot unless a later check
    // has put one there meanwhile, and the flow may be started again.
    {
        std::lock_guard lock(pending_mutex_);
        if (!pending_) pending_ = std::move(release);
    }
    flow_->record_install_failure(text);
    // Cleared last, after the slot and the failure text are in place. A start that comes between
    // the refill and this line is held back and leaves the release in the slot.
    installing_ = false;
}

std::shared_ptr<SelfUpdate> init_self_update(std::shared_ptr<UpdateFlow> flow, InstallHook& hook,
                                             UpdaterSettings settings, InstallTarget target, DiagnosticSink log) {
    auto updates = std::make_shared<SelfUpdate>(std::move(settings), flow, std::move(target), std::move(log));
    flow->attach_live_updater();
    // The weak pointer means the hook neither keeps the object alive between calls nor calls into
    // a destroyed one. The caller must hold the returned pointer for the checks to go on.
    hook.store([weak = std::weak_ptr<SelfUpdate>(updates)] {
        if (auto live = weak.lock()) live->start_update_install();
    });
    // Comes last, so that a release found by the first check meets a hook that is ready.
    updates->start_background_checks();
    return updates;
}

// Runs the check on the calling thread and emits a result whatever the outcome, while the
// background loop only logs its outcome.
void check_from_menu(SelfUpdate& updates, const EventSink& emit) {
    const auto outcome = updates.check_for_update();
    emit(kCheckResultEvent, wire::to_value(check_result_payload(outcome)));
}

}  // namespace tavrins::app::self_update
