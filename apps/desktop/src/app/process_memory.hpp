// The process's allocator: the settings made once at program start, before
// any thread but the first exists, and the one way to give its free pages
// back to the system. Both act on the whole process, so they live here and
// not with any one part that allocates.
#pragma once

namespace tavrins::app {

// Sets the allocator's process-wide options. Call it first thing in main.
void configure_process_allocator();

// Asks the allocator to return the free pages of all its arenas to the
// system. It walks every arena, so call it off any thread that must answer
// soon, and only after much has been freed.
void release_free_memory();

}  // namespace tavrins::app
