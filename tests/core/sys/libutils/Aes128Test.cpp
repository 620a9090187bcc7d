/*
 * Checks the AES-128 wrapper against published test vectors for ECB, CBC and CTR in both
 * directions where the mode allows it. Each test decodes the hex constants below with HexBytes and
 * compares results with HexText. The CBC tests also check that the IV block is updated in place,
 * so consecutive calls chain, and that a length that is not whole blocks writes nothing. The CTR
 * test drives a local big-endian counter and checks how each PadMode handles the trailing partial
 * block. The last test swaps in a failing random source and checks that building and destroying
 * the objects still does not throw.
 */
#include "core/sys/libutils/Aes128.h"

#include "core/sys/libutils/RandomTestAccess.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <mbedtls/aes.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qx::sys::encryption {
namespace {

using qx::test::HexBytes;
using qx::test::HexText;

// NIST SP 800-38A, F.1.1, F.2.1 and F.5.1 (AES-128), as openssl also computes them.
const char KEY[] = "2b7e151628aed2a6abf7158809cf4f3c";
// Four 16-byte blocks; ECB, CBC and CTR below are the ciphertexts of these same 64 bytes under
// KEY.
const std::string PLAIN = "6bc1bee22e409f96e93d7e117393172a"
                          "ae2d8a571e03ac9c9eb76fac45af8e51"
                          "30c81c46a35ce411e5fbc1191a0a52ef"
                          "f69f2445df4f9b17ad2b417be66c3710";
const std::string ECB = "3ad77bb40d7a3660a89ecaf32466ef97"
                        "f5d3d58503b9699de785895a96fdbaaf"
                        "43b1cd7f598ece23881b00e3ed030688"
                        "7b0c785e27e8ad3f8223207104725dd4";
const char CBC_IV[] = "000102030405060708090a0b0c0d0e0f";
const std::string CBC = "7649abac8119b246cee98e9b12e9197d"
                        "5086cb9b507219ee95db113a917678b2"
                        "73bed6b8e3c1743b7116e69e22229516"
                        "3ff1caa1681fac09120eca307586e1a7";
const char CTR_COUNTER[] = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const std::string CTR = "874d6191b620e3261bef6864990db6ce"
                        "9806f66b7970fdff8617187bb9fffdff"
                        "5ae4df3edbd5d35e5b4f09020db03eab"
                        "1e031dda2fbe03d1792170a0f3009cee";

// Runs the instance's own ecbCrypt over the decoded input into an equally sized buffer. EXPECT
// rather than ASSERT lets it still return the output so the caller's comparison reports too.
std::vector<std::uint8_t> run(const Aes128& aes, const std::string& inputHex) {
    const auto input = HexBytes(inputHex);
    std::vector<std::uint8_t> output(input.size());
    EXPECT_EQ(aes.ecbCrypt(input.data(), output.data(), input.size()), 0);
    return output;
}

TEST(Aes128, EcbKnownAnswerBothDirections) {
    const Key<16> key(KEY);
    EXPECT_EQ(HexText(run(Aes128(key, CryptMode::ENCRYPT), PLAIN)), ECB);
    EXPECT_EQ(HexText(run(Aes128(key, CryptMode::DECRYPT), ECB)), PLAIN);

    Block<16> out;
    // The static overload takes the key and one block, so its result must equal the first 32 hex
    // digits of ECB.
    ASSERT_EQ(Aes128::ecbCrypt(key, Block<16>("6bc1bee22e409f96e93d7e117393172a"), out), 0);
    EXPECT_EQ(HexText(out.data(), 16), ECB.substr(0, 32));
}

TEST(Aes128, CbcKnownAnswerLeavesChainingValueInIv) {
    const Key<16> key(KEY);
    const auto plain = HexBytes(PLAIN);
    std::vector<std::uint8_t> cipher(plain.size());
    Block<16> iv(CBC_IV);
    ASSERT_EQ(Aes128(key, CryptMode::ENCRYPT).cbcCrypt(iv, plain.data(), cipher.data(), plain.size()), 0);
    EXPECT_EQ(HexText(cipher), CBC);
    // After encrypting, the IV holds the last ciphertext block: hex digits 96 to 127 of CBC are
    // bytes 48 to 63.
    EXPECT_EQ(HexText(iv.data(), 16), CBC.substr(96));

    // Two calls chain like one.
    Block<16> iv2(CBC_IV);
    const Aes128 aes(key, CryptMode::ENCRYPT);
    std::vector<std::uint8_t> halves(plain.size());
    // Splitting 64 bytes at 32 and passing iv2 to both calls must give the same ciphertext as the
    // single call above.
    ASSERT_EQ(aes.cbcCrypt(iv2, plain.data(), halves.data(), 32), 0);
    ASSERT_EQ(aes.cbcCrypt(iv2, plain.data() + 32, halves.data() + 32, 32), 0);
    EXPECT_EQ(halves, cipher);

    Block<16> iv3(CBC_IV);
    std::vector<std::uint8_t> back(plain.size());
    // A fresh copy of the starting IV is needed because iv was overwritten by the encryption.
    ASSERT_EQ(Aes128(key, CryptMode::DECRYPT).cbcCrypt(iv3, cipher.data(), back.data(), cipher.size()), 0);
    EXPECT_EQ(back, plain);
}

TEST(Aes128, CbcRejectsPartialBlocksWithoutWriting) {
    const Aes128 aes(Key<16>(KEY), CryptMode::ENCRYPT);
    // 20 bytes is one block plus 4, so the call must fail; output is prefilled with 0xEE and the
    // IV compared afterwards to prove neither was touched.
    const std::vector<std::uint8_t> input(20, 1);
    std::vector<std::uint8_t> output(32, 0xEE);
    Block<16> iv(CBC_IV);
    EXPECT_EQ(aes.cbcCrypt(iv, input.data(), output.data(), input.size()), MBEDTLS_ERR_AES_INVALID_INPUT_LENGTH);
    EXPECT_EQ(output, std::vector<std::uint8_t>(32, 0xEE));
    EXPECT_EQ(iv, Block<16>(CBC_IV));
}

// Big-endian increment of the whole block, as in SP 800-38A.
class BigEndianCounter : public Counter<16> {
public:
    // The array holds 32 hex digits plus the terminator, one block.
    explicit BigEndianCounter(const char (&hex)[33]) { m_block = Block<16>(hex); }
    void increment() override {
        // Walks from the last byte to the first and stops at the first byte that did not wrap to
        // 0. From CTR_COUNTER, ending fe ff, one step gives fe ff → ff 00.
        for (std::size_t i = 16; i-- > 0;) {
            if (++m_block[i] != 0) {
                break;
            }
        }
    }
};

TEST(Aes128, CtrKnownAnswerAndPartialBlockPadModes) {
    const Aes128 aes(Key<16>(KEY), CryptMode::ENCRYPT);
    const auto plain = HexBytes(PLAIN);
    {
        BigEndianCounter counter(CTR_COUNTER);
        std::vector<std::uint8_t> out(plain.size());
        ASSERT_EQ(aes.ctrCrypt(counter, plain.data(), out.data(), out.size(), PadMode::NONE), 0);
        EXPECT_EQ(HexText(out), CTR);
    }
    const auto expected = HexBytes(CTR);
    // CTR output is plaintext XOR key stream, so XOR of the known answer with the plaintext
    // recovers each key-stream byte.
    const auto keyStream = [&](std::size_t i) { return static_cast<std::uint8_t>(expected[i] ^ plain[i]); };
    for (auto pad : {PadMode::NONE, PadMode::ZERO, PadMode::RANDOM}) {
        SCOPED_TRACE("pad mode " + std::to_string(pad));
        BigEndianCounter counter(CTR_COUNTER);
        std::vector<std::uint8_t> out(48, 0xEE);
        // 20 bytes is one full block plus 4 bytes of a second block.
        ASSERT_EQ(aes.ctrCrypt(counter, plain.data(), out.data(), 20, pad), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 20),
                  std::vector<std::uint8_t>(expected.begin(), expected.begin() + 20));
        // ZERO and RANDOM fill the second block to 32 bytes; NONE writes only the 20 input bytes,
        // and the 0xEE count shows nothing beyond was written.
        const std::size_t written = pad == PadMode::NONE ? 20 : 32;
        EXPECT_EQ(std::count(out.begin() + written, out.end(), 0xEE), static_cast<long>(48 - written));
        if (pad == PadMode::ZERO) {
            for (std::size_t i = 20; i < 32; ++i) {
                // Zero padding XORed with the key stream leaves the key stream itself in bytes 20
                // to 31.
                EXPECT_EQ(out[i], keyStream(i)) << "byte " << i;
            }
        }
        // Two blocks were used: the counter stepped twice.
        BigEndianCounter third(CTR_COUNTER);
        third.increment();
        third.increment();
        // Even the partial second block costs a full counter step.
        EXPECT_EQ(counter.block(), third.block());
    }
}

// Stands in for the random draw function and reports an error on every call.
int failingDraw(void*, unsigned char*, std::size_t) { return -0x0034; }

TEST(Aes128, DestructionSurvivesAFailingRandomSource) {
    // The previous function is kept so the swap can be undone; EXPECT_NO_THROW does not abort the
    // test, so the restore below is always reached.
    const auto previous = test::SetDrawFunction(&failingDraw);
    // Covers construction, the static ecbCrypt on a default block and the destruction of all these
    // temporaries while every random draw fails.
    EXPECT_NO_THROW({
        Aes128 aes(Key<16>(KEY), CryptMode::ENCRYPT);
        Block<16> out;
        (void)Aes128::ecbCrypt(Key<16>(KEY), Block<16>(), out);
    });
    test::SetDrawFunction(previous);
}

} // namespace
} // namespace qx::sys::encryption
