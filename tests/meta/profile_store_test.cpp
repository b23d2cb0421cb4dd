// Loading, committing and crediting on a temporary base folder. The tests run as root, so a
// directory standing where the file should be is what makes reads and writes fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "catalogues/classes/class_registry.hpp"
#include "meta/profile.hpp"
#include "support/base_folder.hpp"
#include "support/save_lock.hpp"

namespace {

namespace fs = std::filesystem;

// Puts a profile file, or something else in its place, into a temporary folder, then loads,
// commits and credits through a ProfileStore and compares both the store and the bytes on disk. A
// load yields data, an optional message and a writable flag, and these steer what later commits
// and credits may do. A file that is refused leaves default data in a read-only store and stays on
// disk untouched. A write that fails leaves the store's data as it was and the store writable, so
// the same call can be repeated. The last two tests use no fixture: one credits in memory, the
// other checks paths and stores by launch mode.
class profile_store_files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "profile_store_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        // The save folder is deliberately not created here: a test starts without it, and the
        // first successful save has to make it.
        file = base / "save/profile.json";
    }
    void TearDown() override { fs::remove_all(base); }

    void write_file(const std::string& text) {
        fs::create_directories(file.parent_path());
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // the next call reads it. Opening it also cuts off any earlier content.
        std::ofstream(file, std::ios::binary) << text;
    }
    // Gives an empty string when the file cannot be opened, so comparing with a known text also
    // proves that the file exists.
    std::string read_file() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A directory in the file's place: reads fail and writes cannot rename over it.
    void block_file() {
        // A plain file in this place has to go first, since create_directories cannot turn it into
        // a folder.
        fs::remove_all(file);
        fs::create_directories(file);
    }
    void unblock_file() { fs::remove_all(file); }

    // A profile the load would accept, as the store of a first start holds it.
    static profile::Profile fresh() { return profile::load_profile("/nonexistent/profile.json").data; }

    fs::path base;
    fs::path file;
};

TEST_F(profile_store_files, without_a_file_the_store_starts_fresh_and_the_first_save_creates_it) {
    profile::ProfileStore store = profile::load_profile(file);
    EXPECT_TRUE(store.writable);
    EXPECT_FALSE(store.message);
    EXPECT_EQ(store.data.meta.archetype, 1u);
    EXPECT_EQ(store.data.meta.starter, class_registry::class_of(1)->starter_upgrade);
    // The argument is the experience earned: a fresh profile has to be valid with none at all.
    EXPECT_TRUE(store.data.meta.valid(0));
    EXPECT_FALSE(fs::exists(file));

    // The reward reads base, options bonus, total: 10 + 2 = 12. The total alone is added to
    // talent_xp, as the last check shows.
    ASSERT_TRUE(profile::credit_run_and_save(store, file, "run-1", {10, 2, 12}, false, {125, 100, 100, 100}));
    EXPECT_EQ(read_file(), *profile::encode_profile(store.data));
    // No temporary file may be left beside the profile once the save is done.
    EXPECT_FALSE(fs::exists(base / "save/profile.tmp"));
    profile::ProfileStore again = profile::load_profile(file);
    EXPECT_TRUE(again.writable);
    EXPECT_EQ(again.data, store.data);
    EXPECT_EQ(again.data.talent_xp, 12u);
}

TEST_F(profile_store_files, a_file_it_cannot_use_is_kept_and_the_store_is_read_only) {
    // The first three cases start from a loadable profile and change one thing, so that change
    // alone explains the refusal.
    profile::Profile schema_two = fresh();
    schema_two.schema = 2;
    profile::Profile density_110 = fresh();
    density_110.last_options.density = 110;
    profile::Profile overspent = fresh();
    overspent.meta.talents[0] = 1;  // no experience earned
    const std::vector<std::pair<std::string, std::string>> cases{
        {"schema 2", *profile::encode_profile(schema_two)},
        {"density 110", *profile::encode_profile(density_110)},
        {"spent beyond earned", *profile::encode_profile(overspent)},
        {"no schema", "{}"},
        {"not JSON", "profile"},
    };
    for (const auto& [what, text] : cases) {
        write_file(text);
        profile::ProfileStore store = profile::load_profile(file);
        EXPECT_FALSE(store.writable) << what;
        EXPECT_EQ(store.message, std::string(profile::UNREADABLE_MESSAGE)) << what;
        // The fallback is the plain default profile, not whatever could be read from the refused
        // text.
        EXPECT_EQ(store.data, profile::default_profile()) << what;

        auto refused = profile::commit_profile(store, fresh(), file);
        ASSERT_FALSE(refused) << what;
        EXPECT_EQ(refused.error(), profile::REFUSED_COMMIT);
        // On a read-only store the credit returns true although nothing is credited or written.
        // True therefore means that there is nothing to retry, not that the run was saved.
        EXPECT_TRUE(profile::credit_run_and_save(store, file, "run-1", {5, 0, 5}, true, {})) << what;
        EXPECT_EQ(store.data, profile::default_profile()) << what;
        // The load's message stays: the refused commit reports its reason through its return value
        // and does not overwrite what the player is told about the file.
        EXPECT_EQ(store.message, std::string(profile::UNREADABLE_MESSAGE)) << what;
        EXPECT_EQ(read_file(), text) << what;
    }
}

