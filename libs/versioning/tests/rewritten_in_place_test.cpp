// A sync client rewrites a brief in place, 4 KiB at a time with pauses
// between its writes and its passes, while save points are taken: each save
// point records one whole version of the brief or refuses naming it, and
// never keeps the pieces of two versions. So does a save point while
// another program holds the brief open for writing and pauses in the middle
// of each pass for longer than any settling time; and one while a program
// holds it open without writing it, as an office program holds the document
// it shows, records it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/local_checkpoint.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kChunks = 24;
constexpr int kPassesPerBurst = 6;
constexpr int kSavePoints = 16;

// Every chunk of version `version` carries its number only.
std::string chunk_of(int version) {
    std::string chunk;
    while (chunk.size() < kChunk) chunk += fmt::format("v{:07}", version);
    return chunk;
}

std::string message_of(const LocalCheckpointError& error) {
    const auto* versioning = std::get_if<VersioningError>(&error);
    return versioning != nullptr ? versioning->message() : "the clock failed";
}

// The version `brief` is wholly made of, or -1 for a mixture.
int whole_version(const std::string& brief) {
    if (brief.size() != kChunk * kChunks) return -1;
    const int version = std::stoi(brief.substr(1, 7));
    for (std::size_t c = 0; c < kChunks; ++c) {
        if (brief.compare(c * kChunk, kChunk, chunk_of(version)) != 0) return -1;
    }
    return version;
}

// The sync client: on each request, a burst of passes over the whole file,
// each a new version written in place chunk by chunk, with short pauses
// between the writes and between the passes, as such clients pace their
// writes.
class SyncClient {
public:
    explicit SyncClient(fs::path brief) : brief_(std::move(brief)) {}

    void request_burst() {
        const std::lock_guard lock(mutex_);
        ++requested_;
        wake_.notify_all();
    }

    void wait_for_bursts(int count) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return done_ >= count; });
    }

    int last_version() {
        const std::lock_guard lock(mutex_);
        return last_version_;
    }

    void run(const std::stop_token& stop) {
        int version = 0;
        for (int burst = 1;; ++burst) {
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait(lock, stop, [&] { return requested_ >= burst; })) return;
            }
            for (int pass = 0; pass < kPassesPerBurst; ++pass) {
                const int fd = ::open(brief_.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_GE(fd, 0);
                const std::string chunk = chunk_of(++version);
                for (std::size_t c = 0; c < kChunks; ++c) {
                    EXPECT_EQ(::pwrite(fd, chunk.data(), kChunk, static_cast<off_t>(c * kChunk)),
                              static_cast<ssize_t>(kChunk));
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            const std::lock_guard lock(mutex_);
            last_version_ = version;
            ++done_;
            wake_.notify_all();
        }
    }

private:
    fs::path brief_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    int requested_ = 0;
    int done_ = 0;
    int last_version_ = 0;
};

