/*
 * Pins down how C++ types are written to and read from JSON by way of their wire_description
 * functions, which list fields or variants together with defaults and naming rules. Writing goes
 * through to_json or append_json. Reading starts either from text with from_json, whose errors
 * carry a line and column, or from a parsed Value with from_value, where a Source decides which of
 * several errors is reported. The table tests put a reader, a source, a text and its expected
 * result in one ReadCase row and run the rows through expect_outcomes, so the exact error text
 * counts as behaviour.
 */
#include "tavrins/wire/codec.hpp"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::wire {
namespace {

enum class SourceMode : std::uint8_t { CopyIn, ReferenceInPlace };
// The first case rule is for writing and the second for reading. Both are kebab here, so
// ReferenceInPlace is `reference-in-place` in either direction.
constexpr auto wire_description(Tag<SourceMode>) {
    return enumeration<SourceMode>("SourceMode", variant(SourceMode::CopyIn, "CopyIn"),
                                   variant(SourceMode::ReferenceInPlace, "ReferenceInPlace"))
        .cases(Case::kebab, Case::kebab);
}

struct Inner {
    std::uint32_t count = 0;
    // A friend defined inside the class is found only through argument-dependent lookup, here by
    // way of the Tag<Inner> parameter.
    friend constexpr auto wire_description(Tag<Inner>) { return record<Inner>("Inner", field("count", &Inner::count)); }
};

// Order matters twice: member order feeds the braced initialisers in the tests, and the order in
// the description sets the written keys, the positions in the array form and the `6 elements` in
// the error texts. A new field has to be fitted into all of them.
struct Sample {
    std::string workspace_id;
    std::optional<std::string> label;
    std::optional<bool> dry_run;
    std::vector<Inner> items;
    SourceMode mode = SourceMode::CopyIn;
    std::int64_t offset = 0;

    // Only workspace_id is required. An empty label is written without its key, and an absent
    // dry_run becomes true instead of empty. The unary plus turns the lambda into a plain function
    // pointer.
    friend constexpr auto wire_description(Tag<Sample>) {
        return record<Sample>("Sample", field("workspace_id", &Sample::workspace_id),
                              field("label", &Sample::label).defaulted().skip_if_absent(),
                              field("dry_run", &Sample::dry_run).defaulted(+[] { return std::optional<bool>(true); }),
                              field("items", &Sample::items).defaulted(), field("mode", &Sample::mode).defaulted(),
                              field("offset", &Sample::offset).defaulted());
    }
};

struct SnakeRead {
    std::string user_story;
    // Writing uses camel and reading uses snake, so this type does not read back its own output.
    friend constexpr auto wire_description(Tag<SnakeRead>) {
        return record<SnakeRead>("SnakeRead", field("user_story", &SnakeRead::user_story))
            .cases(Case::camel, Case::snake);
    }
};

TEST(Codec, WritesDeclaredOrderWithCamelKeys) {
    // The empty label leaves no key behind, while dry_run, which holds false, is still written:
    // holding a value is what counts, not whether it is true.
    Sample s{"w1", std::nullopt, false, {Inner{3}}, SourceMode::ReferenceInPlace, -4};
    EXPECT_EQ(to_json(s),
              R"({"workspaceId":"w1","dryRun":false,"items":[{"count":3}],"mode":"reference-in-place","offset":-4})");
    // With a value, label takes its declared place after workspaceId. The first 32 characters end
    // just behind the comma that follows "x".
    s.label = "x";
    EXPECT_EQ(to_json(s).substr(0, 32), R"({"workspaceId":"w1","label":"x",)");
}

TEST(Codec, DefaultsApplyOnlyToAbsentFields) {
    auto s = from_json<Sample>(R"({"workspaceId":"w1"})");
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->dry_run, std::optional<bool>(true));
    EXPECT_FALSE(s->label.has_value());
    // An explicit null is a present field, so the default of true is not used and dry_run ends up
    // empty.
    auto n = from_json<Sample>(R"({"workspaceId":"w1","dryRun":null})");
    ASSERT_TRUE(n.has_value());
    EXPECT_FALSE(n->dry_run.has_value());
}

