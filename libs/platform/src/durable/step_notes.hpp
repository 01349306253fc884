// What one step of a DurableChanges noted for its flush, kept small: one
// step of a large tree notes hundreds of thousands of files, and a path
// object for each would hold every one of its components again. A file is
// its folder's text (kept once for all the files in it) and its name; a
// folder whose entries changed is its text, once however often it is noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrins::platform {

// The paths themselves, as a flush takes them. Not safe to share.
class NotedPaths {
public:
    NotedPaths() = default;
    NotedPaths(NotedPaths&&) = default;
    NotedPaths& operator=(NotedPaths&&) = default;
    // The folders' texts are pointed at where the map keeps them.
    NotedPaths(const NotedPaths&) = delete;
    NotedPaths& operator=(const NotedPaths&) = delete;

    // `whole_inode`: its flush keeps its mode as well as its bytes.
    void add_file(std::string_view path, bool whole_inode);
    void add_folder(std::string_view folder) { folders_.emplace(folder); }
    // Drops `path` and, when `with_all_below`, everything below it.
    void drop(std::string_view path, bool with_all_below);
    // Everything `other` holds, beside what this one does.
    void merge(NotedPaths&& other);
    [[nodiscard]] bool empty() const { return files_.empty() && folders_.empty(); }

    // Readies the paths for their flush: each file once (its inode kept whole
    // if any note asked so), what the step removed left out, the folders in
    // order. Then the calls below read them.
    void settle();
    [[nodiscard]] std::size_t file_count() const { return files_.size(); }
    [[nodiscard]] std::string file_path(std::size_t i) const;
    [[nodiscard]] bool keeps_whole_inode(std::size_t i) const { return files_[i].whole_inode; }
    [[nodiscard]] const std::vector<std::string>& settled_folders() const { return settled_folders_; }

private:
    struct File {
        std::uint32_t folder = 0;  // in `folders_of_files_`
        std::uint32_t name_size : 31 = 0;
        std::uint32_t whole_inode : 1 = 0;
        std::size_t name_at = 0;  // in `names_`
    };
    [[nodiscard]] std::string_view name_of(const File& file) const;
    [[nodiscard]] std::string path_of(const File& file) const;

    // Each with the "/" that ends it; empty for a bare name.
    std::vector<const std::string*> folders_of_files_;
    std::unordered_map<std::string, std::uint32_t> folder_numbers_;
    std::string names_;
    std::vector<File> files_;
    std::unordered_set<std::string> folders_;
    // Files the step removed after noting them, left out of its flush.
    std::unordered_set<std::string> dropped_;
    std::vector<std::string> settled_folders_;
};

// The notes of one step, shared by the threads that change the disk for it.
class StepNotes {
public:
    void add_file(std::string_view path, bool whole_inode);
    // A changed folder's entries and, when given, a written file.
    void add(std::string_view folder, const std::string* file, bool whole_inode);
    void drop(std::string_view path, bool with_all_below);
    [[nodiscard]] bool empty() const;

    // Everything noted so far, taken whole and not copied: what is noted
    // while it is flushed belongs to the next flush.
    [[nodiscard]] NotedPaths take();
    // What a failed flush took, noted again beside whatever was noted meanwhile.
    void keep(NotedPaths&& taken);

private:
    mutable std::mutex mutex_;
    NotedPaths paths_;
};

}  // namespace tavrins::platform
