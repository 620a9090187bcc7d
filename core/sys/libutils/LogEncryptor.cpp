/*
 * Encrypts each log line with AES-128-CBC and carries the CBC chain in m_chain from one line to
 * the next. A cipher exists only when the secret reader returned the log key.
 */
#include "core/sys/libutils/LogEncryptor.h"

#include "core/sys/libutils/Base64.h"

#include <vector>

namespace qx::sys {

using encryption::Aes128;
using encryption::CryptMode;
using encryption::Key;

namespace {

constexpr std::size_t BLOCK = 16;
constexpr std::size_t CHAIN_TEXT = 32;
constexpr char PAD = ' ';

} // namespace

AesLogEncryptor::AesLogEncryptor(SecretReader reader) {
    Key<16> key;
    std::uint32_t tag = 0;
    if (reader(secretstore::Secrets::LOG_KEY, key.data(), key.size(), tag)) {
        m_cipher = std::make_unique<Aes128>(key, CryptMode::ENCRYPT);
    }
}

std::string AesLogEncryptor::encryptMessage(const std::string& text) const {
    if (!m_cipher) {
        return {};
    }
    // Pads the line to whole blocks: a 20-character line gets (16 - 20 % 16) % 16 = 12 spaces, and
    // a 16-character line gets none.
    const std::size_t padding = (BLOCK - text.size() % BLOCK) % BLOCK;
    // The plain text starts with the current chain value as 32 hex characters, which is two whole
    // blocks.
    std::string plain(m_chain.c_str().data(), CHAIN_TEXT);
    plain += text;
    plain.append(padding, PAD);
    std::vector<std::uint8_t> cipher(plain.size(), 0);
    // Always a multiple of 16, so the call cannot fail; it leaves the last cipher block in
    // the chain value.
    (void)m_cipher->cbcCrypt(m_chain, reinterpret_cast<const std::uint8_t*>(plain.data()), cipher.data(),
                             cipher.size());
    // Leaves out the first cipher block, so the output starts with the block that encrypts the
    // second half of the chain text.
    return encryption::Base64Encode(cipher.data() + BLOCK, cipher.size() - BLOCK);
}

std::unique_ptr<LogEncryptor> CreateEncryptor() { return std::make_unique<AesLogEncryptor>(); }

} // namespace qx::sys
