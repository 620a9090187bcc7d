/*
 * Checks that a command thread with a four-slot FIFO receives a thousand commands in the order
 * sent. The test thread is the producer: send waits on the FIFO's not-full event in 10 ms steps
 * whenever the FIFO is full. The collector's main loop waits on the not-empty event the same way,
 * reads and removes the first command, and returns on STOP. join then lets the test compare the
 * received list with the sent one.
 */
#include "core/sys/libutils/CommandThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace qx::sys;

namespace {

// Sentinel that ends main; it is never stored in received.
constexpr int STOP = -1;
// Wait step in microseconds, 10 ms.
constexpr std::int64_t STEP_US = 10'000;

// Drains its commands until STOP, keeping them in arrival order.
class Collector : public CommandThread<int, 4>
{
public:
    Collector()
        : Identity("test", "collector"), Logged()
    {
    }
    // Joining before destruction keeps the thread from running on while received is destroyed.
    ~Collector() override { (void)join(JOIN_INFINITE); }

    // The producer's side, as the bus queues its hotplug events.
    void send(int command)
    {
        // The wait may time out, so fullness is checked again each time round.
        while (commandFifo().isFull()) {
            (void)commandFifo().getNotFullEvent().wait(STEP_US);
        }
        commandFifo().add(command);
    }

    std::vector<int> received;

protected:
    void main() override
    {
        for (;;) {
            auto& queue = commands();
            // A timed wait with recheck keeps the loop going even if the event is missed.
            if (queue.isEmpty()) {
                (void)queue.notEmptyEvent().wait(STEP_US);
                continue;
            }
            // The command is copied out before remove frees its slot.
            const int command = queue.getFirst();
            queue.remove();
            if (command == STOP) {
                return;
            }
            received.push_back(command);
        }
    }
};

} // namespace

TEST(CommandThreadTest, DrainsMoreCommandsThanItsFifoHoldsInOrder)
{
    Collector collector;
    ASSERT_TRUE(collector.start());
    std::vector<int> sent;
    // A thousand commands through four slots make the producer wait for the consumer many times.
    for (int i = 0; i < 1000; ++i) {
        collector.send(i);
        sent.push_back(i);
    }
    collector.send(STOP);
    // Waits up to 5 000 000 µs, five seconds, for main to return after STOP.
    ASSERT_TRUE(collector.join(5'000'000));
    EXPECT_EQ(collector.received, sent);
    EXPECT_TRUE(collector.commandFifo().isEmpty());
}
