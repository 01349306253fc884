#include "shell/startup.hpp"

#include <pthread.h>
#include <csignal>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/harness_runtime.hpp"
#include "harness/run_records.hpp"
#include "recovery/table.hpp"
#include "self_update/flow.hpp"
#include "self_update/service.hpp"
#include "shell/app_menu.hpp"
#include "shell/build_info.hpp"
#include "shell/instance_lock.hpp"
#include "shell/page_bridge.hpp"
#include "shell/serve_front_door.hpp"
#ifdef TAVRINS_HAS_WINDOW
#include "shell/window_display.hpp"
#include "shell/window_front_door.hpp"
#include "shell/window_hand_over.hpp"
#endif
#include "tavrins/platform/data_folder.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/path_below.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::shell {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// How long a start waits for the instance that holds its data folder to say
// where it can be found, and how often it looks.
constexpr auto kHandOverWait = std::chrono::seconds(10);
constexpr auto kHandOverPoll = std::chrono::milliseconds(50);

// How long a start waits for an instance that is stopping to let go of the
// data folder: the stop's grace for the calls it still finishes, and a
// margin for its end after that.
constexpr auto kStoppingWait = DoorLimits{}.stop_grace + std::chrono::seconds(5);

struct ContextJob {
    AssetTable assets;
    std::optional<AppContext> context;
    std::string failure;
};

void* context_thread_main(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_generated_context(std::move(job->assets));
    } catch (const std::exception& e) {
        job->failure = e.what();
    }
    return nullptr;
}

// The signals that end the program as its own stop does: SIGINT, SIGTERM,
// and SIGHUP, which a desktop sends when the terminal that started the
// program closes. They are blocked in every thread; one waiter turns them
// into a normal end of the event loop.
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) sigaddset(&set, signal);
    return set;
}

// The thread that waits for stop signals, for the forwarding handler below.
// Signal handlers can reach nothing but globals; this is the only one.
std::atomic<pthread_t> stop_signal_waiter{};

// Libraries may start threads of their own before main (the web view's
// script engine does), and those do not block the stop signals. A stop
// signal that lands on such a thread is passed on to the waiter instead of
// ending the process on the spot.
extern "C" void forward_stop_signal(int signal) {
    const pthread_t waiter = stop_signal_waiter.load();
    if (waiter != pthread_t{}) pthread_kill(waiter, signal);
}

// Runs a front door until it ends by itself or a stop signal arrives.
void run_until_stopped(const std::function<void()>& run, const std::function<void()>& stop, const sigset_t& signals) {
    std::atomic<bool> signalled{false};
    std::thread waiter([&stop, &signalled, signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        signalled = true;
        stop();
    });
    stop_signal_waiter = waiter.native_handle();
    struct sigaction forward {};
    forward.sa_handler = &forward_stop_signal;
    sigemptyset(&forward.sa_mask);
    for (const int signal : kStopSignals) sigaction(signal, &forward, nullptr);
    run();
    stop_signal_waiter = pthread_t{};
    // Wake the waiter if the door ended without a signal.
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
}

// Waits for every task until `deadline`; false when some still run then,
// and the process must end without them. A join takes a moment even when no
// task runs, so a deadline that has already passed (the door spent the grace
// on a client, not on a task) still gets that moment.
bool join_until(ipc::TaskRuntime& tasks, std::chrono::steady_clock::time_point deadline) {
    constexpr auto kJoinMoment = std::chrono::milliseconds(100);
    std::promise<void> joined;
    auto done = joined.get_future();
    std::thread joiner([&tasks, joined = std::move(joined)]() mutable {
        tasks.join();
        joined.set_value();
    });
    if (done.wait_until(std::max(deadline, std::chrono::steady_clock::now() + kJoinMoment)) ==
        std::future_status::ready) {
        joiner.join();
        return true;
    }
    joiner.detach();
    return false;
}

