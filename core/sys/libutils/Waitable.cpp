/*
 * Polls descriptors for readability and wraps the read, write, fcntl and close calls that the
 * waitables share. On these it builds a pipe-backed waitable whose pipe is created on first use
 * under lock_. A raise writes one byte and a clear drains the pipe. wait checks the flag first,
 * then polls the read end and lets the deriving class confirm the signal, since that class
 * supplies isSignalled and the check-and-clear operations.
 */
#include "core/sys/libutils/Waitable.h"

#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/WaitablePrivate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace qx::sys {

namespace impl {

namespace {

constexpr std::size_t DRAIN_SIZE = 1000;

std::int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

timespec toTimespec(std::int64_t microseconds)
{
    timespec value{};
    value.tv_sec = static_cast<time_t>(microseconds / 1000000);
    value.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
    return value;
}

bool anyInvalid(const pollfd* descriptors, nfds_t count)
{
    return std::any_of(descriptors, descriptors + count, [](const pollfd& entry) {
        return (entry.revents & POLLNVAL) != 0;
    });
}

} // namespace

int PollReadable(pollfd* descriptors, nfds_t count, std::int64_t microseconds)
{
    for (nfds_t i = 0; i < count; ++i) {
        descriptors[i].events = POLLIN;
    }
    const bool forever = microseconds == WAIT_INFINITE;
    // A negative duration becomes a zero budget, so ppoll only tests and does not block.
    const std::int64_t budget = microseconds < 0 ? 0 : microseconds;
    const std::int64_t start = steadyMicroseconds();
    // Clamps where start plus budget would pass the int64 maximum, so a very long wait cannot
    // overflow into a deadline in the past.
    const std::int64_t deadline = budget > WAIT_INFINITE - start ? WAIT_INFINITE : start + budget;
    for (;;) {
        // The time left is recomputed on every pass, so a retry after EINTR waits only for what
        // remains of the original budget.
        const std::int64_t remaining = forever ? 0 : std::max<std::int64_t>(0, deadline - steadyMicroseconds());
        const timespec timeout = toTimespec(remaining);
        const int result = ppoll(descriptors, count, forever ? nullptr : &timeout, nullptr);
        if (result > 0 && anyInvalid(descriptors, count)) {
            // select() fails with EBADF for a descriptor that is not open; poll() only
            // marks it, and counting it as readable would report a signal nobody raised.
            errno = EBADF;
            return -1;
        }
        // Only an interrupted poll loops. Readiness, a timeout and any other error all go back to
        // the caller.
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

bool WaitReadable(int descriptor, std::int64_t microseconds)
{
    pollfd entry{descriptor, POLLIN, 0};
    const int result = PollReadable(&entry, 1, microseconds);
    if (result < 0) {
        ThrowSystemError(ErrorCode::GENERAL, errno);
    }
    return result > 0;
}

ssize_t ReadPending(int descriptor)
{
    char buffer[DRAIN_SIZE];
    ssize_t result = 0;
    do {
        // A single read of up to 1000 bytes, so a pipe holding more is only partly drained.
        result = read(descriptor, buffer, sizeof buffer);
    } while (result < 0 && errno == EINTR);
    return result;
}

ssize_t WriteByte(int descriptor, char byte)
{
    ssize_t result = 0;
    do {
        result = write(descriptor, &byte, 1);
    } while (result < 0 && errno == EINTR);
    return result;
}

bool SetNonBlocking(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseDescriptor(int descriptor)
{
    if (descriptor >= 0) {
        (void)close(descriptor); // nothing to recover: the descriptor is gone either way
    }
}

void ThrowSystemError(ErrorCode code, int number)
{
    throw SystemError(code, static_cast<std::uint64_t>(number));
}

} // namespace impl

namespace {

[[noreturn]] void throwPipeError(int number)
{
    impl::ThrowSystemError(ErrorCode::PIPE, number);
}

} // namespace

// The descriptor -2 marks a pipe that does not exist yet.
WaitablePipeState::WaitablePipeState(bool raised, bool manual)
    : Waitable::State(-2)
    , raised_(raised)
    , manual_(manual)
{
}

WaitablePipeState::~WaitablePipeState()
{
    // exchange leaves -1 behind, so each end is closed at most once and later loads see a closed
    // pipe.
    impl::CloseDescriptor(writeDescriptor_.exchange(-1));
    impl::CloseDescriptor(descriptor_.exchange(-1));
}

void WaitablePipeState::createPipe()
{
    const CriticalSectionLock guard(lock_);
    // The write end is the marker that the pipe already exists. Because it is checked under lock_,
    // two first waits create only one pipe.
    if (writeDescriptor_.load() >= 0) {
        return;
    }
    int ends[2];
    // O_CLOEXEC keeps both ends out of programs started by exec.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throwPipeError(errno);
    }
    // The read end never blocks: a drain must not wait under the lock for a byte that
    // a failed raise never wrote.
    if (!impl::SetNonBlocking(ends[0])) {
        const int number = errno;
        impl::CloseDescriptor(ends[1]);
        impl::CloseDescriptor(ends[0]);
        throwPipeError(number);
    }
    descriptor_.store(ends[0]);
    // The write end, which marks that the pipe exists, is stored after the read end.
    writeDescriptor_.store(ends[1]);
    // A flag raised before the pipe existed gets its byte now, so the descriptor is readable at
    // once.
    if (isSignalled()) {
        pipeSignal();
    }
}

void WaitablePipeState::pipeSignal()
{
    const int descriptor = writeDescriptor_.load();
    if (descriptor < 0) {
        return;
    }
    const ssize_t written = impl::WriteByte(descriptor, '\n');
    // A write that returns 0 bytes has no errno to report, so it is reported as EIO.
    if (written != 1) {
        throwPipeError(written < 0 ? errno : EIO);
    }
}

void WaitablePipeState::pipeClear()
{
    const int descriptor = this->descriptor();
    if (descriptor < 0) {
        return;
    }
    const ssize_t drained = impl::ReadPending(descriptor);
    // EAGAIN on the non-blocking read end means the pipe was already empty, which is not a
    // failure.
    if (drained > 0 || (drained < 0 && errno == EAGAIN)) {
        return;
    }
    // End of file cannot happen while this state holds the write end.
    throwPipeError(drained < 0 ? errno : EPIPE);
}

int WaitablePipeState::pipeWait()
{
    const int descriptor = this->descriptor();
    if (descriptor < 0) {
        return -1;
    }
    const ssize_t drained = impl::ReadPending(descriptor);
    if (drained > 0) {
        return 1;
    }
    // End of file means that no write end is left.
    if (drained == 0) {
        return -1;
    }
    if (errno == EAGAIN) {
        return 0;
    }
    // ThrowSystemError never returns, so no value follows.
    impl::ThrowSystemError(ErrorCode::GENERAL, errno);
}

bool WaitablePipeState::wait(std::int64_t microseconds)
{
    createPipe();
    if (checkSignalledAndClear()) {
        return true;
    }
    // A zero or negative duration only tests the flag and never touches the pipe.
    if (microseconds <= 0) {
        return false;
    }
    // A readable descriptor alone is not enough, because another waiter may already have taken the
    // signal. verifySignalledAndClear decides.
    return impl::WaitReadable(descriptor(), microseconds) && verifySignalledAndClear();
}

} // namespace qx::sys
