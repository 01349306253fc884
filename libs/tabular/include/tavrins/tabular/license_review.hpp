// The built-in review grid: three license agreements against five
// questions, built from literals so that every gate status and the run
// states done, running, error and stale occur in it from the start.
#pragma once

#include <string_view>
#include <vector>

#include "tavrins/tabular/grid.hpp"

namespace tavrins::tabular {

inline constexpr std::string_view kLicenseGridId = "grid-license-portfolio";
inline constexpr std::string_view kLicenseGridDefaultTitle = "License portfolio";

// The sample for one workspace. A title with nothing but white space in it
// gives the default title; any other title is kept as given, blanks included.
[[nodiscard]] TabularGrid new_license_review_grid(std::string_view workspace_id, std::string_view title);

[[nodiscard]] std::vector<TabularColumn> license_review_columns();
[[nodiscard]] std::vector<TabularEvidence> license_review_evidence();
[[nodiscard]] std::vector<TabularRow> license_review_rows();
[[nodiscard]] std::vector<TabularTemplate> license_review_templates();
[[nodiscard]] std::vector<TabularObservation> license_review_observations();

}  // namespace tavrins::tabular
