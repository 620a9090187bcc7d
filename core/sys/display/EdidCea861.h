#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/ModeDescriptions.h"
#include "core/sys/display/VideoTiming.h"

namespace qx::sys {

// The VIC of one short video descriptor byte: bit 7 marks a native format only
// for codes 1 to 64; 0, 128, 254 and 255 give 0.
[[nodiscard]] int VicFromShortVideoDescriptor(std::uint8_t svd);

// One 128-byte CEA-861 extension block, kept as its raw bytes and decoded on
// every query. Every offset and length that the block declares is checked
// against the block before it is followed: a damaged block yields fewer
// timings, never a read outside its 128 bytes.
struct Cea861StandardTimingExtension {
    static constexpr std::size_t Size = 128;
    static constexpr std::uint8_t TAG = 0x02;

    Cea861StandardTimingExtension() = default;
    // Copies exactly 128 bytes; null gives the zero block.
    explicit Cea861StandardTimingExtension(const std::uint8_t* bytes);

    [[nodiscard]] bool isValid() const;
    [[nodiscard]] bool isChecksumValid() const;
    [[nodiscard]] std::uint8_t getExpectedChecksum() const;

    [[nodiscard]] std::uint8_t getNumberOfNativeDetailedTimingBlocks() const;
    [[nodiscard]] unsigned getNumberOfDataBlocks() const;
    [[nodiscard]] std::vector<EDIDTimingDescriptor> getDetailedTimingDescriptors() const;
    // The blank descriptor when slot `index` lies outside the block or holds no timing.
    [[nodiscard]] EDIDTimingDescriptor getDetailedTimingDescriptor(std::size_t index) const;
    // Valid timings only, sorted and unique.
    [[nodiscard]] std::vector<VideoTiming> getVideoTimingsFromDetailedTimingDescriptors() const;
    // In block order, duplicates kept.
    [[nodiscard]] std::vector<VideoTiming> getVideoTimingsFromCeaExtensionDataBlocks() const;

    [[nodiscard]] bool supportsBasicAudio() const;
    // Only the first data block can carry the HDMI Forum extension override.
    [[nodiscard]] bool checkForExtendedEdidCount(int& count) const;
    [[nodiscard]] bool isHdmiExtensionOverrideDataBlock() const;
    [[nodiscard]] bool isVideoCapabilityDataBlock() const;
    [[nodiscard]] bool rgbQuantisationSelectable() const;

    // The text report of the block; every display mode it describes gets an
    // entry in `descriptions`.
    [[nodiscard]] std::string toString(ModeDescriptions& descriptions) const;
    [[nodiscard]] std::string modeDescriptionsFromTimingDescriptors(ModeDescriptions& descriptions) const;
    [[nodiscard]] std::string flagsToString() const;
    // Hex dump of the first `length` collection bytes, cut at the checksum byte.
    [[nodiscard]] std::string rawReservedDataBlockToString(int length) const;

    std::uint8_t tag = 0;
    std::uint8_t revision = 0;
    std::uint8_t dtdOffset = 0;
    std::uint8_t flags = 0;
    std::array<std::uint8_t, 123> data{};
    std::uint8_t checksum = 0;

private:
    using VicList = std::vector<int>;

    static constexpr int payloadLengthOf(std::uint8_t header) { return header & 0x1F; }
    static constexpr std::uint8_t tagOf(std::uint8_t header) { return static_cast<std::uint8_t>(header >> 5); }

    // Offsets below are relative to byte 4, i.e. indices into `data`.
    [[nodiscard]] std::size_t collectionEnd() const;
    [[nodiscard]] std::vector<std::size_t> dataBlockHeaders() const;
    [[nodiscard]] std::uint8_t byteAt(std::size_t index) const;
    [[nodiscard]] unsigned byteSum() const;
    [[nodiscard]] bool hasDetailedTimingAt(std::size_t offset) const;
    [[nodiscard]] bool isVideoCapabilityHeaderAt(std::size_t offset) const;

    std::size_t parseDataBlock(std::size_t offset, std::vector<VideoTiming>& timings, VicList& vics) const;
    void parseVideoDataBlock(std::vector<VideoTiming>& timings, std::size_t first, int count, VideoFormat format,
                             VicList& vics) const;
    void parseCapabilityMapDataBlock(std::vector<VideoTiming>& timings, std::size_t first, int count,
                                     VicList const& vics) const;
    void parseVendorSpecificDataBlock(std::vector<VideoTiming>& timings, std::size_t offset) const;
    void parseExtendedBlock(std::vector<VideoTiming>& timings, std::size_t offset, int length,
                            VicList const& vics) const;

    // Printers of one data block; the walk has checked that the payload lies
    // inside the collection, so they read only its `length` bytes.
    [[nodiscard]] std::string dataBlockToString(std::size_t offset, int length, ModeDescriptions& descriptions,
                                                VicList& vics) const;
    [[nodiscard]] std::string cea861dAudioDataToString(std::size_t first, int length) const;
    [[nodiscard]] std::string cea861dVideoDataBlockToString(std::size_t first, int length,
                                                            ModeDescriptions& descriptions, VicList& vics) const;
    [[nodiscard]] std::string cea861dVendorSpecificDataToString(std::size_t first, int length) const;
    [[nodiscard]] std::pair<bool, std::string> cea861dUseExtendedTagToString(std::size_t first, int length,
                                                                             ModeDescriptions& descriptions,
                                                                             VicList const& vics) const;
    [[nodiscard]] std::string rawDataBlockToString(std::size_t first, int length) const;
};

static_assert(sizeof(Cea861StandardTimingExtension) == Cea861StandardTimingExtension::Size);
static_assert(std::is_trivially_copyable_v<Cea861StandardTimingExtension>);

} // namespace qx::sys
