#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/sys/display/VideoTiming.h"

namespace qx::sys {

// The HDMI vendor-specific data block of a CEA-861 extension, reduced to what
// the timing gathering needs: the HDMI VICs (4K formats) it lists.
struct VendorSpecificDataBlock {
    static constexpr std::size_t MaxPayload = 31;

    // `header` points at the block's header byte; the caller guarantees that the
    // payload length it declares is readable after it. Null gives the zero value.
    explicit VendorSpecificDataBlock(const std::uint8_t* header);

    [[nodiscard]] std::vector<VideoTiming> getVideoTimings() const;
    [[nodiscard]] bool checkVsdbValid(const std::uint8_t* oui) const;
    [[nodiscard]] bool checkOffset(int offset) const;

    // All zero unless the block carried the HDMI OUI.
    std::array<std::uint8_t, MaxPayload> payload{};
    std::int32_t payloadLength = 0;
};

} // namespace qx::sys
