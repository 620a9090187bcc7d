#pragma once

#include <cstddef>

// Test seam of the random source: tests replace the CTR_DRBG draw to count requests or to
// make the source fail. Production code never calls this.
namespace qx::sys::encryption::test {

// Same contract as mbedtls_ctr_drbg_random: 0 on success, a negative library code otherwise.
using DrawFunction = int (*)(void* drbg, unsigned char* output, std::size_t length);

// Installs `draw` (nullptr restores the library's draw) and returns the one it replaced.
DrawFunction SetDrawFunction(DrawFunction draw);

} // namespace qx::sys::encryption::test
