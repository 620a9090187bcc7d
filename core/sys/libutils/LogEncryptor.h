#pragma once

#include "core/sys/libutils/Aes128.h"
#include "core/sys/libutils/Secrets.h"

#include <memory>
#include <string>

namespace qx::sys {

// Turns a finished log line into the text a log output writes (followed by a line feed).
// An empty result means: write nothing for this line.
class LogEncryptor {
public:
    virtual ~LogEncryptor() = default;
    [[nodiscard]] virtual std::string encryptMessage(const std::string& text) const = 0;
};

// AES-128-CBC under the log key, chained from line to line; returns Base64 text that decrypts
// by itself. Not guarded: callers serialise lines (the logger lock).
class AesLogEncryptor : public LogEncryptor {
public:
    using SecretReader = bool (*)(secretstore::Secrets::SecretId id, std::uint8_t* out, std::size_t length,
                                  std::uint32_t& tag);

    // Without a verified log key the encryptor has no cipher and encrypts nothing: a log
    // written under a zero or corrupted key could never be read back, and a key of zeros
    // would not protect it anyway. `reader` is a test seam.
    explicit AesLogEncryptor(SecretReader reader = &secretstore::Secrets::read);

    // Empty when there is no verified key; otherwise the encrypted line. Advances the chain.
    [[nodiscard]] std::string encryptMessage(const std::string& text) const override;

    bool hasKey() const { return m_cipher != nullptr; }

private:
    std::unique_ptr<encryption::Aes128> m_cipher;
    mutable encryption::Block<16> m_chain;
};

// Returns its input unchanged. Nothing in the system makes one.
class FakeLogEncryptor : public LogEncryptor {
public:
    [[nodiscard]] std::string encryptMessage(const std::string& text) const override { return text; }
};

// Every log output makes its own encryptor, so each output's lines form a chain of their own.
std::unique_ptr<LogEncryptor> CreateEncryptor();

} // namespace qx::sys
