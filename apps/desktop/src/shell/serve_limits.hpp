// The serve front door's bounds on what its clients may use: connections,
// request bodies, answers being written, command tasks under way, and how
// long it waits for each step of a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavrins::shell {

// The largest request body the door reads: enough for the largest legal
// call, a re-imported document of 64 MiB in Base64 (about 85.4 MiB) with the
// artifact it was exported from. A longer body is answered 413 unread.
inline constexpr std::uint64_t kMaxRequestBodyBytes = 128ull * 1024 * 1024;

struct DoorLimits {
    // Past this many open connections a new one closes another: the oldest
    // that has waited a while for a head, else the newest that waits for an
    // asset, else the oldest whose client is still taking an answer, else
    // the oldest that has only just come and not yet sent its head;
    // connections without the token first. A call under way or an open
    // stream is never closed for a newcomer.
    std::size_t max_connections = 512;
    // The request bodies being received, all connections together: enough
    // for two of the largest calls at once. The connection whose bytes would
    // pass it is answered 503.
    std::uint64_t max_buffered_body_bytes = 2 * kMaxRequestBodyBytes;
    // A write whose peer takes no byte of it for this long (none reaches the
    // kernel and none in the kernel's send queue is acknowledged) is cut off
    // with its connection.
    std::chrono::milliseconds write_stall{10'000};
    // The commands' answers buffered for writing, all connections together:
    // a peer that reads nothing keeps its answer buffered until the write
    // stall cuts it. An answer that would pass this waits for capacity
    // before it is written; one larger than the whole bound goes alone.
    // Answers of a few kilobytes, and kept answers (one text for every
    // caller), are not counted.
    std::uint64_t max_answer_bytes = 256ull * 1024 * 1024;
    // Command tasks started whose answers have no reservation yet: what they
    // bring is what the bound above cannot see coming. Past this a call
    // waits before its task starts.
    std::size_t max_running_calls = 16;
    // A stop answers the calls whose tasks are under way before it closes
    // their connections, waiting at most this long; the calls still
    // unanswered then are answered 503, saying that the program stopped
    // before answering them, closed and named
    // (ServeFrontDoor::unanswered_calls). An apply of a large packet
    // finishes well within it, and a stop by the user or the session still
    // ends soon.
    std::chrono::milliseconds stop_grace{10'000};
    // A stop goes on reading its connections for at least this long, for as
    // long as calls under way are answered, and until no request byte has
    // come for this long: a request that was on its way on a kept
    // connection when the stop came is read and answered 503 rather than
    // met by a closed connection, which would leave its client not knowing
    // whether its call was made. Only then are the connections that wait
    // for a request with nothing of one to read answered 503 and closed, so
    // that a request sent even then finds that answer.
    std::chrono::milliseconds stop_linger{250};
    // A kept-alive connection may wait this long for its next request.
    std::chrono::milliseconds idle_timeout{30'000};
    // From a request's first byte to the end of its head: a client that
    // sends its head a line at a time is cut off here.
    std::chrono::milliseconds head_timeout{5'000};
    // A body comes from the page over loopback; 128 MiB take well under a
    // second.
    std::chrono::milliseconds body_timeout{60'000};
    // After an answer that leaves a body unread, what the client still
    // sends is read and dropped for this long, so that closing does not
    // reset the connection before the client has read the answer.
    std::chrono::milliseconds unread_body_linger{2'000};
};

}  // namespace tavrins::shell
