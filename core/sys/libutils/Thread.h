#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/sys/libutils/Identity.h"
#include "core/sys/libutils/logger/Logged.h"

namespace qx::sys {

// A named thread that runs the deriving class's main. The most-derived class constructs
// the virtual bases; the thread takes "<module>_<instance>" of its Identity as its name.
//
// The base destructor joins with a limit of ten seconds after the deriving class's members
// are gone: a class whose main runs until told to stop must stop and join it in its own
// destructor.
class Thread : public virtual Logger::Logged, public virtual Identity
{
public:
    class State;

    struct Priority
    {
        enum Enum : std::int32_t
        {
            LOWEST = 0,
            LOWER = 1,
            LOW = 2,
            NORMAL = 3, // keeps the current priority
            HIGH = 4,
            HIGHER = 5,
            HIGHEST = 6,
        };
    };

    // join's limit that waits without limit.
    static constexpr std::uint32_t JOIN_INFINITE = 0xFFFFFFFF;
    // What the destructor waits for a thread that still runs.
    static constexpr std::uint32_t DESTRUCTOR_JOIN_MICROSECONDS = 10'000'000;

    // Does not run yet. destructorJoinMicroseconds is a seam for tests.
    explicit Thread(std::uint32_t destructorJoinMicroseconds = DESTRUCTOR_JOIN_MICROSECONDS);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True at once when already started; false when the system cannot create the thread.
    [[nodiscard]] bool start();
    // Started and not yet joined, or inside main; a thread whose main returned counts as
    // running until it is joined.
    [[nodiscard]] bool isRunning() const;
    // True when the thread ended and was joined (or was never started); false when the
    // limit (microseconds, JOIN_INFINITE for none) passed first. Limits below 20 µs look
    // once and do not wait. Throws SystemErrorCodeException when a poll sleep fails.
    [[nodiscard]] bool join(std::uint32_t microseconds);

    // Names the calling thread (first 15 characters).
    static void setName(const std::string& name);
    // The calling thread's name and id ("*_" between them unless the name holds a '_').
    [[nodiscard]] static std::string getName();
    // Changes the calling thread's scheduling to the first-in-first-out policy at a level
    // between its current priority and the policy's limits. Never throws; logs failures.
    static void setPriority(Priority::Enum level);

protected:
    // The thread's body.
    virtual void main() = 0;

private:
    static void* run(void* state);

    // Shared with the running body, so that a body that outlives its object (a join that
    // timed out in the destructor) never touches freed state.
    std::shared_ptr<State> state_;
    std::uint32_t destructorJoinMicroseconds_;
};

} // namespace qx::sys
