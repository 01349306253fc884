/*
 * Checks the JSON reader and writer around Value: what parsing keeps, where its errors point, and
 * the exact text that writing gives. parse_json serves as the yardstick for parse_json_taking,
 * which must yield equal trees, positions and error places while reusing the memory of the text it
 * is given. Two recursive helpers walk the trees for that comparison. A parse result is tested for
 * a value before its tree or its error is read.
 */
#include "tavrins/wire/value.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrins::wire {
namespace {

TEST(ParseJson, KeepsMemberOrderAndRepeatedKeys) {
    auto v = parse_json(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v.has_value()) << v.error();
    // Members come as a sequence of pairs, not a map, so both "b" entries survive and can be read
    // by index.
    const auto& members = v->as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].first, "b");
    EXPECT_EQ(members[1].first, "a");
    EXPECT_EQ(members[2].first, "b");
}

TEST(Value, TakeMovesTheFirstMemberOutAndLeavesNull) {
    const std::string long_text(64, 'x');  // past any small-string buffer
    auto v = parse_json(R"({"b":")" + long_text + R"(","a":2,"b":"second"})");
    ASSERT_TRUE(v.has_value()) << v.error();
    // Noted before the take: moving a heap-held string hands over its buffer, so an equal address
    // afterwards shows that nothing was copied.
    const char* held = v->find("b")->as_string().data();
    const Value taken = v->take("b");
    EXPECT_EQ(taken.as_string(), long_text);
    EXPECT_EQ(taken.as_string().data(), held);  // the text itself, not a copy
    // The taken member keeps its key and its slot with null in it, and the later "b" is untouched.
    EXPECT_EQ(to_compact_json(*v), R"({"b":null,"a":2,"b":"second"})");
    EXPECT_TRUE(v->take("missing").is_null());
}

// Whether two trees hold the same positions throughout.
bool same_positions(const Value& a, const Value& b) {
    // Compares this node first, then its children pairwise; a differing child count also fails.
    // Keys and scalar values are left to the equality check beside the call.
    if (a.position() != b.position()) return false;
    if (a.is_array())
        return std::ranges::equal(a.as_array(), b.as_array(),
                                  [](const Value& x, const Value& y) { return same_positions(x, y); });
    if (a.is_object())
        return std::ranges::equal(a.as_object(), b.as_object(),
                                  [](const Member& x, const Member& y) { return same_positions(x.second, y.second); });
    return true;
}

// The longest string value of a tree.
const std::string* longest_string(const Value& v) {
    // Gives null for a tree without string values, and does not look at keys. The result points
    // into the tree, so the tree must outlive it.
    const std::string* longest = v.is_string() ? &v.as_string() : nullptr;
    const auto consider = [&](const Value& inner) {
        const std::string* found = longest_string(inner);
        // Strictly longer, so the first of equally long strings wins.
        if (found != nullptr && (longest == nullptr || found->size() > longest->size())) longest = found;
    };
    if (v.is_array()) std::ranges::for_each(v.as_array(), consider);
    if (v.is_object())
        for (const auto& [key, inner] : v.as_object()) consider(inner);
    return longest;
}

struct TakenText {
    const char* name;
    std::string text;
    bool keeps_its_memory;  // the longest string is the text's own memory
};

