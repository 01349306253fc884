#include "tree_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "digest.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/read_seams.hpp"
#include "tree_copy.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kScanThreads = 4;
constexpr std::size_t kReadChunk = std::size_t{64} << 10;
// Buffers the readers may fill ahead of the consumer (16 MiB in all): small
// enough pieces that a tree of small files is read hundreds of files ahead.
constexpr std::size_t kReadBuffers = 256;
// Waiting readers are woken once this many buffers are free, not for each:
// on a busy machine every wake-up costs more than the read it allows.
constexpr std::size_t kWakeBatch = 16;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Folders still to be listed, shared by the walking threads.
class FolderQueue {
public:
    void push(std::string folder) {
        const std::lock_guard lock(mutex_);
        folders_.push_back(std::move(folder));
        ++pending_;
        ready_.notify_one();
    }

    // The next folder, or nothing once every folder is listed or the walk failed.
    std::optional<std::string> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !folders_.empty() || pending_ == 0 || failed_; });
        if (failed_ || folders_.empty()) return std::nullopt;
        std::string folder = std::move(folders_.front());
        folders_.pop_front();
        return folder;
    }

    void done_with_one() {
        const std::lock_guard lock(mutex_);
        if (--pending_ == 0) ready_.notify_all();
    }

    void fail(VersioningError error) {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(error);
        failed_ = true;
        ready_.notify_all();
    }

    std::optional<VersioningError> error() {
        const std::lock_guard lock(mutex_);
        return error_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> folders_;
    std::size_t pending_ = 0;
    bool failed_ = false;
    std::optional<VersioningError> error_;
};

std::string joined(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    if (!folder.empty()) {
        out += folder;
        out.push_back('/');
    }
    out += name;
    return out;
}

// Lists one folder: its files into `files`, its folders into the queue.
// Gives the folder's own permission bits (with setgid and sticky), as it was opened.
std::expected<std::uint32_t, VersioningError> scan_folder(const fs::path& root, const std::string& relative,
                                                          FolderQueue& queue, std::vector<ScannedFile>& files) {
    const fs::path path = relative.empty() ? root : root / relative;
    // The root may be reached through a link; a folder below it is one the
    // listing saw as a folder, so a link put in its place is refused.
    const int fd =
        platform::open_to_read(
            path, relative.empty() ? platform::Reading::Folder : platform::Reading::Folder | platform::Reading::NoLinks)
            .release();
    if (fd < 0) return std::unexpected(VersioningError::io_from_errno(path));
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int saved = errno;
        ::close(fd);
        return std::unexpected(VersioningError::io(std::error_code(saved, std::generic_category()), path));
    }
    struct stat own {};
    if (::fstat(::dirfd(dir.get()), &own) != 0) return std::unexpected(VersioningError::io_from_errno(path));
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(VersioningError::io_from_errno(path));
            return static_cast<std::uint32_t>(own.st_mode & kFolderModeBits);
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || store::is_records_entry_name(name)) continue;
        if (entry->d_type == DT_LNK) continue;
        if (entry->d_type == DT_DIR) {
            queue.push(joined(relative, name));
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: the tree is what is there.
            if (errno == ENOENT) continue;
            return std::unexpected(VersioningError::io_from_errno(path / entry->d_name));
        }
        if (S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            queue.push(joined(relative, name));
            continue;
        }
        files.push_back({joined(relative, name), file_stat_of(st)});
    }
}