TEST(Codec, ReadsTheArrayForm) {
    // Elements are matched to fields by position. The spaces in " x " are kept, null stands for an
    // empty dry_run, and the nested item may still be in object form.
    auto s = from_json<Sample>(R"(["w1"," x ",null,[{"count":1}],"copy-in",5])");
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->label, std::optional<std::string>(" x "));
    EXPECT_EQ(s->items.size(), 1u);
    // Fields past the end of the array count as absent, so dry_run gets its default of true here,
    // unlike the null above.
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

// A text that Sample must refuse, and the whole error expected for it, position included.
struct Bad {
    const char* text;
    const char* error;
};

class CodecErrors : public ::testing::TestWithParam<Bad> {};

TEST_P(CodecErrors, GiveTheReaderText) {
    auto r = from_json<Sample>(GetParam().text);
    // The ASSERT leaves the test body if the text was read after all, so error() is asked for only
    // when there is an error.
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
        Bad{R"({"workspaceId":"a","items":[{"count":-1}]})",
            "invalid value: integer `-1`, expected u32 at line 1 column 39"},
        Bad{R"({"workspaceId":"a","items":[{"count":1.5}]})",
            "invalid type: floating point `1.5`, expected u32 at line 1 column 40"},
        Bad{R"({"workspaceId":"a","items":[{"count":4294967296}]})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 47"},
        Bad{"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"},
        Bad{R"(["a",null,null,[],"copy-in",1,2])",
            "invalid length 7, expected struct Sample with 6 elements at line 1 column 32"},
        Bad{"\"w\"", "invalid type: string \"w\", expected struct Sample at line 1 column 3"},
        Bad{R"({"workspaceId":"a","offset":9223372036854775808})",
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 47"}));

// Request-shaped records: a nested record, a field that is optional by key
// only, and defaulted fields at the end and in the middle.
struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    // No field has a default, so the array form needs exactly three elements and the object form
    // all three keys.
    friend constexpr auto wire_description(Tag<Version>) {
        return record<Version>("Version", field("major", &Version::major), field("minor", &Version::minor),
                               field("patch", &Version::patch));
    }
};

struct RunReq {
    std::string workspace_id;
    Version version;
    std::string run_id;
    // The default on the last field lets the array form stop after version, leaving run_id an
    // empty string.
    friend constexpr auto wire_description(Tag<RunReq>) {
        return record<RunReq>("RunReq", field("workspace_id", &RunReq::workspace_id),
                              field("version", &RunReq::version), field("run_id", &RunReq::run_id).defaulted());
    }
};

struct StartReq {
    std::string workspace_id;
    bool enabled = false;
    std::optional<std::string> thread_id;
    // thread_id is not marked as defaulted. Its key may be missing from an object, but in an array
    // its place must be filled, if only with null.
    friend constexpr auto wire_description(Tag<StartReq>) {
        return record<StartReq>("StartReq", field("workspace_id", &StartReq::workspace_id),
                                field("enabled", &StartReq::enabled), field("thread_id", &StartReq::thread_id));
    }
};

struct PublishReq {
    std::string workspace_id;
    std::optional<std::string> gate_id;
    std::string changelog;
    // The default in the middle helps the object form only: an array that stops before gate_id
    // also lacks changelog, which is required.
    friend constexpr auto wire_description(Tag<PublishReq>) {
        return record<PublishReq>("PublishReq", field("workspace_id", &PublishReq::workspace_id),
                                  field("gate_id", &PublishReq::gate_id).defaulted(),
                                  field("changelog", &PublishReq::changelog));
    }
};

struct IdReq {
    std::string id;
    friend constexpr auto wire_description(Tag<IdReq>) { return record<IdReq>("IdReq", field("id", &IdReq::id)); }
};

// Parses a text and drops the positions, so the error texts in the tables have no line and column.
// A text that does not parse fails the test and yields null; EXPECT is used because ASSERT needs a
// function returning void.
Value argument(std::string_view text) {
    auto v = parse_json(text);
    EXPECT_TRUE(v.has_value()) << text;
    if (!v) return Value(nullptr);
    v->clear_positions();
    return *v;
}

// The reader's text for `text` read from `source`, or "read" when it reads.
template <class T>
std::string outcome(std::string_view text, Source source) {
    // T appears only in the body, not in the parameters, so each instantiation has the same
    // signature and fits ReadCase::read.
    auto r = from_value<T>(argument(text), source);
    return r ? "read" : r.error().text();
}

struct ReadCase {
    std::string (*read)(std::string_view, Source);
    Source source;
    const char* text;
    const char* outcome;
};

// EXPECT lets the remaining rows run after a failure. The rows share one source line, so the
// message adds the text and the source to tell them apart.
void expect_outcomes(std::initializer_list<ReadCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(c.text, c.source), c.outcome)
            << c.text << (c.source == Source::request ? " as a request" : "");
    }
}

