/*
 * Tests Random and WipeKeyMaterial by routing their draws, through the test-access hook, to
 * recordingDraw. recordingDraw logs each requested length, fills the output with 0xAB, and fails
 * at one chosen request. The RandomDraws fixture clears that state and installs the hook in SetUp.
 * TearDown puts back the function that was installed before, so the last test, which uses no
 * fixture, draws from that source.
 */
#include "core/sys/libutils/Random.h"

#include "core/sys/libutils/RandomTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace qx::sys::encryption {
namespace {

// Lengths of the draws that succeeded, in order. A failed draw is not appended, so a request's
// zero-based index is the size at the time it is made.
std::vector<std::size_t> g_requests;
// Index of the request that fails. -1 never equals a size, so no draw fails.
int g_failAtRequest = -1;

int recordingDraw(void*, unsigned char* output, std::size_t length) {
    // The error code returned here shows up in decimal in the exception text checked by the second
    // test.
    if (static_cast<int>(g_requests.size()) == g_failAtRequest) {
        return -0x0034;
    }
    g_requests.push_back(length);
    std::fill(output, output + length, 0xAB);
    return 0;
}

class RandomDraws : public ::testing::Test {
protected:
    void SetUp() override {
        g_requests.clear();
        g_failAtRequest = -1;
        // The previous function is kept so that TearDown can reinstall it.
        m_previous = test::SetDrawFunction(&recordingDraw);
    }
    void TearDown() override { test::SetDrawFunction(m_previous); }

private:
    test::DrawFunction m_previous = nullptr;
};

TEST_F(RandomDraws, LongFillIsDrawnInRequestsOfAtMost1024Bytes) {
    std::vector<std::uint8_t> buffer(2500);
    Random::fill(buffer.data(), buffer.size());
    // 2500 bytes are drawn as 1024 + 1024 + 452.
    EXPECT_EQ(g_requests, (std::vector<std::size_t>{1024, 1024, 452}));

    g_requests.clear();
    Random::fill(buffer.data(), 0);
    EXPECT_TRUE(g_requests.empty());
    (void)Random::rand64();
    (void)Random::rand32();
    (void)Random::randInt(nullptr);
    // A zero-length fill makes no request. rand64 draws 8 bytes, and rand32 and randInt draw 4
    // each.
    EXPECT_EQ(g_requests, (std::vector<std::size_t>{8, 4, 4}));
}

TEST_F(RandomDraws, FailedRequestThrowsAndKeepsEarlierBytes) {
    // Index 1 fails the second 1024-byte chunk, so only the first chunk gets the 0xAB fill.
    g_failAtRequest = 1;
    std::vector<std::uint8_t> buffer(2048, 0);
    try {
        Random::fill(buffer.data(), buffer.size());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "mbedtls_ctr_drbg_random returned -52");
    }
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 1024, 0xAB), 1024);
    EXPECT_EQ(std::count(buffer.begin() + 1024, buffer.end(), 0), 1024);

    // The mutex was released: the next fill works.
    g_failAtRequest = -1;
    EXPECT_NO_THROW(Random::fill(buffer.data(), 16));
}

TEST_F(RandomDraws, WipeFallsBackToZeroWhenTheSourceFails) {
    // With the first draw failing, the wipe writes zeros instead of the source's bytes, and it
    // does not throw.
    g_failAtRequest = 0;
    std::array<std::uint8_t, 24> secret;
    secret.fill(0x5C);
    WipeKeyMaterial(secret.data(), secret.size());
    EXPECT_EQ(std::count(secret.begin(), secret.end(), 0), 24);

    g_failAtRequest = -1;
    secret.fill(0x5C);
    WipeKeyMaterial(secret.data(), secret.size());
    EXPECT_EQ(std::count(secret.begin(), secret.end(), 0xAB), 24);
}

TEST(Random, RealSourceGivesDifferentBytes) {
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    Random::fill(a.data(), a.size());
    Random::fill(b.data(), b.size());
    // Two separate 32-byte fills from the real source are expected to differ.
    EXPECT_NE(a, b);
    EXPECT_NE(a, decltype(a){});
}

} // namespace
} // namespace qx::sys::encryption