TEST_F(profile_store_files, a_file_far_larger_than_any_profile_is_refused_unread_and_kept) {
    const std::string text = *profile::encode_profile(fresh());
    // Just past the bound, and a sparse 64 GB: reading that one whole would exhaust the memory,
    // so its refusal shows that it is not read.
    for (const std::uintmax_t size : {profile::MAX_FILE_BYTES + 1, std::uintmax_t{64} << 30}) {
        write_file(text);
        // Growing a file this way fills it with zero bytes, which a file system with sparse files
        // need not store, so 64 shifted left by 30 costs hardly any disk space.
        fs::resize_file(file, size);
        profile::ProfileStore store = profile::load_profile(file);
        EXPECT_FALSE(store.writable) << size;
        EXPECT_EQ(store.message, std::string(profile::UNREADABLE_MESSAGE)) << size;
        EXPECT_EQ(store.data, profile::default_profile()) << size;
        EXPECT_FALSE(profile::commit_profile(store, fresh(), file)) << size;
        EXPECT_EQ(fs::file_size(file), size) << "the file is kept";
    }
}

// A pipe with no writer would hold the start for good; a link to a device that never ends would
// read until the memory ran out. Both are refused unread, kept, and the game starts.
TEST_F(profile_store_files, a_pipe_or_a_device_in_the_files_place_is_refused_unread_and_kept) {
    // write_file is not used here, so the parent folder has to be made by hand before a pipe or
    // link can stand in it.
    fs::create_directories(file.parent_path());
    for (const bool pipe : {true, false}) {
        // Removes the pipe of the first round before the link is made. On a link it would delete
        // the link itself, not the device behind it.
        fs::remove(file);
        if (pipe) ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        else fs::create_symlink("/dev/zero", file);
        profile::ProfileStore store = profile::load_profile(file);
        EXPECT_FALSE(store.writable) << pipe;
        EXPECT_EQ(store.message, std::string(profile::UNREADABLE_MESSAGE)) << pipe;
        EXPECT_EQ(store.data, profile::default_profile()) << pipe;
        EXPECT_FALSE(profile::commit_profile(store, fresh(), file)) << pipe;
        // is_symlink looks at the link without following it, so this shows that the link itself is
        // still there.
        EXPECT_TRUE(pipe ? fs::is_fifo(file) : fs::is_symlink(file)) << "the file is kept";
    }
}

TEST_F(profile_store_files, a_name_from_the_file_keeps_only_what_typing_lets_in) {
    // Control characters are dropped singly and their neighbours kept: the escape byte goes but
    // its "[31m" stays as ordinary text. The pair C2 85 is one control character in UTF-8 and goes
    // whole, while the longer sequences for a letter and a symbol stay.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Ann\tBob", "AnnBob"},
        {"two\nlines", "twolines"},
        {"\x1b[31mred", "[31mred"},
        {"del\x7f and C1 \xC2\x85", "del and C1 "},
        {"Tellwick \xC3\x9F\xF0\x9F\x8C\xB2", "Tellwick \xC3\x9F\xF0\x9F\x8C\xB2"},
        {std::string(24, 'W'), std::string(24, 'W')},
    };
    for (const auto& [stored, shown] : cases) {
        profile::Profile p = fresh();
        p.meta.name = stored;
        const std::string text = *profile::encode_profile(p);
        write_file(text);
        profile::ProfileStore store = profile::load_profile(file);
        // Unwanted characters cost the name those characters, not the whole profile: the store
        // stays writable.
        ASSERT_TRUE(store.writable) << store.message.value_or("");
        EXPECT_EQ(store.data.meta.name, shown);
        EXPECT_EQ(read_file(), text) << "the load writes nothing";
    }
    // A name longer than a name may be is no profile, as the check of the record says.
    profile::Profile long_name = fresh();
    // That makes 25 characters, of which 24 would remain without the tab. The refusal shows that
    // the length is judged on the stored name, before any characters are dropped.
    long_name.meta.name = std::string(24, 'W') + "\t";
    write_file(*profile::encode_profile(long_name));
    EXPECT_FALSE(profile::load_profile(file).writable);
}