// The window when there is a display to show it on and serving was not
// asked for; serving otherwise.
bool use_window(const StartOptions& options) {
#ifdef TAVRINS_HAS_WINDOW
    if (options.serve || !display_named_in_environment()) return false;
    if (open_window_display()) return true;
    platform::log_line("tavrins: cannot open the display; serving the page instead");
#else
    (void)options;
#endif
    return false;
}

// The configuration's updater (with its environment overrides), the running
// version, and TAVRINS_UPDATE_CA_FILE when set.
app::self_update::UpdaterSettings updater_settings(const AppConfiguration& config) {
    const auto updater = effective_updater_config(config.updater);
    app::self_update::UpdaterSettings s;
    s.endpoint = updater.endpoints.empty() ? std::string() : updater.endpoints.front();
    s.pubkey = updater.pubkey;
    if (const char* ca = std::getenv("TAVRINS_UPDATE_CA_FILE"); ca != nullptr && *ca != '\0') s.ca_file = ca;
    // The configured version is a constant that always parses.
    s.running_version = contracts::SemanticVersion::parse(config.version).value_or(contracts::SemanticVersion{});
    return s;
}

// A failed start-up step after the window or door is made (the runtime, the
// application's folder, the kept window state) is told in the words the
// program has always used for a failed setup, "setup hook" included, though
// these steps run in start-up itself; callers and people match those words.
std::string setup_failure(std::string_view text) {
    return fmt::format("Failed to setup app: error encountered during setup hook: {}", text);
}

// The application's own folder: the store root's parent, and the place of
// the instance lock and the window state.
std::expected<std::filesystem::path, std::string> app_folder_for(const AppConfiguration& config) {
    auto data_root = platform::user_data_root();
    if (!data_root) return std::unexpected(data_root.error().text());
    return *data_root / config.identifier;
}

// Everything the program keeps lies in the application's folder, the store
// root in it and the store's workspaces folder; each is made private
// however it is reached (platform::keep_private). The workspaces folder
// must lead to a folder inside the store: every managed path is checked to
// lie there, and documents kept elsewhere would be guarded by nothing this
// start narrowed. A folder that cannot be made is left to the store's
// opening, which says why in its own words.
std::expected<void, std::string> keep_data_private(const std::filesystem::path& store_root) {
    using Kind = platform::PrivateFolderError::Kind;
    const auto refusal = [](const platform::PrivateFolderError& error) -> std::expected<void, std::string> {
        if (error.kind == Kind::Unavailable) return {};
        return std::unexpected(error.text());
    };
    if (auto app = platform::keep_private(store_root.parent_path()); !app) return refusal(app.error());
    auto root = platform::keep_private(store_root);
    if (!root) return refusal(root.error());
    const auto workspaces = store_root / app::workspace::kWorkspacesFolderName;
    std::error_code ec;
    if (const auto leads_to = std::filesystem::canonical(workspaces, ec);
        !ec && !platform::lies_at_or_below(leads_to, *root)) {
        return std::unexpected(
            fmt::format("the workspaces folder {} leads outside the store, to {}; move that folder back to {} to start",
                        workspaces.string(), leads_to.string(), workspaces.string()));
    }
    if (auto kept = platform::keep_private(workspaces); !kept) return refusal(kept.error());
    return {};
}

// What a start does when another instance holds its data folder; nothing
// while that one has not said yet where it can be found.
std::optional<int> hand_over(const RunningInstance& running, [[maybe_unused]] bool windowed,
                             [[maybe_unused]] const std::string& application_id) {
    if (running.door == FrontDoorKind::Serve) {
        if (!running.address) return std::nullopt;
        (void)print_answer(fmt::format("tavrins: already running; serving {}\n", *running.address));
        return 0;
    }
    if (running.door != FrontDoorKind::Window) return std::nullopt;
#ifdef TAVRINS_HAS_WINDOW
    if (windowed) {
        switch (show_running_window(application_id)) {
            case WindowHandOver::Shown:
                (void)print_answer("tavrins: already running; its window is brought to the front\n");
                return 0;
            case WindowHandOver::NotListening:
                return std::nullopt;
            case WindowHandOver::NoSessionBus:
                break;
        }
    }
#endif
    (void)print_answer("tavrins: already running in its window\n");
    return 0;
}

