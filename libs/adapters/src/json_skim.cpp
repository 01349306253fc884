/*
 * Checks one JSON text by recursive descent and picks out the top-level object's "type" on the
 * way. The methods share one cursor, p_, which only moves forward: each moves it past the piece it
 * accepts or returns false. A false goes straight up to run(), so nothing restores the cursor or
 * the depth after a failure. Only the outermost value gets the result to fill; nested ones get a
 * null pointer, so an inner "type" is checked but not noted.
 */
#include "json_skim.hpp"

#include <cstring>

namespace tavrins::adapters {
namespace {

// Deeper than any line the CLI writes, and shallow enough for the stack.
constexpr int kMaxDepth = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Skim {
public:
    explicit Skim(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // A failed text can still carry a type: {"type":"a" without its closing brace leaves "a" there
    // with valid false, so read valid first.
    SkimmedJson run() {
        SkimmedJson out;
        out.valid = value(&out);
        white_space();
        out.valid = out.valid && p_ == end_;
        return out;
    }

private:
    void white_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool at(char c) const { return p_ < end_ && *p_ == c; }

    // From the opening quote to past the closing one; `text` is what lies
    // between them as written.
    bool string(std::string_view& text, bool& escaped) {
        const char* start = ++p_;
        escaped = false;
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // count as control characters.
        while (true) {
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            if (p_ >= end_) return false;
            if (*p_ == '"') {
                text = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (*p_ != '\\') return false;  // a control character
            escaped = true;
            if (++p_ >= end_) return false;
            // strchr also finds the terminating null of its list, so a null byte after a backslash
            // has to be ruled out separately.
            if (std::strchr("\"\\/bfnrt", *p_) != nullptr && *p_ != '\0') {
                ++p_;
            } else if (*p_ == 'u' && end_ - p_ >= 5 && is_hex(p_[1]) && is_hex(p_[2]) && is_hex(p_[3]) &&
                       is_hex(p_[4])) {
                p_ += 5;  // a lone half of a surrogate pair is the stream reader's to mend
            } else {
                return false;
            }
        }
    }

    bool digits() {
        if (p_ >= end_ || !is_digit(*p_)) return false;
        while (p_ < end_ && is_digit(*p_)) ++p_;
        return true;
    }

    bool number() {
        if (at('-')) ++p_;
        // A leading zero stands alone: in 01 the number ends after the 0, and the caller fails on
        // the 1, where it wants a comma, a bracket or the end.
        if (at('0')) {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (at('.')) {
            ++p_;
            if (!digits()) return false;
        }
        if (at('e') || at('E')) {
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // `top`: set for the text's own value, whose "type" is noted.
    bool value(SkimmedJson* top) {
        white_space();
        if (p_ >= end_) return false;
        switch (*p_) {
            case '{':
                return object(top);
            case '[':
                return array();
            case '"': {
                std::string_view text;
                bool escaped = false;
                return string(text, escaped);
            }
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool array() {
        // Arrays and objects share the count: 256 open levels pass, and the 257th fails before
        // recursing further.
        if (++depth_ > kMaxDepth) return false;
        ++p_;
        white_space();
        // The empty array is settled here, so the loop can demand a value after every comma; [1,]
        // fails there.
        if (at(']')) {
            ++p_;
            --depth_;
            return true;
        }
        while (true) {
            if (!value(nullptr)) return false;
            white_space();
            if (at(',')) {
                ++p_;
                continue;
            }
            if (!at(']')) return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    bool object(SkimmedJson* top) {
        if (++depth_ > kMaxDepth) return false;
        ++p_;
        white_space();
        if (at('}')) {
            ++p_;
            --depth_;
            return true;
        }
        bool type_seen = false;
        while (true) {
            white_space();
            if (!at('"')) return false;
            std::string_view key;
            bool key_escaped = false;
            if (!string(key, key_escaped)) return false;
            white_space();
            if (!at(':')) return false;
            ++p_;
            white_space();
            if (top != nullptr && (key_escaped || key == "type")) {
                if (key_escaped || type_seen) top->type_undecided = true;
                type_seen = true;
                if (at('"')) {
                    std::string_view text;
                    bool escaped = false;
                    if (!string(text, escaped)) return false;
                    if (escaped) top->type_undecided = true;
                    // Of two plain "type" strings the later one stays here, with type_undecided
                    // set, so type counts only when that flag is clear. A value that is no string
                    // sets neither.
                    if (!key_escaped && !escaped) top->type = text;
                } else if (!value(nullptr)) {
                    return false;
                }
            } else if (!value(nullptr)) {
                return false;
            }
            white_space();
            if (at(',')) {
                ++p_;
                continue;
            }
            if (!at('}')) return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
};

}  // namespace

// The returned type points into the bytes of text, which must outlive it.
SkimmedJson skim_json(std::string_view text) { return Skim(text).run(); }

}  // namespace tavrins::adapters
