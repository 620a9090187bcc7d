#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/sys/display/VideoTiming.h"

namespace qx::sys::impl {

// The 20-byte layout that DisplayID Type I and Type VII timing descriptors share;
// the two differ only in the clock unit and in how the option bits are named.
class DisplayIdTimingFields {
public:
    static constexpr std::size_t SIZE = 20;

    // A descriptor of any other length reads as all zeros, so that no field is
    // read past the bytes a monitor supplied.
    explicit DisplayIdTimingFields(std::vector<std::uint8_t> const& bytes);

    // A timing in these bytes: clock in `clockUnitKHz` units, options byte as given.
    [[nodiscard]] static std::vector<std::uint8_t> Encode(VideoTiming const& timing, std::uint8_t options,
                                                          std::uint32_t clockUnitKHz);

    // Every field holds the timing's value: the clock in 24 bits of `clockUnitKHz`
    // units (read back still valid and of the same whole refresh), and each count,
    // stored minus one, at least 1 (the porches in 15 bits).
    [[nodiscard]] static bool Fits(VideoTiming const& timing, std::uint32_t clockUnitKHz);

    [[nodiscard]] std::uint32_t clockField() const;
    [[nodiscard]] bool isPreferred() const;
    [[nodiscard]] bool isInterlaced() const;
    [[nodiscard]] std::uint8_t stereoBits() const; // bits 6-5 left in place
    [[nodiscard]] std::uint8_t aspectCode() const;

    // Stored counts plus one, in 16 bits as the fields are (0xFFFF reads as 0).
    [[nodiscard]] std::uint16_t hActive() const;
    [[nodiscard]] std::uint16_t hBlank() const;
    [[nodiscard]] std::uint16_t hFrontPorch() const;
    [[nodiscard]] bool hSyncPositive() const;
    [[nodiscard]] std::uint16_t hSyncWidth() const;
    [[nodiscard]] std::uint16_t vActive() const;
    [[nodiscard]] std::uint16_t vBlank() const;
    [[nodiscard]] std::uint16_t vFrontPorch() const;
    [[nodiscard]] bool vSyncPositive() const;
    [[nodiscard]] std::uint16_t vSyncWidth() const;

    // The default (invalid) timing for a zero clock or an interlaced descriptor.
    [[nodiscard]] VideoTiming toVideoTiming(std::uint32_t clockUnitKHz) const;

private:
    [[nodiscard]] std::uint16_t word(std::size_t offset) const;

    std::array<std::uint8_t, SIZE> m_bytes{};
};

// "1920x1080@60": active size and whole refresh.
[[nodiscard]] std::string DescribeDisplayIdTiming(std::uint16_t hTotal, std::uint16_t vTotal, std::uint16_t hActive,
                                                  std::uint16_t vActive, std::uint32_t clockKHz);

// What differs between the text forms of the two descriptor types.
struct DisplayIdTimingTexts {
    const char* typeName; // "Type I"
    std::uint32_t clockUnitHz;
    std::string stereo;
    std::string aspectRatio;
};

// The text form both descriptor types share; the field lines come from the
// bytes, so a descriptor that converts to no timing still shows what it holds.
std::ostream& PrintDisplayIdTiming(std::ostream& os, DisplayIdTimingFields const& fields, VideoTiming const& timing,
                                   bool preferred, DisplayIdTimingTexts const& texts);

} // namespace qx::sys::impl