// Marks in the instance lock that this instance is stopping, the moment its
// stop begins and before it finishes its calls: a later start then waits for
// the folder to be free instead of pointing at an address that will soon
// serve nothing. A serving instance withdraws its address right after: the
// mark first is the order read_running_instance relies on.
void mark_stopping(const std::optional<InstanceLock>& lock) {
    if (!lock) return;
    if (auto marked = lock->mark_stopping(); !marked)
        platform::log_line("tavrins: cannot record that this tavrins is stopping: {}", marked.error());
}

// Everything after the data folder is claimed: the runtime, then one front
// door until the program ends.
int run_instance(const StartOptions& options, [[maybe_unused]] bool windowed, const ipc::CommandRegistry& registry,
                 const MemoryNotices& memory, const AppContext& context, std::optional<InstanceLock> lock,
                 const sigset_t& signals) {
    // No command may run before the runtime exists, so it is built before
    // any front door opens.
    auto runtime = setup_app_runtime(context.config);
    if (!runtime) {
        platform::log_line("{}", setup_failure(runtime.error()));
        return kExitFatal;
    }

    auto events = ipc::EventHub::create();
    ipc::TaskRuntime tasks;
    const ipc::AppHandle app(events, registry.events());
    const ipc::Dispatcher dispatcher(registry, tasks, app, *runtime, memory.call_ended);
    // What this returns lives as long as the program: it stops the check
    // loop and any transfer when it goes.
    const auto start_updates = [&] {
        return app::self_update::init_self_update((*runtime)->update_flow, *(*runtime)->install_hook,
                                                  updater_settings(context.config));
    };

#ifdef TAVRINS_HAS_WINDOW
    if (windowed) {
        const auto updates = start_updates();
        const MenuActions menu_actions{[&updates, &app] {
            app::self_update::check_from_menu(
                *updates, [&app](std::string_view name, const wire::Value& payload) { app.emit(name, payload); });
        }};
        WindowFrontDoor door(context, dispatcher, tasks, menu_actions, store_root_for(context.config)->parent_path());
        run_until_stopped([&door] { door.run(); },
                          [&] {
                              mark_stopping(lock);
                              door.stop();
                          },
                          signals);
        mark_stopping(lock);
        tasks.join();
        return 0;
    }
#endif

    PageBridge bridge(context.access, dispatcher, [](const wire::Value&, ipc::Settle settle) {
        settle(false, wire::Value("native dialogs need the desktop window"));
    });
    auto token = platform::random_hex(32);
    if (!token) {
        platform::log_line("Failed to setup app: {}", token.error());
        return kExitFatal;
    }
    const DoorLimits limits;
    ServeFrontDoor door(context.assets, bridge, events, std::move(*token), limits, memory.answers_freed);
    // The port first: a start that cannot serve ends with its one line.
    auto port = door.bind(options.port);
    if (!port && port.error().kind == BindFailure::Kind::PortInUse) {
        platform::log_line("tavrins: port {} is in use; start with --port 0 for a free port", options.port);
        return kExitFatal;
    }
    if (!port) {
        platform::log_line("Failed to setup app: {}", port.error().text);
        return kExitFatal;
    }
    const auto updates = start_updates();
    std::optional<PublishedAddress> published;
    if (lock) {
        auto recorded = lock->publish_address(door.address());
        // Serving goes on without it; only a later start loses the way here.
        if (recorded)
            published.emplace(std::move(*recorded));
        else
            platform::log_line("tavrins: cannot record the serving address: {}", recorded.error());
    }
    const auto begin_stop = [&] {
        mark_stopping(lock);
        published.reset();
    };
    bool served = true;
    std::optional<std::chrono::steady_clock::time_point> stop_asked;
    run_until_stopped(
        [&] {
            // Announced only once a stop signal would end the program cleanly.
            // A standard output that cannot take it does not stop the serving:
            // a later start still finds the address in the data folder.
            (void)print_answer(fmt::format("tavrins: serving {}\n", door.address()));
            served = door.run();
        },
        [&] {
            stop_asked = std::chrono::steady_clock::now();
            begin_stop();
            door.stop();
        },
        signals);
    // Also when the door ended by itself: what is left is a stop.
    begin_stop();
    const int status = served ? 0 : kExitFatal;
    if (const auto unanswered = door.unanswered_calls(); !unanswered.empty()) {
        platform::log_line("tavrins: stopped without answering {} call(s): {}", unanswered.size(),
                           fmt::join(unanswered, ", "));
    }
    if (!stop_asked) {
        tasks.join();
        return status;
    }
    // A stop is bounded: the tasks that outlast its grace are left to the
    // end of the process. Whatever they were writing is what a crash would
    // leave, and the next start recovers it (an interrupted apply included).
    if (!join_until(tasks, *stop_asked + limits.stop_grace)) {
        platform::log_line(
            "tavrins: stopped while command tasks were still running; the next start recovers their work");
        // No destructor runs past this point: the address and the lock go
        // by hand, the lock last, just before the tasks end with the process.
        published.reset();
        lock.reset();
        std::_Exit(status);
    }
    return status;
}

}  // namespace

