/*
 * Describes sample types and the shared IPC types into a TypeCollection and checks what lands
 * there. A type's wire_description overload lists its fields or variants; describe stores the
 * resulting definition under the type's key and returns a reference carrying that key. The tests
 * therefore look definitions up by key instead of reading them off the returned value. Each test
 * starts with an empty collection, so the sizes it checks count only what its own calls
 * registered.
 */
#include "tavrins/wire/type_description.hpp"

#include <gtest/gtest.h>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::wire {
namespace {

// An enum cannot declare friends, so its description is a free function in the same namespace,
// where argument-dependent lookup finds it through Tag<SourceMode>. The structs below use friends
// instead.
enum class SourceMode : std::uint8_t { CopyIn, ReferenceInPlace };
constexpr auto wire_description(Tag<SourceMode>) {
    // Variant names stay as declared in the definition and the case is recorded beside them:
    // "ReferenceInPlace" turns into "reference-in-place" only when variant_wire_name applies
    // kebab. The leading space of the documentation is kept as well.
    return enumeration<SourceMode>("SourceMode", variant(SourceMode::CopyIn, "CopyIn"),
                                   variant(SourceMode::ReferenceInPlace, "ReferenceInPlace"))
        .cases(Case::kebab, Case::kebab)
        .documented(" How a source is taken in.");
}

// FieldsFollowTheRecordDeclaration reads these fields by index (dry_run is 1, amount_minor is 6)
// and expects seven of them, so adding or reordering a field means adjusting that test too.
struct ImportReq {
    std::string workspace_id;
    std::optional<bool> dry_run;
    std::vector<std::string> source_paths;
    // Optional like dry_run but with no markers in its description, which shows that being
    // optional adds no attribute by itself.
    std::optional<SourceMode> source_mode;
    std::uint32_t limit = 0;
    double started_at_ms = 0;
    std::string amount_minor;

