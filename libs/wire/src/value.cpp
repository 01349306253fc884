#include "tavrins/wire/value.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tavrins/wire/json_string.hpp"

namespace tavrins::wire {

const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : as_object()) {
        if (k == key) return &v;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

Value Value::take(std::string_view key) {
    for (auto& [k, v] : as_object()) {
        if (k == key) return std::exchange(v, Value(nullptr));
    }
    return Value(nullptr);
}

Value& Value::set(std::string key, Value v) {
    auto& members = as_object();
    for (auto& [k, existing] : members) {
        if (k == key) {
            existing = std::move(v);
            return existing;
        }
    }
    members.emplace_back(std::move(key), std::move(v));
    return members.back().second;
}

void Value::clear_positions() {
    pos_.reset();
    if (auto* a = std::get_if<Array>(&data_)) {
        for (auto& e : *a) e.clear_positions();
    } else if (auto* o = std::get_if<Object>(&data_)) {
        for (auto& [k, e] : *o) e.clear_positions();
    }
}

namespace {

// A string this long or longer, written in printable ASCII without an
// escape (a file's Base64 text), is not read by the lexer when its text is
// taken: it keeps the text's own memory (parse_json_taking).
constexpr std::size_t kTakenStringBytes = 64 * 1024;

// The bytes of one string's content in its text, between its quotes.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    [[nodiscard]] std::size_t size() const { return end - begin; }
};

// The longest string of `text` that is at least kTakenStringBytes long and
// holds printable ASCII only, no escape among it; none when there is none.
// Its content means exactly its bytes, which the lexer would only copy. A
// text that is no JSON may make this find a "string" that is none; the
// lexer still reads the rest and refuses the text.
std::optional<Span> longest_plain_string(std::string_view text) {
    std::optional<Span> longest;
    for (std::size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', open)) {
        bool plain = true;
        std::size_t close = open + 1;
        for (; close < text.size() && text[close] != '"'; ++close) {
            const auto c = static_cast<unsigned char>(text[close]);
            if (c == '\\') {
                plain = false;
                ++close;  // the escaped character, a quote too
            } else if (c < 0x20 || c > 0x7E) {
                plain = false;
            }
        }
        if (close >= text.size()) break;  // no closing quote: the lexer says so
        const Span content{open + 1, close};
        if (plain && content.size() >= kTakenStringBytes && (!longest || content.size() > longest->size()))
            longest = content;
        open = close + 1;
    }
    return longest;
}

// Counts lines and columns as nlohmann's lexer consumes the text, so that each
// SAX event knows where in the text it stands.
// Where the lexer stands: the position after the last character it took,
// the position before it, and the text that is left; and the content of
// the one string it steps over, if any, which it then reads as empty.
struct Cursor {
    Position pos{1, 0};
    Position before{1, 0};
    const char* at = nullptr;
    const char* end = nullptr;
    const char* skipped_begin = nullptr;
    const char* skipped_end = nullptr;

    // Whether the string token just read is the one stepped over.
    [[nodiscard]] bool just_read_skipped() const { return skipped_end != nullptr && at == skipped_end + 1; }
};

class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, Cursor* cursor) : p_(p), cursor_(cursor) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        if (cursor_ != nullptr) {
            cursor_->before = cursor_->pos;
            if (*p_ == '\n') {
                ++cursor_->pos.line;
                cursor_->pos.column = 0;
            } else {
                ++cursor_->pos.column;
            }
            cursor_->at = p_ + 1;
        }
        ++p_;
        // Past the skipped string's opening quote: on to its closing one.
        if (cursor_ != nullptr && p_ == cursor_->skipped_begin) {
            cursor_->pos.column += static_cast<std::uint32_t>(cursor_->skipped_end - cursor_->skipped_begin);
            p_ = cursor_->skipped_end;
        }
        return *this;
    }
    CountingIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
    bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

private:
    const char* p_;
    Cursor* cursor_;
};

