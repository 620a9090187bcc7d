/*
 * Implements pipe-backed flags. Flag and UnnamedFlag each own a heap State that holds the raised
 * bit and mirrors it into a pipe; their raise, lower, wait and handle calls only forward to that
 * State. The bit changes only under the State's lock, and the pipe is signalled or cleared in the
 * same locked step. AutoFlag and UnnamedFlag build their State with manual set to false, so a
 * confirmed wait lowers them.
 */
#include "core/sys/libutils/Flag.h"

namespace qx::sys {

Flag::State::State(bool raised, bool manual)
    : WaitablePipeState(raised, manual)
{
}

// raise and lower test without the lock first, so that an unchanged flag costs neither
// a lock nor a system call.
void Flag::State::raise()
{
    if (raised_.load()) {
        return;
    }
    const CriticalSectionLock guard(lock_);
    // Tested again under the lock: another thread may have raised the flag after the first test,
    // and this check makes the second raiser return here instead of signalling the pipe again.
    if (raised_.load()) {
        return;
    }
    raised_.store(true);
    pipeSignal();
}

void Flag::State::lower()
{
    if (!raised_.load()) {
        return;
    }
    const CriticalSectionLock guard(lock_);
    if (!raised_.load()) {
        return;
    }
    raised_.store(false);
    pipeClear();
}

bool Flag::State::isSignalled() const
{
    return raised_.load();
}

bool Flag::State::checkSignalledAndClear()
{
    // Creates the pipe on first use. A flag that is not raised returns false without taking the
    // lock.
    createPipe();
    return raised_.load() && verifySignalledAndClear();
}

bool Flag::State::verifySignalledAndClear()
{
    const CriticalSectionLock guard(lock_);
    if (!raised_.load()) {
        return false;
    }
    // A manual flag stays raised with its pipe signalled, so every waiter sees it until lower().
    if (!manual_) {
        pipeClear(); // before clearing: a failed drain leaves the flag raised
        raised_.store(false);
    }
    return true;
}

Flag::Flag(bool raised, bool manual)
    : state_(std::make_unique<State>(raised, manual))
{
}

Flag::~Flag() = default;

void Flag::raise()
{
    state_->raise();
}

void Flag::lower()
{
    state_->lower();
}

Waitable::Handle Flag::getHandle() const
{
    return state_->descriptor();
}

bool Flag::wait(std::int64_t microseconds)
{
    return state_->wait(microseconds);
}

bool Flag::setAccess(SecurityIdentifier& /*identifier*/, bool /*allow*/, AccessRights /*rights*/)
{
    // Access control is not supported, so every request reports failure.
    return false;
}

Flag::State& Flag::state()
{
    return *state_;
}

const Flag::State& Flag::state() const
{
    return *state_;
}

AutoFlag::AutoFlag(bool raised)
    : Flag(raised, false)
{
}

AutoFlag::~AutoFlag() = default;

UnnamedFlag::State::State(bool raised)
    : Flag::State(raised, false)
{
}

UnnamedFlag::UnnamedFlag(bool raised)
    : state_(std::make_unique<State>(raised))
{
}

UnnamedFlag::~UnnamedFlag() = default;

void UnnamedFlag::raise()
{
    state_->raise();
}

void UnnamedFlag::lower()
{
    state_->lower();
}

Waitable::Handle UnnamedFlag::getHandle() const
{
    return state_->descriptor();
}

bool UnnamedFlag::wait(std::int64_t microseconds)
{
    return state_->wait(microseconds);
}

UnnamedFlag::State& UnnamedFlag::state()
{
    return *state_;
}

const UnnamedFlag::State& UnnamedFlag::state() const
{
    return *state_;
}

} // namespace qx::sys
