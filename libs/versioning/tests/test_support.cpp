#include "test_support.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrins::versioning::testing {
namespace fs = std::filesystem;

TempDir::TempDir(const fs::path& parent) {
    std::string pattern = (parent / "tavrins-versioning-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("write failed: " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("read failed: " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::pair<std::string, std::string>> tree_contents(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            out.emplace_back(rel, "-> " + fs::read_symlink(it->path()).string());
        } else if (it->is_regular_file()) {
            out.emplace_back(rel, read_file(it->path()));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
bool get_flags(const fs::path& path, int& flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}
bool set_flags(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

InodeFlagGuard::InodeFlagGuard(const fs::path& path, int flags) : path_(path) {
    ok_ = get_flags(path, original_) && set_flags(path, original_ | flags);
}

InodeFlagGuard::~InodeFlagGuard() { release(); }

void InodeFlagGuard::release() {
    if (ok_) set_flags(path_, original_);
    ok_ = false;
}

}  // namespace tavrins::versioning::testing
