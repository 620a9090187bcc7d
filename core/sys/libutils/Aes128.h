#pragma once

#include "core/sys/libutils/Key.h"

#include <cstddef>
#include <cstdint>

namespace qx::sys::encryption {

struct CryptMode {
    enum Enum : std::int32_t { ENCRYPT = 0, DECRYPT = 1 };
};

// How ctrCrypt treats a last block shorter than 16 bytes.
struct PadMode {
    enum Enum : std::int32_t { NONE = 0, ZERO = 1, RANDOM = 2 };
};

// Counter block of the CTR operation; ctrCrypt calls increment after every block.
template <std::size_t N>
class Counter {
public:
    virtual ~Counter() = default;
    virtual void increment() = 0;

    Block<N>& block() { return m_block; }
    const Block<N>& block() const { return m_block; }

protected:
    Block<N> m_block;
};

// AES-128 with one key schedule, encrypting (mode ENCRYPT) or decrypting (any other mode).
// The schedule is overwritten when the object dies. Not guarded: one thread at a time.
class Aes128 {
public:
    Aes128(const Key<16>& key, CryptMode::Enum mode);
    ~Aes128();
    Aes128(const Aes128&) = delete;
    Aes128& operator=(const Aes128&) = delete;

    // ECB over `length` bytes in 16-byte blocks (a trailing partial block is not touched);
    // returns the library's result of the last block.
    [[nodiscard]] int ecbCrypt(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const;

    // One CBC pass; `length` must be a multiple of 16, else the library's error code is returned
    // and nothing is written. `iv` is left holding the chaining value (the last cipher block
    // when encrypting).
    [[nodiscard]] int cbcCrypt(Block<16>& iv, const std::uint8_t* input, std::uint8_t* output,
                               std::size_t length) const;

    // CTR with the forward cipher, whatever the mode: make the object with ENCRYPT for both
    // directions. With PadMode ZERO or RANDOM a partial last block fills the output up to the
    // next multiple of 16, so `output` needs that room. Returns 0 or the library's error code.
    [[nodiscard]] int ctrCrypt(Counter<16>& counter, const std::uint8_t* input, std::uint8_t* output,
                               std::size_t length, PadMode::Enum padMode) const;

    // Encrypts one block under a temporary schedule, wiped before it is freed.
    [[nodiscard]] static int ecbCrypt(const Key<16>& key, const Block<16>& input, Block<16>& output);

private:
    struct Schedule;

    CryptMode::Enum m_mode;
    Schedule* m_schedule;
};

} // namespace qx::sys::encryption
