// SPDX-License-Identifier: Apache-2.0
// The stream from the module's process: every byte written comes out once
// and in order, also where the stream wraps around; the writer rings when the
// stream is half full, and waits while it is full until the reader takes,
// woken by the take; a writer's count that cannot be is refused.
#include "tools/powerhost/report_stream.h"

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

using powerhost::ReportStream;

namespace {

constexpr std::size_t kCapacity = ReportStream::kCapacity;

bool rung(const ReportStream& stream, int wait_ms) {
    pollfd bell{stream.doorbell(), POLLIN, 0};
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

TEST(ReportStreamTest, EveryByteComesOutOnceAndInOrderAcrossTheWrap) {
    std::string error;
    ReportStream stream(error);
    ASSERT_EQ(error, "");
    // Pieces of many sizes, some larger than the stream, three times round it.
    constexpr std::size_t total = 3 * kCapacity + 12345;
    std::thread writer([&stream] {
        std::size_t at = 0;
        for (std::size_t piece = 1; at < total; piece = piece * 3 % 200003 + 1) {
            const std::size_t size = std::min(piece, total - at);
            const std::string bytes = stream_bytes(at, size);
            stream.write(bytes.data(), bytes.size());
            at += size;
        }
    });
    std::string out;
    while (out.size() < total) {
        (void)rung(stream, 5);
        stream.answer_doorbell();
        ASSERT_TRUE(stream.take(out));
    }
    writer.join();
    ASSERT_EQ(out.size(), total);
    EXPECT_TRUE(out == stream_bytes(0, total)) << "the bytes came out changed or out of order";
}

TEST(ReportStreamTest, TheWriterRingsWhenTheStreamIsHalfFull) {
    std::string error;
    ReportStream stream(error);
    const std::string almost(kCapacity / 2 - 1, 'x');
    stream.write(almost.data(), almost.size());
    EXPECT_FALSE(rung(stream, 0)) << "rang before half full";
    stream.write("x", 1);
    EXPECT_TRUE(rung(stream, 0)) << "half full and no ring";
}

TEST(ReportStreamTest, AFullStreamWaitsForTheReaderAndGoesOnOnceTaken) {
    std::string error;
    ReportStream stream(error);
    // Answered at half full, so that only the full stream can ring again.
    const std::string half(kCapacity / 2, 'a');
    stream.write(half.data(), half.size());
    stream.answer_doorbell();
    const std::string more = stream_bytes(0, kCapacity);
    std::thread writer([&stream, &more] { stream.write(more.data(), more.size()); });
    EXPECT_TRUE(rung(stream, 5000)) << "the writer waits on a full stream without ringing";
    std::string out;
    while (out.size() < half.size() + more.size()) {
        stream.answer_doorbell();
        ASSERT_TRUE(stream.take(out));
        (void)rung(stream, 5);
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

TEST(ReportStreamTest, AWriterWaitingOnAFullStreamIsWokenByTheTake) {
    // The writer's wait, played here as it waits, with a limit far longer
    // than its own: only the take's wake ends it in time.
    std::string error;
    ReportStream stream(error);
    stream.write("abc", 3);
    powerhost_stream_memory& memory = stream.memory();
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
    ASSERT_TRUE(stream.take(out));
    writer.join();
    EXPECT_EQ(woken, 0) << "the wait ended by " << (woken == ETIMEDOUT ? "its limit" : "another cause");
}

TEST(ReportStreamTest, AWritersCountThatNoWriterCanHaveIsRefusedAndNothingIsTaken) {
    // The module's code can write the count as freely as the writer does.
    for (const auto& [name, forged] : {std::pair<const char*, std::uint64_t>{"behind what was taken", 2},
                                       {"past the ring", 3 + kCapacity + 1}}) {
        std::string error;
        ReportStream stream(error);
        stream.write("abc", 3);
        std::string out;
        ASSERT_TRUE(stream.take(out));
        stream.memory().written = forged;
        EXPECT_FALSE(stream.take(out)) << name;
        EXPECT_EQ(out, "abc") << name;
    }
}

TEST(ReportStreamTest, TheReaderKeepsItsOwnCountOfWhatItTook) {
    // The shared count of what was taken, scribbled back to 0, does not make
    // the reader hand the same bytes on again.
    std::string error;
    ReportStream stream(error);
    stream.write("abc", 3);
    std::string out;
    ASSERT_TRUE(stream.take(out));
    stream.memory().taken = 0;
    stream.write("de", 2);
    ASSERT_TRUE(stream.take(out));
    EXPECT_EQ(out, "abcde");
}

TEST(ReportStreamTest, AfterACountThatCannotBeTheRingIsReadFromWhereTheReaderIs) {
    // The reader zeroes what it took: what the writer wrote after it ends
    // where the zeros begin, however the writer's count was forged.
    std::string error;
    ReportStream stream(error);
    const std::string first = stream_bytes(0, kCapacity / 2);
    stream.write(first.data(), first.size());
    std::string out;
    ASSERT_TRUE(stream.take(out));
    stream.write("after", 5);
    stream.memory().written += 3 * kCapacity;
    ASSERT_FALSE(stream.take(out));
    std::string left;
    stream.take_regardless(left);
    ASSERT_EQ(left.size(), kCapacity);
    EXPECT_EQ(left.substr(0, 5), "after");
    EXPECT_EQ(left.find_first_not_of('\0', 5), std::string::npos) << "bytes taken before are still there";
}

}  // namespace
