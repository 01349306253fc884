/*
 * Fixes the exact JSON of the error and view-state types, and the separate debug text of errors.
 * The error tests build values with the factory functions of IpcErrorDto, then compare the output
 * or read it back.
 */
#include "tavrins/wire/ipc_types.hpp"

#include <gtest/gtest.h>

namespace tavrins::wire {
namespace {

// `message` is a plain string for an internal error and a nested object for a draft error. That
// object has its own `kind`, with a `value` only where one is written.
TEST(IpcErrorDto, WireForms) {
    using D = DraftGenerationErrorDto;
    EXPECT_EQ(to_json(IpcErrorDto::not_found()), R"({"kind":"notFound"})");
    EXPECT_EQ(to_json(IpcErrorDto::internal("x")), R"({"kind":"internal","message":"x"})");
    EXPECT_EQ(to_json(IpcErrorDto::draft_generation({D::Kind::UnsupportedTaskType, "brief"})),
              R"({"kind":"draftGeneration","message":{"kind":"unsupportedTaskType","value":"brief"}})");
    EXPECT_EQ(to_json(IpcErrorDto::draft_generation({D::Kind::MissingSections, ""})),
              R"({"kind":"draftGeneration","message":{"kind":"missingSections"}})");
    EXPECT_EQ(to_json(IpcErrorDto::base_moved()), R"({"kind":"baseMoved"})");
}

TEST(IpcErrorDto, ReadsBackWhatItWrites) {
    // One error of each shape: kind alone, kind with text, and kind with a nested error.
    for (const auto& e : {IpcErrorDto::conflict(), IpcErrorDto::internal("t"),
                          IpcErrorDto::draft_generation({DraftGenerationErrorDto::Kind::UnknownSectionSpec, "s1"})}) {
        auto back = from_json<IpcErrorDto>(to_json(e));
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, e);
    }
    EXPECT_FALSE(from_json<IpcErrorDto>(R"({"kind":"nope"})").has_value());
}

TEST(IpcErrorDto, DebugForm) {
    // Debug names keep their capitals, and quotes and backslashes in the text are escaped.
    EXPECT_EQ(IpcErrorDto::stale().debug_form(), "Stale");
    EXPECT_EQ(IpcErrorDto::internal("create store root: \"x\\y\"").debug_form(),
              R"(Internal("create store root: \"x\\y\""))");
    EXPECT_EQ(IpcErrorDto::draft_generation({DraftGenerationErrorDto::Kind::MissingModelId, ""}).debug_form(),
              "DraftGeneration(MissingModelId)");
}

TEST(EmptyResp, CarriesTheViewState) {
    EXPECT_EQ(to_json(EmptyResp{}), R"({"uiState":"success"})");
    EXPECT_EQ(to_json(EmptyResp{UiStateDto::NeedsReview}), R"({"uiState":"needsReview"})");
    // The function adds the field to an object the caller already has.
    Value obj{Object{}};
    serialize_ui_state_field(obj, UiStateDto::Running);
    EXPECT_EQ(to_compact_json(obj), R"({"uiState":"running"})");
}

TEST(StoreError, Text) { EXPECT_EQ(fmt_store_error("t"), "store error: t"); }

}  // namespace
}  // namespace tavrins::wire
