/*
 * Tests Fifo, a fixed-capacity ring that signals through events: the not-empty and full events are
 * reached through getFifoInfo().ring, and the empty and not-full events through the Fifo itself.
 * The tests add through the Fifo and remove through the ring. They check that misuse throws
 * InternalError with a fixed text, that an element is released as soon as it is removed, that a
 * Squasher merges an incoming element into the newest queued one, and that one producer and one
 * consumer keep the order.
 */
#include "core/sys/libutils/Fifo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qx::sys;

namespace {

using Fifo16 = Fifo<int, 16>;

constexpr char FULL_TEXT[] = "Attempt to add to an already full fifo in Fifo::Add()";
constexpr char EMPTY_REMOVE_TEXT[] = "Attempt to remove an element from an already empty fifo in Fifo::Remove()";
constexpr char EMPTY_READ_TEXT[] = "Attempt to read empty fifo in Fifo::getFirst()";

// The misuse text is the end of the error's description.
void expectInternalError(const std::function<void()>& misuse, const std::string& text)
{
    try {
        misuse();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const InternalError& error) {
        const std::string what = error.what();
        EXPECT_TRUE(what.size() >= text.size() && what.compare(what.size() - text.size(), text.size(), text) == 0)
            << what;
    }
}

bool signalled(Waitable& event)
{
    // A zero timeout polls the event without blocking.
    return event.wait(0);
}

} // namespace

TEST(FifoTest, EventsAreRaisedOnlyWhenTheFifoCrossesIntoTheirState)
{
    Fifo16 fifo;
    auto& ring = *fifo.getFifoInfo().ring;
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_FALSE(signalled(ring.notEmptyEvent()));
    EXPECT_FALSE(signalled(fifo.getEmptyEvent()));

    // Going from 0 to 1 element signals not-empty; adds 2 to 15 do not signal it again, because
    // the fifo does not cross out of empty again.
    fifo.add(0);
    EXPECT_TRUE(signalled(ring.notEmptyEvent()));
    for (int i = 1; i < 15; ++i) {
        fifo.add(i);
    }
    EXPECT_FALSE(signalled(ring.notEmptyEvent()));
    EXPECT_FALSE(signalled(ring.fullEvent()));
    EXPECT_FALSE(fifo.isFull());

    fifo.add(15);
    EXPECT_TRUE(fifo.isFull());
    EXPECT_TRUE(signalled(ring.fullEvent()));
    // The seventeenth add to a capacity-16 fifo throws, and the full event is not signalled again.
    expectInternalError([&] { fifo.add(16); }, FULL_TEXT);
    EXPECT_FALSE(signalled(ring.fullEvent()));

    EXPECT_EQ(ring.getFirst(), 0);
    ring.remove();
    // Removing one element from the full fifo (16 to 15) signals not-full; the empty event is
    // signalled only at the last removal.
    EXPECT_TRUE(signalled(fifo.getNotFullEvent()));
    for (int i = 1; i < 16; ++i) {
        EXPECT_FALSE(signalled(fifo.getEmptyEvent())) << i;
        EXPECT_EQ(ring.getFirst(), i);
        ring.remove();
    }
    EXPECT_TRUE(signalled(fifo.getEmptyEvent()));
    EXPECT_FALSE(signalled(fifo.getNotFullEvent()));
    EXPECT_TRUE(fifo.isEmpty());

    expectInternalError([&] { ring.remove(); }, EMPTY_REMOVE_TEXT);
    expectInternalError([&] { (void)ring.getFirst(); }, EMPTY_READ_TEXT);

    // Across the wrap of the indices the order stays.
    fifo.add(100);
    EXPECT_TRUE(signalled(ring.notEmptyEvent()));
    fifo.add(101);
    EXPECT_EQ(ring.getFirst(), 100);
    ring.remove();
    EXPECT_EQ(ring.getFirst(), 101);
}

// Uses the shared_ptr use count: the queued copy adds one reference, and remove() drops it at once
// rather than when the slot is reused.
TEST(FifoTest, RemoveReleasesTheElementAtOnce)
{
    Fifo<std::shared_ptr<int>, 2> fifo;
    auto shared = std::make_shared<int>(7);
    fifo.add(shared);
    EXPECT_EQ(shared.use_count(), 2);
    fifo.getFifoInfo().ring->remove();
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(FifoTest, InfoDescribesTheRingAndAccessCannotBeSet)
{
    Fifo16 fifo;
    auto& ring = *fifo.getFifoInfo().ring;
    (void)ring.fullEvent().wait(0); // the pipes come into being at their first wait
    (void)ring.notEmptyEvent().wait(0);
    const auto info = fifo.getFifoInfo();
    // capacity is the template size, and the handles are those of the ring's two events, which are
    // distinct and valid.
    EXPECT_EQ(info.capacity, 16u);
    EXPECT_EQ(info.fullEvent, ring.fullEvent().getHandle());
    EXPECT_EQ(info.notEmptyEvent, ring.notEmptyEvent().getHandle());
    EXPECT_GE(info.fullEvent, 0);
    EXPECT_NE(info.fullEvent, info.notEmptyEvent);

    SecurityIdentifier who;
    // setAccess reports failure here.
    EXPECT_FALSE(fifo.setAccess(who, true, ISecurableObject::READ_ACCESS));
}

namespace {

// Merges an element into an equal newest one.
struct MergeEqual : Squasher<int>
{
    // Returning true means the incoming value was absorbed into queued; the sequence below shows
    // that only the newest queued element is compared.
    bool squash(const int& incoming, int& queued) override { return incoming == queued; }
};

} // namespace

TEST(FifoTest, SquasherMergesIntoTheNewestQueuedElement)
{
    Fifo<int, 4, MergeEqual> fifo;
    auto& ring = *fifo.getFifoInfo().ring;
    // The first 1 is queued, the second merges, 2 is queued, the next 1 is queued because the
    // newest is 2, and the last 1 merges into it: three elements, within capacity 4.
    for (int value : {1, 1, 2, 1, 1}) {
        fifo.add(value);
    }
    std::vector<int> queued;
    while (!ring.isEmpty()) {
        queued.push_back(ring.getFirst());
        ring.remove();
    }
    EXPECT_EQ(queued, (std::vector<int>{1, 2, 1}));
}

// One producer and one consumer at full speed, the producer waiting for room the way the
// bus does: the not-full event is an edge, so isFull is tested again after every wait.
TEST(FifoTest, OneProducerAndOneConsumerKeepEveryElementInOrder)
{
    // 200000 elements through 16 slots force many full and empty transitions; each wait is capped
    // at 10 ms, so a missed edge only delays the loop instead of hanging it.
    constexpr int COUNT = 200'000;
    constexpr std::int64_t STEP_US = 10'000;
    Fifo16 fifo;
    auto& ring = *fifo.getFifoInfo().ring;

    std::thread producer([&] {
        for (int i = 0; i < COUNT; ++i) {
            while (fifo.isFull()) {
                (void)fifo.getNotFullEvent().wait(STEP_US);
            }
            fifo.add(i);
        }
    });

    int expected = 0;
    int outOfOrder = 0;
    while (expected < COUNT) {
        // Like the producer, the consumer checks its condition again after every wait, because the
        // event is an edge.
        if (ring.isEmpty()) {
            (void)ring.notEmptyEvent().wait(STEP_US);
            continue;
        }
        // Counts mismatches instead of asserting on each one, so a single report covers the whole
        // run.
        if (ring.getFirst() != expected) {
            ++outOfOrder;
        }
        ring.remove();
        ++expected;
    }
    producer.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_TRUE(fifo.isEmpty());
}
