/*
 * Wraps an mbedTLS AES-128 key schedule for ECB, CBC and counter-mode use. The constructor fixes
 * the direction and builds the matching schedule in a heap-held Schedule; each crypt method reads
 * that schedule and never changes it, and the destructor wipes it before freeing. Counter mode
 * builds its keystream by enciphering the counter block and handles a partial last block by the
 * chosen padding mode.
 */
#include "core/sys/libutils/Aes128.h"

#include "core/sys/libutils/Random.h"
#include "core/sys/libutils/XorMem.h"

#include <mbedtls/aes.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qx::sys::encryption {

namespace {

constexpr std::size_t BLOCK = 16;
constexpr unsigned KEY_BITS = 128;

// The schedule holds expanded key material: overwrite the whole context before freeing it.
void destroySchedule(mbedtls_aes_context* context) noexcept {
    // Wiping comes before mbedtls_aes_free so the expanded key does not linger in freed memory.
    WipeKeyMaterial(context, sizeof(*context));
    mbedtls_aes_free(context);
}

} // namespace

struct Aes128::Schedule {
    mbedtls_aes_context context;
};

Aes128::Aes128(const Key<16>& key, CryptMode::Enum mode) : m_mode(mode), m_schedule(new Schedule) {
    mbedtls_aes_init(&m_schedule->context);
    const int rc = mode == CryptMode::ENCRYPT
                       ? mbedtls_aes_setkey_enc(&m_schedule->context, key.data(), KEY_BITS)
                       : mbedtls_aes_setkey_dec(&m_schedule->context, key.data(), KEY_BITS);
    if (rc != 0) {
        // A throwing constructor runs no destructor, so the schedule is wiped and deleted here.
        destroySchedule(&m_schedule->context);
        delete m_schedule;
        throw std::runtime_error("mbedtls_aes_setkey returned " + std::to_string(rc));
    }
}

Aes128::~Aes128() {
    destroySchedule(&m_schedule->context);
    delete m_schedule;
}

int Aes128::ecbCrypt(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const {
    const int direction = m_mode == CryptMode::ENCRYPT ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
    int rc = 0;
    // Only whole 16-byte blocks are processed: a length of 40 covers offsets 0 and 16 and leaves
    // the last 8 output bytes unwritten; the code of the last block is returned.
    for (std::size_t offset = 0; offset + BLOCK <= length; offset += BLOCK) {
        rc = mbedtls_aes_crypt_ecb(&m_schedule->context, direction, input + offset, output + offset);
    }
    return rc;
}

int Aes128::cbcCrypt(Block<16>& iv, const std::uint8_t* input, std::uint8_t* output, std::size_t length) const {
    const int direction = m_mode == CryptMode::ENCRYPT ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
    // mbedTLS rejects a length that is not a multiple of 16 and updates iv in place, so
    // consecutive calls continue one chain.
    return mbedtls_aes_crypt_cbc(&m_schedule->context, direction, length, iv.data(), input, output);
}

int Aes128::ctrCrypt(Counter<16>& counter, const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                     PadMode::Enum padMode) const {
    for (std::size_t offset = 0; offset < length; offset += BLOCK) {
        Block<16> stream;
        const int rc =
            mbedtls_aes_crypt_ecb(&m_schedule->context, MBEDTLS_AES_ENCRYPT, counter.block().data(), stream.data());
        if (rc != 0) {
            return rc;
        }
        const std::size_t left = length - offset;
        // Full blocks, and any tail under NONE, xor only the bytes present.
        if (left >= BLOCK || padMode == PadMode::NONE) {
            xorMem(input + offset, stream.data(), std::min(left, BLOCK), output + offset);
        } else if (padMode == PadMode::ZERO) {
            xorMem(input + offset, stream.data(), left, output + offset);
            std::copy(stream.data() + left, stream.data() + BLOCK, output + offset + left);
        } else if (padMode == PadMode::RANDOM) {
            Block<16> padded;
            std::copy(input + offset, input + offset + left, padded.data());
            // RANDOM fills the tail's padding with random bytes before the full block is xored,
            // also writing 16 output bytes.
            Random::fill(padded.data() + left, BLOCK - left);
            xorMem(padded.data(), stream.data(), BLOCK, output + offset);
        }
        // The counter advances once per block, partial ones included, so the next call continues
        // the stream.
        counter.increment();
    }
    return 0;
}

int Aes128::ecbCrypt(const Key<16>& key, const Block<16>& input, Block<16>& output) {
    // A temporary encrypting object handles one block; its schedule is wiped when the call
    // returns.
    return Aes128(key, CryptMode::ENCRYPT).ecbCrypt(input.data(), output.data(), BLOCK);
}

} // namespace qx::sys::encryption
