/*
 * Keeps an ordered list of waitables and waits until one of them is signalled, returning its
 * index. wait first checks and clears each member in order, then polls every descriptor at once
 * and confirms the first readable member. It returns -1 when the time ran out and -2 when
 * descriptors woke but no member confirmed a signal.
 */
#include "core/sys/libutils/Waitables.h"

#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/WaitablePrivate.h"

#include <algorithm>
#include <cerrno>

namespace qx::sys {

namespace {
constexpr std::int32_t TIMED_OUT = -1;
constexpr std::int32_t NONE_CONFIRMED = -2;
} // namespace

void Waitables::add(Waitable* waitable)
{
    // Removing first keeps a pointer in the list only once and moves it to the end.
    remove(waitable);
    members_.push_back(waitable);
}

void Waitables::add(const Waitables& other)
{
    // Copy first: other may be this very set.
    const std::vector<Waitable*> entries = other.members_;
    members_.insert(members_.end(), entries.begin(), entries.end());
}

void Waitables::remove(Waitable* waitable)
{
    const auto found = std::find(members_.begin(), members_.end(), waitable);
    if (found != members_.end()) {
        members_.erase(found);
    }
}

void Waitables::removeAll()
{
    members_.clear();
}

std::int32_t Waitables::wait(std::int64_t microseconds)
{
    // Nothing could ever end an unlimited wait on an empty set.
    if (members_.empty() && microseconds == WAIT_INFINITE) {
        return TIMED_OUT;
    }
    std::vector<pollfd> descriptors;
    descriptors.reserve(members_.size());
    for (std::size_t index = 0; index < members_.size(); ++index) {
        Waitable::State& state = members_[index]->state();
        // An earlier member wins, and its signal is consumed here.
        if (state.checkSignalledAndClear()) {
            return static_cast<std::int32_t>(index);
        }
        // The descriptors are pushed in member order, so a pollfd index is also a member index.
        descriptors.push_back(pollfd{state.descriptor(), POLLIN, 0});
    }

    const int ready = impl::PollReadable(descriptors.data(), descriptors.size(), microseconds);
    if (ready < 0) {
        impl::ThrowSystemError(ErrorCode::GENERAL, errno);
    }
    if (ready == 0) {
        return TIMED_OUT;
    }
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        // Any returned event counts, not only POLLIN, but the member still has to confirm the
        // signal.
        if (descriptors[index].revents != 0 && members_[index]->state().verifySignalledAndClear()) {
            return static_cast<std::int32_t>(index);
        }
    }
    return NONE_CONFIRMED;
}

} // namespace qx::sys