    friend constexpr auto wire_description(Tag<ImportReq>) {
        // The two cases differ on purpose: camel is for writing and snake for reading, so a mix-up
        // of the two directions would show.
        return record<ImportReq>("ImportReq", field("workspace_id", &ImportReq::workspace_id),
                                 field("dry_run", &ImportReq::dry_run).defaulted().skip_if_absent(),
                                 field("source_paths", &ImportReq::source_paths).defaulted(),
                                 field("source_mode", &ImportReq::source_mode),
                                 field("limit", &ImportReq::limit).documented(" At most this many."),
                                 field("started_at_ms", &ImportReq::started_at_ms),
                                 field("amount_minor", &ImportReq::amount_minor).renamed("amountMinor"))
            .cases(Case::camel, Case::snake);
    }
};

// Refers to itself through a list, as a nested cell value does.
struct Tree {
    std::string label;
    // A vector may be declared with a type that is still incomplete, which lets Tree hold its own
    // kind.
    std::vector<Tree> children;
    friend constexpr auto wire_description(Tag<Tree>) {
        return record<Tree>("Tree", field("label", &Tree::label), field("children", &Tree::children));
    }
};

std::string text_of(const AttributeValue* v) {
    return v != nullptr && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "<none>";
}

// The type must have been described into the collection first, directly or through a type that
// refers to it. ASSERT_ macros need a void function, hence EXPECT_ here.
const TypeDescription& definition(const TypeCollection& c, std::string_view name) {
    const NamedType* entry = c.find(program_type_key(name));
    EXPECT_NE(entry, nullptr) << name;
    return *entry->definition;
}

TEST(TypeDescription, EmptyRespOutcomeHasOneEntryPerNamedTypeAndBothForms) {
    TypeCollection c;
    std::vector<TypeDescription> refs;
    // Six rounds against one collection: the repeats must return equal references and add no
    // entries, so the size below stays at 5.
    for (int i = 0; i < 6; ++i) refs.push_back(describe_result_reference<EmptyResp, IpcErrorDto>(c));

    EXPECT_TRUE(c.contains("tavrins_desktop_lib::ipc::EmptyResp"));
    EXPECT_TRUE(c.contains("tavrins_desktop_lib::ipc::IpcErrorDto"));
    EXPECT_TRUE(c.contains(kResultKey));
    // EmptyResp, UiStateDto, IpcErrorDto, DraftGenerationErrorDto and the result type.
    EXPECT_EQ(c.size(), 5u);

    // The concrete types travel as arguments of each reference, which is why a single Result entry
    // can serve every pairing of T and E.
    for (const auto& ref : refs) {
        EXPECT_EQ(ref.kind, TypeKind::reference);
        EXPECT_EQ(ref.key, kResultKey);
        // ASSERT_ rather than EXPECT_, because the indexing that follows would run past the end of
        // a shorter list.
        ASSERT_EQ(ref.generic_arguments.size(), 2u);
        EXPECT_EQ(ref.generic_arguments[0].parameter, "T");
        EXPECT_EQ(ref.generic_arguments[0].type.key, "tavrins_desktop_lib::ipc::EmptyResp");
        EXPECT_EQ(ref.generic_arguments[1].parameter, "E");
        EXPECT_EQ(ref.generic_arguments[1].type.key, "tavrins_desktop_lib::ipc::IpcErrorDto");
    }

    // The inline form puts the concrete types straight into the fields, where the reference form
    // leaves them as arguments to the shared entry.
    const auto expanded = describe_result_inline<EmptyResp, IpcErrorDto>(c);
    ASSERT_EQ(expanded.kind, TypeKind::record);
    ASSERT_EQ(expanded.fields.size(), 2u);
    EXPECT_EQ(expanded.fields[0].name, "ok");
    EXPECT_EQ(expanded.fields[0].field.type.key, "tavrins_desktop_lib::ipc::EmptyResp");
    EXPECT_EQ(expanded.fields[1].name, "err");
    EXPECT_EQ(expanded.fields[1].field.type.key, "tavrins_desktop_lib::ipc::IpcErrorDto");
    EXPECT_TRUE(expanded.attributes.empty());

    // The stored definition stays generic even after concrete uses: its fields name the parameters
    // T and E, not EmptyResp and IpcErrorDto.
    const NamedType& result = *c.find(kResultKey);
    EXPECT_EQ(result.name, "Result");
    ASSERT_EQ(result.generic_parameters.size(), 2u);
    EXPECT_EQ(result.generic_parameters[0].first, "T");
    EXPECT_EQ(result.generic_parameters[1].first, "E");
    EXPECT_FALSE(result.generic_parameters[0].second.has_value());
    EXPECT_EQ(result.definition->fields[0].field.type.kind, TypeKind::generic_parameter);
    EXPECT_EQ(result.definition->fields[1].field.type.parameter, "E");
    EXPECT_TRUE(result.definition->attributes.empty());
}

TEST(TypeDescription, SharedAnswerTypesCarryTheirVariantsAndRules) {
    TypeCollection c;
    (void)describe<EmptyResp>(c);
    (void)describe<IpcErrorDto>(c);

    const auto& empty = definition(c, "EmptyResp");
    ASSERT_EQ(empty.fields.size(), 1u);
    EXPECT_EQ(empty.fields[0].name, "ui_state");
    EXPECT_EQ(empty.fields[0].field.type.key, "tavrins_desktop_lib::ipc::UiStateDto");
    EXPECT_EQ(text_of(find_attribute(empty.attributes, "container", "rename_all_serialize")), "camelCase");
    EXPECT_EQ(text_of(find_attribute(empty.attributes, "container", "rename_all_deserialize")), "camelCase");

    // Not described by this test directly; it is in the collection because the ui_state field of
    // EmptyResp refers to it.
    const auto& ui = definition(c, "UiStateDto");
    std::vector<std::string> names;
    for (const auto& v : ui.variants) {
        EXPECT_EQ(v.form, Variant::Form::unit);
        names.push_back(v.name);
    }
    // Compares the whole list, so a variant that is added, dropped or moved fails here. Names are
    // still in their declared spelling.
    EXPECT_EQ(names, (std::vector<std::string>{"Idle", "Loading", "Running", "Success", "NeedsReview", "Conflict",
                                               "Stale", "Forbidden", "Error"}));
    EXPECT_EQ(variant_wire_name(names[4], Case::camel), "needsReview");

    const auto& error = definition(c, "IpcErrorDto");
    names.clear();
    for (const auto& v : error.variants) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"NotFound", "Forbidden", "GateBlocked", "DraftGeneration", "Conflict",
                                               "BaseMoved", "Stale", "Internal"}));
    // Index 3 is DraftGeneration and index 7 is Internal in the list above; both carry one unnamed
    // value, the first a named type and the second plain text.
    ASSERT_EQ(error.variants[3].form, Variant::Form::unnamed);
    ASSERT_EQ(error.variants[3].unnamed.size(), 1u);
    EXPECT_EQ(error.variants[3].unnamed[0].type.key, "tavrins_desktop_lib::ipc::DraftGenerationErrorDto");
    ASSERT_EQ(error.variants[7].unnamed.size(), 1u);
    EXPECT_EQ(error.variants[7].unnamed[0].type.kind, TypeKind::text);
    std::vector<std::string> keys;
    // std::get throws on an attribute that is not text, so this loop relies on IpcErrorDto having
    // only string attributes. The raw keys also show how find_attribute's two words are joined:
    // "container" and "tag" stand for "wire:container:tag".
    for (const auto& [k, v] : error.attributes) keys.push_back(k + "=" + std::get<std::string>(v));
    EXPECT_EQ(keys, (std::vector<std::string>{"wire:container:rename_all_serialize=camelCase",
                                              "wire:container:rename_all_deserialize=camelCase",
                                              "wire:container:tag=kind", "wire:container:content=message"}));
    EXPECT_EQ(text_of(find_attribute(definition(c, "DraftGenerationErrorDto").attributes, "container", "content")),
              "value");
}

