#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::sys::secretstore {

class Secrets {
public:
    // Index into the store's record offsets.
    enum SecretId : std::uint32_t {
        LOG_KEY = 6,
        SECRET_COUNT = 10,
    };
    static constexpr std::size_t LOG_KEY_LENGTH = 16;

    // Rebuilds secret `id` into out[0..length) and its tag; true only when the record holds a
    // secret of exactly `length` bytes and its digest matches. On a length mismatch, an unknown
    // id or a record that does not fit the store, `out` and `tag` stay unchanged.
    [[nodiscard]] static bool read(SecretId id, std::uint8_t* out, std::size_t length, std::uint32_t& tag);
};

// Rebuilds one secret from its scrambled record (recordLength bytes available at `record`).
// Returns false without writing when `out` is null, the key stream is empty, the length word
// does not give `length`, or any word the secret needs lies outside the record; otherwise
// writes the secret and the tag and returns whether the salted SHA-256 digest matched.
[[nodiscard]] bool Descramble(const std::uint8_t* record, std::size_t recordLength, std::uint8_t* out,
                              std::size_t length, std::uint32_t& tag, const std::uint8_t* keyStream,
                              std::size_t keyStreamLength, const std::uint8_t* salt, std::size_t saltLength);

} // namespace qx::sys::secretstore