// The buffers, the per-file hand-over and the order they are taken in.
class ReadAhead {
public:
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };
    // Chunks are taken in the order they came; a vector with a read mark,
    // because a deque allocates on construction.
    struct Slot {
        std::vector<Chunk> chunks;
        std::size_t taken = 0;
        [[nodiscard]] bool drained() const { return taken == chunks.size(); }
        bool done = false;
        FileRead read;
        std::optional<VersioningError> error;
    };

    // The slots are made a block at a time as the readers reach them and
    // let go of once the consumer has passed them: the readers are never
    // more than the buffers ahead, and a slot for every file of a large tree
    // at once would take tens of megabytes.
    explicit ReadAhead(std::size_t count) : blocks_((count + kSlotsPerBlock - 1) / kSlotsPerBlock) {}

    // A buffer to fill for file `index`; waits while the readers are far
    // enough ahead, except for the file the consumer waits on, which must
    // always make progress: its reader gets a buffer beyond the bound only
    // while the consumer has taken all it read. Letting it run on would hold
    // a whole large file in memory whenever reading outpaces hashing (a file
    // just copied, read back from the page cache). Nothing once the read was
    // stopped.
    std::unique_ptr<char[]> take_buffer(std::size_t index) {
        std::unique_lock lock(mutex_);
        const auto may_go = [&] {
            return stopped_ || !free_.empty() || allocated_ < kReadBuffers ||
                   (index == current_ && slot_of(index).drained());
        };
        if (!may_go()) {
            waiting_.push_back(index);
            buffer_freed_.wait(lock, may_go);
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), index));
        }
        if (stopped_) return nullptr;
        if (!free_.empty()) {
            auto buffer = std::move(free_.back());
            free_.pop_back();
            return buffer;
        }
        ++allocated_;
        return std::make_unique_for_overwrite<char[]>(kReadChunk);
    }

    void give_back(std::unique_ptr<char[]> buffer) {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
        if (!waiting_.empty() && (free_.size() >= kWakeBatch || waits_for_current())) buffer_freed_.notify_all();
    }

    void post(std::size_t index, Chunk chunk) {
        const std::lock_guard lock(mutex_);
        slot_of(index).chunks.push_back(std::move(chunk));
        if (index == current_) filled_.notify_one();
    }

    // Ends file `index`, handing over its last chunk with it: one hand-over
    // for a file that fits one buffer.
    void finish(std::size_t index, FileRead read, std::optional<VersioningError> error,
                std::optional<Chunk> last = std::nullopt) {
        const std::lock_guard lock(mutex_);
        Slot& s = slot_of(index);
        if (last) s.chunks.push_back(std::move(*last));
        s.read = read;
        s.error = std::move(error);
        s.done = true;
        if (index == current_) filled_.notify_one();
    }

    // The next chunk of the current file, if any; `ended` once none is left
    // after it (then `slot` tells how the file ended).
    std::optional<Chunk> next_chunk(Slot*& slot, bool& ended) {
        std::unique_lock lock(mutex_);
        Slot& s = slot_of(current_);
        // The current file's reader may be waiting for a buffer that only
        // an empty hand-over lets it have.
        if (s.drained() && !s.done && waits_for_current()) buffer_freed_.notify_all();
        filled_.wait(lock, [&] { return !s.drained() || s.done; });
        slot = &s;
        std::optional<Chunk> chunk;
        if (!s.drained()) chunk = std::move(s.chunks[s.taken++]);
        ended = s.done && s.drained();
        if (ended) std::vector<Chunk>().swap(s.chunks);
        return chunk;
    }

    // Moves on to the next file, giving back the buffer of the last chunk
    // taken, if any.
    void advance(std::unique_ptr<char[]> buffer) {
        const std::lock_guard lock(mutex_);
        if (buffer) free_.push_back(std::move(buffer));
        if (++current_ % kSlotsPerBlock == 0) blocks_[current_ / kSlotsPerBlock - 1].reset();
        if (waiting_.empty()) return;
        // The reader of the file now wanted may not wait for a batch.
        if (free_.size() >= kWakeBatch || std::find(waiting_.begin(), waiting_.end(), current_) != waiting_.end()) {
            buffer_freed_.notify_all();
        }
    }

    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        buffer_freed_.notify_all();
    }

    bool stopped() {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    static constexpr std::size_t kSlotsPerBlock = 1024;

    // Under `mutex_`.
    bool waits_for_current() const { return std::find(waiting_.begin(), waiting_.end(), current_) != waiting_.end(); }

    // Under `mutex_`.
    Slot& slot_of(std::size_t index) {
        std::unique_ptr<Slot[]>& block = blocks_[index / kSlotsPerBlock];
        if (!block) block = std::make_unique<Slot[]>(kSlotsPerBlock);
        return block[index % kSlotsPerBlock];
    }

    std::mutex mutex_;
    std::condition_variable buffer_freed_;
    std::condition_variable filled_;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::vector<std::unique_ptr<char[]>> free_;
    std::vector<std::size_t> waiting_;  // the files readers wait for a buffer for
    std::size_t allocated_ = 0;
    std::size_t current_ = 0;
    bool stopped_ = false;
};

