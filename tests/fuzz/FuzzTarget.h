#pragma once

// What every fuzz target shares. A target defines LLVMFuzzerTestOneInput and Seeds();
// it is linked either with libFuzzer (./test.sh --fuzz) or with the replay main, which
// runs every file of the target's corpus through it (CTest, under the sanitizers in
// build-asan/).

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace qx::fuzz {

using Bytes = std::vector<std::uint8_t>;

struct Seed {
    std::string name; // file name in the corpus directory, after "seed-"
    Bytes bytes;
};

// Defined by each target: the inputs its corpus starts from, made by the project's own
// generators and fixtures. Written into tests/fuzz/corpus/<target>/ by make_seeds.sh.
[[nodiscard]] std::vector<Seed> Seeds();

// A broken invariant: prints the text and aborts, which both libFuzzer and the replay
// report as a finding with the input that caused it.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool condition, const std::string& what) {
    if (!condition) {
        Fail(what);
    }
}

// An outcome that shows an input got past the target's refusals to the work it exists for
// (an image decoded, a store written and checked). A target keeps one static MainRoad per
// outcome and calls taken() when an input reaches it; the replay fails when no input of the
// corpus took a declared road, so a corpus on which everything is refused cannot pass.
// Under libFuzzer taken() only counts.
class MainRoad {
public:
    explicit MainRoad(std::string what);
    MainRoad(const MainRoad&) = delete;
    MainRoad& operator=(const MainRoad&) = delete;

    void taken() { ++m_count; }
    [[nodiscard]] const std::string& what() const { return m_what; }
    [[nodiscard]] std::size_t count() const { return m_count; }

    // Every road the target declared, in declaration order.
    [[nodiscard]] static const std::vector<const MainRoad*>& All();

private:
    std::string m_what;
    std::size_t m_count = 0;
};

// Splits one fuzz input into typed parts, front to back; once the bytes run out every
// read gives zero, so each input decodes to something.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_bytes(data, size) {}

    [[nodiscard]] std::uint8_t u8() { return m_pos < m_bytes.size() ? m_bytes[m_pos++] : 0; }
    // Little-endian; each part read in its own statement, since the operands of one
    // expression may be evaluated in any order.
    [[nodiscard]] std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    [[nodiscard]] std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    [[nodiscard]] bool flag() { return (u8() & 1) != 0; }
    // Up to `count` bytes.
    [[nodiscard]] Bytes take(std::size_t count) {
        const std::size_t n = std::min(count, remaining());
        Bytes part(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                   m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
        m_pos += n;
        return part;
    }
    [[nodiscard]] Bytes rest() { return take(remaining()); }
    [[nodiscard]] std::string restAsText() {
        const Bytes bytes = rest();
        return std::string(bytes.begin(), bytes.end());
    }
    [[nodiscard]] std::size_t remaining() const { return m_bytes.size() - m_pos; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// Builds seeds in the layout Input reads.
class SeedWriter {
public:
    SeedWriter& u8(std::uint8_t value) {
        m_bytes.push_back(value);
        return *this;
    }
    SeedWriter& u16(std::uint16_t value) { return u8(static_cast<std::uint8_t>(value)).u8(static_cast<std::uint8_t>(value >> 8)); }
    SeedWriter& u32(std::uint32_t value) { return u16(static_cast<std::uint16_t>(value)).u16(static_cast<std::uint16_t>(value >> 16)); }
    SeedWriter& bytes(const Bytes& value) {
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        return *this;
    }
    SeedWriter& text(const std::string& value) { return bytes(Bytes(value.begin(), value.end())); }
    [[nodiscard]] Bytes done() const { return m_bytes; }

private:
    Bytes m_bytes;
};

} // namespace qx::fuzz
