/*
 * Checks the command catalogue and the registry assembled against it. The table fixes a command's
 * name, position, parameter shape and documentation; assembling takes function bindings, checks
 * them against the table, puts them in table order and collects descriptions of the types they
 * use. Signatures share the table's indices, so command_index serves for both. The program's real
 * bindings are tested for full coverage, and small local functions show ordering, type sharing and
 * the refusals.
 */
#include "ipc/catalogue.hpp"

#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "call_helpers.hpp"
#include "ipc/registry.hpp"

namespace tavrins::ipc {
namespace {

// Stand-ins for records whose areas bind them; enough to show how shared
// records and declared parameters are described.
struct PacketReq {
    std::string packet_id;
    // A friend defined in the class is found by argument-dependent lookup through the tag's
    // template argument, so generic wire code can describe the record without naming it.
    friend constexpr auto wire_description(wire::Tag<PacketReq>) {
        return wire::record<PacketReq>("PacketReq", wire::field("packet_id", &PacketReq::packet_id));
    }
};
struct WorkspaceCreateReq {
    std::string source_path;
    friend constexpr auto wire_description(wire::Tag<WorkspaceCreateReq>) {
        return wire::record<WorkspaceCreateReq>("WorkspaceCreateReq",
                                                wire::field("source_path", &WorkspaceCreateReq::source_path));
    }
};

// The bodies of these functions do not matter here; binding reads their signatures. Between them
// they cover a runtime with a request, an app handle with both, a request alone and a runtime
// alone.
wire::CommandResult<wire::EmptyResp> packet_get(runtime::AppRuntime&, PacketReq) { return wire::EmptyResp{}; }
wire::CommandResult<wire::EmptyResp> packet_discard(runtime::AppRuntime&, PacketReq) { return wire::EmptyResp{}; }
wire::CommandResult<wire::EmptyResp> create(const AppHandle&, runtime::AppRuntime&, WorkspaceCreateReq) {
    return wire::EmptyResp{};
}
wire::CommandResult<wire::EmptyResp> pairing(PacketReq) { return wire::EmptyResp{}; }
wire::CommandResult<wire::EmptyResp> listing(runtime::AppRuntime&) { return wire::EmptyResp{}; }

TEST(Catalogue, HoldsTheCommandsInRegistryOrder) {
    const auto& table = command_table();
    // A repeated name would collapse in the set and leave it smaller than kCommandCount.
    std::set<std::string_view> names;
    for (const auto& e : table) names.insert(e.name);
    EXPECT_EQ(names.size(), kCommandCount);
    // These rows pin the order at both ends and at points between, so inserting or moving a row
    // shifts an index and shows up here.
    EXPECT_EQ(table.front().name, "active_principal_command_context_audit");
    EXPECT_EQ(table[24].name, "versioning_diff");
    EXPECT_EQ(table[30].name, "auth_session_boundary");
    EXPECT_EQ(table[59].name, "handoff_send_for_review");
    EXPECT_EQ(table[67].name, "package_rollback");
    EXPECT_EQ(table.back().name, "workspace_folders_without_rows");
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        EXPECT_EQ(command_index(table[i].name), i);
        EXPECT_EQ(command_name_by_index(i), table[i].name);
    }
    // Lookup is case-sensitive, and an unknown name gives an empty optional rather than an index.
    EXPECT_EQ(command_index("Workspace_list"), std::nullopt);

