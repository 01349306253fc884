// The Customize catalog: a read-only projection of the connectors, packs,
// tavrins and skills a workspace could add, loaded from one constant JSON
// document built into the program. Nothing stands behind it: no catalog
// service, no download, no install.
//
// Every caller loads it anew; nothing parsed is kept.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "customize/records.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::customize {

using CatalogEntries = std::vector<CustomizeCatalogEntryDto>;

// The label of entries not attributed to another publisher.
inline constexpr std::string_view kFirstPartyPublisher = "Tavrins Home first-party";

// The built-in seed document, byte for byte.
[[nodiscard]] std::string_view customize_catalog_seed();

// One record per element of the document's `entries`, in order, or the
// first failure as `internal` with its fixed text. The authored members are
// checked and copied as written; the presentation members are derived from
// kind, channel and badges. Guards and reference fields come out in
// ascending byte order of their keys.
[[nodiscard]] wire::CommandResult<CatalogEntries> parse_customize_catalog_index(std::string_view text);

// parse_customize_catalog_index over the built-in seed.
[[nodiscard]] wire::CommandResult<CatalogEntries> load_customize_catalog_seed();

}  // namespace tavrins::app::customize
