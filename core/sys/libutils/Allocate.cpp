#include "core/sys/libutils/Allocate.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace qx::sys::impl {

namespace {

// malloc on this platform already aligns to 16 bytes.
constexpr std::uint64_t MALLOC_ALIGNMENT = 16;

// What posix_memalign accepts. Checked here too, so the text below is given even where
// an allocator replacement reports a bad alignment in its own way.
constexpr bool validAlignment(std::uint64_t alignment) {
    return (alignment & (alignment - 1)) == 0 && alignment % sizeof(void*) == 0;
}

constexpr const char* BAD_ALIGNMENT = "Alignment is not a power of 2 or multiple of sizeof(void*)";

} // namespace

void* Allocate(std::uint64_t size, std::uint64_t alignment) {
    if (alignment > MALLOC_ALIGNMENT) {
        if (!validAlignment(alignment)) {
            throw std::invalid_argument(BAD_ALIGNMENT);
        }
        void* block = nullptr;
        const int rc = posix_memalign(&block, static_cast<std::size_t>(alignment), static_cast<std::size_t>(size));
        if (rc == EINVAL) {
            throw std::invalid_argument(BAD_ALIGNMENT);
        }
        if (rc != 0 || block == nullptr) {
            throw std::bad_alloc();
        }
        return block;
    }
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void Deallocate(void* block, std::uint64_t /*size*/) { std::free(block); }

} // namespace qx::sys::impl
