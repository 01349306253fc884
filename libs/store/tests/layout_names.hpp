// The scan behind the layout's one rule for names: every name the data
// folder's layout holds is spelled in workspace_layout.{hpp,cpp} alone, and
// every other part of the program takes it from there. The names are read
// from the layout itself, so a name added to it is looked for at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::store::testing {

// The layout's names as the scan looks for them.
struct LayoutNames {
    // Names and parts of names that nothing else spells: a literal equal to
    // one spells it again ("instance.lock", ".json").
    std::vector<std::string_view> exact;
    // What entries begin with: a literal that begins so spells it again.
    std::vector<std::string_view> prefixes;
    // What entries end with: a format text of one name that ends so builds
    // the name ("{}.json").
    std::vector<std::string_view> suffixes;
    // Plain words ("source", "lanes", "main"), which are field names and
    // words of messages too: they spell a name only where a path is joined
    // from them (`/ "source"`, `path("lanes")`). The other names spell it
    // as a component of a path written out too ("workspace-store/x").
    std::vector<std::string_view> words;
};

// Every name of every place the layout reaches from the data folder.
[[nodiscard]] LayoutNames layout_names();

struct SecondSpelling {
    std::size_t line = 0;
    std::string literal;  // the literal's text as written between its quotes
    std::string name;     // the layout's name it spells

    bool operator==(const SecondSpelling&) const = default;
};

// The string literals of the C++ source `text`, its comments left out, that
// spell one of `names` again, in the order they stand.
[[nodiscard]] std::vector<SecondSpelling> second_spellings(std::string_view text, const LayoutNames& names);

}  // namespace tavrins::store::testing