    // Indexing the map creates a zero for a shape that no row uses, so a vanished shape fails as a
    // wrong count. The expected counts add up to 1 + 6 + 7 + 8 + 47 = 69 rows.
    std::map<ParamShape, int> shapes;
    for (const auto& e : table) ++shapes[e.shape];
    EXPECT_EQ(shapes[ParamShape::none], 1);
    EXPECT_EQ(shapes[ParamShape::runtime], 6);
    EXPECT_EQ(shapes[ParamShape::req], 7);
    EXPECT_EQ(shapes[ParamShape::app_runtime_req], 8);
    EXPECT_EQ(shapes[ParamShape::runtime_req], 47);
    EXPECT_EQ(table[*command_index("workspace_create")].shape, ParamShape::app_runtime_req);
    EXPECT_EQ(table[*command_index("pairing_begin")].shape, ParamShape::req);
}

TEST(Catalogue, DocumentationTextsCarryStatusAndRequirementTag) {
    // The first line is a space, REAL or PENDING, an optional tag in parentheses, a colon, a space
    // and some text. A tag has one to four capitals, a hyphen and two digits, with an optional
    // suffix and an optional second tag after a slash, so " REAL (AB-12a/CD-34): Text" would
    // match.
    const std::regex first_line(
        R"(^ (REAL|PENDING)( \(([A-Z]{1,4}-[0-9]{2}([a-z]|c-a)?(/[A-Z]{1,4}-[0-9]{2}([a-z]|c-a)?)?|offline updater scaffold)\))?: .+)");
    std::vector<std::string_view> pending, untagged, empty;
    for (const auto& e : command_table()) {
        // Empty texts are set aside first, because back() on an empty string is undefined. Their
        // names are compared with the expected list at the end.
        if (e.docs.empty()) {
            empty.push_back(e.name);
            continue;
        }
        const std::string docs(e.docs);
        EXPECT_NE(docs.back(), '\n') << e.name;
        std::size_t start = 0;
        // Walks the text line by line. For " a\n b", of size 5, the first line ends at 2 and the
        // second starts at 3 and ends at 5; start then becomes 6 and the loop stops. The bound
        // includes size() so that a text ending in a newline gets one more round, in which the
        // terminating null fails the check for a space.
        while (start <= docs.size()) {
            const auto end = std::min(docs.find('\n', start), docs.size());
            // Each line must open with a space, so a blank line inside a text needs one too.
            EXPECT_EQ(docs[start], ' ') << e.name;
            if (start == 0) {
                EXPECT_TRUE(std::regex_match(docs.substr(0, end), first_line)) << e.name;
            }
            start = end + 1;
        }
        if (docs.starts_with(" PENDING")) pending.push_back(e.name);
        if (docs.starts_with(" REAL:")) untagged.push_back(e.name);
    }
    // The lists are filled in table order, so the expected names must stand in that order as well.
    EXPECT_EQ(pending, (std::vector<std::string_view>{"review_packet_transition", "handoff_send_for_review"}));
    EXPECT_EQ(empty, (std::vector<std::string_view>{"versioning_diff", "package_verify"}));
    EXPECT_EQ(untagged, (std::vector<std::string_view>{"harness_auth_status", "harness_open_claude_settings",
                                                       "harness_get_live_runtime", "harness_set_live_runtime"}));
}

TEST(Catalogue, BindingFunctionNamesAreLowerCamelCase) {
    EXPECT_EQ(binding_function_name("workspace_list"), "workspaceList");
    EXPECT_EQ(binding_function_name("workspace_import_ra_micro_track_a"), "workspaceImportRaMicroTrackA");
    EXPECT_EQ(binding_function_name("active_principal_command_context_audit"), "activePrincipalCommandContextAudit");
}

TEST(Registry, TheProgramsBindingsAllBelongToTheCatalogue) {
    const auto registry = CommandRegistry::assemble(app::all_commands());
    ASSERT_TRUE(registry.has_value()) << registry.error();
    const auto& signatures = registry->signatures();
    ASSERT_EQ(signatures.size(), kCommandCount);
    std::vector<std::size_t> indices;
    // The optional can be dereferenced because assembling succeeded, and it refuses names outside
    // the catalogue.
    for (const auto& binding : registry->commands()) indices.push_back(*command_index(binding.name));
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const auto& s = signatures[i];
        EXPECT_EQ(s.name, command_table()[i].name);
        EXPECT_TRUE(s.is_async);
        EXPECT_FALSE(s.deprecation.has_value());
        // The program binds every row, so every row is typed.
        ASSERT_NE(registry->find(s.name), nullptr) << s.name;
        ASSERT_TRUE(s.result.has_value()) << s.name;
        EXPECT_EQ(s.result->key, wire::kResultKey);
        // The result type takes the success type first and the error type second. The size is
        // asserted before either is indexed.
        ASSERT_EQ(s.result->generic_arguments.size(), 2u);
        EXPECT_EQ(s.result->generic_arguments[1].type.key, "tavrins_desktop_lib::ipc::IpcErrorDto");
        EXPECT_TRUE(registry->types().contains(s.result->generic_arguments[0].type.key)) << s.name;
    }
    for (const char* name : {"active_principal_command_context_audit", "auth_session_boundary"}) {
        const auto& s = signatures[*command_index(name)];
        EXPECT_TRUE(s.result.has_value()) << name;
        EXPECT_TRUE(s.arguments.empty()) << name;
    }
    EXPECT_EQ(registry->event_payload_key(), "tavrins_desktop_lib::ipc::WorkspaceRuntimeEvent");
    EXPECT_TRUE(registry->types().contains(registry->event_payload_key()));

