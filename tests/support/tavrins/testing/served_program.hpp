// The built program in serve mode (`tavrins --serve --port 0`) on a data
// folder the test chooses, called over HTTP as the page calls it, with the
// token it announces. Its standard error goes to a log file beside its home,
// named in failures, or wherever the test puts it. The process is ended
// (SIGKILL) when dropped; freeze() stops it where it stands, as a power cut
// would, and stop() as a desktop's logout does. Needs cpp-httplib.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/posix.hpp"
#include "tavrins/testing/eventually.hpp"

namespace tavrins::testing {

class ServedProgram {
public:
    // Starts `binary` with XDG_DATA_HOME at `data_home` and HOME at `home`,
    // its standard error appended to `standard_error` (by default
    // tavrins-stderr.log in `home`), and returns once it has said where it
    // serves; throws when it does not within 30 seconds.
    ServedProgram(const std::filesystem::path& binary, const std::filesystem::path& data_home,
                  const std::filesystem::path& home, const std::filesystem::path& standard_error = {})
        : log_(standard_error.empty() ? home / "tavrins-stderr.log" : standard_error) {
        std::filesystem::create_directories(home);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const platform::Fd read_end(out[0]);
        platform::Fd write_end(out[1]);
        platform::FileActions actions;
        posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        std::vector<std::string> argv{binary.string(), "--serve", "--port", "0"};
        // No update check reaches the network: the endpoint refuses at once.
        std::vector<std::string> env{"HOME=" + home.string(), "XDG_DATA_HOME=" + data_home.string(),
                                     "PATH=/usr/bin:/bin", "TAVRINS_HARNESS_LIVE=0",
                                     "TAVRINS_UPDATE_ENDPOINT=https://127.0.0.1:9/"};
        auto c_argv = platform::c_strings(argv);
        auto c_env = platform::c_strings(env);
        if (!c_argv || !c_env ||
            posix_spawn(&pid_, (*c_argv)[0], actions.get(), nullptr, c_argv->data(), c_env->data()) != 0) {
            throw std::runtime_error("cannot start " + binary.string());
        }
        write_end.reset();

        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (seen.find('\n') == std::string::npos) {
            pollfd ready{read_end.get(), POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            char chunk[512];
            const ssize_t n = left.count() > 0 && ::poll(&ready, 1, static_cast<int>(left.count())) == 1
                                  ? ::read(read_end.get(), chunk, sizeof chunk)
                                  : -1;
            if (n <= 0) {
                end();
                throw std::runtime_error("the program did not say where it serves; see " + log_.string());
            }
            seen.append(chunk, static_cast<std::size_t>(n));
        }
        const std::string prefix = "tavrins: serving http://127.0.0.1:";
        const auto token_at = seen.find("#token=");
        if (!seen.starts_with(prefix) || token_at == std::string::npos) {
            end();
            throw std::runtime_error("unexpected first line: " + seen);
        }
        port_ = static_cast<std::uint16_t>(std::atoi(seen.c_str() + prefix.size()));
        token_ = seen.substr(token_at + 7, seen.find('\n') - token_at - 7);
    }
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;
    ~ServedProgram() { end(); }

    // The front door's answer to one call, {"resolved": …} or {"rejected": …},
    // or "no answer" when none came.
    [[nodiscard]] std::string call(std::string_view command, std::string_view req_json) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(kPatience);
        const std::string body = R"({"cmd":")" + std::string(command) + R"(","args":{"req":)" + std::string(req_json) +
                                 R"(},"window":"main"})";
        const auto origin = "http://127.0.0.1:" + std::to_string(port_);
        auto res = client.Post("/__bridge/invoke", {{"X-Tavrins-Token", token_}, {"Origin", origin}}, body,
                               "application/json");
        return res ? res->body : std::string("no answer");
    }

    // Stops the process where it stands (SIGSTOP): from here on it writes
    // nothing more.
    void freeze() const { ::kill(pid_, SIGSTOP); }

    // Asks the process to stop (SIGTERM) and waits for its end; its wait
    // status, or -1 when it had ended already.
    [[nodiscard]] int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = 0;
        return status;
    }

    // Ends the process at once (SIGKILL) and waits for it.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = 0;
    }

    [[nodiscard]] const std::filesystem::path& log() const { return log_; }

private:
    std::filesystem::path log_;
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace tavrins::testing
