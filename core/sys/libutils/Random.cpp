/*
 * Supplies the process's random bytes from one lazily built CTR_DRBG. source() makes a single
 * RandomSource on first use and seeds it from the entropy collector; Random::fill hands requests
 * to it, and the typed helpers fill an integer through the same path. The draw is made through a
 * replaceable function pointer, read once per fill under the source's mutex. WipeKeyMaterial
 * overwrites a buffer with random bytes and falls back to zeros on any failure.
 */
#include "core/sys/libutils/Random.h"

#include "core/sys/libutils/RandomTestAccess.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/platform_util.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace qx::sys::encryption {

namespace {

constexpr char PERSONALISATION[] = "Quoxel Ltd.";

// The CTR_DRBG refuses larger requests.
constexpr std::size_t MAX_REQUEST = MBEDTLS_CTR_DRBG_MAX_REQUEST;
static_assert(MAX_REQUEST == 1024);

std::atomic<test::DrawFunction> g_draw{&mbedtls_ctr_drbg_random};

class RandomSource {
public:
    RandomSource() {
        mbedtls_entropy_init(&m_entropy);
        mbedtls_ctr_drbg_init(&m_drbg);
        // The personalisation string is passed without its terminating null.
        const int rc = mbedtls_ctr_drbg_seed(&m_drbg, mbedtls_entropy_func, &m_entropy,
                                             reinterpret_cast<const unsigned char*>(PERSONALISATION),
                                             sizeof(PERSONALISATION) - 1);
        if (rc != 0) {
            release();
            // Leaves the function-local static unmade, so the next use seeds again.
            throw std::runtime_error("mbedtls_ctr_drbg_init returned " + std::to_string(rc));
        }
    }
    ~RandomSource() { release(); }
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;

    void fill(std::uint8_t* buffer, std::size_t length) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const test::DrawFunction draw = g_draw.load();
        // Requests are split into pieces of at most MAX_REQUEST bytes, so 2500 bytes are drawn as
        // 1024, 1024 and 452; a failure throws with the earlier pieces already written.
        for (std::size_t done = 0; done < length;) {
            const std::size_t request = std::min(length - done, MAX_REQUEST);
            const int rc = draw(&m_drbg, buffer + done, request);
            if (rc != 0) {
                throw std::runtime_error("mbedtls_ctr_drbg_random returned " + std::to_string(rc));
            }
            done += request;
        }
    }

private:
    void release() {
        mbedtls_ctr_drbg_free(&m_drbg);
        mbedtls_entropy_free(&m_entropy);
    }

    std::mutex m_mutex;
    mbedtls_ctr_drbg_context m_drbg;
    mbedtls_entropy_context m_entropy;
};

RandomSource& source() {
    static RandomSource instance;
    return instance;
}

template <typename T>
T draw() {
    T value{};
    Random::fill(&value, sizeof(value));
    return value;
}

} // namespace

void Random::fill(void* buffer, std::size_t length) {
    // The source is built before the length check, so even a zero-length call throws when seeding
    // fails.
    RandomSource& src = source();
    if (length != 0) {
        src.fill(static_cast<std::uint8_t*>(buffer), length);
    }
}

std::uint32_t Random::rand32() { return draw<std::uint32_t>(); }

std::uint64_t Random::rand64() { return draw<std::uint64_t>(); }

// Values above INT_MAX come out negative after the cast.
int Random::randInt(void* /*ignored*/) { return static_cast<int>(draw<std::uint32_t>()); }

void WipeKeyMaterial(void* buffer, std::size_t length) noexcept {
    try {
        Random::fill(buffer, length);
    } catch (...) {
        // Reached on a seeding or draw failure; the whole buffer is zeroed, including any bytes
        // already filled.
        mbedtls_platform_zeroize(buffer, length);
    }
}

namespace test {

DrawFunction SetDrawFunction(DrawFunction drawFunction) {
    // Returns the previous function so a test can restore it; a fill already in progress keeps the
    // function it loaded.
    return g_draw.exchange(drawFunction != nullptr ? drawFunction : &mbedtls_ctr_drbg_random);
}

} // namespace test

} // namespace qx::sys::encryption