TEST_F(profile_store_files, a_file_that_cannot_be_read_is_unavailable) {
    block_file();
    profile::ProfileStore store = profile::load_profile(file);
    EXPECT_FALSE(store.writable);
    // A different message from the one for refused content: here the file could not be read at
    // all, so nothing is said about what it holds.
    EXPECT_EQ(store.message, std::string(profile::UNAVAILABLE_MESSAGE));
    EXPECT_TRUE(fs::is_directory(file));
}

// No folder can be had where the saves go: the load finds "no file", yet the store must not
// hope to write one.
TEST_F(profile_store_files, a_save_path_that_is_a_file_is_unavailable_and_never_written) {
    std::ofstream(base / "save", std::ios::binary) << "not a folder";
    // The load alone takes the absent file for a first start. Only the result of the folder claim
    // turns that store into an unavailable one.
    profile::ProfileStore store = profile::claimed_store(profile::load_profile(file), save_lock::claim(base / "save"));
    EXPECT_FALSE(store.writable);
    EXPECT_EQ(store.message, std::string(profile::UNAVAILABLE_MESSAGE));
    EXPECT_EQ(store.data, profile::default_profile());

    auto refused = profile::commit_profile(store, fresh(), file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), profile::REFUSED_COMMIT);
    EXPECT_TRUE(profile::credit_run_and_save(store, file, "run-1", {5, 0, 5}, true, {}));
    EXPECT_EQ(store.message, std::string(profile::UNAVAILABLE_MESSAGE));
    std::ifstream in(base / "save", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");

    // A file that could not be read keeps its own word; the copy that owns the folder changes nothing.
    const std::string unreadable_message(profile::UNREADABLE_MESSAGE);
    // The fields are data, message and writable. The store already carries a message, and a failed
    // claim must not replace it.
    profile::ProfileStore unreadable{profile::default_profile(), unreadable_message, false};
    EXPECT_EQ(profile::claimed_store(unreadable, save_lock::Claim::no_folder).message, unreadable_message);
    profile::ProfileStore fresh_store = profile::load_profile(base / "elsewhere/profile.json");
    const profile::ProfileStore owned = profile::claimed_store(fresh_store, save_lock::Claim::owned);
    EXPECT_TRUE(owned.writable);
    EXPECT_FALSE(owned.message);
}

TEST_F(profile_store_files, the_load_drops_an_unusable_custom_skin) {
    // One skin has the wrong length, 16000 bytes instead of 16384, with all its 4000 pixels
    // opaque; the other has the right length but just 100 opaque pixels out of 4096.
    for (const auto& [bytes, opaque] : {std::pair<std::size_t, std::size_t>{16000, 4000}, {16384, 100}}) {
        profile::Profile p = fresh();
        p.meta.skin = 3;
        p.meta.custom_skin = meta_progress::CustomSkin{std::vector<std::uint8_t>(bytes, 0), false};
        // A pixel takes four bytes and the last is its opacity: pixel 0 sets byte 3, and pixel
        // 3999 sets byte 15999, the end of the shorter skin.
        for (std::size_t i = 0; i < opaque; ++i) p.meta.custom_skin->rgba[i * 4 + 3] = 200;
        write_file(*profile::encode_profile(p));
        profile::ProfileStore store = profile::load_profile(file);
        EXPECT_TRUE(store.writable) << bytes << " " << opaque;
        EXPECT_FALSE(store.data.meta.custom_skin);
        // Skin 3 goes with the custom image, so the choice falls back to the default 2 when that
        // image is dropped.
        EXPECT_EQ(store.data.meta.skin, 2u);
    }
}

