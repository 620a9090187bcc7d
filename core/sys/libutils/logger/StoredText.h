#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/sys/libutils/logger/StoredTextKey.h" // generated: consteval StoredTextKey()

// Texts that the program carries only encrypted: "@@" + Base64 + "@@", put into log lines
// unchanged (the whole line is encrypted once more when it is written). The encryption is
// that of a log line under the log key, with a chain value derived from the text itself:
// D = CBC(key, iv=V, hex(V) || text || NULs to 16)[16:], so a stored text decrypts by
// itself exactly as a log line does (tests/support/decode_log.py --stored-texts). The
// padding is NUL, not space as in log lines: a literal cannot hold NUL, so a text's own
// trailing spaces ("Found firmware ") survive the round trip.
// Everything here is consteval: the clear literal and the key exist only while compiling.
namespace qx::sys::Logger::detail {

inline constexpr std::size_t StoredBlock = 16;

// Characters of "@@" + Base64 of (16 + m + padding) bytes + "@@" + NUL for a text of at
// most m bytes.
consteval std::size_t StoredCapacity(std::size_t m)
{
    const std::size_t padded = (m + StoredBlock - 1) / StoredBlock * StoredBlock;
    return 4 * ((StoredBlock + padded + 2) / 3) + 5;
}

template <std::size_t Capacity>
struct StoredText
{
    char text[Capacity]{};
    [[nodiscard]] constexpr const char* c_str() const { return text; }
};

using Block = std::array<std::uint8_t, StoredBlock>;

consteval std::uint8_t Sbox(std::uint8_t x)
{
    constexpr std::uint8_t table[256] = {
        0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
        0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
        0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
        0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
        0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
        0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
        0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
        0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
        0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
        0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
        0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
        0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
        0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
        0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
        0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
        0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
    };
    return table[x];
}

consteval std::uint8_t Xtime(std::uint8_t x)
{
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1b : 0x00));
}

// FIPS-197 key expansion of a 128-bit key: 11 round keys.
consteval std::array<Block, 11> ExpandKey(const Block& key)
{
    std::array<Block, 11> rounds{};
    rounds[0] = key;
    std::uint8_t rcon = 0x01;
    for (std::size_t r = 1; r < rounds.size(); ++r) {
        const Block& prev = rounds[r - 1];
        Block& next = rounds[r];
        // First word: RotWord, SubWord and the round constant of the previous key's last word.
        next[0] = static_cast<std::uint8_t>(prev[0] ^ Sbox(prev[13]) ^ rcon);
        next[1] = static_cast<std::uint8_t>(prev[1] ^ Sbox(prev[14]));
        next[2] = static_cast<std::uint8_t>(prev[2] ^ Sbox(prev[15]));
        next[3] = static_cast<std::uint8_t>(prev[3] ^ Sbox(prev[12]));
        for (std::size_t i = 4; i < StoredBlock; ++i) {
            next[i] = static_cast<std::uint8_t>(prev[i] ^ next[i - 4]);
        }
        rcon = Xtime(rcon);
    }
    return rounds;
}

consteval void SubShift(Block& s)
{
    Block t{};
    // Column-major state: byte (row r, column c) sits at 4c + r; row r rotates left by r.
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t r = 0; r < 4; ++r) {
            t[4 * c + r] = Sbox(s[4 * ((c + r) % 4) + r]);
        }
    }
    s = t;
}

consteval void MixColumns(Block& s)
{
    for (std::size_t c = 0; c < 4; ++c) {
        const std::uint8_t a0 = s[4 * c], a1 = s[4 * c + 1], a2 = s[4 * c + 2], a3 = s[4 * c + 3];
        const std::uint8_t all = static_cast<std::uint8_t>(a0 ^ a1 ^ a2 ^ a3);
        s[4 * c] = static_cast<std::uint8_t>(a0 ^ all ^ Xtime(static_cast<std::uint8_t>(a0 ^ a1)));
        s[4 * c + 1] = static_cast<std::uint8_t>(a1 ^ all ^ Xtime(static_cast<std::uint8_t>(a1 ^ a2)));
        s[4 * c + 2] = static_cast<std::uint8_t>(a2 ^ all ^ Xtime(static_cast<std::uint8_t>(a2 ^ a3)));
        s[4 * c + 3] = static_cast<std::uint8_t>(a3 ^ all ^ Xtime(static_cast<std::uint8_t>(a3 ^ a0)));
    }
}

consteval void AddRoundKey(Block& s, const Block& k)
{
    for (std::size_t i = 0; i < StoredBlock; ++i) {
        s[i] = static_cast<std::uint8_t>(s[i] ^ k[i]);
    }
}

consteval Block EncryptBlock(const std::array<Block, 11>& rounds, Block s)
{
    AddRoundKey(s, rounds[0]);
    for (std::size_t r = 1; r < 10; ++r) {
        SubShift(s);
        MixColumns(s);
        AddRoundKey(s, rounds[r]);
    }
    SubShift(s);
    AddRoundKey(s, rounds[10]);
    return s;
}

