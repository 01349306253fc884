/*
 * Exercises check_include_direction on small source trees written to disk, then holds the library
 * order against the real source tree. Each table case gets its own TempDir, filled first with
 * kSoundTree and then with the case's extra files, and the violations that come back are turned
 * into text and compared, in order, with the expected lines. A separate test covers missing
 * folders and the count of files read. The last two tests write nothing: they compare
 * ordered_libraries and library_order_text with the folders and ARCHITECTURE.md under
 * TAVRINS_SOURCE_DIR.
 */
#include "include_rule.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::tools {
namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

// A small tree that keeps the direction: every layer, a sideways include
// into an area others build on and one between two bottom libraries, a
// header beside its source, and the test support in a library's tests.
const Files kSoundTree = {
    {"apps/desktop/src/main.cpp", "#include \"app/commands.hpp\"\n#include \"shell/startup.hpp\"\n"},
    {"apps/desktop/src/app/commands.cpp", "#include \"harness/commands.hpp\"\n#include \"ipc/registry.hpp\"\n"},
    {"apps/desktop/src/shell/startup.hpp", "#pragma once\n#include <vector>\n#include \"ipc/registry.hpp\"\n"},
    {"apps/desktop/src/ipc/registry.hpp", "#include \"ipc/command.hpp\"\n#include \"runtime/app_runtime.hpp\"\n"},
    {"apps/desktop/src/harness/records.hpp", "#include \"tavrins/wire/codec.hpp\"\n"},
    {"apps/desktop/src/harness/run.cpp", "#include \"harness/records.hpp\"\n#include \"workspace/rows.hpp\"\n"},
    {"apps/desktop/src/workspace/rows.hpp", "  #  include \"runtime/app_runtime.hpp\"\n"},
    {"apps/desktop/src/runtime/app_runtime.hpp", "#include \"tavrins/store/database.hpp\"\n"},
    {"libs/store/src/database.cpp", "#include \"tavrins/store/database.hpp\"\n#include \"migration_scripts.hpp\"\n"},
    {"libs/store/tests/database_test.cpp", "#include <gtest/gtest.h>\n#include \"tavrins/testing/temp_dir.hpp\"\n"},
    {"libs/wire/src/codec.cpp", "#include \"tavrins/platform/text.hpp\"\n"},
    {"libs/platform/src/text.cpp", "#include <fmt/format.h>\n"},
    {"libs/drafting/src/docx_reader.cpp", "#include \"tavrins/zip/container.hpp\"\n"},
    {"libs/reconciliation/src/leave_grid.cpp",
     "#include \"tavrins/tabular/export.hpp\"\n#include \"tavrins/versioning/local_checkpoint.hpp\"\n"},
    {"libs/tavrin/src/run_packet.cpp", "#include \"tavrins/contracts/review_packet.hpp\"\n"},
};

// Lays the files down in list order under root. A path written before is replaced, not appended
// to, since an ofstream opened this way empties the file first; the tree test relies on this when
// kSoundTree's main.cpp takes the place of its one-line stub.
void write(const fs::path& root, const Files& files) {
    for (const auto& [path, text] : files) {
        // An ofstream makes no folders, and the stream's state is not looked at here, so without
        // this step a file in a new folder would go missing without a word.
        fs::create_directories((root / path).parent_path());
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before the checker reads the tree. Binary mode keeps each "\n" one byte on every
        // platform.
        std::ofstream(root / path, std::ios::binary) << text;
    }
}

// One row of the table, filled by position. With both lists empty it checks kSoundTree alone.
struct Case {
    const char* name;
    // Written over kSoundTree, so an added file can also form a loop with an include that is
    // already there. The headers it includes need not exist in the tree: the sound tree itself
    // names harness/commands.hpp without holding it.
    Files added;
    // Each reported line must start with its entry, in this order.
    std::vector<std::string> reported;
};

class IncludeDirection : public ::testing::TestWithParam<Case> {};