TEST_F(profile_store_files, an_older_record_is_converted_and_repaired_on_load) {
    // Three class builds and no class schema: the older single-build layout.
    write_file(R"({"schema": 1, "talent_xp": 200, "meta": {"archetype": 0, "starter": 0,
        "class_builds": [null, null, null], "talent_specs": [[null, null, null], [null, null, null], [null, null, null]],
        "active_specs": [0, 0, 0], "talents": [1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}})");
    profile::ProfileStore store = profile::load_profile(file);
    ASSERT_TRUE(store.writable) << store.message.value_or("");
    const meta_progress::MetaProgress& meta = store.data.meta;
    EXPECT_EQ(meta.class_schema, 1);
    // The three old slots grow to ten, one for class 0 and one for each of the classes 1 to 9.
    EXPECT_EQ(meta.class_builds.size(), 10u);
    EXPECT_EQ(meta.archetype, 1u);  // class 1 selected
    ASSERT_TRUE(meta.class_builds[0]);
    // The old record kept its ranks at the top level. They move into slot 0 when class 1 is
    // selected, so the earlier build is not lost.
    EXPECT_EQ(meta.class_builds[0]->talents[0], 1);
    EXPECT_TRUE(meta.class_gear.legacy_imported);
}

TEST_F(profile_store_files, commits_write_whole_files_and_refuse_invalid_candidates) {
    profile::ProfileStore store = profile::load_profile(file);
    // A change is made on a copy and handed over whole; store.data takes it on only when the
    // commit succeeds.
    profile::Profile candidate = store.data;
    candidate.meta.name = "Ivo";
    ASSERT_TRUE(profile::commit_profile(store, candidate, file));
    EXPECT_EQ(store.data.meta.name, "Ivo");
    const std::string saved = read_file();

    profile::Profile overspent = store.data;
    overspent.talent_xp = 80;  // one point earned, 30 spent
    // Six nodes at rank 5 make the 30 points spent, against the single point that 80 experience
    // earns.
    for (std::uint64_t n : {0, 1, 14, 15, 28, 29}) overspent.meta.talents[n] = 5;
    overspent.meta.archetype = 0;
    auto refused = profile::commit_profile(store, overspent, file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), profile::REFUSED_COMMIT);
    EXPECT_EQ(store.data.meta.name, "Ivo");
    // A refused candidate says nothing about the saved file, so the store gets no message and both
    // its data and the file stay as they were.
    EXPECT_FALSE(store.message);
    EXPECT_EQ(read_file(), saved);
}

TEST_F(profile_store_files, saved_class_gear_loads_back_by_id) {
    profile::ProfileStore store = profile::load_profile(file);
    profile::Profile candidate = store.data;
    auto& gear = candidate.meta.class_gear;
    // The ids are deliberately not in ascending order, since the comparison after loading also
    // requires the order to survive. Both equipped ids are among the owned ones.
    gear.owned = {101000, 101010, 101020, 101030, 101050, 101040, 101840};
    gear.equipped = {101010, 101840};
    gear.active_classes = {1};
    ASSERT_TRUE(profile::commit_profile(store, candidate, file));
    const profile::ProfileStore loaded = profile::load_profile(file);
    EXPECT_TRUE(loaded.writable);
    EXPECT_EQ(loaded.data.meta.class_gear.equipped, gear.equipped);
    EXPECT_EQ(loaded.data.meta.class_gear.owned, gear.owned);
}

TEST_F(profile_store_files, a_failed_commit_keeps_the_profile_and_asks_for_a_retry) {
    profile::ProfileStore store = profile::load_profile(file);
    const profile::Profile before = store.data;
    profile::Profile candidate = before;
    candidate.meta.name = "Ivo";
    // Blocked only after the load, so the store is writable and it is the write itself that fails.
    block_file();
    EXPECT_FALSE(profile::commit_profile(store, candidate, file));
    EXPECT_EQ(store.data, before);
    EXPECT_EQ(store.message, std::string(profile::COMMIT_RETRY_MESSAGE));
    // Still writable, unlike after a refused load: the same candidate can be committed again, and
    // success clears the message.
    EXPECT_TRUE(store.writable);
    unblock_file();
    ASSERT_TRUE(profile::commit_profile(store, candidate, file));
    EXPECT_FALSE(store.message);
    EXPECT_EQ(store.data.meta.name, "Ivo");
}

