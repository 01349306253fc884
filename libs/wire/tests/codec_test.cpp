#include "tavrins/wire/codec.hpp"

#include <map>

#include <gtest/gtest.h>

namespace tavrins::wire {
namespace {

enum class SourceMode : std::uint8_t { CopyIn, ReferenceInPlace };
constexpr auto wire_description(Tag<SourceMode>) {
    return enumeration<SourceMode>("SourceMode", variant(SourceMode::CopyIn, "CopyIn"),
                                   variant(SourceMode::ReferenceInPlace, "ReferenceInPlace"))
        .cases(Case::kebab, Case::kebab);
}

struct Inner {
    std::uint32_t count = 0;
    friend constexpr auto wire_description(Tag<Inner>) {
        return record<Inner>("Inner", field("count", &Inner::count));
    }
};

struct Sample {
    std::string workspace_id;
    std::optional<std::string> label;
    std::optional<bool> dry_run;
    std::vector<Inner> items;
    SourceMode mode = SourceMode::CopyIn;
    std::int64_t offset = 0;

    friend constexpr auto wire_description(Tag<Sample>) {
        return record<Sample>("Sample", field("workspace_id", &Sample::workspace_id),
                              field("label", &Sample::label).defaulted().skip_if_absent(),
                              field("dry_run", &Sample::dry_run).defaulted(+[] { return std::optional<bool>(true); }),
                              field("items", &Sample::items).defaulted(),
                              field("mode", &Sample::mode).defaulted(), field("offset", &Sample::offset).defaulted());
    }
};

struct SnakeRead {
    std::string user_story;
    friend constexpr auto wire_description(Tag<SnakeRead>) {
        return record<SnakeRead>("SnakeRead", field("user_story", &SnakeRead::user_story)).cases(Case::camel, Case::snake);
    }
};

TEST(Codec, WritesDeclaredOrderWithCamelKeys) {
    Sample s{"w1", std::nullopt, false, {Inner{3}}, SourceMode::ReferenceInPlace, -4};
    EXPECT_EQ(to_json(s),
              R"({"workspaceId":"w1","dryRun":false,"items":[{"count":3}],"mode":"reference-in-place","offset":-4})");
    s.label = "x";
    EXPECT_EQ(to_json(s).substr(0, 32), R"({"workspaceId":"w1","label":"x",)");
}

TEST(Codec, DefaultsApplyOnlyToAbsentFields) {
    auto s = from_json<Sample>(R"({"workspaceId":"w1"})");
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->dry_run, std::optional<bool>(true));
    EXPECT_FALSE(s->label.has_value());
    auto n = from_json<Sample>(R"({"workspaceId":"w1","dryRun":null})");
    ASSERT_TRUE(n.has_value());
    EXPECT_FALSE(n->dry_run.has_value());
}

TEST(Codec, ReadsTheArrayForm) {
    auto s = from_json<Sample>(R"(["w1"," x ",null,[{"count":1}],"copy-in",5])");
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->label, std::optional<std::string>(" x "));
    EXPECT_EQ(s->items.size(), 1u);
    auto shorter = from_json<Sample>(R"(["w1"])");
    ASSERT_TRUE(shorter.has_value()) << shorter.error();
    EXPECT_EQ(shorter->dry_run, std::optional<bool>(true));
}

TEST(Codec, ReadsWithTheReadingRule) {
    auto r = from_json<SnakeRead>(R"({"user_story":"a"})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->user_story, "a");
    EXPECT_EQ(to_json(*r), R"({"userStory":"a"})");
    EXPECT_FALSE(from_json<SnakeRead>(R"({"userStory":"a"})").has_value());
}

struct Bad {
    const char* text;
    const char* error;
};

class CodecErrors : public ::testing::TestWithParam<Bad> {};

TEST_P(CodecErrors, GiveTheReaderText) {
    auto r = from_json<Sample>(GetParam().text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodecErrors,
    ::testing::Values(
        Bad{"{}", "missing field `workspaceId` at line 1 column 2"},
        Bad{"{\n \"workspaceId\": 7}", "invalid type: integer `7`, expected a string at line 2 column 17"},
        Bad{R"({"workspaceId":"a","workspaceId":"b"})", "duplicate field `workspaceId` at line 1 column 36"},
        Bad{R"({"workspaceId":"a","mode":"copy"})",
            "unknown variant `copy`, expected `copy-in` or `reference-in-place` at line 1 column 32"},
        Bad{R"({"workspaceId":"a","items":[{"count":-1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 39"},
        Bad{R"({"workspaceId":"a","items":[{"count":1.5}]})",
            "invalid type: floating point `1.5`, expected u32 at line 1 column 40"},
        Bad{R"({"workspaceId":"a","items":[{"count":4294967296}]})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 47"},
        Bad{"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"},
        Bad{R"(["a",null,null,[],"copy-in",1,2])", "invalid length 7, expected struct Sample with 6 elements at line 1 column 32"},
        Bad{"\"w\"", "invalid type: string \"w\", expected struct Sample at line 1 column 3"},
        Bad{R"({"workspaceId":"a","offset":9223372036854775808})",
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 47"}));

TEST(Codec, ValuesWithoutPositionsGiveBareTexts) {
    Value v{Object{}};
    auto r = from_value<Sample>(v);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "missing field `workspaceId`");
}

TEST(Codec, MapsAndRawValuesPassThrough) {
    std::map<std::string, Value> m{{"a", Value(1)}, {"b", Value("x")}};
    EXPECT_EQ(to_json(m), R"({"a":1,"b":"x"})");
    auto back = from_json<std::map<std::string, Value>>(R"({"a":1,"b":"x"})");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at("b"), Value("x"));
}

TEST(CaseRules, RenameFieldsAndVariants) {
    EXPECT_EQ(field_wire_name("ui_state", Case::camel), "uiState");
    EXPECT_EQ(field_wire_name("ui_state", Case::snake), "ui_state");
    EXPECT_EQ(variant_wire_name("NeedsReview", Case::camel), "needsReview");
    EXPECT_EQ(variant_wire_name("ReferenceInPlace", Case::kebab), "reference-in-place");
    EXPECT_EQ(variant_wire_name("Nextjs", Case::kebab), "nextjs");
}

}  // namespace
}  // namespace tavrins::wire
