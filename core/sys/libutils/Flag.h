#pragma once

#include "core/sys/libutils/SecurableObject.h"
#include "core/sys/libutils/Waitable.h"

#include <cstdint>
#include <memory>

namespace qx::sys {

class Raisable
{
public:
    virtual ~Raisable() = default;
    virtual void raise() = 0;
    virtual void lower() = 0;
};

// Pipe-backed event. A manual flag stays raised through waits until lower(); an
// auto-lowering one is lowered by the one wait that confirms it.
class Flag : public Raisable, public Waitable, public ISecurableObject
{
public:
    class State : public WaitablePipeState
    {
    public:
        State(bool raised, bool manual);

        void raise();
        void lower();
        [[nodiscard]] bool isSignalled() const override;
        bool checkSignalledAndClear() override;
        bool verifySignalledAndClear() override;
    };

    Flag(bool raised, bool manual);
    ~Flag() override;

    void raise() override;
    void lower() override;
    // The pipe's read end; -2 until the first wait.
    [[nodiscard]] Handle getHandle() const override;
    bool wait(std::int64_t microseconds) override;
    [[nodiscard]] bool setAccess(SecurityIdentifier& identifier, bool allow, AccessRights rights) override;
    [[nodiscard]] State& state() override;
    [[nodiscard]] const State& state() const override;

private:
    std::unique_ptr<State> state_;
};

class AutoFlag : public Flag
{
public:
    explicit AutoFlag(bool raised = false);
    ~AutoFlag() override;
};

// An auto-lowering flag without access control.
class UnnamedFlag : public Raisable, public Waitable
{
public:
    class State : public Flag::State
    {
    public:
        explicit State(bool raised);
    };

    explicit UnnamedFlag(bool raised = false);
    ~UnnamedFlag() override;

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