TEST_F(profile_store_files, a_run_is_credited_once_and_a_failed_write_credits_it_later) {
    profile::ProfileStore store = profile::load_profile(file);
    const meta_progress::TalentReward reward{790, 39, 829};
    const run_rules::RunOptions options{200, 100, 100, 100};

    block_file();
    EXPECT_FALSE(profile::credit_run_and_save(store, file, "run-9", reward, true, options));
    EXPECT_EQ(store.message, std::string(profile::CREDIT_RETRY_MESSAGE));
    EXPECT_EQ(store.data.talent_xp, 0u);
    // The id must not be recorded before the write succeeds, or the retry would take the run for
    // one already credited and its 829 experience would be lost.
    EXPECT_TRUE(store.data.credited_runs.empty());
    EXPECT_FALSE(store.data.last_receipt);

    unblock_file();
    ASSERT_TRUE(profile::credit_run_and_save(store, file, "run-9", reward, true, options));
    EXPECT_FALSE(store.message);
    EXPECT_EQ(store.data.talent_xp, 829u);
    EXPECT_EQ(store.data.completed_runs, 1u);
    EXPECT_EQ(store.data.wins, 1u);
    EXPECT_EQ(store.data.last_options, options);
    EXPECT_EQ(store.data.last_receipt, (profile::Receipt{"run-9", reward, true}));

    // Again: nothing changes and nothing is written.
    fs::remove(file);
    ASSERT_TRUE(profile::credit_run_and_save(store, file, "run-9", reward, true, options));
    EXPECT_EQ(store.data.talent_xp, 829u);
    EXPECT_EQ(store.data.credited_runs, std::vector<std::string>{"run-9"});
    EXPECT_FALSE(fs::exists(file));
}

TEST(profile_store, crediting_keeps_the_newest_ids_and_saturates_its_counters) {
    profile::Profile p = profile::default_profile();
    for (int i = 0; i < 256; ++i) p.credited_runs.push_back("old-" + std::to_string(i));
    // Adding 3 to this value would wrap round to 1, and one more completed run would wrap to 0;
    // both counters must stop at the maximum instead.
    p.talent_xp = std::numeric_limits<std::uint64_t>::max() - 1;
    p.completed_runs = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(profile::credit_run(p, "new", {3, 0, 3}, false, {}));
    EXPECT_EQ(p.credited_runs.size(), 256u);
    // The list was full at 256 ids, so adding "new" pushes out the oldest, old-0.
    EXPECT_EQ(p.credited_runs.front(), "old-1");
    EXPECT_EQ(p.credited_runs.back(), "new");
    EXPECT_EQ(p.talent_xp, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(p.completed_runs, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(p.wins, 0u);
    // old-5 is still in the list, so this credit is turned down, while the same id in capitals
    // counts as another run.
    EXPECT_FALSE(profile::credit_run(p, "old-5", {3, 0, 3}, false, {}));
    EXPECT_TRUE(profile::credit_run(p, "OLD-5", {3, 0, 3}, false, {}));  // ids compare byte for byte
}

TEST(profile_store, each_launch_mode_has_its_own_file) {
    const fs::path base = base_folder::base_dir();
    launch::LaunchOptions normal;
    EXPECT_EQ(profile::profile_path(normal), base / "save/profile.json");
    launch::LaunchOptions armory;
    armory.menu_test = true;
    EXPECT_EQ(profile::profile_path(armory), base / "artifacts/armory-test-profile.json");
    // Pointers to members let one loop switch on a single flag at a time, on options made anew in
    // each round.
    for (bool launch::LaunchOptions::* flag :
         {&launch::LaunchOptions::smoke_test, &launch::LaunchOptions::benchmark, &launch::LaunchOptions::forest_test,
          &launch::LaunchOptions::audio_test, &launch::LaunchOptions::scene_test}) {
        launch::LaunchOptions automated;
        automated.*flag = true;
        EXPECT_EQ(profile::profile_path(automated), base / "artifacts/automated-profile.json");
        const profile::ProfileStore store = profile::startup_store(automated);
        EXPECT_TRUE(store.writable);
        // Automated launches start without a class, whereas the armory test below starts as class
        // 1.
        EXPECT_EQ(store.data.meta.archetype, 0u);
    }
    const profile::ProfileStore armory_store = profile::startup_store(armory);
    EXPECT_EQ(armory_store.data.meta.archetype, 1u);
    EXPECT_FALSE(armory_store.message);
}

}  // namespace
