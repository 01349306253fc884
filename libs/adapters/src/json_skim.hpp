// A pass over one JSON text that checks it and builds nothing: whether it is
// JSON at all, and the top-level object's "type". The stream reader asks it
// first, so that a line it has no use for (a tool result quoting a large
// file, say) costs one scan and no copy of its bytes.
#pragma once

#include <optional>
#include <string_view>

namespace tavrins::adapters {

struct SkimmedJson {
    // One JSON value (RFC 8259) and nothing after it but white space. A text
    // nested deeper than the skim goes counts as not valid, for the full
    // reader to judge.
    bool valid = false;
    // The top-level "type" member, a string written without escapes.
    std::optional<std::string_view> type;
    // A "type" only the full reader can tell: its text or a member name at
    // the top level has escapes, or "type" is named twice.
    bool type_undecided = false;
};

[[nodiscard]] SkimmedJson skim_json(std::string_view text);

}  // namespace tavrins::adapters
