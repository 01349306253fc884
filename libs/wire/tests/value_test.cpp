#include "tavrins/wire/value.hpp"

#include <gtest/gtest.h>

namespace tavrins::wire {
namespace {

TEST(ParseJson, KeepsMemberOrderAndRepeatedKeys) {
    auto v = parse_json(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v.has_value()) << v.error();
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
    const char* held = v->find("b")->as_string().data();
    const Value taken = v->take("b");
    EXPECT_EQ(taken.as_string(), long_text);
    EXPECT_EQ(taken.as_string().data(), held);  // the text itself, not a copy
    EXPECT_EQ(to_compact_json(*v), R"({"b":null,"a":2,"b":"second"})");
    EXPECT_TRUE(v->take("missing").is_null());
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
    EXPECT_NE(v.error().find(GetParam().fragment), std::string::npos) << v.error();
}

INSTANTIATE_TEST_SUITE_P(Table, ParseJsonErrors,
                         ::testing::Values(BadText{"", "at line 1 column 0"}, BadText{"{\"a\":}", "at line 1 column 6"},
                                           BadText{"[1,2]x", "at line 1 column 6"},
                                           BadText{"{\n\"a\": tru}", "at line 2 column"},
                                           BadText{"\"\xff\"", "at line 1"}));

TEST(ParseJson, RefusesDeepNesting) {
    std::string deep(200, '[');
    deep += std::string(200, ']');
    auto v = parse_json(deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
}

TEST(WriteJson, CompactAndPrettyForms) {
    Value v{Object{}};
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
    EXPECT_EQ(to_compact_json(Value(1700000000123.0)), "1700000000123.0");
    EXPECT_EQ(to_compact_json(Value(0.5)), "0.5");
    EXPECT_EQ(to_compact_json(Value(1e21)), "1e21");
}

TEST(WriteJson, RoundTripsThroughParse) {
    const std::string text = R"({"k":[1,-2,3.25,"s",{"n":null}]})";
    auto v = parse_json(text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_compact_json(*v), text);
}

}  // namespace
}  // namespace tavrins::wire
