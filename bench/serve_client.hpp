// A client of the serve front door for the benchmarks: one HTTP/1.1
// connection to the program (served_program.hpp) as a browser holds one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "tavrins/platform/fd.hpp"

namespace tavrins::bench {

using Clock = std::chrono::steady_clock;

inline bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The request a page sends for one command call.
inline std::string invoke_request(std::uint16_t port, std::string_view token, std::string_view command,
                                  std::string_view args) {
    const std::string body = fmt::format(R"({{"cmd":"{}","args":{},"window":"main"}})", command, args);
    return fmt::format(
        "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nOrigin: http://127.0.0.1:{0}\r\n"
        "X-Tavrins-Token: {1}\r\nContent-Type: application/json\r\nContent-Length: {2}\r\n\r\n{3}",
        port, token, body.size(), body);
}

inline double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The script the page loads: the first "/assets/…js" the page names.
inline std::string script_path(const std::string& page) {
    const auto start = page.find("/assets/");
    const auto end = start == std::string::npos ? start : page.find(".js", start);
    if (end == std::string::npos) die("the page names no script");
    return page.substr(start, end + 3 - start);
}

// A connection to the program on the loopback, Nagle off (and, given, a
// receive buffer of that size); none when the program does not answer.
inline platform::Fd connect_loopback(std::uint16_t port, int receive_buffer = 0) {
    platform::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (receive_buffer > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

// One HTTP/1.1 connection as a browser holds it: Nagle off, each request in
// one write.
class Connection {
public:
    explicit Connection(std::uint16_t port) : port_(port) { open(); }

    struct Reply {
        int status = 0;
        std::string body;
        bool closes = false;                 // the server ends the connection after it
        Clock::time_point first_bytes_at{};  // when the status line arrived
    };

    // Sends a request and reads its reply. A connection that the server has
    // closed, after its previous reply or while it stood idle, is opened
    // anew, as a browser does.
    Reply exchange(std::string_view request) {
        if (closed_) open();
        std::optional<Reply> reply;
        if (send_all(fd_.get(), request)) reply = read_reply();
        if (!reply) {
            open();
            if (!send_all(fd_.get(), request)) die("cannot send a request");
            reply = read_reply();
            if (!reply) die("the connection ended inside a reply");
        }
        if (reply->closes) closed_ = true;
        return std::move(*reply);
    }

    [[nodiscard]] int reopened() const { return opened_ - 1; }
    [[nodiscard]] int fd() const { return fd_.get(); }

private:
    void open() {
        fd_ = connect_loopback(port_);
        if (!fd_) die("cannot connect to the program");
        buffer_.clear();
        closed_ = false;
        ++opened_;
    }

    bool fill(Clock::time_point* arrived = nullptr) {
        char chunk[65536];
        const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        if (arrived != nullptr && buffer_.empty()) *arrived = Clock::now();
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Nothing when the connection ended before the reply began.
    std::optional<Reply> read_reply() {
        Reply reply;
        std::size_t head_end = 0;
        while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (fill(&reply.first_bytes_at)) continue;
            if (buffer_.empty()) return std::nullopt;
            die("the connection ended inside a reply's head");
        }
        const std::string head = buffer_.substr(0, head_end + 2);
        reply.status = std::atoi(head.c_str() + head.find(' ') + 1);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto length_at = lower.find("\r\ncontent-length:");
        if (length_at == std::string::npos) die("a reply without Content-Length");
        const auto length = static_cast<std::size_t>(std::strtoull(lower.c_str() + length_at + 17, nullptr, 10));
        reply.closes = lower.find("\r\nconnection: close\r\n") != std::string::npos;
        buffer_.reserve(head_end + 4 + length);
        while (buffer_.size() < head_end + 4 + length) {
            if (!fill()) die("the connection ended inside a reply's body");
        }
        reply.body = buffer_.substr(head_end + 4, length);
        buffer_.erase(0, head_end + 4 + length);
        return reply;
    }

    std::uint16_t port_;
    platform::Fd fd_;
    std::string buffer_;
    bool closed_ = true;
    int opened_ = 0;
};

// Dies unless the reply resolved the call.
inline void expect_resolved(const Connection::Reply& reply, std::string_view what) {
    if (reply.status != 200 || !reply.body.starts_with(R"({"resolved":)"))
        die(fmt::format("{}: {} {}", what, reply.status, reply.body.substr(0, 300)));
}

}  // namespace tavrins::bench
