// Reads a request's head from a connection as its bytes come: up to the
// empty line that ends it, within the door's bound on its size, refused as
// soon as a line of it ends in a bare line feed. What came after the head (a
// body's first bytes, a next request sent at once) stays for whoever reads
// on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/serve_asio.hpp"

namespace tavrins::shell::serve {

class HeadReader {
public:
    enum class Outcome : std::uint8_t {
        Head,            // a whole head, given with its empty line
        TooLarge,        // longer than the bound
        BareLineFeed,    // a line of it ends without its carriage return
        NothingWaiting,  // a stop's last step came, and nothing of a head is left to read
        Failed,          // the connection failed or its peer closed it
    };
    // Bytes of a head came; `first`: its first bytes.
    using Came = std::function<void(bool first)>;
    using Done = std::function<void(Outcome outcome, std::string head)>;

    explicit HeadReader(Tcp::socket& socket);

    // Reads until a head is whole, or cannot be one. `owner` is kept alive
    // while a read is under way.
    void read(std::shared_ptr<void> owner, Came came, Done done);
    // A stop's last step: from now on, a read with nothing of a head left
    // to read (none begun, or one whose peer has stopped sending it) ends
    // with NothingWaiting, so that a request sent meanwhile finds an
    // answer. A read under way looks at once.
    void end_when_nothing_waits();
    // Whether bytes of the next request have come.
    [[nodiscard]] bool holds_bytes() const { return !received_.empty(); }
    // Up to `most` of the bytes that came after the head.
    [[nodiscard]] std::string take_received(std::size_t most);

private:
    // `unchecked`: where the bytes not yet checked for bare line feeds begin.
    void look(std::shared_ptr<void> owner, Came came, Done done, std::size_t unchecked);

    Tcp::socket* socket_;
    std::string received_;  // received and not yet used
    bool reading_ = false;
    bool end_when_nothing_waits_ = false;
};

}  // namespace tavrins::shell::serve
