/*
 * Checks the small value types used around flushing: the default sync point equals the one with
 * both parts at 0xFFFFFFFFu, flush events built by the two factories compare equal to the matching
 * constructor calls and print as fixed text, and requestor ids come from one process-wide counter
 * that several threads can call at once.
 */
#include "core/sys/libutils/SyncPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

namespace qx::sys {
namespace {

TEST(SyncPoint, DefaultIsTheInvalidPoint) {
    constexpr SyncPoint invalid;
    // Both parts must match: the next two checks show that a single all-ones part does not make
    // the default point.
    EXPECT_EQ(invalid, SyncPoint(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_NE(invalid, SyncPoint(0xFFFFFFFFu, 0));
    EXPECT_NE(invalid, SyncPoint(0, 0xFFFFFFFFu));
    EXPECT_FALSE(SyncPoint(1, 2) != SyncPoint(1, 2));
}

TEST(AsyncFlushEvent, FactoriesAndEquality) {
    const SyncPoint point(7, 9);
    const auto complete = AsyncFlushEvent::createCompleteEvent(point);
    EXPECT_EQ(complete, AsyncFlushEvent(point, AsyncFlushEvent::Complete, 0));
    // The one-argument constructor gives the complete code and zero bytes, just as the factory
    // does.
    EXPECT_EQ(complete, AsyncFlushEvent(point));

    const auto submitted = AsyncFlushEvent::createSubmittedEvent(point, 4096);
    EXPECT_EQ(submitted, AsyncFlushEvent(point, AsyncFlushEvent::Submitted, 4096));
    EXPECT_FALSE(submitted == AsyncFlushEvent(point, AsyncFlushEvent::Submitted, 4095));
    EXPECT_FALSE(submitted == AsyncFlushEvent(SyncPoint(7, 8), AsyncFlushEvent::Submitted, 4096));
    EXPECT_FALSE(submitted == complete);
}

TEST(AsyncFlushEvent, TextForm) {
    std::ostringstream os;
    // std::hex is set, yet the expected text holds decimal numbers, so the operator prints decimal
    // whatever base the stream is in.
    os << std::hex << AsyncFlushEvent::createSubmittedEvent(SyncPoint(), 4096);
    EXPECT_EQ(os.str(), "syncPoint 4294967295 4294967295 code 1 bytesSinceLastFlush 4096");
}

// Each test runs in a process of its own, so this is the process's first id.
TEST(GenerateRequestorId, CountsFromZeroWithoutDuplicatesAcrossThreads) {
    EXPECT_EQ(generateRequestorId(), 0u);
    EXPECT_EQ(generateRequestorId(), 1u);

    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 1000;
    std::vector<std::vector<std::uint32_t>> ids(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                ids[t].push_back(generateRequestorId());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<std::uint32_t> all;
    for (const auto& list : ids) {
        all.insert(all.end(), list.begin(), list.end());
    }
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // After the two single calls, 4 threads times 1000 ids must be exactly 2 through 4001 once
        // sorted, so no id is repeated or skipped.
        ASSERT_EQ(all[i], i + 2);
    }
}

} // namespace
} // namespace qx::sys
