#pragma once

#include "core/sys/libutils/Flag.h"

#include <cstdint>
#include <memory>

namespace qx::sys {

// Bytes in a non-blocking pipe are the signal: every raise adds one (never blocking; a
// full pipe is signal enough) and every successful wait drains up to 1000 of them.
class SignalFlag : public Raisable, public Waitable
{
public:
    class State : public Waitable::State
    {
    public:
        State();
        ~State() override;

        void raise();
        bool wait(std::int64_t microseconds) override;
        bool checkSignalledAndClear() override;
        bool verifySignalledAndClear() override;

    private:
        int writeDescriptor_ = -2;
    };

    SignalFlag();
    ~SignalFlag() override;

    void raise() override;
    void lower() override;
    [[nodiscard]] Handle getHandle() const override;
    bool wait(std::int64_t microseconds) override;
    [[nodiscard]] State& state() override;
    [[nodiscard]] const State& state() const override;

private:
    std::unique_ptr<State> state_;
};

} // namespace qx::sys
