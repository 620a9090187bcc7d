#pragma once

// Raw EDIDs for maintenance tests: a valid header and checksums, the remaining bytes a
// pattern, so every display descriptor slot reads as a detailed timing.

#include "mtt/EdidUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qx::test {

inline void FixEdidChecksums(std::vector<std::uint8_t>& edid) {
    using qx::vorn::qx3::mtt::edidutils::EdidUtils;
    for (std::size_t start = 0; start + EdidUtils::BLOCK_SIZE <= edid.size(); start += EdidUtils::BLOCK_SIZE) {
        const std::span<std::uint8_t> block(edid.data() + start, EdidUtils::BLOCK_SIZE);
        block[EdidUtils::BLOCK_SIZE - 1] = EdidUtils::CalculateBlockChecksum(block);
    }
}

inline std::vector<std::uint8_t> PatternEdid(std::size_t blocks, std::uint8_t seed = 3) {
    std::vector<std::uint8_t> edid(blocks * 128);
    for (std::size_t i = 0; i < edid.size(); ++i) {
        edid[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    FixEdidChecksums(edid);
    return edid;
}

// The same with the second display descriptor slot unused (all zeros).
inline std::vector<std::uint8_t> EdidWithFreeDescriptor(std::size_t blocks, std::uint8_t seed = 3) {
    std::vector<std::uint8_t> edid = PatternEdid(blocks, seed);
    std::fill_n(edid.begin() + 72, 18, 0);
    FixEdidChecksums(edid);
    return edid;
}

// The UPD region's EDID record value: a zero byte, then the EDID.
inline std::vector<std::uint8_t> EdidRecord(const std::vector<std::uint8_t>& edid) {
    std::vector<std::uint8_t> value(edid.size() + 1, 0);
    std::copy(edid.begin(), edid.end(), value.begin() + 1);
    return value;
}

} // namespace qx::test
