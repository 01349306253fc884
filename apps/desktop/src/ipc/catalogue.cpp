/*
 * Answers questions about the fixed command table: lookup by name or index, parameter names, and
 * the signatures from which bindings are described. A command's index is its position in that
 * table, and the bindings array must follow the same order.
 */
#include "ipc/catalogue.hpp"

#include <cctype>

namespace tavrins::ipc {

namespace {

// The order matters: parameter_names cuts its answers out of this array by position.
constexpr std::array<std::string_view, 3> kParameterNames = {"app", "runtime", "req"};

}  // namespace

const std::array<CommandEntry, kCommandCount>& command_table() { return kCommandTable; }

// Matches the exact name by linear scan.
std::optional<std::size_t> command_index(std::string_view name) {
    for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
        if (kCommandTable[i].name == name) return i;
    }
    return std::nullopt;
}

// Throws std::out_of_range for an index past the table.
std::string_view command_name_by_index(std::size_t index) { return kCommandTable.at(index).name; }

// The spans point into a static array, so they stay valid. For runtime_req, subspan(1, 2) gives
// "runtime" and "req".
std::span<const std::string_view> parameter_names(ParamShape shape) {
    const std::span<const std::string_view> all(kParameterNames);
    switch (shape) {
        case ParamShape::none:
            return {};
        case ParamShape::runtime:
            return all.subspan(1, 1);
        case ParamShape::req:
            return all.subspan(2, 1);
        case ParamShape::runtime_req:
            return all.subspan(1, 2);
        case ParamShape::app_runtime_req:
            return all;
    }
    return {};
}

// Turns snake case into camel case: "run_start" becomes "runStart". Leading underscores are
// dropped without capitalising, and repeated ones count as one.
std::string binding_function_name(std::string_view command) {
    std::string out;
    bool upper = false;
    for (char c : command) {
        if (c == '_') {
            upper = !out.empty();
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

CommandSignature describe_command_signature(const CommandEntry& entry, const CommandBinding* binding,
                                            wire::TypeCollection& collection) {
    CommandSignature out;
    out.name = entry.name;
    out.docs = entry.docs;
    // Without a binding, only the name and docs are filled in.
    if (binding == nullptr) return out;
    // Only the request comes from the page; the application handle and the
    // runtime are supplied by the shell and described by nothing.
    for (const std::string_view parameter : parameter_names(entry.shape)) {
        if (parameter == "req" && binding->describe_request != nullptr) {
            out.arguments.push_back({parameter, binding->describe_request(collection)});
        }
    }
    out.result = binding->describe_result(collection);
    return out;
}

std::vector<CommandSignature> command_type_list(const std::array<const CommandBinding*, kCommandCount>& bindings,
                                                wire::TypeCollection& collection) {
    std::vector<CommandSignature> out;
    out.reserve(kCommandCount);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        // Pairs entry and binding by index; a null binding still yields a signature, so positions
        // hold.
        out.push_back(describe_command_signature(kCommandTable[i], bindings[i], collection));
    }
    return out;
}

}  // namespace tavrins::ipc
