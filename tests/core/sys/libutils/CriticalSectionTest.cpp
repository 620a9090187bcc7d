/*
 * Checks the recursive critical section, its scope lock and the atomic helpers. Other-thread entry
 * is tested from a fresh thread, because the owner's own try would succeed recursively. Four
 * threads of 10 000 increments each check that the lock serialises them and that AtomicFetchAndAdd
 * loses no updates.
 */
#include "core/sys/libutils/CriticalSection.h"

#include "core/sys/libutils/Atomic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qx::sys {
namespace {

// Leaving after a successful entry keeps the section from staying held by a thread that has ended.
bool tryEnterFromAnotherThread(const CriticalSection& section)
{
    bool entered = false;
    std::thread([&] {
        entered = section.tryEnterNow();
        if (entered) {
            section.leave();
        }
    }).join();
    return entered;
}

TEST(CriticalSectionTest, OwnerEntersAgainAndOthersWaitUntilTheLastLeave)
{
    const CriticalSection section;
    section.enter();
    // The owner now holds the section twice; the next enter makes three, so three leaves are
    // needed before another thread can enter.
    ASSERT_TRUE(section.tryEnterNow()); // recursive
    section.enter();
    EXPECT_FALSE(tryEnterFromAnotherThread(section));
    section.leave();
    section.leave();
    EXPECT_FALSE(tryEnterFromAnotherThread(section));
    section.leave();
    EXPECT_TRUE(tryEnterFromAnotherThread(section));
}

TEST(CriticalSectionTest, SerialisesThreadsAndLockReleasesOnThrow)
{
    const CriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // A lock per increment makes every ++counter run alone, so the total must be 4 ×
                // 10 000.
                const CriticalSectionLock lock(section);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 40000);

    // The lock's destructor runs during unwinding, so the section is free again after the catch.
    try {
        const CriticalSectionLock lock(section);
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(tryEnterFromAnotherThread(section));
}

TEST(AtomicTest, OperationsReturnThePreviousValueAndDoNotLoseUpdates)
{
    std::atomic<std::uint32_t> value{5};
    // Each call returns the value before the change: 5, then 8 after adding 3, then 42 after the
    // exchange.
    EXPECT_EQ(AtomicFetchAndAdd(&value, 3), 5u);
    EXPECT_EQ(AtomicExchange(&value, 42), 8u);
    EXPECT_EQ(AtomicFetchAndAdd(&value, 0xFFFFFFFFu), 42u); // wraps: adding -1
    EXPECT_EQ(value.load(), 41u);

    std::atomic<std::uint32_t> shared{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                (void)AtomicFetchAndAdd(&shared, 1);
            }
            MemoryBarrier();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared.load(), 40000u);
}

} // namespace
} // namespace qx::sys
