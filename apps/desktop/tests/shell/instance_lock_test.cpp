/*
 * Takes the lock on temporary folders and checks what a holder tells others, through
 * read_running_instance and the files themselves. The result of acquire has two layers: the outer
 * one carries a failure, and the inner one is empty when another holder has the folder. The
 * holder's door is recorded in instance.lock, publish_address adds serve-address, and
 * mark_stopping puts a stop mark in place of the door. Both files go by scope, so inner blocks end
 * a lifetime before the folder is looked at again.
 */
#include "shell/instance_lock.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::shell {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

using testing::read_file;

constexpr std::string_view kAddress = "http://127.0.0.1:1421/#token=00ff";

TEST(InstanceLock, OneHolderPerFolderUntilItGoes) {
    TempDir dir;
    // Neither level exists yet, so acquire has to make both.
    const fs::path folder = dir.path() / "missing" / "app";
    {
        auto first = InstanceLock::acquire(folder, FrontDoorKind::Window);
        ASSERT_TRUE(first.has_value()) << first.error().text;
        ASSERT_TRUE(first->has_value());
        EXPECT_EQ(read_file(folder / "instance.lock"), "window\n");
        // flock conflicts between open files even inside one process.
        auto second = InstanceLock::acquire(folder, FrontDoorKind::Serve);
        ASSERT_TRUE(second.has_value()) << second.error().text;
        EXPECT_FALSE(second->has_value());
        // The refused try asked as Serve, so reading Window here shows that it left the holder's
        // record alone.
        EXPECT_EQ(read_running_instance(folder).door, FrontDoorKind::Window);
    }
    // The lock file went with its holder.
    EXPECT_FALSE(fs::exists(folder / "instance.lock"));
    auto after = InstanceLock::acquire(folder, FrontDoorKind::Serve);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->has_value());
    EXPECT_EQ(read_running_instance(folder).door, FrontDoorKind::Serve);
}

TEST(InstanceLock, TheAddressIsPrivateAndGoesWithServing) {
    TempDir dir;
    auto lock = InstanceLock::acquire(dir.path(), FrontDoorKind::Serve);
    ASSERT_TRUE(lock.has_value() && lock->has_value());
    EXPECT_FALSE(read_running_instance(dir.path()).address.has_value());
    {
        auto published = (*lock)->publish_address(kAddress);
        ASSERT_TRUE(published.has_value()) << published.error();
        struct stat st {};
        ASSERT_EQ(stat((dir.path() / "serve-address").c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits: 0600 lets the owner read and
        // write and gives group and others nothing, as the address carries the token.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(read_running_instance(dir.path()).address, std::string(kAddress));
    }
    // The lock is still held here, so the file went with published alone.
    EXPECT_FALSE(fs::exists(dir.path() / "serve-address"));
}

// A dead holder's records, a stop it had begun included, are never read as
// the new holder's.
TEST(InstanceLock, ANewHolderReplacesWhatADeadOneLeft) {
    for (const std::string_view left : {"serve\n", "stopping\n"}) {
        TempDir dir;
        // The temporary stream closes at the end of its statement, so the text is on disk before
        // acquire runs, and no lock is held on the file.
        std::ofstream(dir.path() / "instance.lock") << left;
        std::ofstream(dir.path() / "serve-address") << "http://127.0.0.1:1421/#token=stale\n";
        auto lock = InstanceLock::acquire(dir.path(), FrontDoorKind::Window);
        ASSERT_TRUE(lock.has_value() && lock->has_value());
        const RunningInstance running = read_running_instance(dir.path());
        EXPECT_EQ(running.door, FrontDoorKind::Window) << left;
        EXPECT_FALSE(running.address.has_value()) << left;
        EXPECT_FALSE(running.stopping) << left;
    }
}

// From the mark on, a holder is read as stopping, with no door and no
// address, even while its address file has not gone yet.
TEST(InstanceLock, AStopIsToldBeforeTheAddressGoes) {
    TempDir dir;
    auto lock = InstanceLock::acquire(dir.path(), FrontDoorKind::Serve);
    ASSERT_TRUE(lock.has_value() && lock->has_value());
    auto published = (*lock)->publish_address(kAddress);
    ASSERT_TRUE(published.has_value());
    ASSERT_TRUE((*lock)->mark_stopping().has_value());
    EXPECT_EQ(read_file(dir.path() / "instance.lock"), "stopping\n");
    const RunningInstance running = read_running_instance(dir.path());
    EXPECT_TRUE(running.stopping);
    EXPECT_FALSE(running.door.has_value());
    EXPECT_FALSE(running.address.has_value());
}

TEST(InstanceLock, AFolderThatCannotBeMadeIsToldApart) {
    TempDir dir;
    std::ofstream(dir.path() / "blocker") << "a file where the folder should be";
    // No folder can be made below a regular file, whatever rights the user has, so this fails for
    // root too.
    auto lock = InstanceLock::acquire(dir.path() / "blocker" / "app", FrontDoorKind::Serve);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().kind, InstanceLockFailure::Kind::FolderUnavailable);
}

}  // namespace
}  // namespace tavrins::shell
