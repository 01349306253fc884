// The inputs of an apply over real folders and a real versioning store.
#include "review_packet/apply_inputs.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "review_packet/apply_readiness.hpp"
#include "review_packet/conversions.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/testing/temp_dir.hpp"
#include "tavrins/versioning/save_point.hpp"

namespace tavrins::app::review_packet {
namespace {

using namespace contracts;

ReviewChangeItem files(std::string id, std::vector<std::string> paths) {
    ReviewChangeItem item{std::move(id), {}, "t", "s", 1, ReviewItemKind::Files};
    for (auto& p : paths) item.targets.emplace_back(PathTarget{std::move(p)});
    return item;
}

FilePatch patch(std::string path, std::string hash = "tavrins-aa06:missing") {
    return {std::move(path), std::move(hash), {{"new", 1, 1, 1}}};
}

ReviewPacket packet_with(std::vector<ReviewChangeItem> items, PatchSetProposal proposal) {
    ReviewPacket p;
    p.id = "packet-1";
    p.change_items = std::move(items);
    p.proposal = std::move(proposal);
    return p;
}

TEST(ApplyInputs, BeforeHashTextsOfKnownBytes) {
    EXPECT_EQ(before_hash_text(""), "tavrins-aa06:0:cbf29ce484222325");
    EXPECT_EQ(before_hash_text("abc"), "tavrins-aa06:3:e71fa2190541574b");
}

TEST(ApplyInputs, BeforeHashesRefuseLinksFoldersAndMovedFiles) {
    testing::TempDir dir;
    const auto root = dir.path() / "source";
    std::filesystem::create_directories(root / "sub");
    std::filesystem::create_directories(dir.path() / "outside");
    std::ofstream(root / "abc.txt") << "abc";
    std::ofstream(dir.path() / "outside" / "abc.txt") << "abc";
    std::filesystem::create_symlink(root / "abc.txt", root / "link.txt");
    std::filesystem::create_symlink(root / "gone.txt", root / "dangling.txt");
    std::filesystem::create_directory_symlink(dir.path() / "outside", root / "linked");
    const std::string abc = "tavrins-aa06:3:e71fa2190541574b";
    const std::vector<std::pair<FilePatch, std::string>> cases = {
        {patch("abc.txt", abc), "ok"},
        {patch("new/deep/file.txt"), "ok"},
        {patch("dangling.txt"), "ok"},
        {patch("abc.txt/under"), "ok"},
        {patch("abc.txt", "sha256:unrecorded"), "BaseMoved"},
        {patch("abc.txt"), "BaseMoved"},
        {patch("link.txt", abc), "Forbidden"},
        {patch("linked/abc.txt", abc), "Forbidden"},
        {patch("sub"), "GateBlocked"},
        {patch("../abc.txt"), "Forbidden"},
        {patch(".git/config"), "Forbidden"},
        {patch(".tavrins/versioning/x"), "Forbidden"},
    };
    for (const auto& [p, expected] : cases) {
        const auto checked = verify_patch_base_hashes(root, {p});
        EXPECT_EQ(checked ? "ok" : checked.error().debug_form(), expected) << p.path;
    }
}

TEST(ApplyInputs, SelectionsPickPatchesOnceAndStructuredWritesOnlyAsAWhole) {
    auto packet = packet_with({files("a", {"one.txt", "two.txt"}), files("b", {"two.txt"}), files("c", {"none.txt"})},
                              {{patch("one.txt"), patch("two.txt"), patch("three.txt")}, {}});
    const auto paths = [](const auto& patches) {
        std::string out;
        for (const auto& p : patches.value()) out += p.path + " ";
        return out;
    };
    EXPECT_EQ(paths(collect_apply_patches(packet, {})), "one.txt two.txt three.txt ");
    EXPECT_EQ(paths(collect_apply_patches(packet, {"b", "a", "b"})), "one.txt two.txt ");
    EXPECT_EQ(paths(collect_apply_patches(packet, {"zzz", "c"})), "");

    auto& proposal = std::get<PatchSetProposal>(packet.proposal);
    proposal.structured_writes = {{StructuredKind::ContextFact, "fact", {}},
                                  {StructuredKind::Artifact, "art", {}},
                                  {StructuredKind::Task, "task", {}}};
    EXPECT_EQ(collect_structured_writes(packet, {"a"}), std::unexpected(wire::IpcErrorDto::gate_blocked()));
    const auto items = collect_structured_writes(packet, {});
    ASSERT_TRUE(items.has_value());
    const auto id_hash = platform::fnv1a64_hex("packet-1");
    EXPECT_EQ(*items,
              (std::vector<writeback::WritebackItem>{{fmt::format("structured/context/{}-0.txt", id_hash), "fact"},
                                                     {fmt::format("structured/artifacts/{}-1.txt", id_hash), "art"},
                                                     {fmt::format("structured/tasks/{}-2.txt", id_hash), "task"}}));
    packet.change_items.push_back(change_group_from_persisted({"d", "t", "s", 1, {"artifact:"}}));
    EXPECT_EQ(structured_write_path(packet, StructuredKind::Artifact, 4).value(),
              "structured/artifacts/cbf29ce484222325-4.txt");

    packet.proposal = TabularGridProposal{};
    EXPECT_EQ(collect_apply_patches(packet, {}).error(), wire::IpcErrorDto::gate_blocked());
}

TEST(ApplyInputs, AppliedGroupsMergeSortedAndTheRestRemain) {
    const auto packet =
        packet_with({files("a", {"x"}), files("b", {"y"}), files("c", {"z"})}, {{patch("x"), patch("y")}, {}});
    const PersistedApplyRecord last{"pre", std::nullopt, {"c", "gone"}};
    EXPECT_EQ(applied_group_ids(packet, {}), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(merge_applied_group_ids(PersistedApplyRecord{"pre", {}, {"c"}}, {"b", "a", "b"}, true),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(merge_applied_group_ids(last, {"b", "a"}, false), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(remaining_change_groups(packet, last), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(remaining_change_groups(packet, std::nullopt), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(all_groups_applied(packet, {"a", "b"}));
    EXPECT_FALSE(all_groups_applied(packet, {"a"}));
    auto unowned = packet;
    std::get<PatchSetProposal>(unowned.proposal).patches.push_back(patch("loose"));
    EXPECT_FALSE(all_groups_applied(unowned, {"a", "b", "c"}));
}

TEST(ApplyInputs, PreAndPostApplyCheckpointsDifferOnlyInTheirBaseAndSequence) {
    testing::TempDir dir;
    const auto source = dir.path() / "ws-1" / "source";
    std::filesystem::create_directories(source);
    std::ofstream(source / "a.txt") << "a";
    const auto store = tavrins::versioning::open_versioning_store(dir.path() / "ws-1");
    ASSERT_TRUE(store.has_value());
    const store::WorkspaceRecord workspace{
        "ws-1", "Matter", "active", source, "cp-1", "cp-1", store::WorkspaceSourceModeDto::CopyIn};
    const auto digits = platform::fnv1a64_hex("cp-1");
    const auto pre = create_apply_checkpoint(*store, workspace, "packet-1", "cp-1", ApplyStage::PreApply, digits, 1700,
                                             tavrins::versioning::OplogKind::ApplyPacket);
    ASSERT_TRUE(pre.has_value()) << pre.error().debug_form();
    const auto post = create_apply_checkpoint(*store, workspace, "packet-1", pre->id, ApplyStage::PostApply, digits,
                                              1700, tavrins::versioning::OplogKind::PartialApplyPacket);
    ASSERT_TRUE(post.has_value()) << post.error().debug_form();
    EXPECT_EQ(pre->id, fmt::format("packet-1-pre-{}-1700-{}", digits, pre->device_sequence));
    EXPECT_EQ(post->id, fmt::format("packet-1-post-{}-1700-{}", digits, pre->device_sequence + 1));
    EXPECT_EQ(pre->audit_refs, (std::vector<std::string>{pre->id + "-audit"}));
    const auto saved = tavrins::versioning::read_save_point(*store, "Review packet " + platform::fnv1a64_hex(post->id));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->checkpoint_id, post->id);
    EXPECT_EQ(saved->kind, tavrins::versioning::OplogKind::PartialApplyPacket);
    EXPECT_EQ(read_apply_checkpoint(*pre, "packet-1"), (ReadApplyCheckpoint{ApplyStage::PreApply, digits}));
    EXPECT_EQ(read_apply_checkpoint(*post, "packet-1"), (ReadApplyCheckpoint{ApplyStage::PostApply, digits}));

    const auto identity = apply_token_identity(packet_with({}, {}), *pre);
    EXPECT_EQ(identity.apply_token, "apply-packet-1-" + pre->id);

    std::filesystem::remove_all(source);
    const auto failed = create_apply_checkpoint(*store, workspace, "packet-1", "cp-1", ApplyStage::PreApply, "x", 1,
                                                tavrins::versioning::OplogKind::ApplyPacket);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with("versioning error: ")) << failed.error().message;
}

// What the maker gives, the reader reads back, and nothing else: a name
// another packet's, a stage or stamp other than made, or state references
// of another checkpoint read as no apply checkpoint of this packet.
TEST(ApplyInputs, AnApplyCheckpointsNamesReadBackAsMadeAndOnlyThen) {
    const std::string hex = platform::fnv1a64_hex("cp-1");
    const auto made = apply_checkpoint_names("packet-1", ApplyStage::PostApply, hex, 1700, 7);
    EXPECT_EQ(made.checkpoint_id, fmt::format("packet-1-post-{}-1700-7", hex));
    EXPECT_EQ(made.structured_state_ref, fmt::format("structured/packet-1/post-{}.json", hex));
    EXPECT_EQ(made.save_point_name, "Review packet " + platform::fnv1a64_hex(made.checkpoint_id));
    EXPECT_EQ(apply_checkpoint_names("p", ApplyStage::PreApply, hex, -5, 1).checkpoint_id,
              fmt::format("p-pre-{}-0-1", hex));

    const auto manifest = [](std::string id, std::string structured) {
        tavrins::versioning::CheckpointManifest m;
        m.id = std::move(id);
        m.structured_state_ref = std::move(structured);
        return m;
    };
    const struct {
        std::string id;
        std::string structured;
        std::string packet;
        std::optional<ReadApplyCheckpoint> read;
    } cases[] = {
        {made.checkpoint_id, made.structured_state_ref, "packet-1", ReadApplyCheckpoint{ApplyStage::PostApply, hex}},
        {made.checkpoint_id, made.structured_state_ref, "packet", std::nullopt},
        {made.checkpoint_id, made.structured_state_ref, "packet-2", std::nullopt},
        {made.checkpoint_id, "structured/packet-1/pre-" + hex + ".json", "packet-1", std::nullopt},
        {made.checkpoint_id + "x", made.structured_state_ref, "packet-1", std::nullopt},
        {fmt::format("packet-1-post-{}-1700", hex), made.structured_state_ref, "packet-1", std::nullopt},
        {fmt::format("packet-1-post-{}-1700-7", hex.substr(1)), made.structured_state_ref, "packet-1", std::nullopt},
        {fmt::format("packet-1-mid-{}-1700-7", hex), made.structured_state_ref, "packet-1", std::nullopt},
        {fmt::format("packet-1-post-{}-01700-7", hex), made.structured_state_ref, "packet-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_apply_checkpoint(manifest(c.id, c.structured), c.packet), c.read) << c.id << " " << c.packet;
    }
}

}  // namespace
}  // namespace tavrins::app::review_packet
