// The writeback over real folders: what it writes, what it refuses, and
// what is left after each failure.
#include "tavrins/writeback/writeback.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::writeback {
namespace {

namespace fs = std::filesystem;
using Code = ReviewError::Code;

using testing::read_file;
using testing::write_file;
const auto tree = testing::tree_snapshot;

// Each test gets its own fixture object, so the folder, identity and items below are fresh for
// every test and may be changed freely before run().
class Writeback : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(source_ / "notes.txt", "old notes");
        write_file(source_ / "sub" / "keep.md", "keep");
    }
    // The marks lie beside the source folder, not in it, so a snapshot of source_ does not take
    // them in.
    fs::path tokens() const { return dir_.path() / ".tavrins" / "versioning" / "writeback_tokens"; }
    // The name is worked out from identity_ at the moment of the call, so a test that changes
    // identity_ also changes which mark it looks at.
    fs::path token(std::string_view extension) const {
        return tokens() / (writeback_token_name(identity_) + "." + std::string(extension));
    }
    auto run(WritebackFailurePoint point = {}) { return apply_writeback({point, source_}, identity_, items_); }

    // Must stay declared before source_, whose initialiser calls dir_.path().
    testing::TempDir dir_;
    fs::path source_ = dir_.path() / "source";
    WritebackIdentity identity_{"pkt", "pre-1", "apply-pkt-pre-1"};
    // One item replaces a file that SetUp made; the other needs two folders that do not exist yet.
    std::vector<WritebackItem> items_{{"notes.txt", "new notes"}, {"new/deep/file.txt", "fresh"}};
};

TEST_F(Writeback, WritesEveryItemOnceAndRefusesTheSameIdentityAfterwards) {
    auto written = run();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, (std::vector<fs::path>{source_ / "notes.txt", source_ / "new/deep/file.txt"}));
    EXPECT_EQ(read_file(source_ / "notes.txt"), "new notes");
    EXPECT_EQ(read_file(source_ / "new/deep/file.txt"), "fresh");
    EXPECT_TRUE(fs::exists(token("done")));
    EXPECT_FALSE(fs::exists(token("lock")));
    EXPECT_FALSE(fs::exists(source_ / "notes.tavrins-apply-tmp"));

    // The edit makes a second write visible: had the refused run touched the file, its text would
    // be "new notes" again.
    write_file(source_ / "notes.txt", "edited later");
    auto again = run();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, Code::WritebackRefused);
    EXPECT_EQ(read_file(source_ / "notes.txt"), "edited later");
    EXPECT_TRUE(fs::exists(token("done")));
    EXPECT_FALSE(fs::exists(token("lock")));

    // Dropping the completion is enough to let the same identity run once more.
    ASSERT_TRUE(forget_writeback_completion(source_, identity_).has_value());
    EXPECT_TRUE(run().has_value());
}

TEST_F(Writeback, AReplacedFileKeepsItsModeAndANewOneTakesTheUsualModeUnderTheUmask) {
    write_file(source_ / "brief.txt", "private");
    write_file(source_ / "run.sh", "#!/bin/sh\n");
    fs::permissions(source_ / "brief.txt", static_cast<fs::perms>(0600));
    fs::permissions(source_ / "run.sh", static_cast<fs::perms>(0700));
    // A umask of 027 would turn 0604 into 0600, so this file shows that a replaced file's mode is
    // not passed through the umask. The new file starts from the usual 0666, which the same umask
    // cuts to 0640.
    fs::permissions(source_ / "notes.txt", static_cast<fs::perms>(0604));
    items_ = {{"brief.txt", "edited"}, {"run.sh", "#!/bin/sh\necho\n"}, {"notes.txt", "n"}, {"new.txt", "fresh"}};
    // The umask belongs to the whole process. It is put back before the first ASSERT, which could
    // otherwise leave the test early and pass 027 on to later tests.
    const ::mode_t umask = ::umask(027);
    const auto written = run();
    ::umask(umask);
    ASSERT_TRUE(written.has_value());
    const std::pair<const char*, unsigned> expected[] = {
        {"brief.txt", 0600}, {"run.sh", 0700}, {"notes.txt", 0604}, {"new.txt", 0640}};
    for (const auto& [name, mode] : expected)
        EXPECT_EQ(static_cast<unsigned>(fs::status(source_ / name).permissions()), mode) << name;
    EXPECT_EQ(read_file(source_ / "brief.txt"), "edited");
}

TEST_F(Writeback, InjectedFailuresLeaveTheTreeAsItWasAndNoMarks) {
    const auto before = tree(source_);
    for (const auto point : {WritebackFailurePoint::after_commit(0), WritebackFailurePoint::after_commit(1),
                             WritebackFailurePoint::before_finish()}) {
        // Every round uses the same identity, so a lock or done mark left by one round would make
        // the next fail with WritebackRefused instead of Store.
        auto failed = run(point);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, Code::Store);
        EXPECT_TRUE(failed.error().text.starts_with("injected writeback failure: ")) << failed.error().text;
        // The folders new/deep outlive the rollback, so this equality also relies on the snapshot
        // taking no account of empty folders.
        EXPECT_EQ(tree(source_), before);
        EXPECT_FALSE(fs::exists(token("lock")));
        EXPECT_FALSE(fs::exists(token("done")));
    }
    // The folders made for the new file stay, empty.
    EXPECT_TRUE(fs::is_directory(source_ / "new" / "deep"));
}

