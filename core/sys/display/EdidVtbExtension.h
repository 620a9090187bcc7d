#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/sys/display/CvtDescriptor.h"
#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/ModeDescriptions.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/cvt.h"

namespace qx::sys {

// One 128-byte Video Timing Block extension: detailed timing descriptors, then
// 3-byte CVT codes, then 2-byte standard timing codes, as counted in bytes 2-4.
// The counts come from the monitor and are not trusted: an entry that would
// reach past byte 126 is not read, so a block with inflated counts answers with
// the entries that fit.
struct VideoTimingBlockExtension {
    static constexpr std::size_t Size = 128;
    static constexpr std::size_t DataSize = 122;
    static constexpr std::uint8_t TAG = 0x10;
    static constexpr std::uint8_t VERSION = 0x01;

    VideoTimingBlockExtension() = default;
    // Copies exactly 128 bytes, without any test; null gives the empty block.
    explicit VideoTimingBlockExtension(const std::uint8_t* bytes);
    // Throws InternalError when the modes need more than the 122 data bytes.
    explicit VideoTimingBlockExtension(std::vector<CvtMode> const& modes);

    // As many blocks as the modes need; none for no modes. A mode that no entry can
    // carry is left out rather than cost room.
    [[nodiscard]] static std::vector<VideoTimingBlockExtension> GenerateVTBlocks(std::vector<CvtMode> const& modes);

    // The timing a detailed timing descriptor of a block holds for the mode: its known
    // (else normal-blanking CVT) timing of the mode's 16-bit size and rate, or for a
    // reduced-blanking request whose known timing does not fit a descriptor, its CVT
    // timing with that blanking; the default, invalid timing when neither fits
    // (EDIDTimingDescriptor::holdsVideoTiming) or when the size or rate is beyond
    // 16 bits (sizeAndRateFitSixteenBits).
    [[nodiscard]] static VideoTiming DetailedTiming(CvtMode const& mode);
    // A standard code, a CVT descriptor or a detailed timing descriptor can carry the mode.
    [[nodiscard]] static bool CanCarry(CvtMode const& mode);

    // Tag, version and checksum; the counts play no part.
    [[nodiscard]] bool isValid() const;
    [[nodiscard]] bool isChecksumValid() const;
    [[nodiscard]] std::uint8_t getExpectedChecksum() const;

    // The blank descriptor outside the counted (and fitting) slots or for a zero clock.
    [[nodiscard]] EDIDTimingDescriptor getDetailedTimingDescriptor(std::size_t index) const;
    // The all-zero descriptor outside the counted (and fitting) entries.
    [[nodiscard]] CvtDescriptor getCVTDescriptor(std::size_t index) const;
    // 0x0101 outside the counted (and fitting) entries.
    [[nodiscard]] std::uint16_t getStandardTimingDescriptor(std::size_t index) const;

    // Every entry's timing, valid or not, sorted and unique.
    [[nodiscard]] std::vector<VideoTiming> getVideoTimings() const;
    // The detailed timing lines; every entry's mode goes into `descriptions`.
    [[nodiscard]] std::string toString(ModeDescriptions& descriptions) const;

    std::uint8_t tag = 0;
    std::uint8_t version = 0;
    std::uint8_t dtdCount = 0;
    std::uint8_t cvtCount = 0;
    std::uint8_t stCount = 0;
    std::array<std::uint8_t, DataSize> data{};
    std::uint8_t checksum = 0;

private:
    [[nodiscard]] std::size_t cvtStart() const;
    [[nodiscard]] std::size_t stStart() const;
    // Entries of `size` bytes from `start` that are both counted and inside the data.
    [[nodiscard]] static std::size_t entriesThatFit(std::size_t count, std::size_t start, std::size_t size);
    [[nodiscard]] std::size_t dtdEntries() const;
    [[nodiscard]] std::size_t cvtEntries() const;
    [[nodiscard]] std::size_t stEntries() const;
    [[nodiscard]] unsigned byteSum() const;

    void writeDetailedTimings(std::vector<CvtMode> const& modes);
    void writeCvtDescriptors(std::vector<CvtMode> const& modes);
    void writeStandardTimings(std::vector<CvtMode> const& modes);

    void describeDetailedTimings(std::ostream& os, ModeDescriptions& descriptions) const;
    void describeCvtDescriptors(ModeDescriptions& descriptions) const;
    void describeStandardTimings(ModeDescriptions& descriptions) const;
};

static_assert(sizeof(VideoTimingBlockExtension) == VideoTimingBlockExtension::Size);
static_assert(std::is_trivially_copyable_v<VideoTimingBlockExtension>);

} // namespace qx::sys
