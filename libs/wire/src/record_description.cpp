/*
 * Derives the names used on the wire from the names declared in the program. A declared name is
 * split into lower-case words, which are then joined again under the case rule: the field
 * "ui_state" becomes "uiState" in camel case and "ui-state" in kebab case.
 */
#include "tavrins/wire/record_description.hpp"

#include <cctype>

namespace tavrins::wire {

std::string_view case_rule_name(Case c) {
    switch (c) {
        case Case::camel:
            return "camelCase";
        case Case::kebab:
            return "kebab-case";
        case Case::snake:
            return "snake_case";
        case Case::pascal:
            return "PascalCase";
    }
    // Reached only by a value outside the four enumerators; without it the function would end with
    // no result.
    return "camelCase";
}

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte beyond ASCII can
// be.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Splits "ui_state" or "NeedsReview" into its lower-case words.
std::vector<std::string> words_of(std::string_view name) {
    std::vector<std::string> words;
    std::string current;
    for (char c : name) {
        if (c == '_') {
            // Leading, doubled and trailing underscores add no empty word. The clear() is needed
            // because a moved-from string has no specified content.
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
            continue;
        }
        // Every capital starts a word, so a run of them falls apart: "HTTPServer" gives h, t, t,
        // p, server.
        if (std::isupper(static_cast<unsigned char>(c)) && !current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
        current.push_back(lower(c));
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::string join(const std::vector<std::string>& words, Case rule) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string w = words[i];
        switch (rule) {
            case Case::camel:
                if (i > 0 && !w.empty()) w[0] = upper(w[0]);
                break;
            case Case::pascal:
                if (!w.empty()) w[0] = upper(w[0]);
                break;
            case Case::kebab:
                if (i > 0) out.push_back('-');
                break;
            case Case::snake:
                if (i > 0) out.push_back('_');
                break;
        }
        out += w;
    }
    return out;
}

}  // namespace

std::string field_wire_name(std::string_view declared, Case rule) {
    // Returned untouched, not split and joined, which could alter it: "ID" would come back as
    // "i_d".
    if (rule == Case::snake) return std::string(declared);
    return join(words_of(declared), rule);
}

std::string variant_wire_name(std::string_view declared, Case rule) {
    if (rule == Case::pascal) return std::string(declared);
    return join(words_of(declared), rule);
}

}  // namespace tavrins::wire
