// How a step's noted paths reach the disk. A call waits for what it wrote
// and for nothing else: one flush per file and folder, not a flush of the
// whole file system, which would also wait for everything other programs
// left unwritten there (a download, a backup). The exception is a step that
// wrote many paths while the machine holds little unwritten data of others:
// there one flush of each file system writes the same bytes in a fraction of
// the time that thousands of single flushes take (the kernel writes them out
// in one sorted sweep), and waits for nearly nothing else.
#pragma once

#include <cstdint>
#include <expected>

#include "step_notes.hpp"
#include "tavrins/platform/disk_error.hpp"

namespace tavrins::platform {

class WriteRecorder;

// Puts every settled path of `paths` on stable storage: each file's bytes
// (its whole inode where its mode was set after them: fdatasync need not
// keep a mode, fsync does) before the folders' entries, so that no entry of
// the step is on the disk before the bytes it names. The first failure by
// the paths' order is the answer, after every path was tried. A recorder
// that fails flushes is asked before each single flush.
enum class FlushedBy : std::uint8_t { SinglePaths, FileSystems };
[[nodiscard]] std::expected<FlushedBy, DiskError> flush_noted(const NotedPaths& paths, WriteRecorder* recorder);

}  // namespace tavrins::platform
