#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/sys/display/VideoTiming.h"

namespace qx::sys {

// How a detailed timing carries its syncs (byte 17, bits 4..3). Only digital
// separate sync is decoded into a timing.
namespace SyncScheme {
enum Enum : std::int32_t {
    AnalogueComposite = 0,
    BipolarAnalogueComposite = 1,
    DigitalComposite = 2,
    DigitalSeparate = 3,
};
} // namespace SyncScheme

// The 18-byte detailed timing descriptor of EDID blocks, stored exactly as its
// bytes so that it copies to and from a block byte for byte. A pixel-clock word
// of 0 marks a display descriptor instead of a timing.
struct EDIDTimingDescriptor {
    static constexpr std::size_t Size = 18;

    static constexpr std::uint32_t MaxPixelClock = 655350; // kHz
    static constexpr std::uint16_t MaxActivePixels = 4095;
    static constexpr std::uint16_t MaxBlankingPixels = 4095;
    static constexpr std::uint16_t MaxHorizontalSyncOffset = 1023;
    static constexpr std::uint16_t MaxVerticalSyncOffset = 63;
    static constexpr std::uint16_t MaxHorizontalSyncPulse = 1023;
    static constexpr std::uint16_t MaxVerticalSyncPulse = 63;

    [[nodiscard]] static EDIDTimingDescriptor createBlankEDIDTimingDescriptor();
    // The 18 bytes at `data`; the blank descriptor when fewer than 18 are available.
    [[nodiscard]] static EDIDTimingDescriptor createFromBytes(const std::uint8_t* data, std::size_t length);
    // A valid timing whose fields all fit the descriptor (borders are not checked).
    [[nodiscard]] static bool canCreateDescriptorFromVideoTiming(VideoTiming const& timing);
    // A descriptor made from the timing reads back as the same mode: it can be
    // created, has active pixels and lines, and its clock in 10 kHz units is still
    // valid and keeps the whole refresh (which only absurd rates lose). What a
    // generator writes.
    [[nodiscard]] static bool holdsVideoTiming(VideoTiming const& timing);
    // Digital separate sync, progressive, no image size. Values beyond the
    // limits are cut to their fields: check canCreateDescriptorFromVideoTiming first.
    [[nodiscard]] static EDIDTimingDescriptor createFromVideoTiming(VideoTiming const& timing);

    // Each setter writes only its own bits; bits above a field's width are dropped.
    void setPixelClockKhz(std::uint32_t clockKHz); // stored in 10 kHz units, truncated
    void setHActive(std::uint16_t value);
    void setVActive(std::uint16_t value);
    void setHBlanking(std::uint16_t value);
    void setVBlanking(std::uint16_t value);
    void setHFrontPorch(std::uint16_t value);
    void setVFrontPorch(std::uint16_t value);
    void setHPulseWidth(std::uint16_t value);
    void setVPulseWidth(std::uint16_t value);
    void setHBorder(std::uint8_t value);
    void setVBorder(std::uint8_t value);
    void setSyncScheme(SyncScheme::Enum scheme);
    void setHSyncBit(bool set);
    void setVSyncBit(bool set);
    void setInterlaced(bool set);
    // 0 and 1: no stereo; 2 to 7: the stereo formats of the EDID standard.
    void setStereoMode(std::uint8_t mode);

    [[nodiscard]] bool interlaced() const;
    [[nodiscard]] std::uint8_t getStereoMode() const;
    [[nodiscard]] SyncScheme::Enum getSyncScheme() const;
    // Polarity bits; they mean serrations and sync-on-RGB under the other schemes.
    [[nodiscard]] bool isHSyncPositive() const;
    [[nodiscard]] bool isVSyncPositive() const;

    // Multi-line report of every field, the decoded timing and its image size.
    [[nodiscard]] std::string toString() const;

    std::array<std::uint8_t, Size> bytes{};
};

static_assert(sizeof(EDIDTimingDescriptor) == EDIDTimingDescriptor::Size);
static_assert(std::is_trivially_copyable_v<EDIDTimingDescriptor>);

// The timing of a digital-separate-sync progressive descriptor, named
// "1920x1080 @ 60Hz EDID"; the zeroed timing (invalid) for any other descriptor.
[[nodiscard]] VideoTiming videoTimingFrom(EDIDTimingDescriptor const& descriptor);

} // namespace qx::sys