// Chain value of a text: two FNV-1a sums over it, so equal texts are stored alike and
// different texts start from different values.
// constexpr, not consteval, only because clang 14 refuses a consteval call whose argument
// points into the literal; it is reached from the consteval functions below alone.
constexpr Block ChainValueOf(const char* text, std::size_t length)
{
    Block v{};
    std::uint64_t h[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
    for (std::size_t i = 0; i < length; ++i) {
        for (auto& part : h) {
            part = (part ^ static_cast<std::uint8_t>(text[i])) * 0x100000001b3ull;
        }
    }
    for (std::size_t i = 0; i < StoredBlock; ++i) {
        v[i] = static_cast<std::uint8_t>(h[i / 8] >> (8 * (i % 8)));
    }
    return v;
}

consteval char Base64Char(std::uint32_t sextet)
{
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return alphabet[sextet & 0x3F];
}

template <std::size_t N>
consteval StoredText<StoredCapacity(N)> EncryptStoredRange(const char (&source)[N], std::size_t begin)
{
    std::size_t length = 0;
    while (begin + length + 1 < N && source[begin + length] != '\0') {
        ++length;
    }
    const char* text = source + begin;
    const std::size_t padded = (length + StoredBlock - 1) / StoredBlock * StoredBlock;
    const Block chain = ChainValueOf(text, length);

    // Plain text: the chain value's 32 upper-case hex digits, the text, NUL padding.
    std::array<std::uint8_t, 2 * StoredBlock + StoredCapacity(N)> plain{};
    constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < StoredBlock; ++i) {
        plain[2 * i] = static_cast<std::uint8_t>(hex[chain[i] >> 4]);
        plain[2 * i + 1] = static_cast<std::uint8_t>(hex[chain[i] & 0x0F]);
    }
    for (std::size_t i = 0; i < padded; ++i) {
        plain[2 * StoredBlock + i] = static_cast<std::uint8_t>(i < length ? text[i] : '\0');
    }

    // CBC; the first cipher block is dropped, the second serves the reader as its IV.
    const auto rounds = ExpandKey(StoredTextKey());
    const std::size_t blocks = 2 + padded / StoredBlock;
    std::array<std::uint8_t, 2 * StoredBlock + StoredCapacity(N)> kept{};
    Block previous = chain;
    for (std::size_t b = 0; b < blocks; ++b) {
        Block in{};
        for (std::size_t i = 0; i < StoredBlock; ++i) {
            in[i] = static_cast<std::uint8_t>(plain[b * StoredBlock + i] ^ previous[i]);
        }
        previous = EncryptBlock(rounds, in);
        for (std::size_t i = 0; b > 0 && i < StoredBlock; ++i) {
            kept[(b - 1) * StoredBlock + i] = previous[i];
        }
    }

    StoredText<StoredCapacity(N)> out{};
    std::size_t o = 0;
    out.text[o++] = '@';
    out.text[o++] = '@';
    const std::size_t keptLength = (blocks - 1) * StoredBlock;
    for (std::size_t i = 0; i < keptLength; i += 3) {
        const std::size_t left = keptLength - i;
        const std::uint32_t group = (std::uint32_t{kept[i]} << 16) | (left > 1 ? std::uint32_t{kept[i + 1]} << 8 : 0u) |
                                    (left > 2 ? std::uint32_t{kept[i + 2]} : 0u);
        out.text[o++] = Base64Char(group >> 18);
        out.text[o++] = Base64Char(group >> 12);
        out.text[o++] = left > 1 ? Base64Char(group >> 6) : '=';
        out.text[o++] = left > 2 ? Base64Char(group) : '=';
    }
    out.text[o++] = '@';
    out.text[o++] = '@';
    out.text[o] = '\0';
    return out;
}

template <std::size_t N>
consteval StoredText<StoredCapacity(N)> EncryptStored(const char (&text)[N])
{
    return EncryptStoredRange(text, 0);
}

// The file name without its directories.
template <std::size_t N>
consteval StoredText<StoredCapacity(N)> EncryptStoredFileName(const char (&path)[N])
{
    std::size_t begin = 0;
    for (std::size_t i = 0; i + 1 < N && path[i] != '\0'; ++i) {
        if (path[i] == '/') {
            begin = i + 1;
        }
    }
    return EncryptStoredRange(path, begin);
}

} // namespace qx::sys::Logger::detail

// The stored (encrypted) form of a string literal, as a const char* to static storage.
#define QX_LOG_TEXT(literal)                                                                                       \
    ([]() -> const char* {                                                                                         \
        static constexpr auto qxStoredText_ = ::qx::sys::Logger::detail::EncryptStored(literal);                  \
        return qxStoredText_.c_str();                                                                              \
    }())

// The stored form of the current source file's name, for the file field of a log line.
#define QX_LOG_FILE                                                                                                \
    ([]() -> const char* {                                                                                         \
        static constexpr auto qxStoredFile_ = ::qx::sys::Logger::detail::EncryptStoredFileName(__FILE__);         \
        return qxStoredFile_.c_str();                                                                              \
    }())