constexpr std::size_t kMaxDepth = 128;

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(const Cursor* cursor) : cursor_(cursor) {}

    bool null() override { return leaf(Value(nullptr)); }
    bool boolean(bool b) override { return leaf(Value(b)); }
    bool number_integer(number_integer_t i) override { return number(Value(std::int64_t{i})); }
    bool number_unsigned(number_unsigned_t u) override { return number(Value(std::uint64_t{u})); }
    bool number_float(number_float_t d, const string_t&) override { return number(Value(double{d})); }
    bool string(string_t& s) override {
        if (!cursor_->just_read_skipped()) return leaf(Value(std::move(s)));
        // Empty for now; the skipped content is put in once the text is read.
        skipped_path_ = path_to_next();
        return leaf(Value(std::string()));
    }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Value(Object{})); }
    bool key(string_t& k) override {
        pending_key_ =
            cursor_->just_read_skipped() ? std::string(cursor_->skipped_begin, cursor_->skipped_end) : std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        // nlohmann prefixes "[json.exception.parse_error.101] parse error at line 1, column 2: ".
        if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
        return fail(what);
    }

    std::expected<Value, std::string> take() {
        if (error_) return std::unexpected(*error_);
        return std::move(root_);
    }

    // Where the skipped string stands in the tree (the index in each
    // container from the root down), when it was read as a value.
    [[nodiscard]] const std::optional<std::vector<std::size_t>>& skipped_path() const { return skipped_path_; }

private:
    bool fail(std::string message) {
        if (!error_) error_ = fmt::format("{} at line {} column {}", message, cursor_->pos.line, cursor_->pos.column);
        return false;
    }

    // The path of the value that attach() places next.
    [[nodiscard]] std::vector<std::size_t> path_to_next() const {
        std::vector<std::size_t> path = open_paths_.empty() ? std::vector<std::size_t>{} : open_paths_.back();
        if (!stack_.empty()) {
            const Value* parent = stack_.back();
            path.push_back(parent->is_array() ? parent->as_array().size() : parent->as_object().size());
        }
        return path;
    }

    Value* attach(Value v, Position at) {
        v.set_position(at);
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value* parent = stack_.back();
        if (parent->is_array()) {
            parent->as_array().push_back(std::move(v));
            return &parent->as_array().back();
        }
        parent->as_object().emplace_back(std::move(pending_key_), std::move(v));
        return &parent->as_object().back().second;
    }

    bool leaf(Value v) {
        attach(std::move(v), cursor_->pos);
        return true;
    }

    // The lexer knows a number has ended only after reading the character
    // behind it; the number itself ends one character earlier.
    bool number(Value v) {
        const bool ended_by_text_end =
            cursor_->at == cursor_->end && std::isdigit(static_cast<unsigned char>(cursor_->end[-1])) != 0;
        attach(std::move(v), ended_by_text_end ? cursor_->pos : cursor_->before);
        return true;
    }

    bool open(Value v) {
        if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
        // Only a text with a skipped string needs to know where it stands.
        if (cursor_->skipped_end != nullptr) open_paths_.push_back(path_to_next());
        stack_.push_back(attach(std::move(v), cursor_->pos));
        return true;
    }

    bool close() {
        // A container's position is where it closes: that is where a reader
        // notices a missing field.
        stack_.back()->set_position(cursor_->pos);
        stack_.pop_back();
        if (!open_paths_.empty()) open_paths_.pop_back();
        return true;
    }

    const Cursor* cursor_;
    Value root_;
    std::vector<Value*> stack_;
    std::vector<std::vector<std::size_t>> open_paths_;  // of each container in stack_
    std::optional<std::vector<std::size_t>> skipped_path_;
    std::string pending_key_;
    std::optional<std::string> error_;
};

// Reads `text`, stepping over the content of `skipped` (a string of plain
// content) if given, whose value it leaves empty.
std::expected<Value, std::string> parse_text(std::string_view text, std::optional<Span> skipped,
                                             std::optional<std::vector<std::size_t>>* skipped_path) {
    Cursor cursor;
    cursor.at = text.data();
    cursor.end = text.data() + text.size();
    if (skipped) {
        cursor.skipped_begin = text.data() + skipped->begin;
        cursor.skipped_end = text.data() + skipped->end;
    }
    TreeBuilder builder(&cursor);
    CountingIterator first(text.data(), &cursor);
    CountingIterator last(text.data() + text.size(), nullptr);
    nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
    if (skipped_path != nullptr) *skipped_path = builder.skipped_path();
    return builder.take();
}

}  // namespace

