#include "tavrins/platform/log_line.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A value whose text cannot be made, as when there is no memory for it.
struct Unsayable {};

}  // namespace

template <>
struct fmt::formatter<Unsayable> : fmt::formatter<std::string_view> {
    auto format(const Unsayable&, fmt::format_context&) const -> fmt::format_context::iterator {
        throw std::bad_alloc();
    }
};

namespace tavrins::platform {
namespace {

// Standard error on `fd` (closed when `fd` is -1) while it lives.
class StandardErrorOn {
public:
    explicit StandardErrorOn(int fd) : saved_(::dup(STDERR_FILENO)) {
        if (fd < 0) {
            ::close(STDERR_FILENO);
        } else {
            ::dup2(fd, STDERR_FILENO);
        }
    }
    StandardErrorOn(const StandardErrorOn&) = delete;
    StandardErrorOn& operator=(const StandardErrorOn&) = delete;
    ~StandardErrorOn() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

// What reaches standard error while `write` runs, read as it is written so
// that no amount of it fills the pipe.
std::string standard_error_of(const std::function<void()>& write) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    std::string out;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    });
    {
        const StandardErrorOn redirected(fds[1]);
        ::close(fds[1]);
        write();
    }
    reader.join();
    ::close(fds[0]);
    return out;
}

TEST(LogLine, IsOneLineFilledInAndSafeForATerminal) {
    struct Case {
        std::string_view text;
        std::string_view written;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"update request failed: refused"sv, "update request failed: refused"sv},
        {"status: 502\r\nBad\nGateway"sv, "status: 502  Bad Gateway"sv},
        {"1.4.0\x1b[2J\x1b]0;owned\x07"sv, R"(1.4.0\x1b[2J\x1b]0;owned\x07)"sv},
        {"tab\there\x7f\x00"
         "end"sv,
         R"(tab\x09here\x7f\x00end)"sv},
        {"c1 \xc2\x9b"
         "31m and a lone \x9b byte"sv,
         R"(c1 \u009b31m and a lone \x9b byte)"sv},
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x80\x94 2026"sv,
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x80\x94 2026"sv},
    };
    for (const auto& c : cases) {
        const std::string written = standard_error_of([&] { log_line("check failed: {} ({} bytes)", c.text, 7); });
        EXPECT_EQ(written, "check failed: " + std::string(c.written) + " (7 bytes)\n") << c.written;
    }
}

// Lines far longer than a pipe takes in one write, from many threads at
// once: each comes out whole, none runs into another.
TEST(LogLine, LinesOfManyThreadsComeOutWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 40;
    constexpr std::size_t kLength = 20'000;
    const std::string written = standard_error_of([] {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const std::string text(kLength, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) log_line("{}", text);
            });
        }
    });
    std::set<std::string> texts;
    for (int t = 0; t < kThreads; ++t) texts.insert(std::string(kLength, static_cast<char>('a' + t)));
    std::size_t lines = 0;
    for (std::size_t at = 0; at < written.size(); ++lines) {
        const std::size_t end = written.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a line without its line feed";
        ASSERT_TRUE(texts.contains(written.substr(at, end - at))) << "line " << lines << " is not one whole line";
        at = end + 1;
    }
    EXPECT_EQ(lines, std::size_t{kThreads * kLines});
}

bool pipe_signal_blocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

bool pipe_signal_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// Standard error that takes no line: the call returns (a throw would end
// this test binary, as would SIGPIPE), leaves the thread's signals as they
// were, and the next line to a standard error that takes it is whole.
TEST(LogLine, AStandardErrorThatTakesNoLineLeavesTheCallerAsItWas) {
    struct Case {
        const char* name;
        std::function<int()> open;  // the descriptor standard error stands on, -1 for none
    };
    const Case cases[] = {
        {"a full disk", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
        {"a pipe whose reader has gone",
         [] {
             int fds[2];
             if (::pipe(fds) != 0) return -2;
             ::close(fds[0]);
             return fds[1];
         }},
        {"no standard error", [] { return -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.open();
        ASSERT_NE(fd, -2);
        {
            const StandardErrorOn redirected(fd);
            log_line("tavrins: could not remove the replaced tree {}: {}", "/data/tree", "Operation not permitted");
            log_line("{}", std::string(100'000, 'x'));
        }
        if (fd >= 0) ::close(fd);
        EXPECT_FALSE(pipe_signal_blocked());
        EXPECT_FALSE(pipe_signal_pending());
        EXPECT_EQ(standard_error_of([] { log_line("after: {}", 1); }), "after: 1\n");
    }
}

TEST(LogLine, ALineThatCannotBePutTogetherIsWrittenAsItsFormat) {
    EXPECT_EQ(standard_error_of([] { log_line("tavrins: restoring checkpoint {}: {}", "c1", Unsayable{}); }),
              "tavrins: restoring checkpoint {}: {}\n");
}

}  // namespace
}  // namespace tavrins::platform