constexpr auto request = Source::request;
constexpr auto stored = Source::stored;

TEST(ReadingArrays, ALongerArrayAsARequestExpectsFewerElementsOnceEveryFieldWasRead) {
    // For a request, elements are read before the length is judged: in `["w",[1,0,0],5,null]` the
    // 5 fails as run_id before the fourth element matters. The stored form of the same text
    // reports length 4 at once. In `["w",[1,0,0,0]]` the outer length is fine, so the error comes
    // from the nested Version.
    expect_outcomes({
        {outcome<IdReq>, request, R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
        {outcome<RunReq>, request, R"(["w",[1,0,0],"r",null])", "invalid length 4, expected fewer elements in array"},
        {outcome<RunReq>, request, R"(["w",[1,0,0,0]])", "invalid length 4, expected fewer elements in array"},
        {outcome<RunReq>, request, R"(["w",[1,0,0],5,null])", "invalid type: integer `5`, expected a string"},
        {outcome<StartReq>, request, R"([["w"],true,null,1])", "invalid type: sequence, expected a string"},
        // Stored records keep their own text, given before any element is read.
        {outcome<IdReq>, stored, R"(["a","b"])", "invalid length 2, expected struct IdReq with 1 element"},
        {outcome<RunReq>, stored, R"(["w",[1,0,0],5,null])",
         "invalid length 4, expected struct RunReq with 3 elements"},
        {outcome<RunReq>, stored, R"(["w",[1,0,0,0]])", "invalid length 4, expected struct Version with 3 elements"},
    });
}

TEST(ReadingArrays, OnlyDefaultedFieldsMayBeLeftOffTheEnd) {
    // Unlike an array that is too long, one that is too short gives the same text for both
    // sources. For PublishReq, `["w"]` holds one element but is reported as length 2: gate_id at
    // index 1 takes its default, and changelog at index 2 is the field that cannot be filled.
    for (const auto source : {request, stored}) {
        expect_outcomes({
            {outcome<RunReq>, source, R"(["w",[1,0,0]])", "read"},
            {outcome<RunReq>, source, R"(["w"])", "invalid length 1, expected struct RunReq with 3 elements"},
            {outcome<IdReq>, source, "[]", "invalid length 0, expected struct IdReq with 1 element"},
            // An optional field without a default needs its element, null for none.
            {outcome<StartReq>, source, R"(["w",true,null])", "read"},
            {outcome<StartReq>, source, R"({"workspaceId":"w","enabled":true})", "read"},
            {outcome<StartReq>, source, R"(["w",true])", "invalid length 2, expected struct StartReq with 3 elements"},
            // A defaulted field before a required one: the count names the
            // position of the required field the array stops before.
            {outcome<PublishReq>, source, R"(["w",null,"c"])", "read"},
            {outcome<PublishReq>, source, R"(["w"])", "invalid length 2, expected struct PublishReq with 3 elements"},
            {outcome<PublishReq>, source, R"({"workspaceId":"w","changelog":""})", "read"},
        });
    }
    // The rows above only show that a text reads. These checks show that the elements land in the
    // right members and that the omitted run_id gets its default.
    const auto run = from_value<RunReq>(argument(R"(["w",[1,2,3]])"), request);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->run_id, "");
    EXPECT_EQ(run->version.patch, 3u);
    const auto publish = read_request<PublishReq>(argument(R"(["w",null,"c"])"));
    ASSERT_TRUE(publish.has_value());
    EXPECT_FALSE(publish->gate_id.has_value());
    EXPECT_EQ(publish->changelog, "c");
}

