#include "core/sys/libutils/LogEncryptor.h"

#include "core/sys/libutils/SecretStoreTestVectors.h"
#include "tests/support/LogDecoder.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::sys {
namespace {

namespace tv = secretstore::testvectors;

std::string padded(const std::string& text) { return text + std::string((16 - text.size() % 16) % 16, ' '); }

// Decrypts one line with the base64 and openssl commands alone: IV = first 16 decoded
// bytes, the rest is the cipher text.
std::string opensslDecrypt(const std::string& line) {
    const qx::test::ScratchDirectory dir("qx-openssl");
    std::ofstream(dir.file("line")) << line;
    const std::string command = "cd '" + dir.path().string() +
                                "' && base64 -d line > bin && tail -c +17 bin | openssl enc -d -aes-128-cbc -nopad -K " +
                                tv::LOG_KEY_HEX + " -iv $(head -c 16 bin | od -An -tx1 | tr -d ' \\n')";
    FILE* pipe = popen(command.c_str(), "r");
    std::string plain;
    char buffer[256];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
        plain.append(buffer, n);
    }
    if (pipe == nullptr || pclose(pipe) != 0) {
        throw std::runtime_error("openssl failed: " + command);
    }
    return plain;
}

const std::string SEVENTEEN = "0123456789abcdef!";

// A chain of lines: every line decrypts by itself with openssl, and the independent decoder
// confirms that each continues the chain of the one before it (the first from a zero chain
// value, so its hidden header is 32 '0' characters).
TEST(AesLogEncryptor, ChainOfLinesDecodesIndependently) {
    struct Case {
        std::string text;
        std::size_t base64Length;
    };
    const std::vector<Case> cases{
        {"Version 6.3.6.0", 44},            // 16 + 15 + 1 padding
        {"", 24},                           // 16 bytes: the chain block only
        {SEVENTEEN, 64},                    // 16 + 17 + 15 padding = 48 bytes
        {"exactly 16 bytes", 44},           // no padding
        {std::string(100, 'x'), 172},       // 16 + 100 + 12 padding = 128 bytes
        {"\x01\xff binary \t bytes", 64},
    };
    const auto encryptor = CreateEncryptor();
    std::vector<std::string> lines;
    std::vector<std::string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        const std::string line = encryptor->encryptMessage(c.text);
        EXPECT_EQ(line.size(), c.base64Length);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(opensslDecrypt(line), padded(c.text));
        lines.push_back(line);
        texts.push_back(c.text);
    }
    EXPECT_EQ(qx::test::DecodeLogLines(lines), texts);
    std::vector<std::string> withPadding;
    for (const auto& t : texts) {
        withPadding.push_back(padded(t));
    }
    EXPECT_EQ(qx::test::DecodeLogLines(lines, {.checkChain = true, .keepPadding = true}), withPadding);
}

TEST(AesLogEncryptor, SameLinesGiveSameChainsButARepeatedLineDiffers) {
    const auto first = CreateEncryptor();
    const auto second = CreateEncryptor();
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (const std::string text : {"same", "same", SEVENTEEN.c_str()}) {
        a.push_back(first->encryptMessage(text));
        b.push_back(second->encryptMessage(text));
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a[0], a[1]);
}

// The decoder is what later tests trust: it must notice a line taken out of a chain, and
// accept a second chain that starts afresh (a new output, a restarted file).
TEST(AesLogEncryptor, DecoderChecksTheChain) {
    const auto one = CreateEncryptor();
    const auto two = CreateEncryptor();
    const std::vector<std::string> lines{one->encryptMessage("a"), one->encryptMessage("b"),
                                         one->encryptMessage("c"), two->encryptMessage("d")};
    EXPECT_EQ(qx::test::DecodeLogLines(lines), (std::vector<std::string>{"a", "b", "c", "d"}));
    const std::vector<std::string> gap{lines[0], lines[2]};
    EXPECT_THROW((void)qx::test::DecodeLogLines(gap), std::runtime_error);
    EXPECT_EQ(qx::test::DecodeLogLines(gap, {.checkChain = false}), (std::vector<std::string>{"a", "c"}));
    EXPECT_THROW((void)qx::test::DecodeLogLines({"not base64!"}), std::runtime_error);
}

bool failedRead(secretstore::Secrets::SecretId, std::uint8_t* out, std::size_t length, std::uint32_t&) {
    // What a record with a damaged digest leaves: rebuilt bytes, but unverified.
    std::fill(out, out + length, 0x42);
    return false;
}

// Lines encrypted under a zero or unverified key could never be read back; the encryptor
// then writes nothing at all.
TEST(AesLogEncryptor, UnverifiedKeyEncryptsNothing) {
    const AesLogEncryptor encryptor(&failedRead);
    EXPECT_FALSE(encryptor.hasKey());
    EXPECT_EQ(encryptor.encryptMessage("secret diagnostic"), "");
    EXPECT_EQ(encryptor.encryptMessage(""), "");
    EXPECT_TRUE(AesLogEncryptor().hasKey());
}

TEST(FakeLogEncryptor, ReturnsTheTextUnchanged) {
    EXPECT_EQ(FakeLogEncryptor().encryptMessage("plain text "), "plain text ");
}

} // namespace
} // namespace qx::sys
