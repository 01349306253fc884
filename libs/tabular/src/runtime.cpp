/*
 * Scans the runtime's grids in map order and returns a pointer to the first match, or null.
 */
#include "tavrins/tabular/runtime.hpp"

namespace tavrins::tabular {

TabularGrid* find_tabular_grid(TabularRuntime& runtime, std::string_view grid_id) {
    for (auto& [workspace_id, grid] : runtime.grids) {
        if (grid.grid_id == grid_id) return &grid;
    }
    return nullptr;
}

}  // namespace tavrins::tabular
