// The program in serve mode on a data folder of its own, as a benchmark
// starts it: its first line read for the address and the token, ended by
// SIGTERM when the benchmark is done with it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "serve_client.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/posix.hpp"

namespace tavrins::bench {

namespace fs = std::filesystem;
using platform::Fd;

// Returns once the program has said where it serves.
class Program {
public:
    // `settings` ("NAME=value") replace the variables of the same name, or
    // are added.
    Program(const fs::path& binary, const fs::path& home, const std::vector<std::string>& settings = {}) {
        int out[2];
        // Both ends are close-on-exec, so the program does not inherit them as stray descriptors.
        // The copy that the dup2 action puts on its standard output does not carry the flag and
        // stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) die("pipe");
        Fd read_end(out[0]);
        Fd write_end(out[1]);
        tavrins::platform::FileActions actions;
        posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
        const std::string log = (home / "stderr.log").string();
        // `home` has to exist by now: the open creates the log but no folder, and if it fails the
        // spawn does too.
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Port 0 lets the system pick a free port; the one it picked is read from the first line
        // below.
        const std::vector<std::string> argv{binary.string(), "--serve", "--port", "0"};
        // No update check reaches the network: the endpoint refuses at once.
        std::vector<std::string> env{"HOME=" + (home / "home").string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                     "PATH=/usr/bin:/bin", "TAVRINS_HARNESS_LIVE=0",
                                     "TAVRINS_UPDATE_ENDPOINT=https://127.0.0.1:9/"};
        for (const auto& setting : settings) {
            // The name keeps its '=', so "HOME=/x" replaces HOME but not a variable whose name
            // merely begins with HOME.
            const auto name = setting.substr(0, setting.find('=') + 1);
            std::erase_if(env, [&](const std::string& v) { return v.starts_with(name); });
            env.push_back(setting);
        }
        auto c_argv = tavrins::platform::c_strings(argv).value();
        auto c_env = tavrins::platform::c_strings(env).value();
        if (posix_spawn(&pid_, argv[0].c_str(), actions.get(), nullptr, c_argv.data(), c_env.data()) != 0)
            die(fmt::format("cannot start {}", binary.string()));
        // With this copy left open, the read below would never see the end of the pipe, and a
        // program that exits without a line would hang the benchmark instead of ending it.
        write_end.reset();

        std::string seen;
        char chunk[512];
        // A read may give part of the line or more than it, so pieces are gathered until a newline
        // is among them.
        while (seen.find('\n') == std::string::npos) {
            const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
            if (n <= 0) die(fmt::format("the program did not announce its address; see {}", log));
            seen.append(chunk, static_cast<std::size_t>(n));
        }
        const std::string prefix = "tavrins: serving http://127.0.0.1:";
        if (!seen.starts_with(prefix)) die(fmt::format("unexpected first line: {}", seen));
        port_ = static_cast<std::uint16_t>(std::atoi(seen.c_str() + prefix.size()));
        // 7 is the length of "#token="; the token runs to the newline, and whatever was read after
        // it is dropped.
        token_ = seen.substr(seen.find("#token=") + 7);
        token_.erase(token_.find('\n'));
    }
    // A copy would signal and wait for the same process a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Blocks until the program has exited, so it no longer uses its data folder afterwards.
    ~Program() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Only builds the text. HTTP/1.1 keeps a connection open by default, so just the closing case
    // needs a header.
    [[nodiscard]] std::string get(std::string_view path, bool keep_alive = true) const {
        return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", path, port_,
                           keep_alive ? "" : "Connection: close\r\n");
    }

    // `args` is put in as it stands and must be a whole JSON value, such as {"req":{}}.
    [[nodiscard]] std::string invoke(std::string_view command, std::string_view args) const {
        return invoke_request(port_, token_, command, args);
    }

    // The token travels in the query here, where invoke_request sends it as a header.
    [[nodiscard]] std::string events() const {
        return fmt::format("GET /__bridge/events?token={} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", token_, port_);
    }

private:
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace tavrins::bench
