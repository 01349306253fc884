// The start-up sweep of replaced trees: what a killed process left for the
// background removal of a restore is handed to this runtime's owner, and a
// restore it killed is finished (the managed copy back from the backup
// where it is missing, the stage removed).
#pragma once

#include "runtime/app_runtime.hpp"

namespace tavrins::runtime {

// Looks into every workspace root under the store root; only at a start,
// before any command runs.
void sweep_replaced_trees_at_start(AppRuntime& runtime);

}  // namespace tavrins::runtime
