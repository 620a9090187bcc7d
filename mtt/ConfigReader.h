#pragma once

// The configuration section in device flash: the identifier "cFG" 0xA0, then records
// of u16 tag, u16 value length and the value (padded to an even length), ended by a
// record header of tag 0 and length 0, all within CONFIG_SECTION_MAX_SIZE bytes of
// the section start.

#include "mtt/RawFlashReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qx::vorn::qx3::mtt {

inline constexpr std::uint32_t CONFIG_SECTION_MAX_SIZE = 0x40000;
inline constexpr std::uint16_t CONFIG_NAME_TAG = 0x04B1;
inline constexpr std::uint16_t CONFIG_MIN_FIRMWARE_VERSION_TAG = 0x08B1;

class ConfigReader {
public:
    // Finds the section at once; throws "ERROR: Could not locate start of config in
    // flash" when no start address holds the identifier.
    explicit ConfigReader(std::unique_ptr<RawFlashReader> reader);

    // The section from its identifier through its terminator, read afresh record by
    // record. Throws "ERROR: Config terminator out of range" for a record that would
    // end beyond the section's limit.
    [[nodiscard]] std::vector<std::uint8_t> readConfigBytes();
    [[nodiscard]] std::uint32_t getConfigStartAddress() const;

private:
    [[nodiscard]] std::uint32_t readConfigStartAddress();

    std::unique_ptr<RawFlashReader> m_reader;
    std::uint32_t m_startAddress;
};

} // namespace qx::vorn::qx3::mtt
