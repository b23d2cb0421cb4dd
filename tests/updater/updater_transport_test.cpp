/*
 * Exercises the updater from its address rules up to whole probe runs, against a Server object
 * owned by each test. Publishing puts a manifest, a program and a package on that server; the
 * check worker reads the manifest and records a message and a release in a shared UpdateState, and
 * the download worker takes that release and fills a staging folder under the base folder. Tests
 * read the outcome through snapshot. The fixtures call the workers directly, so a result is
 * complete when the call returns, while the start functions appear where the refusal of a request
 * is tested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "updater_fixtures.hpp"

namespace {

using namespace updater_native;
using app_fixtures::read_file;
using app_fixtures::write_file;
using update_server::Server;
using updater_fixtures::ConfiguredBase;
using updater_fixtures::is_executable;
using updater_fixtures::publish;
using updater_fixtures::test_surroundings;
using updater_fixtures::wait_until_idle;

// The reason that follows a prefix is compared in full where the updater has a constant for it;
// for other failures the tests fix only the prefix and ask that some text follows.
const std::string CHECK_FAILED = "Could not check for updates: ";
const std::string DOWNLOAD_FAILED = "Update download failed: ";

TEST(updater_native_urls, the_https_rule_admits_https_and_loopback_http_only) {
    for (const char* accepted : {"https://updates.example/m.json", "http://localhost:47650/m.json",
                                 "http://127.0.0.1/m.json", "http://[::1]:8080/m.json", "HTTP://LocalHost/m.json"})
        EXPECT_TRUE(check_url(accepted).has_value()) << accepted;
    for (const char* refused :
         {"http://updates.example/m.json", "http://127.0.0.2/m.json", "http://localhost.updates.example/m.json",
          "ftp://localhost/m.json", "file:///etc/passwd", "gopher://127.0.0.1/x"}) {
        auto checked = check_url(refused);
        ASSERT_FALSE(checked.has_value()) << refused;
        EXPECT_EQ(checked.error(), HTTPS_REQUIRED) << refused;
    }
    // Text that does not parse fails with an error of its own, not empty and distinct from the
    // HTTPS rule's.
    auto unparsable = check_url("no address at all");
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_NE(unparsable.error(), HTTPS_REQUIRED);
    EXPECT_FALSE(unparsable.error().empty());
}

// Both ends count. A loopback manifest may name plain http files, even when the manifest itself
// came over https, but only on a loopback host: the last case has a loopback manifest and is still
// refused because its file lives elsewhere.
TEST(updater_native_urls, plain_http_files_need_a_loopback_manifest) {
    struct Case {
        const char* manifest;
        const char* file;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://updates.example/m.json", "https://cdn.example/game.pak", true},
        {"https://updates.example/m.json", "http://localhost:47650/game.pak", false},
        {"https://updates.example/m.json", "http://127.0.0.1/game.pak", false},
        {"http://127.0.0.1:47650/m.json", "http://localhost:47651/game.pak", true},
        {"https://localhost:47650/m.json", "http://[::1]/game.pak", true},
        {"http://127.0.0.1/m.json", "http://updates.example/game.pak", false},
    };
    for (const Case& c : cases) {
        auto manifest = check_url(c.manifest);
        auto file = parse_url(c.file);
        ASSERT_TRUE(manifest && file) << c.file;
        EXPECT_EQ(check_file_url(*file, *manifest).has_value(), c.allowed) << c.manifest << " " << c.file;
    }
}

// The last path segment and the query of the manifest address are dropped before joining, so
// game.pak lands in /builds/ without channel=stable. A reference starting with two slashes keeps
// only the scheme.
TEST(updater_native_urls, file_addresses_resolve_against_the_manifest) {
    auto manifest = check_url("https://updates.example/builds/m.json?channel=stable");
    ASSERT_TRUE(manifest);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"game.pak", "https://updates.example/builds/game.pak"},
        {"../game.pak", "https://updates.example/game.pak"},
        {"/top/game.pak", "https://updates.example/top/game.pak"},
        {"//cdn.example/game.pak", "https://cdn.example/game.pak"},
        {"https://cdn.example/v2/game.pak", "https://cdn.example/v2/game.pak"},
    };
    for (const auto& [reference, expected] : cases) {
        auto resolved = resolve_url(*manifest, reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->text(), expected) << reference;
    }
}

// Each altered program differs from the accepted one in a single header byte, so a refusal can be
// traced to that field.
TEST(updater_native_programs, only_this_machines_programs_pass_the_executable_check) {
    app_fixtures::ScratchFolder folder;
    std::string other_machine = updater_fixtures::native_program();
    // The mask is not zero, so the byte changes whatever machine the tests run on.
    other_machine[18] = static_cast<char>(other_machine[18] ^ 0x7f);  // e_machine
    std::string relocatable = updater_fixtures::native_program();
    relocatable[16] = 1;  // e_type ET_REL
    std::string other_width = updater_fixtures::native_program();
    // ELF uses 1 for 32-bit and 2 for 64-bit files, so this swaps the native width for the other
    // one.
    other_width[4] = other_width[4] == 2 ? 1 : 2;  // EI_CLASS
    // The ELF magic is written as two literals because E is a hex digit and would otherwise be
    // read as part of the \x7f escape. That case is a file that ends right after the magic, and
    // the last one is an empty file.
    const std::vector<std::pair<std::string, bool>> cases = {
        {updater_fixtures::native_program(), true},
        {"MZ\x90\x00 a Windows program", false},
        {"#!/bin/sh\necho hello\n", false},
        {"\x7f"
         "ELF",
         false},
        {other_machine, false},
        {relocatable, false},
        {other_width, false},
        {"", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path path = folder.path() / std::to_string(i);
        write_file(path, cases[i].first);
        // The result is compared as a whole: a file that is not a native program must yield the
        // value false, and an error would not compare equal to it.
        EXPECT_EQ(is_native_program(path), cases[i].second) << "case " << i;
    }
    // A file that cannot be opened is an error without a value, which keeps it apart from a file
    // that was read and found unsuitable.
    EXPECT_FALSE(is_native_program(folder.path() / "missing").has_value());
}

TEST(updater_native_programs, verification_compares_size_and_digest_in_either_case) {
    app_fixtures::ScratchFolder folder;
    const std::string bytes(200'000, 'x');
    write_file(folder.path() / "file", bytes);
    File entry = updater_fixtures::file_entry("f", bytes);
    EXPECT_TRUE(verify_file(entry, folder.path() / "file"));
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : entry.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_file(entry, folder.path() / "file"));
    write_file(folder.path() / "abc", "abc");
    // A known digest ties the hash to SHA-256 itself; the checks above would also pass if the
    // entry and the verification shared the same wrong hash.
    EXPECT_EQ(sha256_of_file(folder.path() / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Each copy spoils one property. The first announces 200,001 bytes for a file of 200,000 and
    // keeps the right digest, so the size alone must fail it; the second keeps the size and
    // changes one digest digit, to 1 if it was 0 and to 0 otherwise.
    File shorter = entry, other = entry;
    shorter.bytes += 1;
    other.sha256[0] = other.sha256[0] == '0' ? '1' : '0';
    for (const File& wrong : {shorter, other}) {
        auto verified = verify_file(wrong, folder.path() / "file");
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), INTEGRITY_FAILED);
    }
}

// --- the check ---------------------------------------------------------------------

struct updater_native_check : ::testing::Test {
    Server server;
    app_fixtures::ScratchFolder base;
    // Declared after base because its initializer uses base.path(). Members are destroyed in
    // reverse order, so this reference to the state goes before the folder does.
    SharedState state = std::make_shared<UpdateState>("", test_surroundings(base.path()));

    // Runs the worker on the calling thread, so no waiting is needed before the snapshot. The
    // state is kept between calls, which lets a test look at what a second check does to the first
    // one's result.
    StateView check(const std::string& url) {
        check_worker(url, state);
        return snapshot(*state);
    }
};

TEST_F(updater_native_check, a_newer_release_is_announced_and_an_equal_one_clears_it) {
    publish(server, "2.36.0");
    StateView found = check(server.url("/m/manifest.json"));
    EXPECT_EQ(found.message, "Version 2.36.0 is available. Your saves and settings will be kept.");
    ASSERT_TRUE(found.release);
    EXPECT_EQ(found.release->version, "2.36.0");
    EXPECT_FALSE(found.busy);

    // A check that finds nothing newer is a success and drops the release found before, unlike a
    // failed check, which keeps it.
    publish(server, "2.35.0");
    StateView latest = check(server.url("/m/manifest.json"));
    EXPECT_EQ(latest.message, LATEST);
    EXPECT_FALSE(latest.release);
    // The marker shows that start_download does nothing without a release: a download that started
    // would replace the message and set busy.
    set_message(*state, "kept");
    start_download(state, server.url("/m/manifest.json"));
    EXPECT_EQ(snapshot(*state).message, "kept");
    EXPECT_FALSE(snapshot(*state).busy);
}

// Every failing address carries a token in its query, and neither the token nor the path may turn
// up in the message. The release of the first check must survive each failure.
TEST_F(updater_native_check, check_failures_keep_an_earlier_release_and_never_show_the_address) {
    publish(server, "2.36.0");
    ASSERT_TRUE(check(server.url("/m/manifest.json")).release);

    // Whitespace after a JSON document is allowed, so a manifest padded with spaces stays valid at
    // exactly MAX_MANIFEST_BYTES, and one more space puts it over the limit.
    std::string exact(MAX_MANIFEST_BYTES, ' ');
    const std::string manifest = updater_fixtures::manifest_text(
        Release{1, "2.37.0", updater_fixtures::file_entry("p", "p"), updater_fixtures::file_entry("r", "r")});
    // Replaces as many characters as the manifest has, so the total length stays at the limit.
    exact.replace(0, manifest.size(), manifest);
    server.serve("/exact.json", exact);
    server.serve("/oversized.json", exact + " ");
    // The other fields are well formed, which leaves the schema number as the reason for the
    // refusal.
    server.serve("/schema-2.json", R"({"schema":2,"version":"2.37.0","program":{"url":"p","bytes":1,"sha256":")" +
                                       std::string(64, 'a') + R"("},"resources":{"url":"r","bytes":1,"sha256":")" +
                                       std::string(64, 'a') + R"("}})");
    server.serve("/broken.json", "{\"schema\":");
    // The target is the good manifest, so a client that followed the redirect would report success
    // here.
    server.serve("/moved.json", update_server::Response{302, "", {{"Location", "/m/manifest.json"}}, {}});
    server.serve("/failing.json", update_server::Response{500, "oops", {}, {}});

    struct Case {
        std::string path;
        std::string expected;  // the whole message, or its start when it ends in "*"
    };
    const std::vector<Case> cases = {
        {"/oversized.json?token=secret", CHECK_FAILED + std::string(MANIFEST_TOO_LARGE)},
        {"/schema-2.json?token=secret", CHECK_FAILED + std::string(INVALID_MANIFEST)},
        {"/missing.json?token=secret", CHECK_FAILED + "*"},
        {"/failing.json?token=secret", CHECK_FAILED + "*"},
        {"/broken.json?token=secret", CHECK_FAILED + "*"},
        {"/moved.json?token=secret", CHECK_FAILED + "*"},
    };
    for (const Case& c : cases) {
        StateView failed = check(server.url(c.path));
        if (c.expected.ends_with('*')) {
            // Compares without the closing asterisk, which is only a mark in the table; the next
            // line asks for a reason after the prefix.
            EXPECT_TRUE(failed.message.starts_with(c.expected.substr(0, c.expected.size() - 1))) << failed.message;
            EXPECT_GT(failed.message.size(), CHECK_FAILED.size()) << c.path;
        } else {
            EXPECT_EQ(failed.message, c.expected) << c.path;
        }
        EXPECT_EQ(failed.message.find("secret"), std::string::npos) << failed.message;
        // Only the part before the question mark is searched for, such as /missing.json, so that a
        // message showing the path without its query is caught too.
        EXPECT_EQ(failed.message.find(c.path.substr(0, c.path.find('?'))), std::string::npos) << failed.message;
        ASSERT_TRUE(failed.release) << c.path;
        EXPECT_EQ(failed.release->version, "2.36.0") << c.path;
    }
    // Hiding the address does not hide the cause: the HTTP status still reaches the user.
    EXPECT_NE(check(server.url("/missing.json")).message.find("404"), std::string::npos);
    // The redirect was answered, not followed.
    const auto requests = server.requests();
    // The single request is the one from the first check; following /moved.json would have made it
    // two.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/m/manifest.json"), 1);

    // This comes last because it succeeds and replaces the 2.36.0 release that the loop above
    // expects to find.
    StateView at_limit = check(server.url("/exact.json"));
    ASSERT_TRUE(at_limit.release) << at_limit.message;
    EXPECT_EQ(at_limit.release->version, "2.37.0");
}

// Without the store from the test surroundings the server's certificate is refused, and the error
// is reported like other check failures. A separate state is used because the fixture's own keeps
// its trust store.
TEST_F(updater_native_check, certificates_are_checked_against_the_trust_store) {
    publish(server, "2.36.0");
    Surroundings system_roots = test_surroundings(base.path());
    system_roots.trust_store.reset();
    auto untrusting = std::make_shared<UpdateState>("", system_roots);
    check_worker(server.url("/m/manifest.json"), untrusting);
    StateView refused = snapshot(*untrusting);
    EXPECT_TRUE(refused.message.starts_with(CHECK_FAILED)) << refused.message;
    EXPECT_FALSE(refused.release);

    EXPECT_EQ(check("http://updates.example/m.json").message, CHECK_FAILED + std::string(HTTPS_REQUIRED));
}

TEST_F(updater_native_check, a_running_worker_refuses_further_requests) {
    // The last field holds the answer back until server.release(), which keeps the worker busy
    // while the test makes its other calls.
    server.serve("/m/manifest.json", update_server::Response{200, "{}", {}, true});
    start_check(state, server.url("/m/manifest.json"));
    // Read straight after start_check, so the message must already be set when that call returns.
    EXPECT_EQ(snapshot(*state).message, CHECKING);
    // The held worker cannot write a message now, so any change to this marker would come from one
    // of the two calls below.
    set_message(*state, "first");
    start_check(state, server.url("/m/manifest.json"));
    start_download(state, server.url("/m/manifest.json"));
    EXPECT_EQ(snapshot(*state).message, "first");
    // The answer has to be let go before waiting, since the worker stays busy until it arrives. It
    // then fails because an empty object is no valid manifest.
    server.release();
    wait_until_idle(*state);
    EXPECT_TRUE(snapshot(*state).message.starts_with(CHECK_FAILED));
    // Counted once the worker is idle: neither refused call reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

// --- the download ------------------------------------------------------------------

struct updater_native_download : ::testing::Test {
    Server server;
    app_fixtures::ScratchFolder base;
    // The number ends up in the name of the staging folder, here update-stage-1234.
    SharedState state = std::make_shared<UpdateState>("", test_surroundings(base.path(), 1234));

    // Passes the manifest address on to the download, which needs it to resolve the file
    // addresses. If the check finds no release, its own state is returned and nothing is
    // downloaded.
    StateView check_and_download() {
        const std::string url = server.url("/m/manifest.json");
        check_worker(url, state);
        auto release = snapshot(*state).release;
        if (!release) return snapshot(*state);
        download_worker(*release, url, state);
        return snapshot(*state);
    }
};

TEST_F(updater_native_download, a_verified_download_leaves_a_complete_staging_folder) {
    auto published = publish(server, "2.36.0");
    StateView done = check_and_download();
    EXPECT_EQ(done.message, DOWNLOADED);
    const fs::path stage = base.path() / "update-stage-1234";
    ASSERT_EQ(done.staging, stage);
    EXPECT_EQ(read_file(stage / "new.exe"), published.program);
    EXPECT_EQ(read_file(stage / "new.pak"), published.package);
    // Reading pending.json back must give the published release, so what is written there has to
    // stay readable by read_release.
    EXPECT_EQ(read_release(read_file(stage / "pending.json")), published.release);
    EXPECT_EQ(read_file(stage / "pending.json").find('\n'), std::string::npos);
    // apply.exe is a copy of the program that is running, not of the downloaded one.
    EXPECT_EQ(read_file(stage / "apply.exe"), "the running program");
    EXPECT_TRUE(is_executable(stage / "apply.exe"));
    EXPECT_TRUE(is_executable(stage / "new.exe"));
    // The order is part of the test: manifest, program, package, with one request for each.
    const std::vector<std::string> fetched = {"/m/manifest.json", "/m/TellwickDunmarrows", "/m/game.pak"};
    EXPECT_EQ(server.requests(), fetched);
}

TEST_F(updater_native_download, each_failure_is_reported_removes_its_folder_and_keeps_an_earlier_one) {
    const std::string program = updater_fixtures::native_program();
    const std::string package = updater_fixtures::valid_package();
    std::string wrong_digest = program;
    // Flipping one bit keeps the length, so only the digest can tell the two programs apart.
    wrong_digest.back() = static_cast<char>(wrong_digest.back() ^ 1);
    struct Case {
        const char* name;
        std::string served_program;
        std::string announced_program;
        std::string package;
        std::string expected;  // ends in "*": the message starts so
        // Tells at which point the download stops. A program with a wrong size or digest ends it
        // before the package is requested, while the executable and package checks fail only after
        // both files have arrived.
        bool fetched_package;
    };
    const std::vector<Case> cases = {
        {"body too long", program + "tail", program, package, DOWNLOAD_FAILED + std::string(EXCEEDED_SIZE), false},
        {"body too short", program.substr(1), program, package, DOWNLOAD_FAILED + std::string(INTEGRITY_FAILED), false},
        {"bad digest", wrong_digest, program, package, DOWNLOAD_FAILED + std::string(INTEGRITY_FAILED), false},
        {"wrong executable", "MZ a Windows program", "MZ a Windows program", package,
         DOWNLOAD_FAILED + std::string(NOT_A_PROGRAM), true},
        {"bad package", program, program, "TDPAK999 not a package", DOWNLOAD_FAILED + "*", true},
    };
    // Each case counts up before use, so the folders are named 5001 to 5005 and cannot collide
    // with each other or with 1234.
    std::uint64_t clock = 5000;
    // A first good download, so that each failure shows it keeps the staging folder.
    publish(server, "2.36.0");
    ASSERT_EQ(check_and_download().message, DOWNLOADED);
    const auto first_stage = snapshot(*state).staging;
    for (const Case& c : cases) {
        auto published = publish(server, "2.36.0", c.announced_program, c.package);
        // Must follow publish, which serves the announced program under the same path; this swaps
        // the body and leaves the manifest's size and digest as announced.
        server.serve("/m/TellwickDunmarrows", c.served_program);
        // The same release as staged, so the newer-announcement rule keeps the first folder.
        state = std::make_shared<UpdateState>("", test_surroundings(base.path(), ++clock));
        {
            std::lock_guard guard(state->lock);
            state->staging = first_stage;
        }
        // The server's list grows over the whole test, so the requests of one case are the
        // difference: three with the package, two without.
        const std::size_t before = server.requests().size();
        StateView failed = check_and_download();
        const auto requests = server.requests();
        EXPECT_EQ(requests.back() == "/m/game.pak", c.fetched_package) << c.name;
        EXPECT_EQ(requests.size() - before, c.fetched_package ? 3u : 2u) << c.name;
        if (c.expected.ends_with('*'))
            EXPECT_TRUE(failed.message.starts_with(DOWNLOAD_FAILED) && failed.message.size() > DOWNLOAD_FAILED.size())
                << c.name << ": " << failed.message;
        else EXPECT_EQ(failed.message, c.expected) << c.name;
        EXPECT_EQ(failed.staging, first_stage) << c.name;
        EXPECT_FALSE(fs::exists(base.path() / ("update-stage-" + std::to_string(clock))))
            << c.name << ": nothing is left behind";
        EXPECT_TRUE(fs::exists(*first_stage / "pending.json")) << c.name;
    }
}

// Both downloads use the same surroundings and so the same folder name. The second one fails on
// the existing folder, and the cleanup after a failure must not remove a folder that it did not
// create.
TEST_F(updater_native_download, a_staging_folder_of_the_same_name_fails_the_second_download) {
    publish(server, "2.36.0");
    ASSERT_EQ(check_and_download().message, DOWNLOADED);
    StateView second = check_and_download();
    EXPECT_EQ(second.message, DOWNLOAD_FAILED + std::generic_category().message(EEXIST));
    ASSERT_TRUE(second.staging);
    EXPECT_TRUE(fs::exists(*second.staging / "new.pak")) << "the folder of the other download is not touched";
}

// Staging survives a check that announces the same version and is cleared by one that announces a
// newer version. The assertion concerns the state, not the folder on disk.
TEST_F(updater_native_download, a_newer_announcement_clears_an_older_staged_build) {
    publish(server, "2.36.0");
    ASSERT_EQ(check_and_download().message, DOWNLOADED);
    check_worker(server.url("/m/manifest.json"), state);
    EXPECT_TRUE(snapshot(*state).staging) << "the same announcement keeps what is staged";

    publish(server, "2.37.0");
    check_worker(server.url("/m/manifest.json"), state);
    StateView newer = snapshot(*state);
    EXPECT_EQ(newer.message, "Version 2.37.0 is available. Your saves and settings will be kept.");
    EXPECT_FALSE(newer.staging);
    ASSERT_TRUE(newer.release);
    EXPECT_EQ(newer.release->version, "2.37.0");
}

TEST_F(updater_native_download, each_received_chunk_updates_the_running_total) {
    const std::string program = updater_fixtures::native_program();
    publish(server, "2.36.0", program);
    auto manifest = check_url(server.url("/m/manifest.json"));
    auto client = http_client(updater_fixtures::test_surroundings(base.path()).trust_store);
    ASSERT_TRUE(manifest && client);
    // Starts above zero, as if another file had already been counted, to show that download_file
    // adds to the caller's total and does not reset it.
    std::uint64_t received = 1'048'576;
    auto fetched = download_file(**client, *manifest, updater_fixtures::file_entry("TellwickDunmarrows", program),
                                 base.path() / "new.exe", *state, received, 3'145'728);
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(received, 1'048'576 + program.size());
    // The last message must reflect the final total, including the bytes counted before this file.
    EXPECT_EQ(snapshot(*state).message, progress_message(received, 3'145'728));
}

// --- probes in the process ---------------------------------------------------------

TEST(updater_native_probe, the_probes_report_their_outcome_and_exit_code) {
    Server server;
    struct Case {
        const char* name;
        Probe probe;
        const char* version;  // published; null: an address that breaks the HTTPS rule
        int exit_code;
        const char* message;
        bool available;
        bool stage;
    };
    // Messages are written out in full here, so a change of wording in the updater's constants
    // shows up. With nothing newer the check probe passes but the download probe exits with 1,
    // although both give the same message.
    const std::vector<Case> cases = {
        {"check, latest", Probe::check, "2.35.0", 0, "You are using the latest available version.", false, false},
        {"check, newer", Probe::check, "2.36.0", 0,
         "Version 2.36.0 is available. Your saves and settings will be kept.", true, false},
        {"check, plain http elsewhere", Probe::check, nullptr, 1,
         "Could not check for updates: Updates require HTTPS (localhost is allowed for testing).", false, false},
        {"download, nothing newer", Probe::download, "2.35.0", 1, "You are using the latest available version.", false,
         false},
        {"download, newer", Probe::download, "2.36.0", 0,
         "Update downloaded and verified. Restart to install; saves and settings are kept.", true, true},
    };
    for (const Case& c : cases) {
        if (c.version) publish(server, c.version);
        // A new base for each case, so no report or staging folder from an earlier case can be
        // mistaken for this one's.
        ConfiguredBase base(c.version ? server.url("/m/manifest.json") : "http://updates.example/m.json");
        EXPECT_EQ(run_probe(c.probe, test_surroundings(base.path())), c.exit_code) << c.name;
        auto report = support::json::parse(read_file(base.path() / "update-probe.json"));
        ASSERT_TRUE(report) << c.name;
        // Members are read by position, so their order and number belong to the report format.
        // Absent values are written as null and not left out.
        const auto& members = report->members();
        ASSERT_EQ(members.size(), 4u);
        EXPECT_EQ(members[0].key, "available");
        EXPECT_EQ(members[0].value.is_null(), !c.available) << c.name;
        EXPECT_EQ(members[1].key, "message");
        EXPECT_EQ(members[1].value.text(), c.message) << c.name;
        EXPECT_EQ(members[2].key, "passed");
        EXPECT_EQ(members[2].value.boolean(), c.exit_code == 0) << c.name;
        EXPECT_EQ(members[3].key, "stage");
        EXPECT_EQ(members[3].value.is_null(), !c.stage) << c.name;
        if (c.stage) {
            EXPECT_TRUE(fs::exists(fs::path(std::string(members[3].value.text())) / "pending.json"));
        }
    }
}

// This update.json names an address, yet the installation counts as unconfigured: both probes
// return 1 and the report is the empty one.
TEST(updater_native_probe, an_unconfigured_installation_fails_both_probes_quietly) {
    app_fixtures::ScratchFolder base;
    write_file(base.path() / "update.json", R"({"manifest_url": "https://updates.example/m.json"})");
    for (Probe probe : {Probe::check, Probe::download}) {
        EXPECT_EQ(run_probe(probe, test_surroundings(base.path())), 1);
        EXPECT_EQ(read_file(base.path() / "update-probe.json"), updater_fixtures::EMPTY_PROBE_REPORT);
    }
}

}  // namespace
