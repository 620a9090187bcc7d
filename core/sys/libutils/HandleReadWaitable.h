#pragma once

#include "core/sys/libutils/Waitable.h"

#include <cstdint>
#include <memory>

namespace qx::sys {

// Waits for a descriptor that someone else owns to become readable; never reads from it.
class HandleReadWaitable : public Waitable
{
public:
    class State : public Waitable::State
    {
    public:
        explicit State(Handle handle);

        // False on timeout or error.
        bool wait(std::int64_t microseconds) override;
        bool checkSignalledAndClear() override;
        bool verifySignalledAndClear() override;

        [[nodiscard]] Handle handle() const { return handle_; }

    private:
        Handle handle_;
    };

    explicit HandleReadWaitable(Handle handle);
    ~HandleReadWaitable() override;

    [[nodiscard]] Handle getHandle() const override;
    bool wait(std::int64_t microseconds) override;
    [[nodiscard]] State& state() override;
    [[nodiscard]] const State& state() const override;

private:
    std::unique_ptr<State> state_;
};

} // namespace qx::sys
