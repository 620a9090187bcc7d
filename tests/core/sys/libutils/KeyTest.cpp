/*
 * Tests Key and Block, fixed-size byte arrays built from hex text, raw bytes or another block.
 * Parsing takes whole digit pairs and leaves missing bytes zero. Raw input longer than the size,
 * or a negative length, throws std::invalid_argument. Block::c_str renders upper-case hex, and the
 * Key destructor overwrites its bytes through a replaceable random source, writing zeros if that
 * source fails.
 */
#include "core/sys/libutils/Key.h"

#include "core/sys/libutils/RandomTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace qx::sys::encryption {
namespace {

// Copies a block's bytes so that whole keys can be compared as vectors.
std::vector<std::uint8_t> bytesOf(const Block<16>& block) { return {block.data(), block.data() + block.size()}; }

TEST(Key, FromHexadecimalText) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> expected;  // leading bytes; the rest must be zero
    };
    // Text past the 32nd digit is ignored, as the last case shows with its extra "1122".
    const std::vector<Case> cases{
        {"", {}},
        {"7", {}},                                  // fewer than two characters: zero key
        {"0g12", {0x00, 0x12}},                     // a pair stops at the non-digit
        {"g0ff", {0x00, 0xFF}},                     // a pair that begins with a non-digit is 0
        {"abc", {0xAB}},                            // only whole pairs
        {"000102030405060708090A0B0C0D0E0F1122", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        std::vector<std::uint8_t> expected = c.expected;
        // Pads the listed bytes up to the key size, so each case names only its leading bytes.
        expected.resize(16, 0);
        EXPECT_EQ(bytesOf(Key<16>(c.text)), expected);
    }
}

TEST(Key, FromArrayBytesAndBlock) {
    const Key<16> fromArray("00112233445566778899AABBCCDDEEFF");
    const std::uint8_t raw[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(bytesOf(fromArray), std::vector<std::uint8_t>(raw, raw + 16));
    EXPECT_EQ(bytesOf(Key<16>(raw, 16)), bytesOf(fromArray));
    EXPECT_EQ(bytesOf(Key<16>(Block<16>("00112233445566778899aabbccddeeff"))), bytesOf(fromArray));

    std::vector<std::uint8_t> partial(raw, raw + 5);
    partial.resize(16, 0);
    EXPECT_EQ(bytesOf(Key<16>(raw, 5)), partial);
    // A null source with a nonzero length yields an all-zero key instead of failing.
    EXPECT_EQ(bytesOf(Key<16>(nullptr, 16)), std::vector<std::uint8_t>(16, 0));
    EXPECT_THROW(Key<16>(raw, 17), std::invalid_argument);
    EXPECT_THROW(Key<16>(raw, -1), std::invalid_argument);

    const Key<8> small("0102030405060708");
    // The size is a template parameter; an 8-byte key reads its last byte by index.
    EXPECT_EQ(small[7], 0x08);
}

TEST(Block, CStrIsUpperCaseHexInByteOrder) {
    const Block<16> block("0123456789abcdefFEDCBA9876543210");
    const auto text = block.c_str();
    EXPECT_STREQ(text.data(), "0123456789ABCDEFFEDCBA9876543210");
    // A default block is all zero bytes.
    EXPECT_STREQ(Block<16>().c_str().data(), "00000000000000000000000000000000");
}

int failingDraw(void*, unsigned char*, std::size_t) { return -0x0034; }

// A key's destructor must overwrite its bytes, and must not throw when the random source
// fails: it falls back to zeros.
TEST(Key, DestructorWipesBytesEvenWhenRandomSourceFails) {
    const std::vector<std::uint8_t> plain(16, 0x3C);
    for (bool sourceFails : {false, true}) {
        SCOPED_TRACE(sourceFails ? "failing source" : "working source");
        // The key is built in raw storage with placement new so that its bytes can still be read
        // after the destructor runs.
        alignas(Key<16>) unsigned char storage[sizeof(Key<16>)];
        auto* key = new (storage) Key<16>(plain.data(), 16);
        // Offset of the key bytes inside the object, used to find them again after destruction.
        const auto offset = key->data() - reinterpret_cast<std::uint8_t*>(storage);
        // The working case passes nullptr. The returned previous function is put back right after
        // the destructor, so later tests see the usual source.
        const auto previous = test::SetDrawFunction(sourceFails ? &failingDraw : nullptr);
        key->~Key<16>();
        test::SetDrawFunction(previous);
        const std::vector<std::uint8_t> after(storage + offset, storage + offset + 16);
        if (sourceFails) {
            EXPECT_EQ(after, std::vector<std::uint8_t>(16, 0));
        } else {
            // With a working source the bytes only have to differ from the key, because their new
            // values are random.
            EXPECT_NE(after, plain);
        }
    }
}

} // namespace
} // namespace qx::sys::encryption
