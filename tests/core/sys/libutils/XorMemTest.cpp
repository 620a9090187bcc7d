/*
 * Compares every form of xorMem with a byte-by-byte XOR computed in the test. The forms are two
 * sources into an output, a source and one byte value into an output, and both of these in place.
 * The global HasSse2 flag is switched off and then on, so each form runs with and without the SSE2
 * path; the saved value is put back at the end.
 */
#include "core/sys/libutils/XorMem.h"

#include "core/sys/libutils/VecOpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::sys::encryption {
namespace {

// Every path (128-bit groups with single and fourfold steps, 8-byte words after an alignment
// prefix, single bytes) must give the plain byte-wise XOR, whatever the lengths and the
// relative alignment of the buffers.
TEST(XorMem, AllFormsMatchBytewiseXorOnEveryPath) {
    const bool savedSse2 = VecOpt::HasSse2;
    std::vector<std::uint8_t> a(200);
    std::vector<std::uint8_t> b(200);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Different multipliers give the two buffers unlike patterns, so a swapped or skipped byte
        // changes the result.
        a[i] = static_cast<std::uint8_t>(i * 37 + 11);
        b[i] = static_cast<std::uint8_t>(i * 101 + 7);
    }
    const std::uint8_t value = 0xA5;
    for (bool sse2 : {false, true}) {
        VecOpt::HasSse2 = sse2;
        // The lengths sit around the 8, 16 and 64 byte steps. The longest, 150 plus an offset of
        // 5, still fits in the 200-byte buffers.
        for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 48u, 64u, 65u, 80u, 127u, 150u}) {
            for (std::size_t offA : {0u, 1u, 3u}) {
                for (std::size_t offB : {0u, 1u, 5u}) {
                    SCOPED_TRACE("sse2 " + std::to_string(sse2) + " length " + std::to_string(length) + " offsets " +
                                 std::to_string(offA) + "/" + std::to_string(offB));
                    const std::uint8_t* x = a.data() + offA;
                    const std::uint8_t* y = b.data() + offB;
                    std::vector<std::uint8_t> pair(length);
                    std::vector<std::uint8_t> single(length);
                    for (std::size_t i = 0; i < length; ++i) {
                        pair[i] = x[i] ^ y[i];
                        single[i] = x[i] ^ value;
                    }
                    // Eight spare bytes let the output start at an offset of up to 5 and still
                    // hold length bytes. Writing at offB or offA gives the output a different
                    // alignment against each source.
                    std::vector<std::uint8_t> out(length + 8, 0xEE);
                    xorMem(x, y, length, out.data() + offB);
                    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + offB, out.begin() + offB + length), pair);
                    xorMem(x, value, length, out.data() + offA);
                    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + offA, out.begin() + offA + length), single);

                    std::vector<std::uint8_t> inPlace(a.begin(), a.end());
                    xorMem(inPlace.data() + offA, y, length);
                    EXPECT_EQ(std::vector<std::uint8_t>(inPlace.begin() + offA, inPlace.begin() + offA + length), pair);
                    // The byte just past the range must keep its original value, so the in-place
                    // form writes no more than length bytes.
                    EXPECT_EQ(inPlace[offA + length], a[offA + length]);
                    inPlace.assign(a.begin(), a.end());
                    xorMem(inPlace.data() + offA, value, length);
                    EXPECT_EQ(std::vector<std::uint8_t>(inPlace.begin() + offA, inPlace.begin() + offA + length),
                              single);
                }
            }
        }
    }
    VecOpt::HasSse2 = savedSse2;
}

} // namespace
} // namespace qx::sys::encryption
