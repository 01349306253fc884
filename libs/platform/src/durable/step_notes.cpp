#include "step_notes.hpp"

#include <algorithm>
#include <utility>

namespace tavrins::platform {

namespace {

// The text of the folder that holds `path`'s entry, with its "/"; empty for
// a bare name.
std::string_view folder_text_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
}

}  // namespace

void NotedPaths::add_file(std::string_view path, bool whole_inode) {
    const std::string_view folder = folder_text_of(path);
    auto [at, added] =
        folder_numbers_.try_emplace(std::string(folder), static_cast<std::uint32_t>(folders_of_files_.size()));
    if (added) folders_of_files_.push_back(&at->first);
    const std::string_view name = path.substr(folder.size());
    files_.push_back({at->second, static_cast<std::uint32_t>(name.size()), whole_inode ? 1U : 0U, names_.size()});
    names_.append(name);
    // Made again after the step removed it: its bytes are to be flushed.
    if (!dropped_.empty()) dropped_.erase(std::string(path));
}

std::string_view NotedPaths::name_of(const File& file) const {
    return std::string_view(names_).substr(file.name_at, file.name_size);
}

std::string NotedPaths::path_of(const File& file) const {
    std::string path = *folders_of_files_[file.folder];
    path.append(name_of(file));
    return path;
}

std::string NotedPaths::file_path(std::size_t i) const { return path_of(files_[i]); }

void NotedPaths::drop(std::string_view path, bool with_all_below) {
    if (!with_all_below) {
        // One file or empty folder, as a step may remove thousands (a save
        // point replacing each changed link): set aside at once and left out
        // when the step is flushed, rather than sought among every file noted.
        folders_.erase(std::string(path));
        if (folder_numbers_.contains(std::string(folder_text_of(path)))) dropped_.emplace(path);
        return;
    }
    // A tree: every file in a folder at or below it, and those folders.
    // Each folder text ends in "/", so one at `path` itself is below it too.
    const auto below = [&](std::string_view text) {
        return text.size() > path.size() && text.starts_with(path) && text[path.size()] == '/';
    };
    std::unordered_set<std::uint32_t> emptied;
    for (const auto& [folder, number] : folder_numbers_) {
        if (below(folder)) emptied.insert(number);
    }
    std::erase_if(files_, [&](const File& file) { return emptied.contains(file.folder); });
    std::erase_if(folders_, [&](const std::string& folder) { return folder == path || below(folder); });
}

void NotedPaths::merge(NotedPaths&& other) {
    for (const File& file : other.files_) add_file(other.path_of(file), file.whole_inode != 0);
    // What `other` left out for its removals is left out of it already, and
    // must not leave out a file made again since.
    folders_.merge(other.folders_);
}

void NotedPaths::settle() {
    std::sort(files_.begin(), files_.end(), [&](const File& a, const File& b) {
        return a.folder != b.folder ? a.folder < b.folder : name_of(a) < name_of(b);
    });
    // A file noted twice is flushed once, keeping its mode if either note asked.
    std::vector<File> once;
    once.reserve(files_.size());
    for (const File& file : files_) {
        if (!once.empty() && once.back().folder == file.folder && name_of(once.back()) == name_of(file)) {
            once.back().whole_inode |= file.whole_inode;
            continue;
        }
        once.push_back(file);
    }
    files_ = std::move(once);
    if (!dropped_.empty()) {
        std::erase_if(files_, [&](const File& file) { return dropped_.contains(path_of(file)); });
    }
    settled_folders_.assign(folders_.begin(), folders_.end());
    std::sort(settled_folders_.begin(), settled_folders_.end());
}

void StepNotes::add_file(std::string_view path, bool whole_inode) {
    const std::lock_guard lock(mutex_);
    paths_.add_file(path, whole_inode);
}

void StepNotes::add(std::string_view folder, const std::string* file, bool whole_inode) {
    const std::lock_guard lock(mutex_);
    if (file != nullptr) paths_.add_file(*file, whole_inode);
    paths_.add_folder(folder);
}

void StepNotes::drop(std::string_view path, bool with_all_below) {
    const std::lock_guard lock(mutex_);
    paths_.drop(path, with_all_below);
}

bool StepNotes::empty() const {
    const std::lock_guard lock(mutex_);
    return paths_.empty();
}

NotedPaths StepNotes::take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(paths_, NotedPaths{});
}

void StepNotes::keep(NotedPaths&& taken) {
    const std::lock_guard lock(mutex_);
    paths_.merge(std::move(taken));
}

}  // namespace tavrins::platform
