/*
 * Locates the configuration section in device flash and copies it out record by record through a
 * RawFlashReader. The constructor probes each candidate start address for the section identifier
 * and keeps the first that matches, so construction fails when neither address holds it.
 * readConfigBytes then rebuilds the section as identifier, records and terminator header, reading
 * every header and padded value with a size-checked read.
 */
#include "mtt/ConfigReader.h"

#include "core/sys/libutils/HexConversions.h"
#include "mtt/LittleEndian.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace qx::vorn::qx3::mtt {

namespace {

// Probed in this order; the first address whose first four bytes equal the identifier wins.
const std::vector<std::uint32_t> ConfigStartAddresses{0x600000, 0xE00000};
const std::array<std::uint8_t, 4> ConfigSectionIdentifier{0x63, 0x46, 0x47, 0xA0};

constexpr std::uint32_t RECORD_HEADER_SIZE = 4;

void Append(std::vector<std::uint8_t>& output, const std::vector<std::uint8_t>& bytes) {
    output.insert(output.end(), bytes.begin(), bytes.end());
}

// Record fields are read from what comes back, so a reader that falls short must not
// go unnoticed.
std::vector<std::uint8_t> ReadExactly(RawFlashReader& reader, std::uint64_t address, std::uint32_t size) {
    // Addresses stay below the section limit, at most start plus 0x40000, so the narrowing keeps
    // them whole.
    const auto at = static_cast<std::uint32_t>(address);
    auto bytes = reader.readRawFlashData(at, size);
    if (bytes.size() != size) {
        throw std::runtime_error("ERROR: Flash read at 0x" + qx::sys::U32ToHexString(at) + " gave " +
                                 std::to_string(bytes.size()) + " of " + std::to_string(size) + " bytes");
    }
    return bytes;
}

} // namespace

ConfigReader::ConfigReader(std::unique_ptr<RawFlashReader> reader) : m_reader(std::move(reader)) {
    if (!m_reader) {
        throw std::invalid_argument("ERROR: No flash reader for the configuration section");
    }
    m_startAddress = readConfigStartAddress();
}

std::uint32_t ConfigReader::readConfigStartAddress() {
    for (const std::uint32_t address : ConfigStartAddresses) {
        const auto bytes = ReadExactly(*m_reader, address, ConfigSectionIdentifier.size());
        if (std::equal(bytes.begin(), bytes.end(), ConfigSectionIdentifier.begin(), ConfigSectionIdentifier.end())) {
            return address;
        }
    }
    throw std::runtime_error("ERROR: Could not locate start of config in flash");
}

std::vector<std::uint8_t> ConfigReader::readConfigBytes() {
    // The identifier was matched at construction, so the output starts with a copy of it and flash
    // reading begins just past it.
    std::vector<std::uint8_t> output(ConfigSectionIdentifier.begin(), ConfigSectionIdentifier.end());
    // 64 bits: a record's end is compared before any address is formed from it.
    const std::uint64_t limit = std::uint64_t{m_startAddress} + CONFIG_SECTION_MAX_SIZE;
    std::uint64_t address = m_startAddress + RECORD_HEADER_SIZE;
    for (;;) {
        const auto header = ReadExactly(*m_reader, address, RECORD_HEADER_SIZE);
        Append(output, header);
        const std::uint16_t tag = ReadLe16(&header[0]);
        const std::uint16_t length = ReadLe16(&header[2]);
        // The terminator header has already been appended, so the output ends with four zero
        // bytes.
        if (tag == 0 && length == 0) {
            return output;
        }
        // Values are padded to an even length: a length of 5 reads 6 bytes, and the next header
        // sits at address + 4 + 6.
        const std::uint32_t padded = length + (length & 1U);
        const std::uint64_t end = address + RECORD_HEADER_SIZE + padded;
        if (end > limit) {
            throw std::runtime_error("ERROR: Config terminator out of range");
        }
        Append(output, ReadExactly(*m_reader, address + RECORD_HEADER_SIZE, padded));
        address = end;
    }
}

std::uint32_t ConfigReader::getConfigStartAddress() const { return m_startAddress; }

} // namespace qx::vorn::qx3::mtt