TEST(TypeDescription, FieldsFollowTheRecordDeclaration) {
    TypeCollection c;
    const auto ref = describe<ImportReq>(c);
    EXPECT_EQ(ref.kind, TypeKind::reference);
    const auto& req = definition(c, "ImportReq");
    ASSERT_EQ(req.fields.size(), 7u);

    const auto& dry_run = req.fields[1].field;
    EXPECT_EQ(dry_run.type.kind, TypeKind::nullable);
    EXPECT_EQ(dry_run.type.element().kind, TypeKind::boolean);
    // The std::optional shows up as a nullable type, and this flag stays false: the two are
    // separate notions.
    EXPECT_FALSE(dry_run.optional);
    // Attributes keep the order of the builder calls, defaulted() before skip_if_absent(), and are
    // checked by position.
    ASSERT_EQ(dry_run.attributes.size(), 2u);
    EXPECT_EQ(dry_run.attributes[0].first, "wire:field:default");
    EXPECT_EQ(std::get<bool>(dry_run.attributes[0].second), true);
    EXPECT_EQ(dry_run.attributes[1].first, "wire:field:skip_serializing_if");

    const auto& paths = req.fields[2].field;
    EXPECT_EQ(paths.type.kind, TypeKind::list);
    EXPECT_EQ(paths.type.element().kind, TypeKind::text);
    EXPECT_EQ(paths.attributes.size(), 1u);

    // element() steps through the nullable here, just as it steps through the list for
    // source_paths.
    EXPECT_EQ(req.fields[3].field.type.element().key, "tavrins_desktop_lib::ipc::SourceMode");
    EXPECT_TRUE(req.fields[3].field.attributes.empty());
    EXPECT_EQ(req.fields[4].field.type.kind, TypeKind::unsigned_integer);
    // Widths are in bits: 32 for std::uint32_t, 64 for double.
    EXPECT_EQ(req.fields[4].field.type.width, 32);
    EXPECT_EQ(req.fields[4].field.documentation, " At most this many.");
    EXPECT_EQ(req.fields[5].field.type.kind, TypeKind::floating);
    EXPECT_EQ(req.fields[5].field.type.width, 64);
    // One renamed() call fills both directions, whereas the container's case is set for each
    // direction separately.
    EXPECT_EQ(text_of(find_attribute(req.fields[6].field.attributes, "field", "rename_serialize")), "amountMinor");
    EXPECT_EQ(text_of(find_attribute(req.fields[6].field.attributes, "field", "rename_deserialize")), "amountMinor");

    EXPECT_EQ(text_of(find_attribute(req.attributes, "container", "rename_all_serialize")), "camelCase");
    EXPECT_EQ(text_of(find_attribute(req.attributes, "container", "rename_all_deserialize")), "snake_case");

    // Registered through the source_mode field alone, so this also shows that describing a record
    // brings in the named types behind its optionals.
    const NamedType& mode = *c.find(program_type_key("SourceMode"));
    EXPECT_EQ(mode.documentation, " How a source is taken in.");
    EXPECT_EQ(mode.module_path, "tavrins_desktop_lib::ipc");
    EXPECT_EQ(text_of(find_attribute(mode.definition->attributes, "container", "rename_all_serialize")), "kebab-case");
    EXPECT_EQ(variant_wire_name(mode.definition->variants[1].name, Case::kebab), "reference-in-place");
}

TEST(TypeDescription, SelfReferenceTerminatesAndSecondRegistrationKeepsTheEntry) {
    TypeCollection c;
    (void)describe<Tree>(c);
    const auto& tree = definition(c, "Tree");
    // The list's element is a reference by key and not a nested copy of Tree; that is what lets
    // the description of a recursive type end.
    ASSERT_EQ(tree.fields[1].field.type.kind, TypeKind::list);
    EXPECT_EQ(tree.fields[1].field.type.element().kind, TypeKind::reference);
    EXPECT_EQ(tree.fields[1].field.type.element().key, "tavrins_desktop_lib::ipc::Tree");

    // Comparing addresses shows that the second describe neither replaces the entry nor moves it,
    // which a comparison of contents would miss.
    const NamedType* before = c.find(program_type_key("Tree"));
    const auto again = describe<Tree>(c);
    EXPECT_EQ(again.kind, TypeKind::reference);
    EXPECT_EQ(c.find(program_type_key("Tree")), before);
    // The string and the list have no entries of their own; only Tree is a named type.
    EXPECT_EQ(c.size(), 1u);
}

}  // namespace
}  // namespace tavrins::wire
