/*
 * Decodes a CEA-861 data block header and keeps the payload only when the block is
 * vendor-specific, carries the HDMI OUI and has a length from 4 to 30. getVideoTimings then walks
 * that payload. It reads the flags byte and skips whatever latency fields the flags announce to
 * reach the HDMI VIC length byte. It then turns each listed HDMI VIC into a VideoTiming, dropping
 * codes that have no table row or give an invalid timing.
 */
#include "core/sys/display/VendorSpecificDataBlock.h"

#include <algorithm>

namespace qx::sys {

namespace {

constexpr std::uint8_t VENDOR_SPECIFIC_TAG = 3;
constexpr std::array<std::uint8_t, 3> HDMI_OUI = {0x03, 0x0C, 0x00};
constexpr int MIN_PAYLOAD = 4;
// A full 31-byte payload is refused: the HDMI layout never needs it.
constexpr int MAX_ACCEPTED_PAYLOAD = 30;

constexpr std::size_t FLAGS_INDEX = 7;
constexpr std::uint8_t LATENCY_PRESENT = 0x80;
constexpr std::uint8_t INTERLACED_LATENCY_PRESENT = 0x40;
constexpr std::uint8_t HDMI_VIDEO_PRESENT = 0x20;

// Where HDMI_VIC_LEN sits: the optional latency fields come before it.
int hdmiVicLengthIndex(std::uint8_t flags) {
    // Example: flags 0x80 give 11, 0xC0 give 13, and any value without bit 7 gives 9, whatever bit
    // 6 says.
    if ((flags & LATENCY_PRESENT) == 0) {
        return 9;
    }
    return (flags & INTERLACED_LATENCY_PRESENT) != 0 ? 13 : 11;
}

} // namespace

VendorSpecificDataBlock::VendorSpecificDataBlock(const std::uint8_t* header) {
    if (header == nullptr) {
        return;
    }
    payloadLength = header[0] & 0x1F;
    if ((header[0] >> 5) != VENDOR_SPECIFIC_TAG || !checkVsdbValid(header + 1)) {
        return;
    }
    std::copy(header + 1, header + 1 + payloadLength, payload.begin());
}

bool VendorSpecificDataBlock::checkVsdbValid(const std::uint8_t* oui) const {
    // The length is tested first so that a short block's OUI bytes are never read.
    return payloadLength >= MIN_PAYLOAD && payloadLength <= MAX_ACCEPTED_PAYLOAD &&
           std::equal(HDMI_OUI.begin(), HDMI_OUI.end(), oui);
}

bool VendorSpecificDataBlock::checkOffset(int offset) const { return offset < payloadLength; }

std::vector<VideoTiming> VendorSpecificDataBlock::getVideoTimings() const {
    std::vector<VideoTiming> timings;
    if (!checkOffset(static_cast<int>(FLAGS_INDEX) + 1)) {
        return timings;
    }
    const std::uint8_t flags = payload[FLAGS_INDEX];
    const int c = hdmiVicLengthIndex(flags);
    if ((flags & HDMI_VIDEO_PRESENT) == 0 || !checkOffset(c)) {
        return timings;
    }
    // The top three bits count the HDMI VICs that follow, 0 to 7; the loop also stops at the
    // payload's end.
    const int count = payload[static_cast<std::size_t>(c)] >> 5;
    for (int i = 1; i <= count && checkOffset(c + i); ++i) {
        VideoTiming timing;
        const int hdmiVic = payload[static_cast<std::size_t>(c + i)] & 0x7F;
        if (timing.hdmiVicInit(hdmiVic) && timing.isValid()) {
            timings.push_back(timing);
        }
    }
    return timings;
}

} // namespace qx::sys
