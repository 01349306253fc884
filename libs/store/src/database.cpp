// The database worker: the one connection, opened, probed and reopened on
// its own thread, and the jobs callers submit to it in turn.
#include "tavrins/store/database.hpp"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrins::store {

namespace {

using Clock = std::chrono::steady_clock;

// Which file a path names: its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Nothing when the path names no file.
std::optional<FileIdentity> identity_of(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// How long a connection may rest before its next use probes it.
constexpr auto kProbeAfterRest = std::chrono::seconds(1);

struct Job {
    enum class State : std::uint8_t { queued, running, done, abandoned };

    const std::function<void(Connection&)>* body = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::queued;
    std::optional<StoreError> failure;
};

}  // namespace

struct Database::Impl {
    Impl(std::filesystem::path f, DatabaseOptions o) : file(std::move(f)), options(o), worker([this] { serve(); }) {}

    ~Impl() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        worker.join();
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::expected<void, StoreError> submit(const std::function<void(Connection&)>& body) {
        auto job = std::make_shared<Job>();
        job->body = &body;
        const auto deadline = Clock::now() + options.acquire_timeout;
        {
            const std::lock_guard lock(mutex);
            queue.push_back(job);
        }
        wake.notify_one();
        std::unique_lock lock(job->mutex);
        // The worker wakes the caller once, when the job is done; the
        // deadline only counts while the job has not started.
        if (!job->changed.wait_until(lock, deadline, [&] { return job->state == Job::State::done; }) &&
            job->state == Job::State::queued) {
            // Still waiting for the connection: give up, and the worker will
            // skip the job, so `body` is never touched after we return.
            job->state = Job::State::abandoned;
            return std::unexpected(StoreError{StoreError::Code::ConnectionTimedOut, {}, 0});
        }
        job->changed.wait(lock, [&] { return job->state == Job::State::done; });
        if (job->failure) return std::unexpected(std::move(*job->failure));
        return {};
    }

    // Hands out the connection, opening a new one when there is none, when
    // it has outlived its lifetime or when it no longer answers.
    std::expected<Connection*, StoreError> acquire() {
        // The file the first connection opened is the store. Once it has been
        // deleted or replaced, the open connection would go on reading the
        // old file and a new one would create or read another in its place:
        // either way the calls would answer from a store the next start will
        // not see. They are told that the file is gone instead.
        if (identity && identity_of(file) != identity)
            return std::unexpected(StoreError{StoreError::Code::DatabaseGone, file.string(), 0});
        const auto now = Clock::now();
        // A connection that answered its last job a moment ago is not
        // probed again: the probe is a statement with its own file locks,
        // and would double the cost of every short read.
        const bool rested = now - last_used >= kProbeAfterRest;
        if (connection && (now - opened_at >= options.max_lifetime || (rested && !connection->ping()))) {
            connection.reset();
        }
        if (!connection) {
            auto opened = Connection::open(file, options);
            if (!opened) return std::unexpected(std::move(opened.error()));
            connection.emplace(std::move(*opened));
            opened_at = now;
            if (!identity) identity = identity_of(file);
        }
        return &*connection;
    }

    void serve() {
        std::unique_lock lock(mutex);
        while (true) {
            const auto has_work = [&] { return stopping || !queue.empty(); };
            if (connection) {
                if (!wake.wait_until(lock, last_used + options.idle_timeout, has_work)) {
                    connection.reset();  // idle for too long
                    continue;
                }
            } else {
                wake.wait(lock, has_work);
            }
            if (queue.empty()) return;  // stopping with nothing left to do
            auto job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            run(*job);
            last_used = Clock::now();
            lock.lock();
        }
    }

    void run(Job& job) {
        {
            const std::lock_guard job_lock(job.mutex);
            if (job.state == Job::State::abandoned) return;
            job.state = Job::State::running;
        }
        auto c = acquire();
        std::optional<StoreError> failure;
        if (c) {
            (*job.body)(**c);
            // Counted before the caller wakes, so that its next reading
            // already differs from one taken before this job.
            if ((*c)->take_written()) writes.fetch_add(1, std::memory_order_acq_rel);
        } else {
            failure = std::move(c.error());
        }
        {
            const std::lock_guard job_lock(job.mutex);
            job.failure = std::move(failure);
            job.state = Job::State::done;
        }
        job.changed.notify_all();
    }

    const std::filesystem::path file;
    const DatabaseOptions options;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool stopping = false;
    std::atomic<std::uint64_t> writes{0};

    // Touched by the worker thread only.
    std::optional<Connection> connection;
    std::optional<FileIdentity> identity;  // of the file as first opened
    Clock::time_point opened_at;
    Clock::time_point last_used;

    std::thread worker;  // last, so everything above exists when it starts
};

std::expected<Database, StoreError> Database::connect(const std::filesystem::path& file, DatabaseOptions options) {
    Database database;
    database.impl_ = std::make_shared<Impl>(file, options);
    if (auto opened = database.submit([](Connection&) {}); !opened) return std::unexpected(std::move(opened.error()));
    return database;
}

std::expected<void, StoreError> Database::submit(const std::function<void(Connection&)>& body) const {
    const auto impl = impl_;
    if (!impl) return std::unexpected(StoreError{StoreError::Code::DatabaseClosed, {}, 0});
    return impl->submit(body);
}

Database::WriteGeneration Database::write_generation() const {
    if (!impl_) return {};
    return {impl_.get(), impl_->writes.load(std::memory_order_acquire)};
}

std::expected<std::uint64_t, StoreError> Database::execute(std::string_view sql, std::vector<SqlValue> params) const {
    return with_connection([&](Connection& c) { return c.execute(sql, params); });
}

std::expected<std::vector<Row>, StoreError> Database::fetch_all(std::string_view sql,
                                                                std::vector<SqlValue> params) const {
    return with_connection([&](Connection& c) { return c.fetch_all(sql, params); });
}

std::expected<std::optional<Row>, StoreError> Database::fetch_optional(std::string_view sql,
                                                                       std::vector<SqlValue> params) const {
    return with_connection([&](Connection& c) { return c.fetch_optional(sql, params); });
}

std::expected<Row, StoreError> Database::fetch_one(std::string_view sql, std::vector<SqlValue> params) const {
    return with_connection([&](Connection& c) { return c.fetch_one(sql, params); });
}

}  // namespace tavrins::store