// Reads one file whole into the hand-over, taking its digest on the way
// when asked for. `folders` is the reading thread's handle on the folders
// below the root.
void read_one(ReadAhead& ahead, std::size_t index, FolderHandle& folders, std::string_view relative,
              const OrderedReadCallbacks& callbacks) {
    FileRead read;
    if (callbacks.ready && !callbacks.ready(index)) {
        return ahead.finish(index, read, VersioningError::io(std::make_error_code(std::errc::operation_canceled)));
    }
    const auto [folder, name_view] = folder_and_name(relative);
    const std::string name(name_view);
    const fs::path path = folders.root() / relative;
    // A file removed since the tree was listed (an office program's owner
    // file, gone when the document closed) is simply not there: the tree is
    // what is there.
    const auto vanished = [&] {
        read.vanished = true;
        read.digest = FileDigest{};
        ahead.finish(index, read, std::nullopt);
    };
    const int folder_fd = folders.at(folder);
    if (folder_fd < 0) {
        if (errno == ENOENT) return vanished();
        return ahead.finish(index, read, VersioningError::io_from_errno(folders.root() / folder));
    }
    auto fd = open_for_reading_at(folder_fd, name.c_str(), path);
    if (!fd) {
        if (fd.error().io_code() == std::errc::no_such_file_or_directory) return vanished();
        return ahead.finish(index, read, fd.error());
    }
    // Its writers are waited for before the stat the read is judged by.
    std::optional<ReadLease> lease;
    if (callbacks.watch_writers) {
        lease.emplace(ReadLease::take(fd->get()));
        read.writers = lease->writers();
    }
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return ahead.finish(index, read, VersioningError::io_from_errno(path));
    read.opened = file_stat_of(st);
    // A regular file that gave what its size promised has ended at a short
    // read: asking again only to be told so costs a call per file.
    const bool regular = S_ISREG(st.st_mode);
    DigestContext sha256;
    if (callbacks.wants_digest(index, read.opened)) {
        auto started = start_digest(EVP_sha256());
        if (!started) return ahead.finish(index, read, started.error());
        sha256 = std::move(*started);
    }
    if (sha256 && callbacks.open_copy) {
        if (auto opened = callbacks.open_copy(index, read.opened); !opened) {
            return ahead.finish(index, read, opened.error());
        }
    }
    std::optional<ReadAhead::Chunk> last;  // handed over with the file's end
    for (;;) {
        auto buffer = ahead.take_buffer(index);
        if (!buffer) return ahead.finish(index, read, std::nullopt);
        auto n = regular ? read_once(fd->get(), buffer.get(), kReadChunk, path)
                         : read_up_to(fd->get(), buffer.get(), kReadChunk, path);
        if (!n) {
            ahead.give_back(std::move(buffer));
            return ahead.finish(index, read, n.error());
        }
        if (*n == 0) {
            ahead.give_back(std::move(buffer));
            break;
        }
        if (sha256) feed(sha256.get(), {buffer.get(), *n});
        if (callbacks.write_copy) {
            if (auto written = callbacks.write_copy(index, {buffer.get(), *n}); !written) {
                ahead.give_back(std::move(buffer));
                return ahead.finish(index, read, written.error());
            }
        }
        read.size += *n;
        if (*n < kReadChunk && (!regular || read.size >= read.opened.size)) {
            last = ReadAhead::Chunk{std::move(buffer), *n};
            break;
        }
        ahead.post(index, {std::move(buffer), *n});
    }
    // The bytes are read: writers waiting on the lease go on.
    if (lease) lease->release();
    if (callbacks.after_read) callbacks.after_read(index);
    // Looked at again through the same descriptor: a writer that rewrote
    // the file in place meanwhile moved its times (or its size), and what
    // was read may be half of each version.
    struct stat after {};
    if (::fstat(fd->get(), &after) != 0) {
        return ahead.finish(index, read, VersioningError::io_from_errno(path), std::move(last));
    }
    const FileStat now = file_stat_of(after);
    read.changed = now.size != read.opened.size || now.modified_ns != read.opened.modified_ns ||
                   now.changed_ns != read.opened.changed_ns || (regular && read.size != read.opened.size) ||
                   read.writers == Writers::Writing;
    // Removing a file changes its count of names (and its change time,
    // within a tick of the clock): a file whose name leads to nothing now
    // was removed while it was read, and is gone like one never opened. One
    // whose name leads to another file was replaced, which is a change.
    if (read.changed || after.st_nlink != st.st_nlink) {
        struct stat named {};
        if (::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                read.vanished = true;
                read.changed = false;
            }
        } else if (named.st_ino != after.st_ino || named.st_dev != after.st_dev) {
            read.changed = true;
        }
    }
    if (callbacks.close_copy) {
        if (auto closed = callbacks.close_copy(index); !closed) {
            return ahead.finish(index, read, closed.error(), std::move(last));
        }
    }
    if (sha256) read.digest = finish_file_digest(sha256.get());
    ahead.finish(index, read, std::nullopt, std::move(last));
}

