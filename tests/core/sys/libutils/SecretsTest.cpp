/*
 * Tests reading secrets through Secrets::read and through the lower-level Descramble, comparing
 * results against fixed test vectors. The descramble helper fills a 64-byte output with UNTOUCHED
 * and the tag with UNTOUCHED_TAG before each call. This lets a test tell whether anything was
 * written before a failure. The tests separate two kinds of failure: digest failures, which happen
 * after the output and tag are written, and unreadable records or arguments, which are refused
 * before any write.
 */
#include "core/sys/libutils/Secrets.h"

#include "core/sys/libutils/SecretStoreData.h"
#include "core/sys/libutils/SecretStoreTestVectors.h"

#include <gtest/gtest.h>

#include <vector>

namespace qx::sys::secretstore {
namespace {

namespace tv = testvectors;

// Result of one Descramble call: the success flag, the whole output buffer including bytes past
// the requested length, and the tag.
struct Outcome {
    bool ok;
    std::vector<std::uint8_t> out;
    std::uint32_t tag;
};

// Sentinels: any byte or tag still equal to these was not written.
constexpr std::uint8_t UNTOUCHED = 0xEE;
constexpr std::uint32_t UNTOUCHED_TAG = 0xDEADBEEF;

// bufferLength can exceed length, so a test can also check that nothing is written past the
// requested bytes.
Outcome descramble(const std::vector<std::uint8_t>& record, std::size_t length, std::size_t bufferLength = 64) {
    Outcome o{false, std::vector<std::uint8_t>(bufferLength, UNTOUCHED), UNTOUCHED_TAG};
    o.ok = Descramble(record.data(), record.size(), o.out.data(), length, o.tag, PSEUDORANDOM, PSEUDORANDOM_SIZE,
                      sha_salt, SHA_SALT_SIZE);
    return o;
}

template <std::size_t N>
std::vector<std::uint8_t> vec(const std::uint8_t (&bytes)[N]) {
    return {bytes, bytes + N};
}

std::vector<std::uint8_t> untouched(std::size_t n = 64) { return std::vector<std::uint8_t>(n, UNTOUCHED); }

TEST(Secrets, EmbeddedStoreYieldsTheVerifiedLogKey) {
    std::vector<std::uint8_t> key(16, 0);
    std::uint32_t tag = 0;
    ASSERT_TRUE(Secrets::read(Secrets::LOG_KEY, key.data(), key.size(), tag));
    EXPECT_EQ(key, vec(tv::LOG_KEY));
    EXPECT_EQ(tag, tv::LOG_KEY_TAG);
}

TEST(Secrets, ReadRefusesWrongLengthAndUnknownIdWithoutWriting) {
    // LOG_KEY is read only at length 16. Shorter, longer and much larger lengths are all refused
    // before anything is written.
    for (std::size_t length : {15u, 17u, 32u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        auto out = untouched();
        std::uint32_t tag = UNTOUCHED_TAG;
        EXPECT_FALSE(Secrets::read(Secrets::LOG_KEY, out.data(), length, tag));
        EXPECT_EQ(out, untouched());
        EXPECT_EQ(tag, UNTOUCHED_TAG);
    }
    auto out = untouched();
    std::uint32_t tag = UNTOUCHED_TAG;
    // SECRET_COUNT is one past the last valid id, so it must be refused, as must a null output.
    EXPECT_FALSE(Secrets::read(static_cast<Secrets::SecretId>(Secrets::SECRET_COUNT), out.data(), 16, tag));
    EXPECT_FALSE(Secrets::read(Secrets::LOG_KEY, nullptr, 16, tag));
    EXPECT_EQ(out, untouched());
    EXPECT_EQ(tag, UNTOUCHED_TAG);
}

TEST(Descramble, RoundTripOfRecordWrittenByTheGenerator) {
    const auto o = descramble(vec(tv::SECRET_32_RECORD), 32);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(std::vector<std::uint8_t>(o.out.begin(), o.out.begin() + 32), vec(tv::SECRET_32_SECRET));
    // The 32 bytes after the requested length keep the sentinel.
    EXPECT_EQ(std::vector<std::uint8_t>(o.out.begin() + 32, o.out.end()), untouched(32));
    EXPECT_EQ(o.tag, tv::SECRET_32_TAG);
}

// A damaged digest, secret or tag word is caught by the digest; the rebuilt bytes are written
// all the same.
TEST(Descramble, DigestMismatchFailsAfterWriting) {
    const auto good = vec(tv::SECRET_32_RECORD);
    // Each offset gets one bit flipped on a fresh copy of the good record, so only one byte is
    // damaged per run.
    for (std::size_t byte : {4u, 35u, 40u, 60u, 4u * 18}) {
        SCOPED_TRACE("flipped byte " + std::to_string(byte));
        auto record = good;
        record[byte] ^= 0x01;
        const auto o = descramble(record, 32);
        EXPECT_FALSE(o.ok);
        // Output and tag both differ from the sentinels, showing they were written before the
        // digest check failed.
        EXPECT_NE(o.out, untouched());
        EXPECT_NE(o.tag, UNTOUCHED_TAG);
    }
    // The salt takes part in the digest.
    auto record = good;
    std::vector<std::uint8_t> out(32);
    std::uint32_t tag = 0;
    // A salt different from sha_salt makes the unchanged good record fail.
    const std::uint8_t otherSalt[SHA_SALT_SIZE] = {};
    EXPECT_FALSE(Descramble(record.data(), record.size(), out.data(), 32, tag, PSEUDORANDOM, PSEUDORANDOM_SIZE,
                            otherSalt, SHA_SALT_SIZE));
}

// Records that cannot be read fail before anything is written: a word count that is not a
// multiple of 4 would map secret words onto the tag word or past the record, and a record
// cut short would be read past its end.
TEST(Descramble, UnreadableRecordsFailWithoutWriting) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::size_t length;
    };
    const auto good = vec(tv::SECRET_32_RECORD);
    // The short records are cut from the good 32-byte record: one drops its last 4 bytes, and
    // another keeps only its first 36.
    const std::vector<Case> cases{
        {"requested length differs", good, 16},
        {"5 secret words: last word on the tag", vec(tv::SECRET_20_RECORD), 20},
        {"6 secret words: last word past the record", vec(tv::SECRET_24_RECORD), 24},
        {"record without its tag word", std::vector<std::uint8_t>(good.begin(), good.end() - 4), 32},
        {"record shorter than its header", std::vector<std::uint8_t>(good.begin(), good.begin() + 36), 32},
        {"empty record", {}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = descramble(c.record, c.length);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.out, untouched());
        EXPECT_EQ(o.tag, UNTOUCHED_TAG);
    }
    const auto record = good;
    std::uint32_t tag = UNTOUCHED_TAG;
    std::vector<std::uint8_t> out = untouched();
    // A null output, or a pseudorandom table of size 0, is also refused with output and tag left
    // unchanged.
    EXPECT_FALSE(Descramble(record.data(), record.size(), nullptr, 32, tag, PSEUDORANDOM, PSEUDORANDOM_SIZE, sha_salt,
                            SHA_SALT_SIZE));
    EXPECT_FALSE(
        Descramble(record.data(), record.size(), out.data(), 32, tag, PSEUDORANDOM, 0, sha_salt, SHA_SALT_SIZE));
    EXPECT_EQ(out, untouched());
    EXPECT_EQ(tag, UNTOUCHED_TAG);
}

} // namespace
} // namespace qx::sys::secretstore
