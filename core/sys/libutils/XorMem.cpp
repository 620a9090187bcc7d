/*
 * XORs a buffer with either a second buffer or one repeated byte, writing into an output that may
 * be the first input itself. xorAll chooses the route: with SSE2 and at least 16 bytes, xorGroups
 * handles every whole 16-byte group and returns the offset it reached, and xorRest finishes from
 * there. xorRest uses 8-byte words when input, output and operand share their offset modulo 8, and
 * single bytes otherwise. The two operand structs offer the same at/word/group calls, so each
 * template yields one loop per operand kind.
 */
#include "core/sys/libutils/XorMem.h"

#include "core/sys/libutils/VecOpt.h"

#include <emmintrin.h>

#include <cstring>

namespace qx::sys::encryption {

namespace {

// Bytes in one SSE2 register, the unit of xorGroups.
constexpr std::size_t GROUP = 16;
constexpr std::size_t WORD = 8;

// The second operand: another buffer, or one byte repeated.
struct BufferOperand {
    const std::uint8_t* bytes;
    std::uint8_t at(std::size_t i) const { return bytes[i]; }
    std::uint64_t word(std::size_t i) const {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, WORD);
        return w;
    }
    __m128i group(std::size_t i) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)); }
    // Equal offsets modulo 8 mean that once out + i is on an 8-byte boundary, the operand's word
    // reads at i are on one too.
    bool alignedLike(const std::uint8_t* p) const {
        return reinterpret_cast<std::uintptr_t>(bytes) % WORD == reinterpret_cast<std::uintptr_t>(p) % WORD;
    }
};

struct ByteOperand {
    std::uint8_t value;
    std::uint8_t at(std::size_t) const { return value; }
    // The multiplication copies the byte into each of the eight byte positions of the word.
    std::uint64_t word(std::size_t) const { return value * 0x0101010101010101ull; }
    __m128i group(std::size_t) const { return _mm_set1_epi8(static_cast<char>(value)); }
    // A repeated byte has no address, so it never keeps xorRest off its word path.
    bool alignedLike(const std::uint8_t*) const { return true; }
};

template <typename Operand>
std::size_t xorGroups(const std::uint8_t* in, Operand operand, std::size_t length, std::uint8_t* out) {
    auto one = [&](std::size_t i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(a, operand.group(i)));
    };
    // Example: length 100 gives 6 groups; the first loop does 6 % 4 = 2 singly (i = 32), the
    // second one block of four (i = 96), and xorRest does bytes 96 to 99.
    std::size_t groups = length / GROUP;
    std::size_t i = 0;
    for (; groups % 4 != 0; --groups, i += GROUP) {
        one(i);
    }
    for (; groups != 0; groups -= 4, i += 4 * GROUP) {
        one(i);
        one(i + GROUP);
        one(i + 2 * GROUP);
        one(i + 3 * GROUP);
    }
    return i;
}

template <typename Operand>
void xorRest(const std::uint8_t* in, Operand operand, std::size_t start, std::size_t length, std::uint8_t* out) {
    std::size_t i = start;
    // Words are used only when output, input and operand all agree modulo 8; otherwise every byte
    // goes through the last loop.
    if (operand.alignedLike(out) && reinterpret_cast<std::uintptr_t>(in) % WORD == reinterpret_cast<std::uintptr_t>(out) % WORD) {
        // Head bytes one at a time until out + i is 8-aligned; e.g. out at offset 5 modulo 8 takes
        // 3 bytes here.
        for (; i < length && reinterpret_cast<std::uintptr_t>(out + i) % WORD != 0; ++i) {
            out[i] = in[i] ^ operand.at(i);
        }
        for (; i + WORD <= length; i += WORD) {
            std::uint64_t a;
            std::memcpy(&a, in + i, WORD);
            a ^= operand.word(i);
            std::memcpy(out + i, &a, WORD);
        }
    }
    // The tail shorter than a word, or the whole rest when the alignments differ.
    for (; i < length; ++i) {
        out[i] = in[i] ^ operand.at(i);
    }
}

template <typename Operand>
void xorAll(const std::uint8_t* in, Operand operand, std::size_t length, std::uint8_t* out) {
    std::size_t done = 0;
    // Below 16 bytes xorGroups would do nothing, so it is skipped and xorRest starts at 0.
    if (qx::sys::VecOpt::HasSse2 && length >= GROUP) {
        done = xorGroups(in, operand, length, out);
    }
    xorRest(in, operand, done, length, out);
}

} // namespace

// In place: each position is read before it is written at the same index, so destination can be
// input and output at once.
void xorMem(std::uint8_t* destination, const std::uint8_t* source, std::size_t length) {
    xorAll(destination, BufferOperand{source}, length, destination);
}

void xorMem(std::uint8_t* destination, std::uint8_t value, std::size_t length) {
    xorAll(destination, ByteOperand{value}, length, destination);
}

void xorMem(const std::uint8_t* first, const std::uint8_t* second, std::size_t length, std::uint8_t* output) {
    xorAll(first, BufferOperand{second}, length, output);
}

void xorMem(const std::uint8_t* input, std::uint8_t value, std::size_t length, std::uint8_t* output) {
    xorAll(input, ByteOperand{value}, length, output);
}

} // namespace qx::sys::encryption
