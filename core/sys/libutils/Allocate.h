#pragma once

#include <cstdint>

namespace qx::sys::impl {

// A block of `size` bytes aligned to `alignment`. Alignments above 16 must be a power of
// two and a multiple of sizeof(void*) (std::invalid_argument otherwise); 16 or less is
// what malloc already gives. Throws std::bad_alloc when no memory is left. Release the
// block with Deallocate.
[[nodiscard]] void* Allocate(std::uint64_t size, std::uint64_t alignment);

// Frees a block from Allocate; the size is not needed.
void Deallocate(void* block, std::uint64_t size = 0);

} // namespace qx::sys::impl
