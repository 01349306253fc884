// The review grids of all workspaces, as the application keeps them: in
// memory only, one per workspace id, ordered byte-wise by that id. Entries
// are added, never removed or replaced; a restart forgets them all.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "tavrins/tabular/grid.hpp"

namespace tavrins::tabular {

struct TabularRuntime {
    // A bound on the map: any id that passes the workspace-id check gets a
    // grid, so without one a caller could fill memory with grids.
    static constexpr std::size_t kMaxGrids = 1024;

    std::map<std::string, TabularGrid, std::less<>> grids;
};

// The first grid, in workspace-id order, with this grid id.
[[nodiscard]] TabularGrid* find_tabular_grid(TabularRuntime& runtime, std::string_view grid_id);

}  // namespace tavrins::tabular
