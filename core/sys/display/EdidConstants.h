/*
 * Names the fixed layout of an EDID image: its block size and block limit, the byte offsets of
 * fields in the 128-byte base block, the tags found in byte 0 of an extension block and the type
 * tags of display descriptors. The reader and the generator both index raw bytes through these
 * names, so a change here moves every field they read or write.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qx::sys::EdidConstants {

inline constexpr std::size_t BLOCK_SIZE = 128;
inline constexpr std::size_t MAX_BLOCKS = 8;
// 128 bytes times 8 blocks gives an image of at most 1024 bytes.
inline constexpr std::size_t MAX_LENGTH = BLOCK_SIZE * MAX_BLOCKS;
// The base block plus at most 7 extension blocks.
inline constexpr std::size_t MAX_EXTENSION_BLOCKS = MAX_BLOCKS - 1;

// Byte offsets and counts of the 128-byte base block.
namespace BaseBlock {

inline constexpr std::array<std::uint8_t, 8> HEADER{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

inline constexpr std::size_t MANUFACTURER_CODE = 8;
inline constexpr std::size_t PRODUCT_CODE = 10;
inline constexpr std::size_t SERIAL_NUMBER = 12;
inline constexpr std::size_t SERIAL_NUMBER_SIZE = 4;
inline constexpr std::size_t WEEK = 16;
inline constexpr std::size_t YEAR = 17;
inline constexpr std::size_t VERSION = 18;
inline constexpr std::size_t REVISION = 19;
inline constexpr std::size_t VIDEO_INPUT_DEFINITION = 20;
inline constexpr std::size_t SCREEN_WIDTH_CM = 21;
inline constexpr std::size_t SCREEN_HEIGHT_CM = 22;
inline constexpr std::size_t GAMMA = 23;
inline constexpr std::size_t FEATURE_SUPPORT = 24;
// Three bytes, 35 to 37, ending where the standard timings start.
inline constexpr std::size_t ESTABLISHED_TIMINGS = 35;
inline constexpr std::size_t STANDARD_TIMINGS = 38;
// Eight two-byte codes fill bytes 38 to 53, just before the descriptors.
inline constexpr std::size_t STANDARD_TIMING_SLOTS = 8;
inline constexpr std::size_t DESCRIPTORS = 54;
// Four 18-byte descriptors from byte 54 fill bytes 54 to 125, so the extension count follows at
// 126.
inline constexpr std::size_t DESCRIPTOR_COUNT = 4;
inline constexpr std::size_t EXTENSION_COUNT = 126;
inline constexpr std::size_t CHECKSUM = 127;

// The year byte holds the year less this base, so 2015 is stored as 25.
inline constexpr int YEAR_BASE = 1990;

} // namespace BaseBlock

// Byte 0 of an extension block.
namespace ExtensionTag {

inline constexpr std::uint8_t UNUSED = 0x00;
inline constexpr std::uint8_t CEA861 = 0x02;
inline constexpr std::uint8_t VTB = 0x10;
inline constexpr std::uint8_t DISPLAYID = 0x70;
inline constexpr std::uint8_t BLOCK_MAP = 0xF0;

} // namespace ExtensionTag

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
