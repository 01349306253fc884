// The start-up finishers of the temporaries a killed call leaves where no
// reader ever trusts them (rows R8 to R13 of table.hpp): each is removed,
// since the write it belonged to either never took effect or made its own
// copy in place. Only at a start, before anything is served, so that none
// of them is a write still under way (G1).
#pragma once

#include "runtime/app_runtime.hpp"

namespace tavrins::app::recovery {

// R8 to R11, in the store root's versioning store and every workspace's.
void remove_dead_store_temporaries(const runtime::AppRuntime& runtime);

// R12: the run records' unrenamed saves.
void remove_dead_run_record_saves(const runtime::AppRuntime& runtime);

// R13: the update stages beside the running program whose lock is free.
void remove_dead_update_stages(const runtime::AppRuntime& runtime);

}  // namespace tavrins::app::recovery
