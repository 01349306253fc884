#pragma once
// Knowing, as a source file is read, whether another program may be writing
// it, rather than guessing from its times.
//
// A read lease (fcntl F_SETLEASE, F_RDLCK) is granted only while no process
// holds the file open for writing, and while it is held every open of the
// file for writing, and every truncation, waits until it is given back. So
// the bytes read under one are one whole version, whatever the times say,
// and nothing needs to settle. A file held open for writing is waited for,
// at most kWriterPatience, until its writers have closed it, and then read
// under a lease. A program that keeps a file open for writing without
// writing it (an office program holds every document it shows so) is taken
// to be done with it once the file has stood unchanged for kHeldQuietTime;
// that is a guess, but one from a quiet time twenty times the settling time,
// and it is made only where the alternative is refusing every save point
// while a document is open. One written all through the patience makes the
// call refuse, naming it. Where no lease can be had (a file of another user,
// since a lease needs the file's owner or CAP_LEASE; a file system without
// leases; leases turned off), the file's times decide as they always did
// (changing_files.hpp).
//
// The edges. A writer that opens the file breaks the lease, and the kernel
// tells its holder with a signal: SIGIO unless another is set, whose default
// action ends the process. Each lease here names SIGURG instead, whose
// default action is to ignore it, and which no part of the program handles;
// the lease needs no telling, since it is given back as soon as the read
// ends. A writer's open waits while the lease is held (at most the system's
// lease-break-time, after which the lease is taken away), so it is held for
// the read of one file and nothing more; a writer that opens with
// O_NONBLOCK is refused EWOULDBLOCK meanwhile.

#include <chrono>
#include <cstdint>

namespace tavrins::versioning::detail {

// How long a read waits for the writers of a file held open for writing to
// close it: longer than a sync client's burst of passes over one file on a
// loaded machine, short enough that a call refusing a file written without
// pause still answers soon.
inline constexpr std::chrono::milliseconds kWriterPatience{3000};

// How long a file held open for writing must have stood unchanged for its
// holder to count as done with it.
inline constexpr std::chrono::milliseconds kHeldQuietTime{1000};

// What is known of a file's writers when it is read.
enum class Writers : std::uint8_t {
    Unknown,  // no lease could be had: the times decide
    None,     // read under a lease: one whole version
    Idle,     // held open for writing, unchanged for kHeldQuietTime
    Writing,  // held open and written for all of kWriterPatience
};

// A read lease on one open file, given back when dropped or released.
class ReadLease {
public:
    // Takes a lease on `fd`, a regular file open only to be read, waiting
    // for its writers as above.
    [[nodiscard]] static ReadLease take(int fd);

    ReadLease(ReadLease&& other) noexcept;
    ReadLease& operator=(ReadLease&&) = delete;
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease() { release(); }

    [[nodiscard]] Writers writers() const { return writers_; }

    // Gives the lease back, so that writers waiting on it go on.
    void release();

private:
    ReadLease(int fd, Writers writers) : fd_(fd), writers_(writers) {}

    int fd_ = -1;  // the leased file's, while the lease is held
    Writers writers_ = Writers::Unknown;
};

}  // namespace tavrins::versioning::detail