// The expected entries are matched by position, so a case fixes the order of the violations as
// well as their number. An entry may stop early: "harness may not include ipc" leaves the rest of
// that reason open, while the file, line and include before it must match exactly.
TEST_P(IncludeDirection, ReportsEveryIncludeAgainstTheDirection) {
    testing::TempDir dir;
    write(dir.path(), kSoundTree);
    write(dir.path(), GetParam().added);
    const auto report = check_include_direction(dir.path());
    // Must stop the test on failure, because report-> below needs a value. The message is
    // evaluated only when the assertion fails, which is the one time error() may be called.
    ASSERT_TRUE(report) << report.error();
    std::vector<std::string> texts;
    for (const auto& violation : report->violations) texts.push_back(violation.text());
    // Guards the loop below, which indexes reported by the positions of texts. It also catches
    // surplus violations, and prints all of them, since a count alone would not tell which include
    // was reported.
    ASSERT_EQ(texts.size(), GetParam().reported.size()) << ::testing::PrintToString(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(texts[i].starts_with(GetParam().reported[i])) << texts[i];
    }
}

// The sound_tree case shows that the base tree reports nothing, so what other cases report comes
// from their added files. In loop_within_a_tier the one added include, platform to wire, also
// makes the existing wire to platform include a violation, so two lines are expected, each chain
// starting at its own library. In unknown_library the entry for the library itself has no line
// number and comes before the apps entry. The lambda turns each name into part of a GoogleTest
// name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, IncludeDirection,
    ::testing::Values(
        Case{"sound_tree", {}, {}},
        Case{
            "runtime_includes_an_area",
            {{"apps/desktop/src/runtime/state.cpp", "#include \"harness/records.hpp\"\n"}},
            {"apps/desktop/src/runtime/state.cpp:1: #include \"harness/records.hpp\": runtime may not include harness: "
             "it is in the areas, above the runtime"}},
        Case{
            "ipc_includes_an_area",
            {{"apps/desktop/src/ipc/registry.cpp",
              "#include \"ipc/registry.hpp\"\n#include \"harness/commands.hpp\"\n"}},
            {"apps/desktop/src/ipc/registry.cpp:2: #include \"harness/commands.hpp\": ipc may not include harness: the "
             "registry is handed every area's commands by the composition root (app)"}},
        Case{
            "shell_includes_the_composition_root",
            {{"apps/desktop/src/shell/startup.cpp", "#include \"app/commands.hpp\"\n"}},
            {"apps/desktop/src/shell/startup.cpp:1: #include \"app/commands.hpp\": shell may not include app: it is in "
             "the composition root, above the shell"}},
        Case{"area_includes_ipc",
             {{"apps/desktop/src/harness/start.hpp", "#pragma once\n\n#include \"ipc/registry.hpp\"\n"}},
             {"apps/desktop/src/harness/start.hpp:3: #include \"ipc/registry.hpp\": harness may not include ipc"}},
        Case{"area_binds_through_the_command_interface",
             {{"apps/desktop/src/harness/commands.cpp",
               "#include \"ipc/command.hpp\"\n#include \"ipc/catalogue.hpp\"\n#include \"ipc/events.hpp\"\n"},
              {"apps/desktop/src/ipc/command.hpp",
               "#include \"ipc/events.hpp\"\n#include \"runtime/app_runtime.hpp\"\n"}},
             {}},
        Case{"command_interface_includes_an_area",
             {{"apps/desktop/src/ipc/catalogue.cpp",
               "#include \"ipc/catalogue.hpp\"\n#include \"harness/records.hpp\"\n"}},
             {"apps/desktop/src/ipc/catalogue.cpp:2: #include \"harness/records.hpp\": the ipc command interface may "
              "not "
              "include harness: it is in the areas, above the command interface"}},
        Case{"angle_brackets_count_too",
             {{"apps/desktop/src/ipc/menu.cpp", "#include <shell/startup.hpp>\n"}},
             {"apps/desktop/src/ipc/menu.cpp:1: #include \"shell/startup.hpp\": ipc may not include shell"}},
        Case{"area_includes_an_area_others_do_not_build_on",
             {{"apps/desktop/src/workspace/runs.cpp", "#include \"harness/records.hpp\"\n"}},
             {"apps/desktop/src/workspace/runs.cpp:1: #include \"harness/records.hpp\": workspace may not include "
              "harness: an area includes only the areas others build on (workspace, review_packet) and those the "
              "include "
              "rule lists for it"}},
        Case{"listed_area_use_goes_one_way_only",
             {{"apps/desktop/src/studio/publish.cpp", "#include \"tavrin/records.hpp\"\n"},
              {"apps/desktop/src/tavrin/records.hpp", "#include \"studio/publish.hpp\"\n"}},
             {"apps/desktop/src/tavrin/records.hpp:1: #include \"studio/publish.hpp\": tavrin may not include studio"}},
        Case{"loop_between_shared_areas",
             {{"apps/desktop/src/review_packet/stage.cpp", "#include \"workspace/rows.hpp\"\n"},
              {"apps/desktop/src/workspace/packets.cpp", "#include \"review_packet/stage.hpp\"\n"}},
             {"apps/desktop/src/review_packet/stage.cpp:1: #include \"workspace/rows.hpp\": closes an include loop: "
              "review_packet → workspace → review_packet",
              "apps/desktop/src/workspace/packets.cpp:1: #include \"review_packet/stage.hpp\": closes an include "
              "loop: workspace → review_packet → workspace"}},
        Case{"library_includes_the_program",
             {{"libs/store/src/rows.cpp", "#include \"runtime/app_runtime.hpp\"\n"}},
             {"libs/store/src/rows.cpp:1: #include \"runtime/app_runtime.hpp\": a library never includes the program"}},
        Case{"lower_tier_includes_a_higher_one",
             {{"libs/wire/include/tavrins/wire/rows.hpp", "#include \"tavrins/store/database.hpp\"\n"}},
             {"libs/wire/include/tavrins/wire/rows.hpp:1: #include \"tavrins/store/database.hpp\": libs/wire may not "
              "include libs/store"}},
        Case{"loop_within_a_tier",
             {{"libs/platform/src/json.cpp", "#include \"tavrins/wire/codec.hpp\"\n"}},
             {"libs/platform/src/json.cpp:1: #include \"tavrins/wire/codec.hpp\": closes an include loop: "
              "libs/platform → libs/wire → libs/platform",
              "libs/wire/src/codec.cpp:1: #include \"tavrins/platform/text.hpp\": closes an include loop: libs/wire → "
              "libs/platform → libs/wire"}},
        Case{"zip_includes_a_subsystem_library",
             {{"libs/zip/src/container.cpp", "#include \"tavrins/drafting/docx_reader.hpp\"\n"}},
             {"libs/zip/src/container.cpp:1: #include \"tavrins/drafting/docx_reader.hpp\": libs/zip may not include "
              "libs/drafting"}},
        Case{"loop_between_tabular_and_reconciliation",
             {{"libs/tabular/src/export.cpp", "#include \"tavrins/reconciliation/ledger.hpp\"\n"}},
             {"libs/reconciliation/src/leave_grid.cpp:1: #include \"tavrins/tabular/export.hpp\": closes an include "
              "loop: libs/reconciliation → libs/tabular → libs/reconciliation",
              "libs/tabular/src/export.cpp:1: #include \"tavrins/reconciliation/ledger.hpp\": closes an include loop: "
              "libs/tabular → libs/reconciliation → libs/tabular"}},
        Case{"tavrin_includes_drafting_sideways",
             {{"libs/tavrin/src/brief.cpp", "#include \"tavrins/drafting/skeleton.hpp\"\n"}},
             {}},
        Case{"the_old_joint_library",
             {{"apps/desktop/src/ipc/zip.cpp", "#include \"tavrins/tavrins/zip.hpp\"\n"}},
             {"apps/desktop/src/ipc/zip.cpp:1: #include \"tavrins/tavrins/zip.hpp\": libs/tavrins has no place in the "
              "library order"}},
        Case{"test_support_outside_tests",
             {{"libs/store/src/scratch.cpp", "#include \"tavrins/testing/temp_dir.hpp\"\n"}},
             {"libs/store/src/scratch.cpp:1: #include \"tavrins/testing/temp_dir.hpp\": the test support is for tests "
              "only"}},
        Case{"climbing_out_of_the_folder",
             {{"apps/desktop/src/ipc/up.cpp", "#include \"../shell/startup.hpp\"\n"}},
             {"apps/desktop/src/ipc/up.cpp:1: #include \"../shell/startup.hpp\": climbs out of its folder"}},
        Case{"unknown_library",
             {{"apps/desktop/src/ipc/bill.cpp", "#include \"tavrins/billing/invoice.hpp\"\n"},
              {"libs/billing/src/invoice.cpp", "#include \"tavrins/wire/codec.hpp\"\n"}},
             {"libs/billing: a library with no place in the library order",
              "apps/desktop/src/ipc/bill.cpp:1: #include \"tavrins/billing/invoice.hpp\": libs/billing has no place in "
              "the library order"}},
        Case{"quoted_header_of_another_project",
             {{"apps/desktop/src/ipc/json.cpp", "#include \"nlohmann/json.hpp\"\n"}},
             {"apps/desktop/src/ipc/json.cpp:1: #include \"nlohmann/json.hpp\": names no folder of the program and no "
              "library"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every source of the tree is read, and a tree that is not there is a
// failure rather than a pass on nothing.
TEST(IncludeDirectionTree, ReadsEverySourceAndFailsWithoutOne) {
    testing::TempDir dir;
    // Nothing has been written yet, so both the program folder and libs are missing.
    EXPECT_FALSE(check_include_direction(dir.path()));
    // Now only libs is missing, so the error has to be about that folder.
    write(dir.path(), {{"apps/desktop/src/main.cpp", "\n"}});
    const auto no_libraries = check_include_direction(dir.path());
    // error() may be called only on a result without a value, so the test has to stop here if
    // there is one.
    ASSERT_FALSE(no_libraries);
    // Only the end of the message is compared, which leaves open what stands before it.
    EXPECT_TRUE(no_libraries.error().ends_with("libs is not a folder")) << no_libraries.error();

    write(dir.path(), kSoundTree);
    // The include in this text file is one shell may make, so it would cause no violation even if
    // read; only the count below can show that the file was skipped.
    write(dir.path(), {{"apps/desktop/src/shell/notes.txt", "#include \"runtime/app_runtime.hpp\"\n"}});
    const auto sound = check_include_direction(dir.path());
    ASSERT_TRUE(sound) << sound.error();
    // The stub main.cpp was overwritten and notes.txt does not count, so the 15 distinct paths of
    // kSoundTree give 15, not 16.
    EXPECT_EQ(sound->files_checked, kSoundTree.size());
    EXPECT_TRUE(sound->violations.empty());
}

// An entry of the library order without its folder would let an include of
// that name pass; every entry names a library of this tree.
TEST(LibraryOrder, EveryEntryNamesALibraryFolder) {
    const fs::path libraries = fs::path(TAVRINS_SOURCE_DIR) / "libs";
    const auto names = ordered_libraries();
    // An empty list would pass the loop below without a single check.
    ASSERT_FALSE(names.empty());
    for (const auto name : names) {
        // An empty name would shorten the path below to libs/include/tavrins, so it gets a check
        // of its own.
        EXPECT_FALSE(name.empty());
        // For "wire" this is libs/wire/include/tavrins/wire, the folder behind includes written as
        // "tavrins/wire/…".
        EXPECT_TRUE(fs::is_directory(libraries / name / "include" / "tavrins" / name)) << name;
    }
}

// ARCHITECTURE.md shows the library order to its readers; it must show the
// order the build and this rule use, not one that was true once.
TEST(LibraryOrder, TheArchitectureShowsTheOrderOfTheList) {
    std::ifstream in(fs::path(TAVRINS_SOURCE_DIR) / "ARCHITECTURE.md", std::ios::binary);
    // Without this stop an unreadable file would give an empty text, and the failure below would
    // wrongly blame the order.
    ASSERT_TRUE(in) << "ARCHITECTURE.md cannot be read";
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration. Stream buffer iterators take every byte, spaces and line ends included.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A plain substring search: the document must hold the whole order on one line, with the same
    // arrows, commas and spaces. Wrapping that line in ARCHITECTURE.md makes the test fail.
    EXPECT_NE(text.find(library_order_text()), std::string::npos)
        << "ARCHITECTURE.md does not show the library order " << library_order_text();
}

}  // namespace
}  // namespace tavrins::tools
