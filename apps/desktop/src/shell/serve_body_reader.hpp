// Reads a call's body of the length its head declared, a chunk at a time,
// each chunk counted in the door's body budget before it is read into: the
// body's memory follows the bytes that came, never the length declared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/serve_admission.hpp"
#include "shell/serve_asio.hpp"

namespace tavrins::shell::serve {

// A body read whole, still counted in the door's body budget until its
// count goes with it.
struct ReceivedBody {
    std::string text;
    BodyShare counted;
};

class BodyReader {
public:
    enum class Outcome : std::uint8_t {
        Whole,       // the body, given
        OverBudget,  // its next chunk would pass the door's body budget
        Stopped,     // the door stops: its call is refused now
        Failed,      // the connection failed or its peer closed it
    };
    using Done = std::function<void(Outcome outcome, ReceivedBody body)>;

    BodyReader(Tcp::socket& socket, DoorAdmission& admission);

    // Begins a body of `length` with its first bytes, which came with its
    // head; false when even they pass the budget.
    [[nodiscard]] bool begin(std::uint64_t length, std::string first);
    // Whether bytes of the body are still to come.
    [[nodiscard]] bool awaits_bytes() const { return text_.size() < length_; }
    // Reads the rest of it. `owner` is kept alive while a read is under way.
    void read(std::shared_ptr<void> owner, Done done);
    // For a stop: its call has not started and its body may never come, so
    // it ends with Stopped, at once when a read is under way, otherwise at
    // the read's next step.
    void stop();
    // Lets go of the body and its count: its connection closed.
    void drop();

private:
    void step(std::shared_ptr<void> owner, Done done);

    Tcp::socket* socket_;
    DoorAdmission* admission_;
    std::uint64_t length_ = 0;
    std::string text_;  // received so far, and room for the read under way
    BodyShare counted_;
    bool reading_ = false;
    bool stopped_ = false;
    bool dropped_ = false;
};

}  // namespace tavrins::shell::serve
