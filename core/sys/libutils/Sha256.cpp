/*
 * Hashes a sequence of byte spans as one SHA-256 message with mbedtls and reports library failure
 * through the return value.
 */
#include "core/sys/libutils/Sha256.h"

#include <mbedtls/sha256.h>

namespace qx::sys::encryption {

bool Sha256(std::initializer_list<std::span<const std::uint8_t>> pieces, Sha256Digest& digest) {
    mbedtls_sha256_context context;
    mbedtls_sha256_init(&context);
    // The second argument 0 selects SHA-256 rather than SHA-224; after a failing step, && skips
    // the remaining calls, but the context is still freed.
    bool ok = mbedtls_sha256_starts_ret(&context, 0) == 0;
    for (const auto& piece : pieces) {
        ok = ok && mbedtls_sha256_update_ret(&context, piece.data(), piece.size()) == 0;
    }
    ok = ok && mbedtls_sha256_finish_ret(&context, digest.data()) == 0;
    mbedtls_sha256_free(&context);
    return ok;
}

} // namespace qx::sys::encryption
