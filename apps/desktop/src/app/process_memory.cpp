#include "app/process_memory.hpp"

#include <malloc.h>

namespace tavrins::app {

namespace {

// Buffers from this size up are mapped on their own, and unmapped when
// freed. Left to move, glibc's threshold rises past the largest answer once
// one was freed, and the next answers land in the arenas' tops, which
// neither a free nor a trim gives back: 200 answers of 19 MB left 300 MB
// resident for good.
constexpr int kOwnMappingBytes = 4 * 1024 * 1024;

}  // namespace

void configure_process_allocator() { ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes); }

void release_free_memory() { ::malloc_trim(0); }

}  // namespace tavrins::app
