// What a test may have happen while a call reads a tree's files, installed
// for the calling thread by a scope; operation never installs any.
#pragma once

#include <filesystem>
#include <functional>

namespace tavrins::versioning {

struct ReadSeams {
    // On the calling thread, once the tree at `root` is listed and before
    // any of its files is opened.
    std::function<void(const std::filesystem::path& root)> after_listing;
    // On a reader thread, once all of `file`'s bytes are read and before it
    // is looked at again for a change.
    std::function<void(const std::filesystem::path& file)> after_read;
    // On a copying thread, once `file`'s digest was taken and before its
    // bytes are copied from it into the snapshot being built.
    std::function<void(const std::filesystem::path& file)> before_copy;
};

// Installs `seams` for the reads of the calls the calling thread makes while
// the scope lives, and puts back what was installed before.
class ReadSeamScope {
public:
    explicit ReadSeamScope(const ReadSeams& seams);
    ~ReadSeamScope();
    ReadSeamScope(const ReadSeamScope&) = delete;
    ReadSeamScope& operator=(const ReadSeamScope&) = delete;

    // The calling thread's seams; none in operation.
    [[nodiscard]] static const ReadSeams* current();

private:
    const ReadSeams* previous_;
};

}  // namespace tavrins::versioning