TEST(ReadingObjects, ARequestReportsTheSmallestKeyFirstAndTheFirstMissingFieldLast) {
    // Take `{"workspaceId":7,"enabled":null}`, where both values are wrong. `enabled` sorts before
    // `workspaceId`, so a request complains about the null, while a stored record complains about
    // the 7 it meets first. Keys are matched by exact case: `Id` is unknown to IdReq, so its
    // number is skipped. A repeated key is refused even when both values are equal.
    expect_outcomes({
        // Invalid values: the key first in byte order for a request, the
        // first in the text for a stored record; nested records alike.
        {outcome<StartReq>, request, R"({"workspaceId":7,"enabled":null})", "invalid type: null, expected a boolean"},
        {outcome<StartReq>, stored, R"({"workspaceId":7,"enabled":null})",
         "invalid type: integer `7`, expected a string"},
        {outcome<StartReq>, request, R"({"threadId":5,"enabled":"x","workspaceId":"w"})",
         "invalid type: string \"x\", expected a boolean"},
        {outcome<RunReq>, request, R"({"workspaceId":"w","version":{"patch":"x","major":-1}})",
         "invalid value: integer `-1`, expected u32"},
        {outcome<RunReq>, stored, R"({"workspaceId":"w","version":{"patch":"x","major":-1}})",
         "invalid type: string \"x\", expected u32"},
        // A bad value is reported before any missing field.
        {outcome<StartReq>, request, R"({"threadId":5})", "invalid type: integer `5`, expected a string"},
        // Missing fields: the first in declaration order, whatever is present.
        {outcome<StartReq>, request, R"({"threadId":"t"})", "missing field `workspaceId`"},
        {outcome<StartReq>, request, R"({"workspaceId":"w","threadId":null})", "missing field `enabled`"},
        {outcome<RunReq>, request, R"({"runId":"r","workspaceId":"w"})", "missing field `version`"},
        {outcome<RunReq>, request, R"({"workspaceId":"w","version":{"patch":1}})", "missing field `major`"},
        // Unknown keys are skipped; a repeated key is refused in both.
        {outcome<IdReq>, request, R"({"Id":1,"id":"a","zz":{}})", "read"},
        {outcome<IdReq>, request, R"({"id":"a","b":1,"id":"a"})", "duplicate field `id`"},
    });
}

TEST(Codec, ValuesWithoutPositionsGiveBareTexts) {
    Value v{Object{}};
    auto r = from_value<Sample>(v);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "missing field `workspaceId`");
}

TEST(Codec, MapsAndRawValuesPassThrough) {
    // Value as the mapped type keeps each entry in its own JSON type, here a number beside a
    // string. std::map holds its keys sorted, which fixes the order of the output.
    std::map<std::string, Value> m{{"a", Value(1)}, {"b", Value("x")}};
    EXPECT_EQ(to_json(m), R"({"a":1,"b":"x"})");
    auto back = from_json<std::map<std::string, Value>>(R"({"a":1,"b":"x"})");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at("b"), Value("x"));
}

