#pragma once

#include <cstddef>
#include <cstdint>

// The embedded secret store, generated at build time by make_secret_store.py.
namespace qx::sys::secretstore {

inline constexpr std::size_t KEY_DATA_SIZE = 2072;
inline constexpr std::size_t OFFSET_COUNT = 10;
inline constexpr std::size_t PSEUDORANDOM_SIZE = 17;
inline constexpr std::size_t SHA_SALT_SIZE = 8;

extern const std::uint8_t keyData[KEY_DATA_SIZE];
extern const std::uint32_t offsets[OFFSET_COUNT];
extern const std::uint8_t PSEUDORANDOM[PSEUDORANDOM_SIZE];
extern const std::uint8_t sha_salt[SHA_SALT_SIZE];

} // namespace qx::sys::secretstore
