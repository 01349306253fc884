/*
 * Finds the string literals in C++ source that spell a name the store's layout already holds.
 * `layout_names` walks the layout's places from the data folder down and sorts the names it meets
 * into four lists, each matched in its own way. `second_spellings` lexes a source into its
 * literals and a copy of the code without comments and literal texts, and `spelled` then judges
 * each literal by its text and, where that is not enough, by the code beside it. The lists hold
 * views, not copies, so the strings behind the layout's entries have to outlive them.
 */
#include "layout_names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::store::testing {

namespace {

// The constants the table holds only inside names joined from them.
constexpr auto kJoinedParts = std::to_array<std::string_view>({
    kSqliteJournalSuffix,
    kSqliteWalSuffix,
    kSqliteShmSuffix,
    kManifestStem,
});

bool is_word(std::string_view name) {
    return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Empty names must stay out: `starts_with` holds for an empty text, so one in `prefixes` would
// match all literals. The lists keep the order in which names were met, and `spelled` returns the
// first match.
void add(std::vector<std::string_view>& to, std::string_view name) {
    if (!name.empty() && std::ranges::find(to, name) == to.end()) to.push_back(name);
}

void add_name(LayoutNames& names, std::string_view name) { add(is_word(name) ? names.words : names.exact, name); }

// Walks depth first. `seen` keeps a place that is reached twice, or from inside itself, from being
// walked again, so the recursion ends.
void collect(LayoutPlace place, LayoutNames& names, std::set<LayoutPlace>& seen) {
    if (!seen.insert(place).second) return;
    for (const LayoutEntry& entry : entries_of(place)) {
        add_name(names, entry.prefix);
        add_name(names, entry.infix);
        add_name(names, entry.suffix);
        std::optional<LayoutPlace> inside;
        switch (entry.match) {
            case LayoutEntry::Match::Whole:
                inside = place_inside(place, entry.prefix);
                break;
            case LayoutEntry::Match::Id:
                add(names.suffixes, entry.suffix);
                // An id is not known beforehand, so the place is asked for by a made-up name: with
                // the suffix ".files" that is "id.files".
                inside = place_inside(place, std::string("id") + std::string(entry.suffix));
                break;
            case LayoutEntry::Match::Parts:
                // A prefix that is a plain word is left out, or any literal beginning with that
                // word would count as a spelling.
                if (!is_word(entry.prefix)) add(names.prefixes, entry.prefix);
                add(names.suffixes, entry.suffix);
                break;
        }
        if (inside) collect(*inside, names, seen);
    }
}

bool is_identifier_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One string literal and the code around it, comments and the other
// literals' texts left out.
struct Literal {
    std::size_t line = 0;
    std::string text;
    std::size_t before = 0;  // where the code before it ends in `code`, blanks left out
    std::size_t after = 0;   // where the code after it starts
};

struct Lexed {
    std::vector<Literal> literals;
    std::string code;  // the source without comments, each literal as ""
};

bool at_line_start(std::string_view s, std::size_t i) {
    while (i > 0 && (s[i - 1] == ' ' || s[i - 1] == '\t')) --i;
    return i == 0 || s[i - 1] == '\n';
}

Lexed lex(std::string_view s) {
    Lexed out;
    std::size_t line = 1;
    std::size_t i = 0;
    auto newlines = [&](std::size_t from, std::size_t to) {
        line += static_cast<std::size_t>(std::count(s.begin() + from, s.begin() + to, '\n'));
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '#' && at_line_start(s, i)) {  // a directive: its paths are the sources', not the layout's
            // A line break after a backslash continues the directive, so a macro of several lines
            // is skipped whole, its literals too.
            std::size_t end = i;
            while (end < s.size() && (s[end] != '\n' || s[end - 1] == '\\')) ++end;
            newlines(i, end);
            i = end;
        } else if (s.substr(i, 2) == "//") {
            const std::size_t end = s.find('\n', i);
            i = end == std::string_view::npos ? s.size() : end;
        } else if (s.substr(i, 2) == "/*") {
            const std::size_t end = std::min(s.find("*/", i + 2), s.size());
            newlines(i, end);
            out.code += ' ';
            i = std::min(end + 2, s.size());
        } else if (c == '\'' && !(i > 0 && is_identifier_byte(s[i - 1]))) {  // not a digit separator
            // Without this branch the quote in `'"'` would open a string, and from there on code
            // and literals would be swapped.
            std::size_t end = i + 1;
            while (end < s.size() && s[end] != '\'') end += s[end] == '\\' ? 2 : 1;
            out.code += "' '";
            i = std::min(end + 1, s.size());
        } else if (c == '"') {
            // Raw are `R"`, `LR"`, `uR"`, `UR"` and `u8R"`; an R that ends a longer name, as in
            // `VAR"`, is not.
            const bool raw = i > 0 && s[i - 1] == 'R' &&
                             !(i > 1 && is_identifier_byte(s[i - 2]) && s[i - 2] != '8' && s[i - 2] != 'L' &&
                               s[i - 2] != 'u' && s[i - 2] != 'U');
            // The last branch has already copied the R into `code`, so a raw literal's start is
            // moved back by one.
            Literal literal{line, {}, out.code.size() - (raw ? 1 : 0), 0};  // without the R
            while (literal.before > 0 &&
                   std::string_view(" \t\n").find(out.code[literal.before - 1]) != std::string_view::npos)
                --literal.before;
            std::size_t end = 0;
            if (raw) {
                const std::size_t open = s.find('(', i);
                // For `R"x(a"b)x"` the closing text is `)x"`, so the quote inside does not end the
                // literal.
                const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
                end = std::min(s.find(close, open), s.size());
                literal.text = s.substr(open + 1, end - open - 1);
                end = std::min(end + close.size(), s.size());
            } else {
                end = i + 1;
                while (end < s.size() && s[end] != '"' && s[end] != '\n') end += s[end] == '\\' ? 2 : 1;
                literal.text = s.substr(i + 1, std::min(end, s.size()) - i - 1);
                end = std::min(end + 1, s.size());
            }
            newlines(i, end);
            out.code += "\"\"";
            literal.after = out.code.size();
            out.literals.push_back(std::move(literal));
            i = end;
        } else {
            if (c == '\n') ++line;
            out.code += c;
            ++i;
        }
    }
    return out;
}

// `lex` trims the blanks before a literal but not those after it, so blanks and line breaks are
// passed over here.
bool starts_joining(std::string_view after) {
    const std::size_t first = after.find_first_not_of(" \t\n");
    return first != std::string_view::npos && after[first] == '/' && after.substr(first, 2) != "//";
}

// Whether the code before a literal joins it to a path: `/ "x"`, `/= "x"`,
// `path("x")`, `path{"x"}`, `append("x")`, `replace_filename("x")`.
bool joins_as_component(std::string_view before) {
    if (before.ends_with('/') || before.ends_with("/=")) return true;
    for (const std::string_view call : {"path(", "path{", "append(", "replace_filename("}) {
        if (!before.ends_with(call)) continue;
        const std::size_t start = before.size() - call.size();
        // The call has to be a whole name: `fs::path("source")` joins, `managed_path("source")`
        // does not, as an underscore stands before `path(`.
        if (start == 0 || !is_identifier_byte(before[start - 1])) return true;
    }
    return false;
}

// Returns the layout's name that the literal spells, or nothing. Matches on the text alone are
// tried before those that need the code around it, and the first hit ends the search, so a literal
// yields at most one name.
std::optional<std::string_view> spelled(std::string_view text, std::string_view before, std::string_view after,
                                        const LayoutNames& names) {
    for (const std::string_view name : names.exact) {
        if (text == name) return name;
    }
    for (const std::string_view prefix : names.prefixes) {
        if (text.starts_with(prefix)) return prefix;
    }
    // A format text that builds one entry's name; one with a "/" builds a
    // path of another kind (a record's reference, a registry's file).
    if (text.find('{') != std::string_view::npos && text.find('/') == std::string_view::npos) {
        for (const std::string_view suffix : names.suffixes) {
            if (text.ends_with(suffix)) return suffix;
        }
    }
    // A path written out whole; an address ("http://…/main") is none.
    if (text.find('/') != std::string_view::npos && text.find("://") == std::string_view::npos) {
        // For "a/main/b" the slashes are at 1 and 6, so components start at 0, 2 and 7; then
        // `slash` is the size, 8, and `from` becomes 9, which ends the loop. Plain words are not
        // looked for here, so "main" in this text is no hit.
        for (std::size_t from = 0; from <= text.size();) {
            const std::size_t slash = std::min(text.find('/', from), text.size());
            const std::string_view component = text.substr(from, slash - from);
            for (const std::string_view name : names.exact) {
                if (component == name) return name;
            }
            for (const std::string_view prefix : names.prefixes) {
                if (component.starts_with(prefix)) return prefix;
            }
            from = slash + 1;
        }
    }
    for (const std::string_view word : names.words) {
        if (text == word && (joins_as_component(before) || starts_joining(after))) return word;
    }
    // replace_extension("tmp") and the like: the name without its dot.
    if (before.ends_with("replace_extension(")) {
        // "tmp" becomes ".tmp", which can equal an exact name. A text written with its dot was
        // already found by the first loop.
        const std::string dotted = "." + std::string(text);
        for (const std::string_view name : names.exact) {
            if (dotted == name) return name;
        }
    }
    return std::nullopt;
}

}  // namespace

LayoutNames layout_names() {
    LayoutNames names;
    std::set<LayoutPlace> seen;
    collect(LayoutPlace::DataFolder, names, seen);
    for (const std::string_view part : kJoinedParts) add_name(names, part);
    return names;
}

std::vector<SecondSpelling> second_spellings(std::string_view text, const LayoutNames& names) {
    const Lexed lexed = lex(text);
    std::vector<SecondSpelling> out;
    for (const Literal& literal : lexed.literals) {
        // The slices passed on are views into `lexed`, which has to live through the loop; the
        // results copy their strings and so can outlive `text`.
        const std::string_view code = lexed.code;
        if (const auto name = spelled(literal.text, code.substr(0, literal.before), code.substr(literal.after), names))
            out.push_back({literal.line, literal.text, std::string(*name)});
    }
    return out;
}

}  // namespace tavrins::store::testing