    // Every described type is of the program's own module, undocumented but
    // for its declared texts, and uses no signed or wide integer, except for
    // an imported file's byte length, which may pass 4 GiB.
    const std::set<std::string> wide_fields = {"tavrins_desktop_lib::ipc::RaMicroImportEntryDto.byte_length"};
    for (const auto& [key, entry] : registry->types().entries()) {
        // The result type is generic over success and error, which the checks below would refuse,
        // so it is skipped.
        if (key == wire::kResultKey) continue;
        EXPECT_EQ(entry.module_path, "tavrins_desktop_lib::ipc") << key;
        EXPECT_TRUE(entry.generic_parameters.empty()) << key;
        EXPECT_FALSE(entry.deprecation.has_value()) << key;
        ASSERT_TRUE(entry.definition.has_value()) << key;
        for (const auto& f : entry.definition->fields) {
            // Follows the first inner type down through wrappers to the innermost one, so the
            // integer limits also apply to wrapped values. A new unsigned field wider than 32 bits
            // has to be listed in wide_fields under its full key and field name.
            const wire::TypeDescription* t = &f.field.type;
            while (!t->inner.empty()) t = &t->inner.front();
            EXPECT_NE(t->kind, wire::TypeKind::signed_integer) << key << "." << f.name;
            EXPECT_LE(t->width, 64) << key << "." << f.name;
            if (t->kind == wire::TypeKind::unsigned_integer && !wide_fields.contains(key + "." + f.name)) {
                EXPECT_LE(t->width, 32) << key << "." << f.name;
            }
        }
    }
}

TEST(Registry, DescribesDeclaredParametersAndSharedRecordsOnce) {
    // The bindings are given out of catalogue order on purpose; the registry must put them right.
    auto registry = CommandRegistry::assemble({
        bind<&packet_discard>("review_packet_discard"),
        bind<&pairing>("pairing_begin"),
        bind<&create>("workspace_create"),
        bind<&packet_get>("review_packet_get"),
        bind<&listing>("workspace_list"),
    });
    ASSERT_TRUE(registry.has_value()) << registry.error();
    std::vector<std::string_view> order;
    for (const auto& b : registry->commands()) order.push_back(b.name);
    EXPECT_EQ(order, (std::vector<std::string_view>{"workspace_list", "workspace_create", "review_packet_get",
                                                    "review_packet_discard", "pairing_begin"}));

    const auto& sig = registry->signatures();
    // Returns the type key of a command's single argument. A lambda that returns a value cannot
    // use ASSERT_EQ, so the size is merely expected and at(0) throws if there is no argument,
    // instead of reading past the end.
    const auto argument_key = [&](std::string_view name) {
        const auto& s = sig[*command_index(name)];
        EXPECT_EQ(s.arguments.size(), 1u) << name;
        EXPECT_EQ(s.arguments.at(0).name, "req") << name;
        return s.arguments.at(0).type.key;
    };
    EXPECT_EQ(argument_key("workspace_create"), "tavrins_desktop_lib::ipc::WorkspaceCreateReq");
    EXPECT_EQ(argument_key("pairing_begin"), "tavrins_desktop_lib::ipc::PacketReq");
    EXPECT_EQ(argument_key("review_packet_get"), argument_key("review_packet_discard"));
    // The function bound here takes a runtime, but that is supplied on the program's side and is
    // not listed as an argument.
    EXPECT_TRUE(sig[*command_index("workspace_list")].arguments.empty());
    // A catalogue row without a binding is no error: its signature stays in place, without a
    // result, and find gives null.
    EXPECT_FALSE(sig[*command_index("workspace_get")].result.has_value());
    EXPECT_EQ(registry->find("workspace_get"), nullptr);

    // One entry per record however many commands share it: the two requests,
    // EmptyResp and UiStateDto, the error pair, the result type and the event.
    EXPECT_EQ(registry->types().size(), 8u);
    EXPECT_EQ(sig[*command_index("review_packet_get")].result->generic_arguments[0].type.key,
              "tavrins_desktop_lib::ipc::EmptyResp");
}

TEST(Registry, RefusesBindingsTheCatalogueDoesNotDeclare) {
    struct Case {
        std::vector<CommandBinding> bindings;
        std::string fault;
    };
    // One fault per case: a misspelt name, the same name twice, and a function taking a runtime
    // and a request where the catalogue declares a request alone.
    const std::vector<Case> cases = {
        {{bind<&listing>("workspace_lst")}, "command workspace_lst is not in the catalogue"},
        {{bind<&listing>("workspace_list"), bind<&listing>("workspace_list")}, "command workspace_list is bound twice"},
        {{bind<&packet_get>("pairing_begin")}, "command pairing_begin declares other parameters than the catalogue"},
    };
    for (const auto& c : cases) {
        const auto registry = CommandRegistry::assemble(c.bindings);
        // The error may be read only when there is no value, hence the assertion first.
        ASSERT_FALSE(registry.has_value()) << c.fault;
        EXPECT_EQ(registry.error(), c.fault);
    }
}

}  // namespace
}  // namespace tavrins::ipc