void append_json_float(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    const double mag = std::fabs(d);
    const bool fixed = mag == 0.0 || (mag >= 1e-5 && mag < 1e16);
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, d, fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buf, end);
    if (fixed) {
        if (text.find('.') == std::string::npos) text += ".0";
    } else {
        // "1e+21" -> "1e21", "1e-07" -> "1e-7"
        auto e = text.find('e');
        std::string mantissa = text.substr(0, e);
        std::string exp = text.substr(e + 1);
        bool negative = exp.front() == '-';
        if (exp.front() == '+' || exp.front() == '-') exp.erase(0, 1);
        while (exp.size() > 1 && exp.front() == '0') exp.erase(0, 1);
        text = mantissa + "e" + (negative ? "-" : "") + exp;
    }
    out += text;
}

namespace {

void write_value(std::string& out, const Value& v, int indent, int depth) {
    const auto newline = [&](int d) {
        if (indent < 0) return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(indent * d), ' ');
    };
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                out += std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                append_json_float(out, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                append_json_string(out, x);
            } else if constexpr (std::is_same_v<T, Array>) {
                out.push_back('[');
                if (!x.empty()) {
                    for (std::size_t i = 0; i < x.size(); ++i) {
                        if (i > 0) out.push_back(',');
                        newline(depth + 1);
                        write_value(out, x[i], indent, depth + 1);
                    }
                    newline(depth);
                }
                out.push_back(']');
            } else {
                out.push_back('{');
                if (!x.empty()) {
                    for (std::size_t i = 0; i < x.size(); ++i) {
                        if (i > 0) out.push_back(',');
                        newline(depth + 1);
                        append_json_string(out, x[i].first);
                        out += indent < 0 ? ":" : ": ";
                        write_value(out, x[i].second, indent, depth + 1);
                    }
                    newline(depth);
                }
                out.push_back('}');
            }
        },
        v.storage());
}

}  // namespace

std::expected<Value, std::string> parse_json(std::string_view text) { return parse_text(text, std::nullopt, nullptr); }

std::expected<Value, std::string> parse_json_taking(std::string text) {
    const std::optional<Span> longest = longest_plain_string(text);
    if (!longest) return parse_json(text);
    std::optional<std::vector<std::size_t>> path;
    auto parsed = parse_text(text, longest, &path);
    // A key keeps a copy: only a value can take the text's memory.
    if (!parsed || !path) return parsed;
    Value* target = &*parsed;
    for (const std::size_t index : *path)
        target = target->is_array() ? &target->as_array()[index] : &target->as_object()[index].second;
    // The content moves to the front of the text, which becomes the string.
    text.erase(0, longest->begin);
    text.resize(longest->size());
    const auto position = target->position();
    *target = Value(std::move(text));
    if (position) target->set_position(*position);
    return parsed;
}

std::string to_compact_json(const Value& v) {
    std::string out;
    write_value(out, v, -1, 0);
    return out;
}

void append_compact_json(std::string& out, const Value& v) { write_value(out, v, -1, 0); }

std::string to_pretty_json(const Value& v) {
    std::string out;
    write_value(out, v, 2, 0);
    return out;
}

std::string describe_unexpected(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                return fmt::format("boolean `{}`", x);
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                return fmt::format("integer `{}`", x);
            } else if constexpr (std::is_same_v<T, double>) {
                std::string s;
                append_json_float(s, x);
                return fmt::format("floating point `{}`", s);
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::string quoted;
                append_json_string(quoted, x);
                return "string " + quoted;
            } else if constexpr (std::is_same_v<T, Array>) {
                return "sequence";
            } else {
                return "map";
            }
        },
        v.storage());
}

}  // namespace tavrins::wire
