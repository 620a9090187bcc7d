#pragma once

#include <atomic>
#include <cstdint>

namespace qx::sys {

// Full memory fence.
void MemoryBarrier();

// Sequentially consistent; both return the value held before.
std::uint32_t AtomicFetchAndAdd(std::atomic<std::uint32_t>* value, std::uint32_t addend);
std::uint32_t AtomicExchange(std::atomic<std::uint32_t>* value, std::uint32_t newValue);

} // namespace qx::sys