std::expected<StartOptions, std::string> parse_start_options(std::span<const char* const> args) {
    StartOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--version" || arg == "--help") {
            options.action = arg == "--version" ? StartAction::PrintVersion : StartAction::PrintHelp;
            return options;
        }
        if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--port") {
            if (i + 1 >= args.size()) return std::unexpected(std::string("--port needs a number"));
            const std::string_view value = args[++i];
            unsigned port = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc{} || end != value.data() + value.size() || port > 65535)
                return std::unexpected(fmt::format("--port: not a port number: {}", value));
            options.port = static_cast<std::uint16_t>(port);
            options.serve = true;
        } else {
            return std::unexpected(fmt::format("unknown argument: {}", arg));
        }
    }
    return options;
}

bool print_answer(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

std::string version_text() { return fmt::format("{} {}", kProductName, kProductVersion); }

std::string usage_line() { return fmt::format("usage: {} [--serve] [--port N] [--version] [--help]", kProductName); }

std::string help_text() {
    return fmt::format(
        "{}\n"
        "{}\n"
        "\n"
        "Opens the window when a display is present, and serves the page on the\n"
        "loopback interface otherwise.\n"
        "\n"
        "  --serve     serve the page instead of opening the window\n"
        "  --port N    serve on port N (default 1421; 0 picks a free port); implies --serve\n"
        "  --version   print the version and exit\n"
        "  --help      print this help and exit\n",
        usage_line(), kProductDescription);
}

std::expected<AppContext, std::string> build_context_on_thread(AssetTable assets) {
    ContextJob job{std::move(assets), std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &context_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return std::unexpected(fmt::format(
            "unable to create thread with 8MiB stack: Os {{ code: {}, message: \"{}\" }}", rc, std::strerror(rc)));
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        return std::unexpected(
            fmt::format("the application context failed while it was being created: {}", job.failure));
    }
    return std::move(*job.context);
}

std::expected<std::filesystem::path, std::string> store_root_for(const AppConfiguration& config) {
    auto folder = app_folder_for(config);
    if (!folder) return std::unexpected(folder.error());
    return store::store_root_of(*folder);
}

wire::CommandResult<std::shared_ptr<runtime::AppRuntime>> build_app_runtime(const std::filesystem::path& store_root) {
    auto runtime = runtime::initialize_app_runtime(store_root);
    if (!runtime) return runtime;
    auto& built = **runtime;
    app::recovery::recover_at_start(built);
    built.harness = app::harness::build_harness_config(app::harness::claude_code_controllers(), built.store_root);
    // Nothing else holds the harness yet, so restoring cannot meet a poisoned lock.
    (void)app::harness::restore_runs(*built.harness, app::harness::load_run_records(built.store_root));
    built.update_flow = std::make_shared<app::self_update::UpdateFlow>();
    built.install_hook = std::make_shared<app::self_update::InstallHook>();
    return runtime;
}

std::expected<std::shared_ptr<runtime::AppRuntime>, std::string> setup_app_runtime(const AppConfiguration& config) {
    auto store_root = store_root_for(config);
    if (!store_root) return std::unexpected(store_root.error());
    if (auto kept = keep_data_private(*store_root); !kept) return std::unexpected(std::move(kept.error()));
    auto runtime = build_app_runtime(*store_root);
    if (!runtime)
        return std::unexpected(fmt::format("failed to initialize app runtime: {}", runtime.error().debug_form()));
    return std::move(*runtime);
}

int run_desktop_shell(const StartOptions& options, const ipc::CommandRegistry& registry, const MemoryNotices& memory) {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const bool windowed = use_window(options);
    auto context = build_context_on_thread(AssetTable::embedded());
    if (!context) {
        platform::log_line("{}", context.error());
        return kExitFatal;
    }
    auto folder = app_folder_for(context->config);
    if (!folder) {
        platform::log_line("{}", setup_failure(folder.error()));
        return kExitFatal;
    }
    // Before the instance lock is written into it: a folder that cannot be
    // kept private holds nothing of this start.
    if (auto kept = keep_data_private(*store_root_for(context->config)); !kept) {
        platform::log_line("{}", setup_failure(kept.error()));
        return kExitFatal;
    }

    // The store is opened only by the folder's one instance; a later start
    // points the user at it. The wait covers a holder that is still starting
    // and has not yet said where it can be found, and one that is stopping,
    // whose folder this start takes once it is free.
    const auto door_kind = windowed ? FrontDoorKind::Window : FrontDoorKind::Serve;
    auto give_up_at = std::chrono::steady_clock::now() + kHandOverWait;
    std::optional<std::chrono::steady_clock::time_point> stopping_seen;
    for (;;) {
        auto lock = InstanceLock::acquire(*folder, door_kind);
        if (!lock && lock.error().kind == InstanceLockFailure::Kind::FolderUnavailable) {
            // Without its folder the runtime cannot be built either, and the
            // setup step says why in its own words.
            return run_instance(options, windowed, registry, memory, *context, std::nullopt, signals);
        }
        if (!lock) {
            platform::log_line("tavrins: cannot lock the data folder: {}", lock.error().text);
            return kExitFatal;
        }
        if (*lock) return run_instance(options, windowed, registry, memory, *context, std::move(*lock), signals);
        const auto running = read_running_instance(*folder);
        if (running.stopping) {
            // Pointing at it would end this start while nothing will serve:
            // the folder is waited for, and taken once it is free.
            const auto now = std::chrono::steady_clock::now();
            if (!stopping_seen) {
                stopping_seen = now;
                platform::log_line("tavrins: another tavrins is stopping on {}; waiting for it to end",
                                   folder->string());
            }
            if (now - *stopping_seen >= kStoppingWait) {
                platform::log_line("tavrins: another tavrins on {} is still stopping; start again once it has ended",
                                   folder->string());
                return kExitFatal;
            }
            // Between its stop and its end the holder may say nothing for a moment.
            give_up_at = std::max(give_up_at, now + kHandOverWait);
            std::this_thread::sleep_for(kHandOverPoll);
            continue;
        }
        if (const auto status = hand_over(running, windowed, context->config.identifier)) return *status;
        if (std::chrono::steady_clock::now() >= give_up_at) {
            platform::log_line("tavrins: another tavrins holds {} but does not say where it serves or shows its window",
                               folder->string());
            return kExitFatal;
        }
        std::this_thread::sleep_for(kHandOverPoll);
    }
}

}  // namespace tavrins::shell
