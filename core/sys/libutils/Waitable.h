#pragma once

#include "core/sys/libutils/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace qx::sys {

// Waits take microseconds; this value waits without limit, 0 tests without blocking.
inline constexpr std::int64_t WAIT_INFINITE = std::numeric_limits<std::int64_t>::max();

// Something a thread can wait on; its descriptor becomes readable while it is signalled,
// so that Waitables can wait on several at once.
class Waitable
{
public:
    // Pointer-sized; the descriptor is its low 32 bits.
    using Handle = std::intptr_t;

    class State
    {
    public:
        virtual ~State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        virtual bool wait(std::int64_t microseconds) = 0;
        virtual bool checkSignalledAndClear() = 0;
        // Called once the descriptor was seen readable: confirms the signal (another
        // waiter may have taken it first) and consumes it.
        virtual bool verifySignalledAndClear() = 0;

        // Readable while signalled; negative while there is none.
        [[nodiscard]] int descriptor() const { return descriptor_.load(); }

    protected:
        explicit State(int descriptor)
            : descriptor_(descriptor)
        {
        }

        std::atomic<int> descriptor_;
    };

    virtual ~Waitable() = default;

    [[nodiscard]] virtual Handle getHandle() const = 0;
    // True when signalled within the duration (microseconds).
    virtual bool wait(std::int64_t microseconds) = 0;
    [[nodiscard]] virtual State& state() = 0;
    [[nodiscard]] virtual const State& state() const = 0;
};

// A waitable over an anonymous pipe that holds one byte while it is raised. The pipe
// comes into being at the first wait or check, so a flag costs no descriptors before.
class WaitablePipeState : public Waitable::State
{
public:
    ~WaitablePipeState() override;

    bool wait(std::int64_t microseconds) override;
    [[nodiscard]] virtual bool isSignalled() const = 0;
    virtual void createPipe();

    // -2 before the pipe exists, -1 after it was closed.
    [[nodiscard]] int writeDescriptor() const { return writeDescriptor_.load(); }

protected:
    WaitablePipeState(bool raised, bool manual);

    void pipeSignal();
    // Empties the pipe; an empty pipe is nothing to drain.
    void pipeClear();
    // 1 when bytes were read, 0 for an empty pipe, -1 at end of file or without a pipe.
    [[nodiscard]] int pipeWait();

    CriticalSection lock_;
    std::atomic<bool> raised_;
    const bool manual_;

private:
    std::atomic<int> writeDescriptor_{-2};
};

} // namespace qx::sys
