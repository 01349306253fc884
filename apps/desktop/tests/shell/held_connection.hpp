// A loopback connection of a test's own, to the serve front door, that
// sends each text in one write and reads what comes as it comes; closed
// when it goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrins/platform/fd.hpp"

namespace tavrins::testing {

class HeldConnection {
public:
    explicit HeldConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        const timeval wait{20, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }

    [[nodiscard]] bool connected() const { return connected_; }
    bool send_text(std::string_view text) const {
        return ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Reads until `marker` has arrived; false when the connection ended or
    // nothing came for 20 s.
    bool read_until(std::string_view marker) {
        while (received_.find(marker) == std::string::npos)
            if (!receive()) return false;
        return true;
    }
    // What arrived and was not taken as an answer.
    [[nodiscard]] const std::string& received() const { return received_; }
    // The next answer, its head and its body; empty when the connection
    // ended first.
    std::string take_answer() {
        if (!read_until("\r\n\r\n")) return {};
        const auto end = received_.find("\r\n\r\n");
        const auto length_at = received_.find("Content-Length: ");
        const std::size_t length =
            length_at == std::string::npos || length_at > end ? 0 : std::stoul(received_.substr(length_at + 16));
        while (received_.size() < end + 4 + length)
            if (!receive()) return {};
        std::string answer = received_.substr(0, end + 4 + length);
        received_.erase(0, answer.size());
        return answer;
    }
    // Whether the server ends the connection (within 20 s); what it sent
    // first is kept in received().
    bool ended_by_server() {
        for (;;) {
            std::array<char, 4096> buf{};
            const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
            if (n < 0) return false;
            received_.append(buf.data(), static_cast<std::size_t>(n));
        }
    }

private:
    bool receive() {
        std::array<char, 4096> buf{};
        const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
        if (n <= 0) return false;
        received_.append(buf.data(), static_cast<std::size_t>(n));
        return true;
    }

    platform::Fd fd_;
    bool connected_ = false;
    std::string received_;
};

}  // namespace tavrins::testing
