/*
 * Implements a waitable that only polls a descriptor it does not own for readability. Both
 * signalled-and-clear checks are zero-timeout polls, so nothing is consumed, and a descriptor with
 * unread data stays signalled.
 */
#include "core/sys/libutils/HandleReadWaitable.h"

#include "core/sys/libutils/WaitablePrivate.h"

namespace qx::sys {

HandleReadWaitable::State::State(Handle handle)
    : Waitable::State(static_cast<int>(static_cast<std::uint32_t>(handle)))
    , handle_(handle)
{
}

bool HandleReadWaitable::State::wait(std::int64_t microseconds)
{
    pollfd entry{descriptor(), POLLIN, 0};
    return impl::PollReadable(&entry, 1, microseconds) > 0;
}

bool HandleReadWaitable::State::checkSignalledAndClear()
{
    return wait(0);
}

bool HandleReadWaitable::State::verifySignalledAndClear()
{
    return wait(0);
}

HandleReadWaitable::HandleReadWaitable(Handle handle)
    : state_(std::make_unique<State>(handle))
{
}

HandleReadWaitable::~HandleReadWaitable() = default;

Waitable::Handle HandleReadWaitable::getHandle() const
{
    return state_->handle();
}

bool HandleReadWaitable::wait(std::int64_t microseconds)
{
    return state_->wait(microseconds);
}

HandleReadWaitable::State& HandleReadWaitable::state()
{
    return *state_;
}

const HandleReadWaitable::State& HandleReadWaitable::state() const
{
    return *state_;
}

} // namespace qx::sys
