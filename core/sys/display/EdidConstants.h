#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::sys::EdidConstants {

inline constexpr std::size_t BLOCK_SIZE = 128;
inline constexpr std::size_t MAX_BLOCKS = 8;
inline constexpr std::size_t MAX_LENGTH = BLOCK_SIZE * MAX_BLOCKS;
inline constexpr std::size_t MAX_EXTENSION_BLOCKS = MAX_BLOCKS - 1;

namespace MonitorDescriptor {

// Byte 3 of an 18-byte display descriptor (one whose pixel-clock word is 0).
enum DataTypeTag : std::uint8_t {
    Dummy = 0x10,
    EstablishedTimingsIII = 0xF7,
    CvtTimingCodes = 0xF8,
    DisplayColorManagement = 0xF9,
    StandardTimings = 0xFA,
    ColorPoint = 0xFB,
    MonitorName = 0xFC,
    RangeLimits = 0xFD,
    AlphanumericText = 0xFE,
    SerialNumber = 0xFF,
};

} // namespace MonitorDescriptor

} // namespace qx::sys::EdidConstants