TEST(Codec, NarrowsDoublesToFloatsAsIeeeDoes) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The largest float is 2^128 - 2^104 and the next step would be 2^128, so the half-way point
    // is 2^128 - 2^103, about 3.4028235677973366e38. The row just below it must round down to
    // FLT_MAX. C++ leaves a plain cast of a double beyond the float range undefined, so these
    // results need a check of their own.
    const std::vector<std::pair<double, float>> cases = {
        {1.00000001, 1.0F},
        {0.95, 0.95F},
        {-0.0, -0.0F},
        {3.402823466385289e38, FLT_MAX},  // within half a step of the largest float
        {3.4028235677973362e38, FLT_MAX},
        {3.4028235677973366e38, inf},  // half way: the tie goes to the infinity
        {1e39, inf},
        {-1e39, -inf},
        {1.7976931348623157e308, inf},
        {1e-50, 0.0F},
    };
    for (const auto& [in, out] : cases) {
        const float got = narrow_to_f32(in);
        EXPECT_EQ(got, out) << in;
        // -0.0 and 0.0 compare equal, so only the sign bit shows that the sign of a zero was kept.
        EXPECT_EQ(std::signbit(got), std::signbit(out)) << in;
    }
    // NaN is unequal even to itself and so cannot be a row in the table.
    EXPECT_TRUE(std::isnan(narrow_to_f32(std::numeric_limits<double>::quiet_NaN())));

    // Reading a float narrows in the same way: too large a number becomes an infinity and is not
    // refused. Integers are accepted too, and the largest u64, which no float can hold exactly,
    // rounds up to 2^64.
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string_view, float>>{{"1e39", inf},
                                                         {"-1e39", -inf},
                                                         {"1", 1.0F},
                                                         {"-2", -2.0F},
                                                         {"18446744073709551615", 18446744073709551616.0F}}) {
        auto read = from_value<float>(argument(text), request);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, expected) << text;
    }
    EXPECT_EQ(outcome<float>("\"0.5\"", request), "invalid type: string \"0.5\", expected f32");
}

enum class State : std::uint8_t { Generated, Edited };
// There is no cases call here, and the wire names come out as `generated` and `edited`.
constexpr auto wire_description(Tag<State>) {
    return enumeration<State>("State", variant(State::Generated, "Generated"), variant(State::Edited, "Edited"))
        .accepting_unit_objects();
}

TEST(Codec, AnEnumMayAcceptTheMapFormOfAUnitVariant) {
    // outcome would only say "read", so this reader names the variant it got. It captures nothing
    // and therefore converts to the function pointer in ReadCase.
    const auto state = [](std::string_view text, Source source) -> std::string {
        auto r = from_value<State>(argument(text), source);
        if (!r) return r.error().text();
        return *r == State::Edited ? "edited" : "generated";
    };
    // The map form needs exactly one key, spelled as the wire name, with null as its value.
    // `{"edited":{}}` fails on the value, and both the empty and the two-key object fail on the
    // number of keys.
    expect_outcomes({
        {state, request, R"("edited")", "edited"},
        {state, request, R"({"edited":null})", "edited"},
        {state, stored, R"({"generated":null})", "generated"},
        {state, request, R"({"Edited":null})", "unknown variant `Edited`, expected `generated` or `edited`"},
        {state, request, R"({"edited":{}})", "invalid type: map, expected unit variant"},
        {state, request, R"({"edited":null,"generated":null})", "invalid value: map, expected map with a single key"},
        {state, request, R"({})", "invalid value: map, expected map with a single key"},
        {state, request, R"(1)", "invalid type: integer `1`, expected string or map"},
    });
    EXPECT_EQ(to_json(State::Edited), R"("edited")");
    // Without the mark the map form stays refused.
    EXPECT_EQ(outcome<SourceMode>(R"({"copy-in":null})", request), "invalid type: map, expected variant identifier");
}

// The written text of a value must be what its tree of values is written
// as, byte for byte.
template <class T>
std::pair<std::string, std::string> both_ways(const T& value) {
    // The leading bracket stands for text already in the buffer. If append_json replaced the
    // buffer instead of adding to it, removing one character below would spoil the result and the
    // comparison would fail.
    std::string direct = "[";  // appended to, as an answer is
    append_json(direct, value);
    return {direct.substr(1), to_compact_json(to_value(value))};
}

