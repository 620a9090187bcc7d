#include "core/sys/libutils/Secrets.h"

#include "core/sys/libutils/SecretStoreData.h"
#include "core/sys/libutils/Sha256.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

namespace qx::sys::secretstore {

namespace {

constexpr std::size_t WORD = 4;
constexpr std::size_t LENGTH_WORD = 9;
constexpr std::size_t FIRST_SECRET_WORD = 10;
constexpr std::size_t DIGEST_OFFSET = 4;
constexpr std::size_t DIGEST_SIZE = 32;
// Word p of each group of four secret words is stored at position PLACE[p] of the group.
constexpr std::array<std::size_t, 4> PLACE{1, 3, 0, 2};

std::uint32_t littleEndian(const std::uint8_t* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

void storeLittleEndian(std::uint32_t w, std::uint8_t* b) {
    for (std::size_t i = 0; i < WORD; ++i) {
        b[i] = static_cast<std::uint8_t>(w >> (8 * i));
    }
}

// Bytes 1, 3, 0, 2 of the stored word become bytes 0 to 3.
std::uint32_t unshuffle(std::uint32_t w) {
    std::uint8_t b[WORD];
    storeLittleEndian(w, b);
    const std::uint8_t u[WORD] = {b[1], b[3], b[0], b[2]};
    return littleEndian(u);
}

class RecordReader {
public:
    RecordReader(const std::uint8_t* record, std::size_t recordLength, const std::uint8_t* keyStream,
                 std::size_t keyStreamLength)
        : m_record(record), m_words(recordLength / WORD), m_keyStream(keyStream), m_keyStreamLength(keyStreamLength) {}

    bool has(std::size_t index) const { return index < m_words; }
    std::uint32_t word(std::size_t index) const { return littleEndian(m_record + WORD * index); }
    const std::uint8_t* digest() const { return m_record + DIGEST_OFFSET; }

    // Key-stream word at byte j, the key stream repeating.
    std::uint32_t keyWord(std::size_t j) const {
        std::uint8_t b[WORD];
        for (std::size_t i = 0; i < WORD; ++i) {
            b[i] = m_keyStream[(j + i) % m_keyStreamLength];
        }
        return littleEndian(b);
    }

private:
    const std::uint8_t* m_record;
    std::size_t m_words;
    const std::uint8_t* m_keyStream;
    std::size_t m_keyStreamLength;
};

std::size_t secretWordIndex(std::size_t i) { return FIRST_SECRET_WORD + 4 * (i / 4) + PLACE[i % 4]; }

// Every index the secret's words map to must stay among the secret's own words: for a
// count that is not a multiple of 4 the last group's mapping points at the tag word or
// past the record, which would rebuild the secret from bytes that are not its own.
bool secretWordsInside(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (secretWordIndex(i) >= FIRST_SECRET_WORD + n) {
            return false;
        }
    }
    return true;
}

} // namespace

bool Descramble(const std::uint8_t* record, std::size_t recordLength, std::uint8_t* out, std::size_t length,
                std::uint32_t& tag, const std::uint8_t* keyStream, std::size_t keyStreamLength, const std::uint8_t* salt,
                std::size_t saltLength) {
    if (out == nullptr || record == nullptr || keyStream == nullptr || keyStreamLength == 0 ||
        (salt == nullptr && saltLength != 0)) {
        return false;
    }
    const RecordReader r(record, recordLength, keyStream, keyStreamLength);
    if (!r.has(LENGTH_WORD)) {
        return false;
    }
    const std::uint32_t mask = unshuffle(r.word(0)) ^ r.keyWord(0);
    const std::uint32_t lengthWord = unshuffle(r.word(LENGTH_WORD)) ^ r.keyWord(4) ^ mask;
    if (lengthWord >> 1 != length) {
        return false;
    }
    const std::size_t n = lengthWord >> 3;
    const std::size_t tagIndex = FIRST_SECRET_WORD + n;
    if (!r.has(tagIndex) || !secretWordsInside(n)) {
        return false;
    }
    tag = unshuffle(r.word(tagIndex)) ^ mask ^ r.keyWord(8);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t word = r.keyWord(4 * i) ^ r.word(secretWordIndex(i));
        storeLittleEndian(std::rotl(word, static_cast<int>(8 * (i % 3 + 1))), out + WORD * i);
    }
    std::uint8_t tagBytes[WORD];
    storeLittleEndian(tag, tagBytes);
    encryption::Sha256Digest digest{};
    if (!encryption::Sha256({std::span<const std::uint8_t>(out, WORD * n), std::span<const std::uint8_t>(tagBytes),
                             std::span<const std::uint8_t>(salt, saltLength)},
                            digest)) {
        return false;
    }
    return std::equal(digest.begin(), digest.end(), r.digest());
}

bool Secrets::read(SecretId id, std::uint8_t* out, std::size_t length, std::uint32_t& tag) {
    if (id >= OFFSET_COUNT || offsets[id] >= KEY_DATA_SIZE) {
        return false;
    }
    return Descramble(keyData + offsets[id], KEY_DATA_SIZE - offsets[id], out, length, tag, PSEUDORANDOM,
                      PSEUDORANDOM_SIZE, sha_salt, SHA_SALT_SIZE);
}

} // namespace qx::sys::secretstore
