#pragma once

#include "core/sys/libutils/Random.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qx::sys::encryption {

namespace detail {

// Byte i is strtol(base 16) of characters 2i and 2i+1, for `pairs` pairs of `text`.
void ParseHexPairs(const char* text, std::size_t pairs, std::uint8_t* out);

// Pairs a hexadecimal text supplies for an N-byte value: one per two characters, at most n.
std::size_t HexPairsInText(const std::string& text, std::size_t n);

// 32 upper-case hexadecimal characters of 16 bytes and a NUL.
std::array<char, 33> HexText16(const std::uint8_t* bytes);

} // namespace detail

// N bytes of plain data (initial vectors, chain values, counter blocks). Not wiped.
template <std::size_t N>
class Block {
public:
    static constexpr std::size_t SIZE = N;

    Block() = default;
    // Exactly 2N hexadecimal characters (a string literal).
    explicit Block(const char (&hex)[2 * N + 1]) { detail::ParseHexPairs(hex, N, m_data.data()); }
    Block(const Block&) = default;
    Block& operator=(const Block&) = default;
    virtual ~Block() = default;

    std::uint8_t* data() { return m_data.data(); }
    const std::uint8_t* data() const { return m_data.data(); }
    static constexpr std::size_t size() { return N; }

    std::uint8_t& operator[](std::size_t i) { return m_data[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_data[i]; }
    bool operator==(const Block& other) const { return m_data == other.m_data; }

    // The bytes in order as upper-case hexadecimal, high nibble first, NUL-terminated.
    std::array<char, 33> c_str() const
        requires(N == 16)
    {
        return detail::HexText16(m_data.data());
    }

protected:
    std::array<std::uint8_t, N> m_data{};
};

// Key bytes: the same as a block, but overwritten when the key dies so that no copy of a key
// lingers in freed memory.
template <std::size_t N>
class Key : public Block<N> {
public:
    Key() = default;

    // Copies `length` bytes; bytes beyond `length` are zero. Throws std::invalid_argument when
    // `length` is outside 0..N, which would read or write past a buffer.
    Key(const std::uint8_t* bytes, int length) {
        if (length < 0 || static_cast<std::size_t>(length) > N) {
            throw std::invalid_argument("Key length " + std::to_string(length) + " outside 0.." +
                                        std::to_string(N));
        }
        if (bytes != nullptr) {
            std::memcpy(this->m_data.data(), bytes, static_cast<std::size_t>(length));
        }
    }

    explicit Key(const char (&hex)[2 * N + 1]) : Block<N>(hex) {}

    // One byte per two characters, at most N; bytes the text does not reach stay zero.
    explicit Key(const std::string& hex) {
        detail::ParseHexPairs(hex.c_str(), detail::HexPairsInText(hex, N), this->m_data.data());
    }

    explicit Key(const Block<N>& block) : Block<N>(block) {}
    Key(const Key&) = default;
    Key& operator=(const Key&) = default;

    ~Key() override { WipeKeyMaterial(this->m_data.data(), N); }
};

} // namespace qx::sys::encryption
