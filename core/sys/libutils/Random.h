#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::sys::encryption {

// The process's one random source: a CTR_DRBG seeded from the entropy collector, made on
// first use and guarded by a mutex of its own. Lock order: the logger lock may be held when
// calling in here; nothing in here takes another lock.
class Random {
public:
    // Throws std::runtime_error when the source cannot be seeded ("mbedtls_ctr_drbg_init
    // returned <code>"; the next call tries again) or a draw fails ("mbedtls_ctr_drbg_random
    // returned <code>"; bytes drawn before the failure stay in the buffer).
    static void fill(void* buffer, std::size_t length);
    static std::uint32_t rand32();
    static std::uint64_t rand64();
    // Same as rand32, in the shape of a callback that takes a context pointer.
    static int randInt(void* ignored);
};

// Overwrites a buffer that held key material. Never throws: random bytes when the source
// works, zero bytes when it fails (a destructor must not throw).
void WipeKeyMaterial(void* buffer, std::size_t length) noexcept;

} // namespace qx::sys::encryption
