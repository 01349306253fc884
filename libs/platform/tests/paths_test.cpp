/*
 * Checks where user data goes for a given environment, the random hex text, and making a folder
 * private. The data root cases come from a table; for each, ScopedEnv sets XDG_DATA_HOME and HOME
 * and puts the old values back afterwards. Those variables belong to the whole process, so such
 * scopes must not overlap between threads.
 */
#include "tavrins/platform/paths.hpp"
#include "tavrins/platform/random.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

// Sets an environment variable for the life of the scope.
class ScopedEnv {
public:
    // A null value unsets the variable, which is not the same as setting it empty. Only the
    // pointer to the name is kept, so the name must outlive the scope, as a literal does.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The text is copied because the change below may invalidate what getenv points to. If
        // there was none, old_ stays empty and the destructor unsets the variable.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct DataRootCase {
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: "unknown path"
};

class UserDataRoot : public ::testing::TestWithParam<DataRootCase> {};

TEST_P(UserDataRoot, FollowsTheXdgRules) {
    ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdg);
    ScopedEnv home("HOME", GetParam().home);
    auto root = user_data_root();
    if (GetParam().expected == nullptr) {
        ASSERT_FALSE(root.has_value());
        EXPECT_EQ(root.error().kind, PlatformError::Kind::UnknownPath);
        EXPECT_EQ(root.error().text(), "unknown path");
    } else {
        ASSERT_TRUE(root.has_value());
        EXPECT_EQ(root->string(), GetParam().expected);
    }
}

// A relative XDG_DATA_HOME counts as unset: "relative" with /home/u gives /home/u/.local/share. An
// empty HOME is no home, so the fourth row has no root.
INSTANTIATE_TEST_SUITE_P(Table, UserDataRoot,
                         ::testing::Values(DataRootCase{"/x/data", "/home/u", "/x/data"},
                                           DataRootCase{"relative", "/home/u", "/home/u/.local/share"},
                                           DataRootCase{nullptr, "/home/u", "/home/u/.local/share"},
                                           DataRootCase{"", "", nullptr}, DataRootCase{nullptr, nullptr, nullptr}));

TEST(RandomHex, HasTheLengthAndDiffers) {
    const auto a = random_hex(32);
    ASSERT_TRUE(a.has_value());
    // The argument counts bytes, and each byte makes two digits: 32 give 64.
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, random_hex(32).value());
}

TEST(KeepPrivate, MakesTheFolderOwnerOnlyAndLeavesWhatLiesInItAsItIs) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const auto data = dir.path() / "data";
    fs::create_directories(data / "workspace-store" / "runs");
    std::ofstream(data / "workspace-store" / "store.sqlite") << "x";
    std::ofstream(data / "workspace-store" / "runs" / "run.sh") << "x";
    const std::pair<fs::path, unsigned> inside[] = {{data / "workspace-store", 0775},
                                                    {data / "workspace-store" / "store.sqlite", 0644},
                                                    {data / "workspace-store" / "runs" / "run.sh", 0755}};
    fs::permissions(data, static_cast<fs::perms>(0755));
    // Modes are set outright, since those given at creation depend on the umask.
    for (const auto& [path, mode] : inside) fs::permissions(path, static_cast<fs::perms>(mode));
    const auto linked = dir.path() / "linked";
    fs::create_directory_symlink(data / "workspace-store", linked);

    EXPECT_EQ(keep_private(data), std::error_code());
    // Neither "new" nor the folder in it exists yet, so the call has to create both.
    EXPECT_EQ(keep_private(dir.path() / "new" / "data"), std::error_code());
    // The link leads to a real folder and is still refused; following it would turn the 0775 of
    // workspace-store into 0700, which the last loop would notice.
    EXPECT_EQ(keep_private(linked), std::make_error_code(std::errc::not_a_directory));
    EXPECT_EQ(static_cast<unsigned>(fs::status(data).permissions()), 0700u);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir.path() / "new" / "data").permissions()), 0700u);
    for (const auto& [path, mode] : inside)
        EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()), mode) << path;
}

}  // namespace
}  // namespace tavrins::platform