// Feeds a chunk a reader filled to the consumer's `bytes` a page at a time,
// prefetching the pages after each before it is fed: the chunk is still in
// the reader's core's cache, where the prefetcher does not follow a stream
// across pages, and hashed straight from there it hashes at little more
// than half speed.
void feed_prefetching_ahead(const std::function<void(std::string_view)>& bytes, std::string_view chunk) {
    constexpr std::size_t kPiece = 4096;
    constexpr std::size_t kAhead = 2 * kPiece;
    constexpr std::size_t kLine = 64;
    for (std::size_t at = 0; at < std::min(kAhead, chunk.size()); at += kLine) __builtin_prefetch(chunk.data() + at);
    for (std::size_t at = 0; at < chunk.size(); at += kPiece) {
        const std::size_t ahead_end = std::min(at + kAhead + kPiece, chunk.size());
        for (std::size_t line = at + kAhead; line < ahead_end; line += kLine) __builtin_prefetch(chunk.data() + line);
        bytes(chunk.substr(at, kPiece));
    }
}

}  // namespace

bool scanned_path_less(std::string_view a, std::string_view b) {
    const auto rank = [](char c) { return c == '/' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

FileStat file_stat_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::uint32_t>(st.st_mode),
            nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

std::expected<ScannedTree, VersioningError> scan_tree(const fs::path& root) {
    FolderQueue queue;
    queue.push({});
    std::vector<ScannedTree> parts(kScanThreads);
    // Each folder is recorded once it is listed itself, with the mode it was
    // opened with; the root is listed by exactly one walker.
    std::uint32_t root_mode = 0;
    const auto walker = [&](ScannedTree& part) {
        while (auto folder = queue.pop()) {
            auto listed = scan_folder(root, *folder, queue, part.files);
            if (!listed) {
                queue.fail(listed.error());
                return;
            }
            if (folder->empty()) {
                root_mode = *listed;
            } else {
                part.folders.push_back({std::move(*folder), *listed});
            }
            queue.done_with_one();
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < kScanThreads; ++t) pool.emplace_back(walker, std::ref(parts[t]));
        walker(parts[0]);
    }
    if (auto error = queue.error()) return std::unexpected(std::move(*error));
    ScannedTree tree = std::move(parts[0]);
    for (std::size_t t = 1; t < parts.size(); ++t) {
        std::move(parts[t].files.begin(), parts[t].files.end(), std::back_inserter(tree.files));
        std::move(parts[t].folders.begin(), parts[t].folders.end(), std::back_inserter(tree.folders));
    }
    std::sort(tree.files.begin(), tree.files.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return scanned_path_less(a.relative, b.relative); });
    std::sort(tree.folders.begin(), tree.folders.end(),
              [](const ScannedFolder& a, const ScannedFolder& b) { return scanned_path_less(a.relative, b.relative); });
    tree.root_mode = root_mode;
    return tree;
}

void after_listing_seam(const fs::path& root) {
    const ReadSeams* const seams = ReadSeamScope::current();
    if (seams != nullptr && seams->after_listing) seams->after_listing(root);
}

std::function<void(std::size_t)> after_read_seam(const fs::path& root, std::span<const std::string_view> paths) {
    const ReadSeams* const seams = ReadSeamScope::current();
    if (seams == nullptr || !seams->after_read) return {};
    return [seams, root, paths](std::size_t i) { seams->after_read(root / paths[i]); };
}

std::expected<void, VersioningError> read_in_order(const fs::path& root, std::span<const std::string_view> paths,
                                                   const OrderedReadCallbacks& callbacks, unsigned readers) {
    ReadAhead ahead(paths.size());
    std::atomic<std::size_t> next{0};
    const auto reader = [&] {
        FolderHandle folders(root);
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= paths.size() || ahead.stopped()) return;
            read_one(ahead, i, folders, paths[i], callbacks);
        }
    };
    std::vector<std::jthread> pool;
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(readers, paths.size()));
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(reader);
    // Stops the readers on every way out, before the pool is joined.
    struct Stopper {
        ReadAhead& ahead;
        ~Stopper() { ahead.stop(); }
    } const stopper{ahead};

    for (std::size_t i = 0; i < paths.size(); ++i) {
        callbacks.begin_file(i);
        ReadAhead::Slot* slot = nullptr;
        for (bool ended = false; !ended;) {
            auto chunk = ahead.next_chunk(slot, ended);
            if (chunk) feed_prefetching_ahead(callbacks.bytes, std::string_view(chunk->data.get(), chunk->size));
            if (!ended) {
                ahead.give_back(std::move(chunk->data));
                continue;
            }
            if (slot->error) return std::unexpected(std::move(*slot->error));
            callbacks.end_file(i, slot->read);
            ahead.advance(chunk ? std::move(chunk->data) : nullptr);
        }
    }
    return {};
}

}  // namespace tavrins::versioning::detail
