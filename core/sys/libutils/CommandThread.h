#pragma once

#include <cstdint>

#include "core/sys/libutils/Fifo.h"
#include "core/sys/libutils/Thread.h"

namespace qx::sys {

// A thread that owns a FIFO of N commands. Producers add through commandFifo(); the
// deriving class's main drains them through commands() (getFirst, then remove). Its
// destructor must stop and join the thread: the FIFO is gone before Thread's own join.
template <typename T, int N>
class CommandThread : public Thread
{
    static_assert(N > 0, "a command FIFO holds at least one command");

public:
    using CommandFifo = Fifo<T, static_cast<std::uint64_t>(N), NullSquasher<T>>;
    using CommandRing = FifoBase<T, static_cast<std::uint64_t>(N), NullSquasher<T>>;

    explicit CommandThread(std::uint32_t destructorJoinMicroseconds = DESTRUCTOR_JOIN_MICROSECONDS)
        : Thread(destructorJoinMicroseconds), commands_(commandFifo_.getFifoInfo().ring)
    {
    }

    [[nodiscard]] CommandFifo& commandFifo() { return commandFifo_; }

protected:
    // The consumer's side of the FIFO: only the thread's own main reads and removes.
    [[nodiscard]] CommandRing& commands() { return *commands_; }

private:
    CommandFifo commandFifo_;
    CommandRing* commands_;
};

} // namespace qx::sys
