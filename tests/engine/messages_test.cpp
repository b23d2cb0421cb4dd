/*
 * Checks how long a written message stays readable and which reads return it. The first test ages
 * a bare message store by hand, while the others let an App do it, with systems reading and
 * writing the store held by its world. Two rules interact here: a reader gets a message once, and
 * the store drops a message at the second update after its write, read or not.
 */
#include "engine/prelude.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace engine;

struct Ping {
    int value = 0;
};

TEST(engine_messages, a_message_is_readable_for_two_frames_then_gone) {
    Messages<Ping> messages;
    messages.write(Ping{1});
    EXPECT_EQ(messages.since(0).size(), 1u);
    messages.update();  // next frame
    messages.write(Ping{2});
    std::vector<int> values;
    // Asking from 0 returns whatever is still held, so a value missing here has been dropped, not
    // merely read before.
    for (const Ping& ping : messages.since(0)) {
        values.push_back(ping.value);
    }
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
    // This is the second update since 1 was written but the first since 2, so only 1 goes.
    messages.update();
    ASSERT_EQ(messages.since(0).size(), 1u);
    EXPECT_EQ(messages.since(0).at(0).value, 2);
    messages.update();
    EXPECT_TRUE(messages.since(0).empty());
}

TEST(engine_messages, every_reader_sees_every_message_once) {
    App app;
    std::vector<int> early;
    std::vector<int> late;
    int frame = 0;
    // The chain fixes the order early, writer, late. In frame 1 the early reader finds nothing and
    // the late one gets 1; in frame 2 early gets 1 and late gets 2; in frame 3 early gets 2.
    app.add_systems(Update, chain(
                                [&early](MessageReader<Ping> reader) {
                                    for (const Ping& ping : reader.read()) {
                                        early.push_back(ping.value);
                                    }
                                },
                                [&frame](MessageWriter<Ping> writer) {
                                    ++frame;
                                    // Writing stops after frame 2, so the remaining updates would
                                    // expose a message delivered twice.
                                    if (frame <= 2) {
                                        writer.write(Ping{frame});
                                    }
                                },
                                [&late](MessageReader<Ping> reader) {
                                    for (const Ping& ping : reader.read()) {
                                        late.push_back(ping.value);
                                    }
                                }));
    for (int index = 0; index < 5; ++index) {
        app.update();
    }
    // The early reader catches each message one frame later; nobody sees one twice.
    EXPECT_EQ(early, (std::vector<int>{1, 2}));
    EXPECT_EQ(late, (std::vector<int>{1, 2}));
}

TEST(engine_messages, a_reader_that_skips_two_frames_misses_the_messages) {
    App app;
    app.add_message<Ping>();
    std::vector<int> seen;
    bool reading = false;
    app.add_systems(Update, [&](MessageReader<Ping> reader) {
        // The system runs in every update but calls read() only once the flag is set. By then 1
        // has aged out during the three idle updates, though this reader never saw it.
        if (reading) {
            for (const Ping& ping : reader.read()) {
                seen.push_back(ping.value);
            }
        }
    });
    app.world().write_message(Ping{1});
    app.update();
    app.update();
    app.update();
    app.world().write_message(Ping{2});
    reading = true;
    app.update();
    EXPECT_EQ(seen, std::vector<int>{2});
}

}  // namespace

namespace {

TEST(engine_messages, messages_written_while_reading_wait_for_the_next_read) {
    App app;
    app.add_message<Ping>();
    app.world().write_message(Ping{1});
    std::vector<int> seen;
    // Reader and writer share one message type in one system, so the loop must not pick up what it
    // writes itself. Each update reads one value and writes the next: 1 leads to 2, 2 to 3, and 3
    // fails the test below and ends the series.
    app.add_systems(Update, [&seen](MessageReader<Ping> reader, MessageWriter<Ping> writer) {
        for (const Ping& ping : reader.read()) {
            seen.push_back(ping.value);
            if (ping.value < 3) {
                writer.write(Ping{ping.value + 1});
            }
        }
    });
    app.update();
    app.update();
    app.update();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

}  // namespace
