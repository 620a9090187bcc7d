/*
 * Checks the aligned allocator: blocks meet the asked alignment with 16 bytes as the least, a
 * non-power-of-two alignment throws invalid_argument with a fixed text, and an impossible size
 * throws bad_alloc.
 */
#include "core/sys/libutils/Allocate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qx::sys::impl {
namespace {

TEST(Allocate, BlocksHaveTheAskedAlignment) {
    for (const std::uint64_t alignment : {1u, 8u, 16u, 32u, 64u, 4096u}) {
        SCOPED_TRACE(alignment);
        void* block = Allocate(4096, alignment);
        ASSERT_NE(block, nullptr);
        // Alignments below 16 are checked against 16, so even 1 or 8 must give 16-byte-aligned
        // blocks.
        const auto expected = alignment < 16 ? 16 : alignment;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % expected, 0u);
        // Writing all 4096 bytes shows the whole block is usable before it is freed.
        std::memset(block, 0xA5, 4096);
        Deallocate(block, 4096);
    }
}

TEST(Allocate, RejectsAlignmentThatIsNoPowerOfTwo) {
    for (const std::uint64_t alignment : {24u, 48u, 100u}) {
        SCOPED_TRACE(alignment);
        try {
            (void)Allocate(64, alignment);
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            // The message text must match exactly.
            EXPECT_STREQ(e.what(), "Alignment is not a power of 2 or multiple of sizeof(void*)");
        }
    }
}

TEST(Allocate, ExhaustionThrowsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers abort on impossible sizes instead of failing the allocation";
#else
    // 2^62 bytes cannot be satisfied at either alignment, so both calls must throw bad_alloc.
    const std::uint64_t impossible = std::uint64_t{1} << 62;
    EXPECT_THROW((void)Allocate(impossible, 8), std::bad_alloc);
    EXPECT_THROW((void)Allocate(impossible, 4096), std::bad_alloc);
#endif
}

} // namespace
} // namespace qx::sys::impl
