#pragma once

// Descriptor helpers shared by the waitables. Every wait goes through poll(), which,
// unlike select(), takes descriptors of any number.

#include "core/sys/libutils/ErrorCodeException.h"

#include <cstdint>
#include <poll.h>
#include <sys/types.h>

namespace qx::sys::impl {

// Waits for readability and resumes after signals with the remaining time; a negative
// duration only tests. Returns poll's result: ready count, 0 on timeout, -1 with errno
// (EBADF when a descriptor is not open, as select() reports it).
[[nodiscard]] int PollReadable(pollfd* descriptors, nfds_t count, std::int64_t microseconds);
// One descriptor: true when readable, false on timeout; a failure throws SystemError (code 1).
[[nodiscard]] bool WaitReadable(int descriptor, std::int64_t microseconds);
// One read of up to 1000 bytes, repeated after a signal; read()'s result.
[[nodiscard]] ssize_t ReadPending(int descriptor);
// One write of the byte, repeated after a signal; write()'s result.
[[nodiscard]] ssize_t WriteByte(int descriptor, char byte);
// Adds O_NONBLOCK to the descriptor's status flags; false with errno set.
[[nodiscard]] bool SetNonBlocking(int descriptor);
void CloseDescriptor(int descriptor);
// SystemError with the library error code and the system error number.
[[noreturn]] void ThrowSystemError(ErrorCode code, int number);

} // namespace qx::sys::impl
