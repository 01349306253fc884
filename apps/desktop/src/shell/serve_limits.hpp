// The serve front door's bounds on what its clients may use: connections,
// request bodies, answers being written, command tasks under way, and how
// long it waits for each step of a request; and whom it tells of the
// answers' memory it lets go of.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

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
    // A connection this new that waits for its first head is pushed out only
    // after those that wait for an asset: a browser sends its request at
    // once, and a crowd that pushed out each newcomer before its head was
    // read would let no call in.
    std::chrono::milliseconds fresh_grace{100};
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
    // While answers wait for capacity, a writer whose peer has acknowledged
    // nothing for this long (or the write stall bound, if shorter) is cut: a
    // peer that reads nothing gives its share to one that will. One that
    // reads, however slowly, keeps it. Checked this often.
    std::chrono::milliseconds stalled_writer_grace{500};
    std::chrono::milliseconds stalled_writer_check{100};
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

// What the door tells the program's memory owner (app/process_memory) each
// time it has let go of the answers it wrote and holds none: how many bytes
// they had. Written on the tasks' threads and freed on the door's, they stay
// in the allocator's arenas until the owner gives them back. Called on the
// door's thread, so it must not wait. Empty: nobody is told.
using AnswersFreed = std::function<void(std::uint64_t bytes)>;

}  // namespace tavrins::shell