// Another program that holds the brief open for writing: it writes
// `passes` versions in place, each as a first half, a pause of `pause`, then
// the second half, says so once the first half of its first pass is written
// (or, without a pause, its first pass), and keeps the file open after its
// last pass until it is let go, or closes it and ends.
class HeldOpenWriter {
public:
    HeldOpenWriter(const fs::path& brief, int passes, std::chrono::milliseconds pause, bool lingers) {
        std::vector<std::string> halves;
        for (int version = 1; version <= passes; ++version) {
            std::string half;
            for (std::size_t c = 0; c < kChunks / 2; ++c) half += chunk_of(version);
            halves.push_back(half);
        }
        EXPECT_EQ(::pipe2(told_, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(let_go_, O_CLOEXEC), 0);
        const struct timespec paused { 0, static_cast<long>(std::chrono::nanoseconds(pause).count()) };
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(told_[1]);
            ::close(let_go_[0]);
            return;
        }
        // The child calls nothing that a fork of a threaded process may not.
        ::close(told_[0]);
        ::close(let_go_[1]);
        const int fd = ::open(brief.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(2);
        const off_t second = static_cast<off_t>(kChunk * (kChunks / 2));
        for (std::size_t pass = 0; pass < halves.size(); ++pass) {
            const std::string& half = halves[pass];
            if (::pwrite(fd, half.data(), half.size(), 0) != static_cast<ssize_t>(half.size())) ::_exit(3);
            if (pass == 0 && pause.count() > 0 && ::write(told_[1], "w", 1) != 1) ::_exit(4);
            if (pause.count() > 0) ::nanosleep(&paused, nullptr);
            if (::pwrite(fd, half.data(), half.size(), second) != static_cast<ssize_t>(half.size())) ::_exit(3);
            if (pass == 0 && pause.count() == 0 && ::write(told_[1], "w", 1) != 1) ::_exit(4);
        }
        char byte = 0;
        if (lingers) (void)::read(let_go_[0], &byte, 1);
        ::close(fd);
        ::_exit(0);
    }
    HeldOpenWriter(const HeldOpenWriter&) = delete;
    HeldOpenWriter& operator=(const HeldOpenWriter&) = delete;
    ~HeldOpenWriter() { EXPECT_EQ(let_go(), 0) << "the writer failed"; }

    void wait_until_writing() {
        char byte = 0;
        ASSERT_EQ(::read(told_[0], &byte, 1), 1) << "the writer did not start";
    }

    // Lets it close the file and end; its exit status.
    int let_go() {
        if (pid_ <= 0) return exit_status_;
        ::close(let_go_[1]);
        ::close(told_[0]);
        int status = 0;
        ::waitpid(std::exchange(pid_, 0), &status, 0);
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_status_;
    }

private:
    int told_[2] = {-1, -1};
    int let_go_[2] = {-1, -1};
    pid_t pid_ = 0;
    int exit_status_ = -1;
};

class RewrittenInPlaceTest : public testing::StoreTest {};

TEST_F(RewrittenInPlaceTest, ASavePointRecordsOneWholeVersionOrRefusesNamingTheFile) {
    const fs::path brief = source / "Brief.docx";
    std::string first;
    for (std::size_t c = 0; c < kChunks; ++c) first += chunk_of(0);
    write_file(brief, first);
    write_file(source / "Notizen.txt", "notes");
    SyncClient client(brief);
    std::jthread writer([&](const std::stop_token& stop) { client.run(stop); });
    const WorkspaceCheckpointContext workspace{"ws", source, "", ""};
    const UnixMillisClock clock = [] { return std::expected<std::int64_t, platform::PlatformError>(1767225600000); };
    for (int round = 1; round <= kSavePoints; ++round) {
        SCOPED_TRACE(fmt::format("save point {}", round));
        // The save point starts while a burst of passes is under way.
        client.request_burst();
        auto created = create_local_checkpoint(store, workspace, fmt::format("round-{}", round), clock);
        client.wait_for_bursts(round);
        if (!created) {
            const std::string message = message_of(created.error());
            EXPECT_NE(message.find((source / "Brief.docx").string() + " kept changing while it was read"),
                      std::string::npos)
                << message;
            continue;
        }
        const fs::path snapshot = layout_of(store).file_trees / created->manifest.file_tree_ref;
        EXPECT_GE(whole_version(read_file(snapshot / "Brief.docx")), 0) << "a mixture of versions was recorded";
    }
    // Once the client is done, a save point records its last version.
    write_file(source / "Notizen.txt", "notes, once more");
    auto last = create_local_checkpoint(store, workspace, "after", clock);
    ASSERT_TRUE(last.has_value()) << message_of(last.error());
    EXPECT_EQ(whole_version(read_file(layout_of(store).file_trees / last->manifest.file_tree_ref / "Brief.docx")),
              client.last_version());
}

class HeldOpenTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::string first;
        for (std::size_t c = 0; c < kChunks; ++c) first += chunk_of(0);
        write_file(source / "Brief.docx", first);
        write_file(source / "Notizen.txt", "notes");
    }

    std::expected<CreatedCheckpoint, LocalCheckpointError> save_point(std::string_view name) {
        const WorkspaceCheckpointContext workspace{"ws", source, "", ""};
        const UnixMillisClock clock = [] {
            return std::expected<std::int64_t, platform::PlatformError>(1767225600000);
        };
        return create_local_checkpoint(store, workspace, name, clock);
    }

    int recorded_version(const CreatedCheckpoint& created) {
        return whole_version(read_file(layout_of(store).file_trees / created.manifest.file_tree_ref / "Brief.docx"));
    }
};

TEST_F(HeldOpenTest, AWriterPausingInsideEachPassIsNeverRecordedHalfWritten) {
    constexpr int kPasses = 3;
    {
        HeldOpenWriter writer(source / "Brief.docx", kPasses, std::chrono::milliseconds(200), false);
        writer.wait_until_writing();
        // Started in the writer's first pause, with half of a version written.
        auto created = save_point("while written");
        if (created) {
            EXPECT_GE(recorded_version(*created), 0) << "a mixture of versions was recorded";
        } else {
            EXPECT_NE(
                message_of(created.error()).find((source / "Brief.docx").string() + " kept changing while it was read"),
                std::string::npos)
                << message_of(created.error());
        }
        EXPECT_EQ(writer.let_go(), 0);
    }
    // Once the writer is done, a save point records its last version.
    write_file(source / "Notizen.txt", "notes, once more");
    auto last = save_point("after");
    ASSERT_TRUE(last.has_value()) << message_of(last.error());
    EXPECT_EQ(recorded_version(*last), kPasses);
}

TEST_F(HeldOpenTest, AFileHeldOpenButLeftAloneIsRecorded) {
    HeldOpenWriter holder(source / "Brief.docx", 1, std::chrono::milliseconds(0), true);
    holder.wait_until_writing();
    auto created = save_point("while held");
    ASSERT_TRUE(created.has_value()) << message_of(created.error());
    EXPECT_EQ(recorded_version(*created), 1);
}

}  // namespace
}  // namespace tavrins::versioning