// The literal is split after \x80 because a hex escape takes in all hex digits that follow, and
// the next letter, b, is one.
TEST(Codec, WritesStraightFromTheValueAsItsTreeIsWritten) {
    // A stray continuation byte, a two-byte and a three-byte character cut
    // short, an overlong "/", a lone surrogate, a byte that never starts one.
    const std::string invalid =
        "a\x80"
        "b\xc3z\xe2\x82\xc0\xaf\xed\xa0\x80\xff";
    const std::string texts = "\"\\/\b\f\n\r\t\x01\x1f\x7f \u00e9\u4e2d\U0001F600\u2028\u00a0";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Puts the awkward texts in both a required and an optional string, and the limits of u32 and
    // i64 in the numbers.
    Sample full{texts,
                invalid,
                std::nullopt,
                {Inner{0}, Inner{4294967295u}},
                SourceMode::ReferenceInPlace,
                std::numeric_limits<std::int64_t>::min()};
    // No variant has the value 9. The enum has a fixed underlying type, so the cast itself is well
    // defined, and the last check of this test shows that such a mode is written as null.
    Sample bare{"", std::nullopt, true, {}, static_cast<SourceMode>(9), 0};
    IpcErrorDto draft = IpcErrorDto::draft_generation({DraftGenerationErrorDto::Kind::UnknownSectionSpec, invalid});
    // JSON has no notation for NaN or the infinities. What is checked is that both ways write the
    // same for them, and for a map key that is not valid UTF-8.
    std::map<std::string, std::vector<double>> numbers{
        {invalid, {0.0, -0.0, 1e-7, 1.5, 123456789012345678.0, 1e21, -2.5e-300, nan, inf, -inf}}, {"", {}}};

    // Keep `bare` second, since the last check picks it by index. The 70000-character string puts
    // a character cut short at the very end of a long plain run.
    const std::vector<std::pair<std::string, std::string>> written = {
        both_ways(full),
        both_ways(bare),
        both_ways(std::vector<Sample>{full, bare}),
        both_ways(std::vector<std::string>{"", texts, invalid, std::string(70000, 'x') + "\xe2\x82"}),
        both_ways(numbers),
        both_ways(std::vector<float>{0.1F, -3.4e38F}),
        both_ways(std::vector<std::optional<std::int8_t>>{std::nullopt, std::int8_t{-128}, std::int8_t{127}}),
        both_ways(std::vector<std::uint64_t>{0, std::numeric_limits<std::uint64_t>::max()}),
        both_ways(std::vector<bool>{true, false}),
        both_ways(IpcErrorDto::internal(texts + invalid)),
        both_ways(IpcErrorDto::not_found()),
        both_ways(draft),
        both_ways(EmptyResp{}),
        both_ways(*parse_json(R"({"a":[1,-2,3.5,true,null,"\u00e9"],"b":{}})")),
    };
    for (const auto& [direct, through_tree] : written) EXPECT_EQ(direct, through_tree);
    // The comparison above would also pass if both ways were wrong alike, so one result is spelled
    // out in full. label is left out, while the empty items list is written.
    EXPECT_EQ(written[1].first, R"({"workspaceId":"","dryRun":true,"items":[],"mode":null,"offset":0})");
}

// Fields are declared in snake case and variants with capitals, so each kind has its own function.
// A capital starts a new word: ReferenceInPlace gives three words, and Nextjs stays one.
TEST(CaseRules, RenameFieldsAndVariants) {
    EXPECT_EQ(field_wire_name("ui_state", Case::camel), "uiState");
    EXPECT_EQ(field_wire_name("ui_state", Case::snake), "ui_state");
    EXPECT_EQ(variant_wire_name("NeedsReview", Case::camel), "needsReview");
    EXPECT_EQ(variant_wire_name("ReferenceInPlace", Case::kebab), "reference-in-place");
    EXPECT_EQ(variant_wire_name("Nextjs", Case::kebab), "nextjs");
}

}  // namespace
}  // namespace tavrins::wire
