#include "core/sys/libutils/Atomic.h"

namespace qx::sys {

// ThreadSanitizer does not model fences and g++ warns about them there; data shared
// across threads must be atomics for the sanitizer to follow it anyway.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
void MemoryBarrier()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif

std::uint32_t AtomicFetchAndAdd(std::atomic<std::uint32_t>* value, std::uint32_t addend)
{
    return value->fetch_add(addend, std::memory_order_seq_cst);
}

std::uint32_t AtomicExchange(std::atomic<std::uint32_t>* value, std::uint32_t newValue)
{
    return value->exchange(newValue, std::memory_order_seq_cst);
}

} // namespace qx::sys
