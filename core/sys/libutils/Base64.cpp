/*
 * Converts between bytes and base64 text through mbedtls. Each direction first calls with no
 * buffer to learn the size, then converts into a buffer of that size. Empty input and any library
 * error both give an empty result.
 */
#include "core/sys/libutils/Base64.h"

#include <mbedtls/base64.h>

namespace qx::sys::encryption {

std::string Base64Encode(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0) {
        return {};
    }
    std::size_t needed = 0;
    // Asking with an empty buffer reports the size, NUL included.
    (void)mbedtls_base64_encode(nullptr, 0, &needed, bytes, length);
    std::string text(needed, '\0');
    std::size_t written = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(text.data()), text.size(), &written, bytes, length) !=
        0) {
        return {};
    }
    // The size the probe reports counts the closing NUL but written does not. For 3 input bytes,
    // needed is 5 and written is 4, so the text is trimmed to 4.
    text.resize(written);
    return text;
}

std::string Base64Encode(const std::vector<std::uint8_t>& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

std::vector<std::uint8_t> Base64Decode(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t needed = 0;
    const int probe = mbedtls_base64_decode(nullptr, 0, &needed, source, text.size());
    // The probe already rejects bad characters. A needed size of 0 means there is nothing to
    // decode.
    if (probe == MBEDTLS_ERR_BASE64_INVALID_CHARACTER || needed == 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes(needed);
    std::size_t written = 0;
    // A decode that succeeds with no bytes is also returned as an empty vector.
    if (mbedtls_base64_decode(bytes.data(), bytes.size(), &written, source, text.size()) != 0 || written == 0) {
        return {};
    }
    bytes.resize(written);
    return bytes;
}

} // namespace qx::sys::encryption