TEST(ParseJsonTaking, ReadsAsParseJsonAndKeepsALongPlainStringInTheTextsMemory) {
    // 71,686 bytes: 70 * 1024 letters plus six that bring in the other kinds of base64 characters.
    const std::string base64 = std::string(70 * 1024, 'Q') + "+/09==";
    // A long plain ASCII value may stay in the text's memory; a key, a string with an escape or
    // non-ASCII bytes, and a short one may not. With two candidates the longer, 143,372 bytes,
    // gets the buffer, since one buffer can belong to one string only.
    const std::vector<TakenText> cases = {
        {"AMember", R"({"cmd":"x","args":{"req":{"a":1,"docx":")" + base64 + R"(","b":[2,"c"]}},"window":"main"})",
         true},
        {"OnLinesOfTheirOwn", "[\n  1,\n  \"" + base64 + "\",\n  true\n]", true},
        {"TheWholeText", " \"" + base64 + "\" ", true},
        {"TheLongerOfTwo", "[\"" + base64 + "\",\"" + base64 + base64 + "\"]", true},
        {"AKey", "{\"" + base64 + "\":1}", false},
        {"WithAnEscape", "[\"" + base64 + "\\n\"]", false},
        {"NotAscii", "[\"" + base64 + "\xc3\xa4\"]", false},
        {"Short", R"({"a":"QQ=="})", false},
    };
    for (const auto& c : cases) {
        const auto read = parse_json(c.text);
        ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
        std::string text = c.text;
        // Taken before the move, which passes the same heap buffer on for a long text.
        const char* memory = text.data();
        const auto taken = parse_json_taking(std::move(text));
        ASSERT_TRUE(taken.has_value()) << c.name << ": " << taken.error();
        EXPECT_EQ(*taken, *read) << c.name;
        EXPECT_TRUE(same_positions(*taken, *read)) << c.name;
        const std::string* longest = longest_string(*taken);
        // An equal address means the string starts at the buffer's first byte, although in the
        // text it came after a prefix such as `["`. In the AKey case there is no string value, so
        // longest is null and counts as not kept.
        EXPECT_EQ(longest != nullptr && longest->data() == memory, c.keeps_its_memory) << c.name;
    }
}

// The refusal names the same place; what it quotes of the text leaves out
// the long string it stepped over.
TEST(ParseJsonTaking, RefusesWhatParseJsonRefusesAtTheSamePlace) {
    const std::string base64(70 * 1024, 'A');
    // The first three go wrong after the long string, the fourth inside it because it never
    // closes, and the last before it.
    const std::vector<std::string> texts = {
        R"({"a":")" + base64 + R"(" x})",
        R"({"a":")" + base64 + R"(",})",
        "[\"" + base64 + "\"",
        "[\"" + base64,
        "x\"" + base64 + "\"",
    };
    for (const auto& text : texts) {
        const auto read = parse_json(text);
        ASSERT_FALSE(read.has_value()) << text.substr(0, 20);
        const auto taken = parse_json_taking(text);
        ASSERT_FALSE(taken.has_value()) << text.substr(0, 20);
        // Cuts from the last " at line ", so the differing quotes ahead of it do not matter. A
        // message that names no place makes substr throw, which fails the test too.
        const auto place = [](const std::string& error) { return error.substr(error.rfind(" at line ")); };
        EXPECT_EQ(place(taken.error()), place(read.error()));
    }
}

TEST(ParseJson, RecordsLineAndColumnOfValues) {
    auto v = parse_json("{\n  \"a\": true\n}");
    ASSERT_TRUE(v.has_value());
    const Value* a = v->find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->position(), (Position{2, 11}));
    EXPECT_EQ(v->position(), (Position{3, 1}));
}

struct BadText {
    const char* text;
    const char* fragment;
};

class ParseJsonErrors : public ::testing::TestWithParam<BadText> {};

TEST_P(ParseJsonErrors, SayWhere) {
    auto v = parse_json(GetParam().text);
    ASSERT_FALSE(v.has_value());
    // Matches a fragment only, which leaves the rest of the message free to change.
    EXPECT_NE(v.error().find(GetParam().fragment), std::string::npos) << v.error();
}

// The column is that of the character that could not be accepted: in `{"a":}` the closing brace is
// the sixth. An empty text gives column 0, as nothing was read.
INSTANTIATE_TEST_SUITE_P(Table, ParseJsonErrors,
                         ::testing::Values(BadText{"", "at line 1 column 0"}, BadText{"{\"a\":}", "at line 1 column 6"},
                                           BadText{"[1,2]x", "at line 1 column 6"},
                                           BadText{"{\n\"a\": tru}", "at line 2 column"},
                                           BadText{"\"\xff\"", "at line 1"}));

