#pragma once

// Checks and in-place edits of raw EDID bytes: size, header and block checksums, the
// display descriptors of the base block, serial number, serial string and date of
// manufacture. No EDID model is built.
//
// Every function takes the bytes with their length and treats a buffer shorter than one
// whole block like a missing EDID: EDIDs come from devices and files, whose reported
// sizes are not to be trusted.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <span>
#include <string>

namespace qx::vorn::qx3::mtt::edidutils {

class EdidUtils {
public:
    EdidUtils() = delete;

    static constexpr std::size_t BLOCK_SIZE = 128;
    static constexpr std::size_t MAX_BLOCKS = 8;
    static constexpr std::size_t DESCRIPTOR_SIZE = 18;
    static constexpr std::size_t SERIAL_STRING_MAX = 13;
    static constexpr std::uint8_t SERIAL_STRING_TAG = 0xFF;
    // A display descriptor of this tag is taken as unused: a serial string may replace it.
    static constexpr std::uint8_t FREE_DESCRIPTOR_TAG = 0x00;
    static constexpr std::uint32_t FIRST_YEAR = 1990;
    static constexpr std::uint32_t LAST_YEAR = FIRST_YEAR + 255;

    // 1 to 8 whole blocks.
    [[nodiscard]] static bool SizeIsValid(std::size_t size);
    [[nodiscard]] static bool HeaderIsValid(std::span<const std::uint8_t> edid);

    // The byte 127 that makes the first 128 bytes sum to 0 modulo 256; 0 for a short buffer.
    [[nodiscard]] static std::uint8_t CalculateBlockChecksum(std::span<const std::uint8_t> block);
    // False for a short buffer.
    [[nodiscard]] static bool CheckBlockChecksum(std::span<const std::uint8_t> block);
    // Every whole block sums to 0 modulo 256; a trailing partial block is not looked at,
    // and an empty EDID passes.
    [[nodiscard]] static bool CheckEdidChecksums(std::span<const std::uint8_t> edid);

    // The first display descriptor of the base block with that tag, searched at offsets
    // 54, 72, 90 and 108; empty when there is none.
    [[nodiscard]] static std::span<const std::uint8_t> FindDescriptor(std::span<const std::uint8_t> edid,
                                                                      std::uint8_t tag);

    // The setters rewrite the base block's checksum and nothing of the extension blocks;
    // a refused edit leaves every byte as it was.
    [[nodiscard]] static bool SetSerialNumber(std::span<std::uint8_t> edid, std::uint32_t serial);
    // 0 for a short buffer.
    [[nodiscard]] static std::uint32_t GetSerialNumber(std::span<const std::uint8_t> edid);

    // An empty text removes the serial string descriptor (it becomes a free one); a text
    // of 1 to 13 characters goes into the serial string descriptor, else into a free one.
    [[nodiscard]] static bool SetSerialString(std::span<std::uint8_t> edid, const std::string& text);
    // The text up to its '\n' terminator; false, with `text` empty, when there is none.
    [[nodiscard]] static bool GetSerialString(std::span<const std::uint8_t> edid, std::string& text);

    // The week is written as given (0xFF marks a model year); the year must lie in
    // 1990..2245, the range of its byte.
    [[nodiscard]] static bool SetManufacturingDate(std::span<std::uint8_t> edid, std::uint8_t week,
                                                   std::uint32_t year);
    // Week and year both 0 for a short buffer.
    static void GetManufacturingDate(std::span<const std::uint8_t> edid, std::uint8_t& week, std::uint32_t& year);

    // Sixteen lines of eight hexadecimal bytes per block, each block followed by an empty line.
    static void Print(std::span<const std::uint8_t> edid, std::ostream& out = std::cout);
};

} // namespace qx::vorn::qx3::mtt::edidutils
