#pragma once

#include "core/sys/libutils/Flag.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qx::sys {

// Makes a named FIFO with permissions 0777: true when it was made, false when something
// already exists at the path; other failures throw SystemError (code 1).
[[nodiscard]] bool TryCreateFifo(const std::string& path);

// A flag shared through a named FIFO, possibly between processes: bytes in the FIFO are
// the signal and every successful wait drains them. It joins only a FIFO: a symbolic link
// or any other file at the path makes construction fail. The FIFO is removed only by
// the object that made it.
class NamedAutoLoweringFlag : public Raisable, public Waitable
{
public:
    class State : public Waitable::State
    {
    public:
        // The initial state counts only when this object makes the FIFO.
        State(const std::string& path, bool raised);
        ~State() override;

        void raise();
        bool wait(std::int64_t microseconds) override;
        bool checkSignalledAndClear() override;
        bool verifySignalledAndClear() override;

        [[nodiscard]] bool created() const { return created_; }

    private:
        std::string path_;
        bool created_ = false;
    };

    NamedAutoLoweringFlag(const std::string& path, bool raised);
    ~NamedAutoLoweringFlag() override;

    // Throws SystemError (code 1) when the byte cannot be written, also for a full FIFO.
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
