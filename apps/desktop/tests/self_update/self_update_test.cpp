/*
 * Runs the updater against a local HTTPS host that serves a release manifest and a package, with
 * certificates and signatures made for the test. A typical test calls offer, then
 * check_for_update, which records the release as pending and shows it through the shared
 * UpdateFlow, then start_update_install and wait_for_install. The results are read from the
 * program file, the collected diagnostic lines, the host's hit counters and the flow state.
 * Installing depends on a pending release, so a check must succeed first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "self_update/service.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/files.hpp"
#include "update_test_support.hpp"

namespace tavrins::app::self_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::read_file;

using testing::eventually;

// Collects diagnostic lines, which may arrive from the service's background threads while the test
// reads. The sink keeps a pointer to this object, so it has to outlive the service; as a fixture
// member it does, because services are locals of the test bodies.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    DiagnosticSink sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            // Stores a copy of the text, since a string_view does not keep the characters it
            // points to alive.
            lines.emplace_back(line);
        };
    }
    // Returns a snapshot taken under the mutex, so a test can search it while more lines may still
    // be added.
    std::vector<std::string> copy() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// One update host with trusted certificates, a signing key, and a small
// file standing in for the installed program.
class SelfUpdateTest : public ::testing::Test {
protected:
    SelfUpdateTest()
        : dir(fs::temp_directory_path() / ("tavrins-self-update-" + platform::random_hex(6).value())),
          made(fs::create_directories(dir)),
          ca(dir, "trusted"),
          host(served_files(ca, "host")) {
        program = dir / "app" / "tavrins";
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "old program";
        fs::permissions(program, fs::perms(0755));
    }
    ~SelfUpdateTest() override { fs::remove_all(dir); }

    // Static because the constructor calls it from its initializer list, before the fixture's
    // later members exist. The certificate covers both the address and the name localhost.
    static testing::UpdateHost served_files(const testing::TestCa& authority, const std::string& stem) {
        const auto [cert, key] = authority.issue_server(stem, "IP:127.0.0.1,DNS:localhost");
        return {cert, key};
    }
    std::pair<fs::path, fs::path> issue(const std::string& stem, const std::string& names) {
        return ca.issue_server(stem, names);
    }

    // Returns a new copy on each call, so a test can change one field without affecting another
    // service. The running version 1.3.2 is older than the 1.4.0 that offer() announces, which is
    // what makes that release an update.
    UpdaterSettings settings() {
        UpdaterSettings s;
        s.endpoint = host.url("/stable/latest.json");
        s.pubkey = key.public_key_text();
        s.ca_file = ca.ca_file();
        s.running_version = contracts::SemanticVersion::parse("1.3.2").value();
        return s;
    }

    // The relaunch is replaced by a counter, so the test process keeps running. The returned text
    // is taken as the reason why the relaunch failed and turns up in the last diagnostic line of a
    // successful install.
    InstallTarget target() {
        return {program, [this] {
                    ++relaunches;
                    return std::string("test relaunch only");
                }};
    }

    std::unique_ptr<SelfUpdate> service(UpdaterSettings s) {
        return std::make_unique<SelfUpdate>(std::move(s), flow, target(), lines.sink());
    }

    // Sets up the package and a manifest for it, both with status 200. The notes go into the JSON
    // as they are, so a caller must pass them already escaped. The signature is not compared with
    // the package here, which lets the failure tests announce a wrong one.
    void offer(const std::string& package, const std::string& signature, const std::string& notes = "") {
        host.set_package(200, package);
        host.set_manifest(
            200,
            fmt::format(
                R"({{"version":"1.4.0","notes":"{}","platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
                notes, host.url("/pkg"), signature));
    }

    // Reads the release shown to the user, copied out under the flow's lock; it is empty when
    // nothing is offered.
    std::optional<UpdateAvailableDto> available() {
        return flow->with_state([](UpdateFlowState& s) { return s.available; }).value();
    }

    // Lists whatever lies beside the program in its folder, such as a temporary file that an
    // install did not remove or rename.
    std::vector<fs::path> leftovers() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(program.parent_path())) {
            if (e.path() != program) out.push_back(e.path());
        }
        return out;
    }

    fs::path dir;
    // Exists for its side effect: members are initialised in the order of their declaration, so
    // the folder is created after dir is known and before ca, and then host, need files in it.
    // Moving this member below ca would break the setup.
    bool made;
    testing::TestCa ca;
    testing::UpdateHost host;
    testing::SigningKey key;
    fs::path program;
    std::shared_ptr<UpdateFlow> flow = std::make_shared<UpdateFlow>();
    Lines lines;
    // Atomic because the relaunch function may be called on the thread that installs.
    std::atomic<int> relaunches{0};
};

TEST_F(SelfUpdateTest, AFoundReleaseIsPendingAndOffered) {
    // The notes become a list of changes: "  First fix", an empty line and "- Second  " turn into
    // "First fix" and "- Second". Outer spaces, the carriage return and the empty line go, while
    // the dash stays.
    offer("new program", key.sign("new program"), "  First fix\\r\\n\\n- Second  ");
    auto updates = service(settings());
    const auto outcome = updates->check_for_update();
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(*outcome, "1.4.0");
    EXPECT_EQ(check_line(outcome), "self-update: 1.4.0 available, surfaced to the in-app prompt");
    EXPECT_TRUE(updates->has_pending_update());
    const auto record = available();
    ASSERT_TRUE(record);
    EXPECT_EQ(
        wire::to_json(*record),
        R"({"version":"1.4.0","title":"Update ready","summary":"tavrins 1.4.0 is available (installed: 1.3.2). Update now downloads it from the configured update endpoint and verifies its signature before install.","changes":["First fix","- Second"],"offlineOnly":false})");
}

struct NoReleaseCase {
    const char* name;
    int status;
    const char* version;
};

class NoRelease : public SelfUpdateTest, public ::testing::WithParamInterface<NoReleaseCase> {};

TEST_P(NoRelease, ASuccessfulCheckWithoutAReleaseClearsTheFoundOne) {
    offer("new program", key.sign("new program"));
    auto updates = service(settings());
    // A release has to be found first, or the empty state checked at the end would prove nothing.
    ASSERT_TRUE(updates->check_for_update());
    // This manifest is flat, with url and signature beside the version and no platforms object.
    // The check accepts that form as well as the nested one that offer() writes.
    host.set_manifest(GetParam().status, fmt::format(R"({{"version":"{}","url":"{}","signature":"s"}})",
                                                     GetParam().version, host.url("/pkg")));
    const auto outcome = updates->check_for_update();
    ASSERT_TRUE(outcome) << outcome.error().text();
    // The outcome has two layers: the check itself succeeded, and the optional inside it is empty
    // because there is nothing newer. Versions 1.3.2 and 1.0.0 both end here, as neither is above
    // the running 1.3.2.
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(check_line(outcome), "self-update: up to date");
    EXPECT_FALSE(updates->has_pending_update());
    EXPECT_FALSE(available());
}

INSTANTIATE_TEST_SUITE_P(Table, NoRelease,
                         ::testing::Values(NoReleaseCase{"no_content", 204, ""}, NoReleaseCase{"same", 200, "1.3.2"},
                                           NoReleaseCase{"older", 200, "1.0.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdateTest, AFailedCheckChangesNothing) {
    offer("new program", key.sign("new program"));
    auto updates = service(settings());
    ASSERT_TRUE(updates->check_for_update());
    host.set_manifest(500, "oops");
    auto failed = updates->check_for_update();
    ASSERT_FALSE(failed);
    EXPECT_EQ(check_line(failed),
              "self-update: check failed: Release manifest request failed with status: 500 Internal Server Error");

    // A manifest past its cap is named as what it is, not as a package.
    host.set_manifest(200, std::string(kMaxManifestBytes + 1, ' '));
    // The body is one byte over the cap and consists of spaces, which is not valid JSON either.
    // The size error must win, so the limit is applied before the text is parsed.
    failed = updates->check_for_update();
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        check_line(failed),
        fmt::format("self-update: check failed: release manifest is too large: more than {} bytes", kMaxManifestBytes));

    auto s = settings();
    s.endpoint = "https://127.0.0.1:1/stable/latest.json";  // nothing listens there
    // A separate service that shares the same flow. Its failure must not withdraw the offer that
    // the first service has put there.
    auto unreachable = SelfUpdate(s, flow, target(), lines.sink()).check_for_update();
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind, UpdateErrorKind::Transport) << unreachable.error().text();
    // Three failed checks later the earlier release is still pending and still shown, so a passing
    // network problem does not take the update away.
    EXPECT_TRUE(updates->has_pending_update());
    ASSERT_TRUE(available());
    EXPECT_EQ(available()->version, "1.4.0");
}

struct TlsCase {
    const char* name;
    const char* alt_names;  // the certificate's names
    bool other_authority;   // signed by an authority the client does not trust
    const char* host;       // the name the client asks for
    bool plain_http;
};

class TlsRefusal : public SelfUpdateTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsRefusal, CertificatesHostNamesAndTheSchemeAreAlwaysChecked) {
    const auto& c = GetParam();
    // A second authority in the same folder. Its certificate is not in the ca_file that settings()
    // hands to the client.
    testing::TestCa other(dir, "other");
    const auto files = c.other_authority ? other.issue_server("untrusted", c.alt_names) : issue("named", c.alt_names);
    testing::UpdateHost server(files.first, files.second);
    // Announces 9.0.0, far above the running version, so a connection that wrongly went through
    // would make the check succeed and the test fail.
    server.set_manifest(200, R"({"version":"9.0.0","url":"https://127.0.0.1/pkg","signature":"s"})");
    auto s = settings();
    s.endpoint = server.host_url(c.host, "/stable/latest.json");
    if (c.plain_http) s.endpoint.replace(0, 5, "http");
    const auto outcome = SelfUpdate(s, flow, target(), lines.sink()).check_for_update();
    ASSERT_FALSE(outcome);
    // The scheme has its own error kind, while a wrong authority and a wrong host name both
    // surface as transport errors.
    EXPECT_EQ(outcome.error().kind, c.plain_http ? UpdateErrorKind::NotHttps : UpdateErrorKind::Transport)
        << outcome.error().text();
    // The refusal has to come before the request is answered; an error reported after the manifest
    // was served would not be enough.
    EXPECT_EQ(server.manifest_hits(), 0);
}

// The rows differ from a working setup in one respect: the issuer, the name in the certificate, or
// the scheme. The plain_http row has a matching certificate from the known authority, so the
// scheme alone causes its refusal.
INSTANTIATE_TEST_SUITE_P(Table, TlsRefusal,
                         ::testing::Values(TlsCase{"unknown_authority", "IP:127.0.0.1", true, "127.0.0.1", false},
                                           TlsCase{"other_host_name", "DNS:updates.invalid", false, "127.0.0.1", false},
                                           TlsCase{"plain_http", "IP:127.0.0.1", false, "127.0.0.1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter selects the form of the signature: true for prehashed, false for legacy. Both must
// be accepted.
class Install : public SelfUpdateTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Install, AVerifiedPackageReplacesTheProgramAndRelaunches) {
    // A TLS record holds at most 16384 bytes, so this body needs at least 13 of them and the
    // download has to be put together from pieces.
    const std::string package(200000, 'x');
    offer(package, key.sign(package, GetParam()));
    auto updates = service(settings());
    ASSERT_TRUE(updates->check_for_update());
    updates->start_update_install();
    updates->wait_for_install();
    EXPECT_EQ(read_file(program), package);
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky. The new file must have the 0755 that the constructor gave the old one, or it could
    // not be started.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(relaunches, 1);
    // The failed relaunch is the last line and changes nothing about the install: the new program
    // is already in place by then.
    EXPECT_EQ(lines.copy(),
              (std::vector<std::string>{"self-update: downloading 1.4.0", "self-update: download complete, installing",
                                        "self-update: installed, relaunching",
                                        "self-update: relaunch failed: test relaunch only"}));
}

INSTANTIATE_TEST_SUITE_P(BothSignatureForms, Install, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "prehashed" : "legacy"; });

// One way for an install to fail. The signature field picks how the signature is made, cap limits
// the package size, and failure is the text expected both in the diagnostic line and in the flow
// state.
struct FailureCase {
    const char* name;
    int package_status;
    enum { Good, OtherContent, OtherKeyId, Garbage } signature;
    std::uint64_t cap;
    bool downloaded;  // the "download complete" line comes before the failure
    const char* failure;
};

class InstallFailure : public SelfUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailure, LeavesTheProgramUnchangedAndTheFlowRetryable) {
    const auto& c = GetParam();
    const std::string package = "new program";
    std::string signature = key.sign(package);
    if (c.signature == FailureCase::OtherContent) signature = key.sign("another program");
    // The package is the right one and just the key id differs, so the error must speak of another
    // key and not of a mismatch with the content.
    if (c.signature == FailureCase::OtherKeyId) signature = key.sign_with_key_id(package, "12345678");
    // The outer base64 layer is valid, so decoding gets as far as the text inside, which is not a
    // minisign signature.
    if (c.signature == FailureCase::Garbage) signature = testing::base64("not a signature");
    offer(package, signature);
    // Has to come after offer(), which sets the package's status to 200 and would overwrite the
    // 404.
    host.set_package(c.package_status, package);
    auto s = settings();
    s.max_package_bytes = c.cap;
    auto updates = service(s);
    // The check succeeds even with a bad signature, because the signature is judged once the
    // package has been downloaded.
    ASSERT_TRUE(updates->check_for_update());
    (void)flow->with_state([](UpdateFlowState& st) { st.flow_started = true; });
    updates->start_update_install();
    updates->wait_for_install();

    EXPECT_EQ(read_file(program), "old program");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(relaunches, 0);
    std::vector<std::string> expected{"self-update: downloading 1.4.0"};
    if (c.downloaded) expected.emplace_back("self-update: download complete, installing");
    expected.push_back(std::string("self-update: install failed: ") + c.failure);
    EXPECT_EQ(lines.copy(), expected);
    // Not "started": the failure is shown and the release can be tried again.
    const auto state = flow->with_state([](UpdateFlowState& st) { return st; }).value();
    EXPECT_FALSE(state.flow_started);
    EXPECT_EQ(state.install_failure, c.failure);
    EXPECT_TRUE(updates->has_pending_update());
}

// In the signature rows the download completes first, so downloaded is true. The 404 and the size
// cap stop it earlier: "new program" has 11 bytes and the cap is 4, so the matching signature of
// that row plays no part.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallFailure,
    ::testing::Values(FailureCase{"not_found", 404, FailureCase::Good, kMaxPackageBytes, false,
                                  "Download request failed with status: 404 Not Found"},
                      FailureCase{"bad_signature", 200, FailureCase::OtherContent, kMaxPackageBytes, true,
                                  "update signature does not match the package"},
                      FailureCase{"wrong_key_id", 200, FailureCase::OtherKeyId, kMaxPackageBytes, true,
                                  "update signature was made with another key"},
                      FailureCase{"undecodable_signature", 200, FailureCase::Garbage, kMaxPackageBytes, true,
                                  "update signature could not be decoded: not a minisign signature"},
                      FailureCase{"over_the_size_cap", 200, FailureCase::Good, 4, false,
                                  "update package is too large: more than 4 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdateTest, SetupHandsOverTheHookAndFiringTwiceDownloadsOnce) {
    const std::string package = "new program";
    offer(package, key.sign(package));
    InstallHook hook;
    auto updates = init_self_update(flow, hook, settings(), target(), lines.sink());
    const auto state = flow->with_state([](UpdateFlowState& s) { return s; }).value();
    EXPECT_TRUE(state.live_updater_enabled);
    // The first check runs in the background. Firing the hook before it has finished would find
    // nothing pending and start no download.
    ASSERT_TRUE(eventually([&] { return updates->has_pending_update(); }));

    hook.fire();
    // The first call has already taken the pending release, so this one logs that there is none
    // and does not download again.
    hook.fire();
    updates->wait_for_install();
    EXPECT_EQ(host.package_hits(), 1);
    EXPECT_EQ(read_file(program), package);
    const auto all = lines.copy();
    EXPECT_EQ(std::count(all.begin(), all.end(), "self-update: flow started with no pending update"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "self-update: downloading 1.4.0"), 1);
}

TEST_F(SelfUpdateTest, FiringBeforeAnyReleaseFetchesNothing) {
    auto updates = service(settings());
    updates->start_update_install();
    // Nothing is waited for here: without a pending release the line is already written when
    // start_update_install returns.
    EXPECT_EQ(lines.copy(), std::vector<std::string>{"self-update: flow started with no pending update"});
    EXPECT_EQ(host.package_hits(), 0);
}

TEST_F(SelfUpdateTest, TheBackgroundCheckRunsAtOnceRepeatsAndStopsWithTheService) {
    auto s = settings();
    s.check_period = 100ms;
    InstallHook hook;
    auto updates = init_self_update(flow, hook, s, target(), lines.sink());
    // Three requests mean the check ran at the start and repeated at least twice at the 100 ms
    // period.
    ASSERT_TRUE(eventually([&] { return host.manifest_hits() >= 3; }));
    const auto before = std::chrono::steady_clock::now();
    // Destroying the service must end its background check without a long wait. The hit counter is
    // read afterwards, so a request that was still under way is not mistaken for a new one.
    updates.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, testing::kPatience);
    const int hits = host.manifest_hits();
    // Three check periods, long enough for a loop that was still running to ask the host again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.manifest_hits(), hits);
    EXPECT_EQ(lines.copy().front(), "self-update: up to date");
}

// A manifest status and the JSON payload the page must receive for it. The available row uses the
// release from offer().
struct MenuCase {
    const char* name;
    int status;  // of the manifest
    const char* payload;
};

class MenuCheck : public SelfUpdateTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuCheck, SendsTheOutcomeToThePage) {
    offer("new program", key.sign("new program"));
    if (GetParam().status != 200) host.set_manifest(GetParam().status, "");
    std::vector<std::string> events;
    auto updates = service(settings());
    // The check runs before this call returns, so events needs neither a lock nor a wait.
    check_from_menu(*updates, [&](std::string_view name, const wire::Value& payload) {
        events.push_back(std::string(name) + " " + wire::to_compact_json(payload));
    });
    // Comparing the whole list also shows that one event is sent and no more. The diagnostic lines
    // stay empty because a check from the menu reports to the page instead.
    EXPECT_EQ(events, std::vector<std::string>{std::string("updater:check-result ") + GetParam().payload});
    EXPECT_TRUE(lines.copy().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuCheck,
    ::testing::Values(
        MenuCase{"available", 200,
                 R"({"status":"available","message":"tavrins 1.4.0 is ready to install.","version":"1.4.0"})"},
        MenuCase{"up_to_date", 204,
                 R"({"status":"upToDate","message":"You're running the latest version of tavrins.","version":null})"},
        MenuCase{
            "failed", 404,
            R"({"status":"error","message":"Update check failed: Release manifest request failed with status: 404 Not Found","version":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrins::app::self_update