TEST_F(Writeback, AHeldLockRefusesAndStaysAndNamesItsCheckpoint) {
    fs::create_directories(tokens());
    // The lock's content is the checkpoint id, which interrupted_writebacks hands back below.
    write_file(token("lock"), "pre-1");
    auto refused = run();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::WritebackRefused);
    EXPECT_EQ(read_file(source_ / "notes.txt"), "old notes");
    auto found = interrupted_writebacks(source_);
    ASSERT_TRUE(found.has_value());
    // ASSERT, because front() on an empty list would be undefined.
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().checkpoint_id, "pre-1");
    ASSERT_TRUE(clear_interrupted_writeback(found->front()).has_value());
    EXPECT_TRUE(run().has_value());
}

TEST_F(Writeback, RefusesBlankKeysEmptyListsLinksAndEscapes) {
    // Mixes ASCII blanks with a three-byte UTF-8 one, so a check for ASCII blanks alone would not
    // find the key blank.
    identity_.apply_token = " \t\xE3\x80\x80";  // blank by the Unicode set
    EXPECT_EQ(run().error().code, Code::WritebackRefused);
    // The refusal comes before the token folder is made.
    EXPECT_FALSE(fs::exists(tokens()));
    // With a usable key again, the empty list is the one reason left to refuse.
    identity_.apply_token = "apply";
    items_.clear();
    EXPECT_EQ(run().error().code, Code::WritebackRefused);

    fs::create_directories(dir_.path() / "outside");
    // One link leads out of the source folder, the other to a file inside it; both are refused, so
    // the target's place does not matter.
    fs::create_symlink(dir_.path() / "outside", source_ / "linked");
    fs::create_symlink(source_ / "notes.txt", source_ / "alias.txt");
    // A drive anywhere refuses the path by the one rule, before any file is looked at.
    for (const char* path : {"linked/escape.txt", "alias.txt", "sub/C:escape.txt"}) {
        items_ = {{path, "x"}};
        auto refused = run();
        ASSERT_FALSE(refused.has_value()) << path;
        EXPECT_EQ(refused.error().code, Code::WritebackRefused) << path;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "escape.txt"));
    EXPECT_FALSE(fs::exists(source_ / "sub" / "C:escape.txt"));
    EXPECT_EQ(read_file(source_ / "notes.txt"), "old notes");
}

TEST(WritebackTokenName, HexUpToFortyEightBytesThenHashed) {
    const WritebackIdentity short_key{std::string(44, 'p'), "c", "k"};  // 48 bytes with the colons
    EXPECT_EQ(writeback_token_name(short_key).size(), 96u);
    // The parts are joined with colons and each byte becomes two hex digits: a is 61, the colon
    // 3a, b 62, c 63.
    EXPECT_EQ(writeback_token_name({"a", "b", "c"}), "613a623a63");
    // One more p makes 49 bytes, the first length past the limit.
    const WritebackIdentity long_key{std::string(45, 'p'), "c", "k"};
    const std::string hashed = writeback_token_name(long_key);
    ASSERT_EQ(hashed.size(), 49u);
    EXPECT_EQ(hashed[16], '-');
    // A hashed name is 16 characters, a dash and 32 hex digits of the key's first 16 bytes. Both
    // keys begin with 16 p's, so the short key's first 32 digits serve as the expected value.
    EXPECT_EQ(hashed.substr(17), writeback_token_name(short_key).substr(0, 32));
}

TEST_F(Writeback, AnExistingStagingNameIsNeverOverwritten) {
    write_file(source_ / "notes.tavrins-apply-tmp", "a file of the user's");
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(read_file(source_ / "notes.tavrins-apply-tmp"), "a file of the user's");
    EXPECT_EQ(read_file(source_ / "notes.txt"), "new notes");
    EXPECT_FALSE(fs::exists(source_ / "notes-1.tavrins-apply-tmp"));
}

TEST_F(Writeback, TheLaterItemForAPathWinsAndRollbackRestoresTheFirstContent) {
    // Two spellings of one file.
    items_ = {{"notes.txt", "one"}, {"./notes.txt", "two"}};
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(read_file(source_ / "notes.txt"), "two");

    // The first run completed under pre-1, so a new identity is needed to get past its done mark.
    identity_.pre_checkpoint_id = "pre-2";
    auto failed = run(WritebackFailurePoint::before_finish());
    ASSERT_FALSE(failed.has_value());
    // The file held "two" before this run, which then wrote "one" and "two". Restoring what the
    // second item found would leave "one".
    EXPECT_EQ(read_file(source_ / "notes.txt"), "two");
}

}  // namespace
}  // namespace tavrins::writeback

namespace tavrins::writeback {
namespace {

// A file-system failure names the file or folder it met, after what was
// being done and the system's own text.
TEST_F(Writeback, AFailureNamesTheFileOrFolderItMet) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and are given both paths as
        // arguments.
        void (*block)(const fs::path& tokens, const fs::path& source);
        std::string prefix;
        fs::path named;
    } cases[] = {
        {"a file where the tokens go", [](const fs::path& t, const fs::path&) { write_file(t, "x"); },
         "store error: create writeback token dir: ", tokens()},
        {"a folder where a file goes",
         [](const fs::path&, const fs::path& s) {
             fs::remove(s / "notes.txt");
             // The inner folder makes this one non-empty, so the clean-up below needs remove_all.
             fs::create_directories(s / "notes.txt" / "inner");
         },
         "store error: read canonical file before writeback: Is a directory: ", fs::canonical(source_) / "notes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.block(tokens(), source_);
        auto failed = run();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, Code::Store);
        const std::string text = failed.error().display();
        EXPECT_TRUE(text.starts_with(c.prefix)) << text;
        EXPECT_TRUE(text.ends_with(": " + c.named.string())) << text;
        // Takes away either obstacle, and any marks, so that the next case starts from the usual
        // tree.
        fs::remove_all(tokens());
        fs::remove_all(source_ / "notes.txt");
        write_file(source_ / "notes.txt", "old notes");
    }
}

}  // namespace
}  // namespace tavrins::writeback
