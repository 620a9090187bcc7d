/*
 * Implements a flag whose raised state is a byte waiting in a pipe, so callers can wait on its
 * read end like any descriptor. State owns both pipe ends: raise writes a byte, and wait waits for
 * the read end to become readable and then drains it. lower is just a zero-timeout wait, and
 * SignalFlag itself only forwards to its State.
 */
#include "core/sys/libutils/SignalFlag.h"

#include "core/sys/libutils/WaitablePrivate.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qx::sys {

SignalFlag::State::State()
    : Waitable::State(-2)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        impl::ThrowSystemError(ErrorCode::PIPE, errno);
    }
    if (!impl::SetNonBlocking(ends[0]) || !impl::SetNonBlocking(ends[1])) {
        // errno is saved before the closes, which may overwrite it.
        const int number = errno;
        impl::CloseDescriptor(ends[0]);
        impl::CloseDescriptor(ends[1]);
        impl::ThrowSystemError(ErrorCode::GENERAL, number);
    }
    descriptor_.store(ends[0]);
    writeDescriptor_ = ends[1];
}

SignalFlag::State::~State()
{
    impl::CloseDescriptor(writeDescriptor_);
    // exchange(-1) leaves descriptor() reading -1 once the read end is closed.
    impl::CloseDescriptor(descriptor_.exchange(-1));
}

void SignalFlag::State::raise()
{
    // EAGAIN means the pipe is full, so the flag is already raised and the byte is dropped.
    if (impl::WriteByte(writeDescriptor_, '!') < 0 && errno != EAGAIN) {
        impl::ThrowSystemError(ErrorCode::GENERAL, errno);
    }
}

bool SignalFlag::State::wait(std::int64_t microseconds)
{
    // Readiness alone is not enough: the result is true only when the drain actually read bytes,
    // so a second waiter woken by the same byte gets false.
    return impl::WaitReadable(descriptor(), microseconds) && checkSignalledAndClear();
}

bool SignalFlag::State::checkSignalledAndClear()
{
    const ssize_t drained = impl::ReadPending(descriptor());
    if (drained < 0 && errno != EAGAIN) {
        impl::ThrowSystemError(ErrorCode::GENERAL, errno);
    }
    return drained > 0;
}

bool SignalFlag::State::verifySignalledAndClear()
{
    return checkSignalledAndClear();
}

SignalFlag::SignalFlag()
    : state_(std::make_unique<State>())
{
}

SignalFlag::~SignalFlag() = default;

void SignalFlag::raise()
{
    state_->raise();
}

void SignalFlag::lower()
{
    (void)state_->wait(0); // draining is all a lower does
}

Waitable::Handle SignalFlag::getHandle() const
{
    return state_->descriptor();
}

bool SignalFlag::wait(std::int64_t microseconds)
{
    return state_->wait(microseconds);
}

SignalFlag::State& SignalFlag::state()
{
    return *state_;
}

const SignalFlag::State& SignalFlag::state() const
{
    return *state_;
}

} // namespace qx::sys