TEST(ParseJson, RefusesDeepNesting) {
    // The brackets balance, so depth is the only thing to refuse.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    auto v = parse_json(deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
}

TEST(WriteJson, CompactAndPrettyForms) {
    Value v{Object{}};
    // New keys are appended, so the output follows the order of these calls. The empty object and
    // array show that the pretty form keeps them on one line.
    v.set("a", 1);
    v.set("b", Array{Value(true), Value(nullptr)});
    v.set("c", Object{});
    v.set("d", Array{});
    EXPECT_EQ(to_compact_json(v), R"({"a":1,"b":[true,null],"c":{},"d":[]})");
    EXPECT_EQ(to_pretty_json(v), "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ],\n  \"c\": {},\n  \"d\": []\n}");
}

TEST(WriteJson, EscapesAndRepairsStrings) {
    EXPECT_EQ(to_compact_json(Value("q\"\\\n\t\x01/é")), "\"q\\\"\\\\\\n\\t\\u0001/é\"");
    // An invalid byte never throws; it becomes U+FFFD.
    EXPECT_EQ(to_compact_json(Value(std::string("a\xff") + "b")),
              "\"a\xef\xbf\xbd"
              "b\"");
}

TEST(WriteJson, ReplacesEachIllFormedSequenceOnceAndKeepsEveryCharacterElse) {
    const std::string r = "\xef\xbf\xbd";  // U+FFFD
    // A sequence cut short is replaced as a whole, so e2 82 gives one U+FFFD. Where the second
    // byte can never follow the first, each byte is replaced alone: ed a0 80 gives three. Some
    // literals are split because a hex escape would otherwise swallow a following "b" as another
    // digit.
    const std::pair<std::string, std::string> cases[] = {
        {"a\x80"
         "b",
         "a" + r + "b"},                      // a stray continuation byte
        {"\xc3z", r + "z"},                   // a two-byte character cut by a letter
        {"x\xe2\x82", "x" + r},               // a three-byte character cut by the end
        {"\xc0\xaf", r + r},                  // an overlong "/"
        {"\xed\xa0\x80", r + r + r},          // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\xff\"\xfe", r + "\\\"" + r},       // bytes that never start a character
        {"\u00e9\n\u4e2d\t\U0001F600\xe2\x80\xa8", "\u00e9\\n\u4e2d\\t\U0001F600\xe2\x80\xa8"},
        {"\u00fc"
         "\x01\xc3",
         "\u00fc\\u0001" + r},
    };
    for (const auto& [text, inner] : cases) EXPECT_EQ(to_compact_json(Value(text)), "\"" + inner + "\"") << inner;
}

TEST(WriteJson, ShortEscapesForBackspaceAndFormFeedOnly) {
    EXPECT_EQ(to_compact_json(Value("\b\f\r\x1f\x7f")), "\"\\b\\f\\r\\u001f\x7f\"");
}

TEST(WriteJson, FloatsKeepAFractionOrExponent) {
    // The ".0" keeps a whole-numbered float distinguishable from an integer; in 1e21 the exponent
    // already does that.
    EXPECT_EQ(to_compact_json(Value(1700000000123.0)), "1700000000123.0");
    EXPECT_EQ(to_compact_json(Value(0.5)), "0.5");
    EXPECT_EQ(to_compact_json(Value(1e21)), "1e21");
}

TEST(WriteJson, RoundTripsThroughParse) {
    // Already in the writer's compact form, with no spaces and with 3.25, which binary floating
    // point holds exactly, so the texts can be compared directly.
    const std::string text = R"({"k":[1,-2,3.25,"s",{"n":null}]})";
    auto v = parse_json(text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_compact_json(*v), text);
}

}  // namespace
}  // namespace tavrins::wire
