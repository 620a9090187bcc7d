#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>

#include "core/sys/display/EdidConstants.h"
#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/edid.h"

// EDID base blocks built byte by byte for the display tests.
namespace qx::sys::edidtest {

using Block = std::array<std::uint8_t, EdidConstants::BLOCK_SIZE>;
using Payload = std::array<std::uint8_t, 13>;
namespace Tag = EdidConstants::MonitorDescriptor;

inline constexpr std::size_t DESCRIPTOR_OFFSETS[] = {54, 72, 90, 108};
inline constexpr std::size_t VIDEO_INPUT = 20;
// The first descriptor's payload: the range limits of monitorBlock.
inline constexpr std::size_t RANGE_LIMITS_PAYLOAD = 72 + 5;

// The 8-bit sum of a 128-byte block.
inline std::uint8_t sumOf(const std::uint8_t* block) {
    return static_cast<std::uint8_t>(std::accumulate(block, block + EdidConstants::BLOCK_SIZE, 0u));
}

inline void repairChecksum(std::uint8_t* block) {
    block[127] = static_cast<std::uint8_t>(block[127] - sumOf(block));
}

// The text's bytes followed by zeros.
inline Payload textPayload(std::string const& text) {
    Payload payload{};
    std::copy(text.begin(), text.end(), payload.begin());
    return payload;
}

inline void putDisplayDescriptor(Block& block, std::size_t index, std::uint8_t tag, Payload const& payload) {
    std::uint8_t* d = block.data() + DESCRIPTOR_OFFSETS[index];
    std::fill(d, d + EDIDTimingDescriptor::Size, 0x00);
    d[3] = tag;
    std::copy(payload.begin(), payload.end(), d + 5);
}

inline VideoTiming timing1080p60() { return VideoTiming(1920, 1080, 60, VideoFormat::RGB444); }

// A revision-4 digital monitor "ABC" 0x0A1F, serial 0x12345678, week 12 of
// 2019, 60 x 34 cm: a 1080p detailed timing, range limits of 56-76 Hz,
// 30-83 kHz and 170 MHz, the name "MYMONITOR" and the serial text "SN001".
inline Block monitorBlock() {
    Block b{};
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), b.begin());
    b[8] = 0x04, b[9] = 0x43;   // "ABC"
    b[10] = 0x1F, b[11] = 0x0A; // product 0x0A1F
    b[12] = 0x78, b[13] = 0x56, b[14] = 0x34, b[15] = 0x12;
    b[16] = 12, b[17] = 29;
    b[18] = 1, b[19] = 4;
    b[VIDEO_INPUT] = 0xA5; // digital, 8 bits, DisplayPort
    b[21] = 60, b[22] = 34;
    b[24] = 0x0A;
    std::fill(b.begin() + 38, b.begin() + 54, 0x01);
    const auto dtd = EDIDTimingDescriptor::createFromVideoTiming(timing1080p60());
    std::copy(dtd.bytes.begin(), dtd.bytes.end(), b.begin() + 54);
    putDisplayDescriptor(b, 1, Tag::RangeLimits,
                         {0x38, 0x4C, 0x1E, 0x53, 0x11, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20});
    putDisplayDescriptor(b, 2, Tag::MonitorName, textPayload("MYMONITOR\n   "));
    putDisplayDescriptor(b, 3, Tag::SerialNumber, textPayload("SN001\n"));
    repairChecksum(b.data());
    return b;
}

inline EDID edidOf(Block const& block) { return EDID(block.data(), block.size()); }

} // namespace qx::sys::edidtest
