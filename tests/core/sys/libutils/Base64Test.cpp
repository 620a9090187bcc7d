/*
 * Checks Base64 encoding and decoding and SHA-256 against fixed answers, that hashing a list of
 * spans equals hashing their concatenation, that invalid Base64 text decodes to an empty vector,
 * and that all 256 byte values survive a round trip.
 */
#include "core/sys/libutils/Base64.h"

#include "core/sys/libutils/Sha256.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace qx::sys::encryption {
namespace {

// Takes the text's characters as bytes.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Base64 texts of RFC 4648 section 10; digests as coreutils sha256sum prints them.
TEST(EncodingKnownAnswers, Base64AndSha256) {
    struct Case {
        std::string input;
        std::string base64;
        std::string sha256;
    };
    // The first cases cover every tail length: one leftover byte gives "==", two give "=", three
    // give none.
    const std::vector<Case> cases{
        {"", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"f", "Zg==", "252f10c83610ebca1a059c0bae8255eba2f95be4d1d7bcfa89d7248a82d9f111"},
        {"fo", "Zm8=", "9c3aee7110b787f0fb5f81633a36392bd277ea945d44c874a9a23601aefe20cf"},
        {"foo", "Zm9v", "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"},
        {"foob", "Zm9vYg==", "a7452118bfc838ee7b2aac14a8bc88c50a1ae4620903c4f8cdd327bb79961899"},
        {"fooba", "Zm9vYmE=", "41cbe1a87981490351ccad5346d96da0ac10678670b31fc0ab209aed1b5bc515"},
        {"foobar", "Zm9vYmFy", "c3ab8ff13720e8ad9047dd39466b3c8974e592c2fa383d4a3960714caef0c4f2"},
        {"abc", "YWJj", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "YWJjZGJjZGVjZGVmZGVmZ2VmZ2hmZ2hpZ2hpamhpamtpamtsamtsbWtsbW5sbW5vbW5vcG5vcHE=",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\"");
        const auto bytes = bytesOf(c.input);
        EXPECT_EQ(Base64Encode(bytes), c.base64);
        EXPECT_EQ(Base64Decode(c.base64), bytes);
        Sha256Digest digest{};
        // Sha256 takes a list of spans, fills digest and reports success through its return value.
        ASSERT_TRUE(Sha256({std::span<const std::uint8_t>(bytes)}, digest));
        EXPECT_EQ(test::HexText(digest.data(), digest.size()), c.sha256);
    }
}

TEST(EncodingKnownAnswers, Sha256OfPiecesEqualsDigestOfWhole) {
    const auto whole = bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const std::span<const std::uint8_t> all(whole);
    Sha256Digest pieces{};
    Sha256Digest once{};
    // The list includes an empty span between the pieces; it must not change the digest.
    ASSERT_TRUE(Sha256({all.first(3), all.subspan(3, 0), all.subspan(3)}, pieces));
    ASSERT_TRUE(Sha256({all}, once));
    EXPECT_EQ(pieces, once);
}

TEST(Base64, RejectedTextDecodesToNothing) {
    // Cases: a character outside the alphabet, a length not a multiple of 4, a lone character,
    // padding only, and a byte above 0x7F.
    for (const std::string text : {"Zm9v!", "Zm9", "Z", "====", "Zm9v\x80"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Base64Decode(text).empty());
    }
}

TEST(Base64, BinaryBytesRoundTrip) {
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(255 - i);
    }
    const std::string text = Base64Encode(bytes);
    // 256 bytes are 85 full groups of three plus one byte, so 86 groups of four characters: 344.
    EXPECT_EQ(text.size(), 344u);
    EXPECT_EQ(Base64Decode(text), bytes);
    // A null pointer gives the empty text even with a nonzero length.
    EXPECT_EQ(Base64Encode(nullptr, 5), "");
}

} // namespace
} // namespace qx::sys::encryption
