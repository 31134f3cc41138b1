// SPDX-License-Identifier: Apache-2.0
// The channel from the module's process: every byte written comes out once
// and in order, also where the stream wraps around; the writer rings when the
// stream is half full, and waits while it is full until the reader takes,
// woken by the take; a writer's count that cannot be is refused.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "tools/powerhost/report_channel.h"

using powerhost::ReportChannel;

namespace {

constexpr std::size_t kCapacity = ReportChannel::kCapacity;

bool rung(const ReportChannel& channel, int wait_ms) {
    pollfd bell{channel.doorbell(), POLLIN, 0};
    return poll(&bell, 1, wait_ms) == 1;
}

// Bytes that tell their place: byte i of the stream is (i * 7 + i / 251) % 256.
std::string stream_bytes(std::size_t from, std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = from + i;
        bytes[i] = static_cast<char>((at * 7 + at / 251) % 256);
    }
    return bytes;
}

TEST(ReportChannelTest, EveryByteComesOutOnceAndInOrderAcrossTheWrap) {
    std::string error;
    ReportChannel channel(error);
    ASSERT_EQ(error, "");
    // Pieces of many sizes, some larger than the channel, three times round it.
    constexpr std::size_t total = 3 * kCapacity + 12345;
    std::thread writer([&channel] {
        std::size_t at = 0;
        for (std::size_t piece = 1; at < total; piece = piece * 3 % 200003 + 1) {
            const std::size_t size = std::min(piece, total - at);
            const std::string bytes = stream_bytes(at, size);
            channel.write(bytes.data(), bytes.size());
            at += size;
        }
    });
    std::string out;
    while (out.size() < total) {
        (void)rung(channel, 5);
        channel.answer_doorbell();
        ASSERT_TRUE(channel.take(out));
    }
    writer.join();
    ASSERT_EQ(out.size(), total);
    EXPECT_TRUE(out == stream_bytes(0, total)) << "the bytes came out changed or out of order";
}

TEST(ReportChannelTest, TheWriterRingsWhenTheStreamIsHalfFull) {
    std::string error;
    ReportChannel channel(error);
    const std::string almost(kCapacity / 2 - 1, 'x');
    channel.write(almost.data(), almost.size());
    EXPECT_FALSE(rung(channel, 0)) << "rang before half full";
    channel.write("x", 1);
    EXPECT_TRUE(rung(channel, 0)) << "half full and no ring";
}

TEST(ReportChannelTest, AFullStreamWaitsForTheReaderAndGoesOnOnceTaken) {
    std::string error;
    ReportChannel channel(error);
    // Answered at half full, so that only the full stream can ring again.
    const std::string half(kCapacity / 2, 'a');
    channel.write(half.data(), half.size());
    channel.answer_doorbell();
    const std::string more = stream_bytes(0, kCapacity);
    std::thread writer([&channel, &more] { channel.write(more.data(), more.size()); });
    EXPECT_TRUE(rung(channel, 5000)) << "the writer waits on a full stream without ringing";
    std::string out;
    while (out.size() < half.size() + more.size()) {
        channel.answer_doorbell();
        ASSERT_TRUE(channel.take(out));
        (void)rung(channel, 5);
    }
    writer.join();
    EXPECT_TRUE(out == half + more);
}

// The state /proc gives a thread of this process: 'S' while it sleeps.
char thread_state(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 ? text[close + 2] : '\0';
}

TEST(ReportChannelTest, AWriterWaitingOnAFullStreamIsWokenByTheTake) {
    // The writer's wait, played here as it waits, with a limit far longer
    // than its own: only the take's wake ends it in time.
    std::string error;
    ReportChannel channel(error);
    channel.write("abc", 3);
    powerhost_stream_memory& memory = channel.memory();
    const std::uint32_t takes = memory.takes;
    memory.writer_waits = 1;
    std::atomic<long> waiter_id{0};
    std::atomic<int> woken{-1};  // 0, or why the wait ended otherwise
    std::thread writer([&] {
        waiter_id = syscall(SYS_gettid);
        const timespec limit{10, 0};
        woken = syscall(SYS_futex, &memory.takes, FUTEX_WAIT, takes, &limit, nullptr, 0) == 0 ? 0 : errno;
    });
    // Asleep in the wait before the take, so that the take must wake it.
    for (int waited_ms = 0; (waiter_id == 0 || thread_state(waiter_id) != 'S') && waited_ms < 10000;
         ++waited_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string out;
    ASSERT_TRUE(channel.take(out));
    writer.join();
    EXPECT_EQ(woken, 0) << "the wait ended by " << (woken == ETIMEDOUT ? "its limit" : "another cause");
}

TEST(ReportChannelTest, AWritersCountThatNoWriterCanHaveIsRefusedAndNothingIsTaken) {
    // The module's code can write the count as freely as the writer does.
    for (const auto& [name, forged] : {std::pair<const char*, std::uint64_t>{"behind what was taken", 2},
                                       {"past the ring", 3 + kCapacity + 1}}) {
        std::string error;
        ReportChannel channel(error);
        channel.write("abc", 3);
        std::string out;
        ASSERT_TRUE(channel.take(out));
        channel.memory().written = forged;
        EXPECT_FALSE(channel.take(out)) << name;
        EXPECT_EQ(out, "abc") << name;
    }
}

TEST(ReportChannelTest, TheReaderKeepsItsOwnCountOfWhatItTook) {
    // The shared count of what was taken, scribbled back to 0, does not make
    // the reader hand the same bytes on again.
    std::string error;
    ReportChannel channel(error);
    channel.write("abc", 3);
    std::string out;
    ASSERT_TRUE(channel.take(out));
    channel.memory().taken = 0;
    channel.write("de", 2);
    ASSERT_TRUE(channel.take(out));
    EXPECT_EQ(out, "abcde");
}

TEST(ReportChannelTest, AfterACountThatCannotBeTheRingIsReadFromWhereTheReaderIs) {
    // The reader zeroes what it took: what the writer wrote after it ends
    // where the zeros begin, however the writer's count was forged.
    std::string error;
    ReportChannel channel(error);
    const std::string first = stream_bytes(0, kCapacity / 2);
    channel.write(first.data(), first.size());
    std::string out;
    ASSERT_TRUE(channel.take(out));
    channel.write("after", 5);
    channel.memory().written += 3 * kCapacity;
    ASSERT_FALSE(channel.take(out));
    std::string left;
    channel.take_regardless(left);
    ASSERT_EQ(left.size(), kCapacity);
    EXPECT_EQ(left.substr(0, 5), "after");
    EXPECT_EQ(left.find_first_not_of('\0', 5), std::string::npos) << "bytes taken before are still there";
}

}  // namespace
