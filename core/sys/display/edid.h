#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/sys/display/EdidConstants.h"
#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/Monitor.h"
#include "core/sys/display/MonitorStrings.h"
#include "core/sys/display/MonitorTileSpecification.h"
#include "core/sys/display/RangeLimits.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/libutils/Geometry.h"

namespace qx::sys {

class Cea861StandardTimingExtension;
class VideoTimingBlockExtension;
class DisplayIdEdidBaseExtension;

// The raw bytes of a display's EDID: the 128-byte base block and up to seven
// 128-byte extension blocks. Bytes from `length` on are zero when built by a
// constructor, so every block up to the eighth can be read without consulting
// the length; the extension count a monitor supplies is capped at seven.
class EDID {
public:
    // Empty: length 0, all bytes zero.
    EDID();

    // An EDID 1.4 image for a monitor: each mode in the most compact place that
    // can carry it (established timing, standard code, VTB block, DisplayID
    // block), the preferred mode as the first detailed timing, name and serial
    // descriptors, and a block map when two or more extension blocks are made.
    // What does not fit the seven extension blocks is dropped. The DisplayID
    // generator's exceptions pass through.
    [[nodiscard]] static EDID create(display::MonitorId const& id, std::vector<DisplayMode> const& modes,
                                     DisplayMode const& preferred, geometry::Dimension_<int> const& screenSizeCm,
                                     MonitorTileSpecification const& tiles, CvtBlanking::Enum blanking);
    // 128 to 1024 bytes; any other length, or a null pointer, throws std::runtime_error.
    EDID(const std::uint8_t* data, std::size_t dataLength);

    // Lengths and all 1024 bytes, also those beyond the length.
    bool operator==(EDID const& other) const;
    bool operator!=(EDID const& other) const;

    [[nodiscard]] std::uint64_t getLength() const;
    [[nodiscard]] std::uint8_t getExtensionCount() const;
    [[nodiscard]] std::uint8_t getChecksum() const;
    // Always 1024 bytes; the first getLength() are the EDID.
    [[nodiscard]] std::vector<std::uint8_t> getRawData() const;
    // Bytes 12-15 as stored.
    [[nodiscard]] std::vector<std::uint8_t> getSerialNumber() const;
    // Centimetres.
    [[nodiscard]] geometry::Dimension_<int> getPhysicalDimension() const;

    [[nodiscard]] bool isValid() const;
    // Version 1, a revision, the header (revisions 1-3 only) and a valid monitor identity.
    [[nodiscard]] bool isStructureValid() const;
    // The base block and each extension block the count names (at most seven).
    [[nodiscard]] bool isChecksumValid() const;
    [[nodiscard]] std::uint8_t getExpectedChecksum() const;
    // Extension block 1 is a block map with a right checksum.
    [[nodiscard]] bool isEdidBlockMapExtensionValid() const;

    // Base block and each extension block the count names (at most seven).
    void correctChecksums();
    // Puts the low three bits of n into the top of the serial number; an
    // all-0x01 serial becomes 0 first. Repairs the base checksum.
    void makeUniqueSerialNumber(std::uint8_t n);
    // Name padding, then standard timings, then the base checksum if wrong.
    void ensureIsQxCompatible();
    // Pads a monitor name after its line feed with spaces.
    void ensureMonitorNameDescriptorCorrectness();
    // Empties standard-timing slots of 1600x1000 at any refresh.
    void removeUnsupportedDisplayModes();

    // The n-th (from 0) base-block descriptor that is a detailed timing, else the blank descriptor.
    [[nodiscard]] EDIDTimingDescriptor getDetailedTimingDescriptor(std::size_t n) const;
    // The code in base-block standard-timing slot 0 to 7.
    [[nodiscard]] std::uint16_t getStandardTimingCode(std::size_t slot) const;
    [[nodiscard]] MonitorStrings getMonitorStrings(EdidConstants::MonitorDescriptor::DataTypeTag tag) const;
    [[nodiscard]] std::vector<std::string> getMonitorNameStrings() const;
    // The first name descriptor's text, even when empty; "" when there is none.
    [[nodiscard]] std::string getMonitorName() const;
    [[nodiscard]] std::string getMonitorSerial() const;
    [[nodiscard]] display::MonitorType getMonitorType() const;
    [[nodiscard]] display::MonitorId getMonitorId() const;
    // Points into this EDID's bytes: valid while the EDID lives unchanged. Null when absent.
    [[nodiscard]] const RangeLimits* getMonitorRangeLimits() const;
    [[nodiscard]] bool isVideoInputDefinitionDigital() const;
    // Interface code 1; the digital bit is not examined.
    [[nodiscard]] bool isVideoInputDefinitionDVI() const;

    // Extension blocks of one kind (CEA-861, VTB or DisplayID), rebuilt from the
    // bytes on every call: found by a direct scan of the blocks the count names
    // (revision 1.3 and later, or a single extension), else through a block map
    // in block 1. Never more than the seven blocks the image holds.
    template <typename T>
    [[nodiscard]] std::vector<T> getEdidExtensions() const;

    // Every timing the EDID describes, one per display mode and format; the
    // CEA-861 data-block timings come first, so they win over base-block ones.
    [[nodiscard]] std::vector<VideoTiming> getVideoTimings() const;
    // The same with the CEA-861 data-block timings after the base block's.
    [[nodiscard]] std::vector<VideoTiming> getDisplayPortVideoTimings() const;
    [[nodiscard]] std::vector<VideoTiming> getEstablishedTimings() const;
    // Each detailed timing descriptor's timing, valid or not.
    [[nodiscard]] std::vector<VideoTiming> getDetailedTimings() const;
    // Filtered by range limits and display interface.
    [[nodiscard]] std::vector<VideoTiming> getStandardTimings() const;
    [[nodiscard]] std::vector<VideoTiming> getExtensionBlockTimings() const;
    [[nodiscard]] std::vector<VideoTiming> getCea861TimingsFromDetailedTimingDescriptors() const;
    // Of several timings of one display mode only those with the highest VIC stay.
    [[nodiscard]] std::vector<VideoTiming> getCea861TimingsFromCeaExtensionDataBlocks() const;
    // DisplayID 2.0 and later only.
    void addDisplayIdTimings(std::vector<VideoTiming>& timings) const;
    // Keeps the first timing of each display mode (at depth 24) and format.
    void removeDuplicatedVideoTimings(std::vector<VideoTiming>& timings) const;
    // Keeps the timings within the range limits that the display interface can carry.
    void verifyIfTimingsAreInRange(std::vector<VideoTiming>& timings) const;
    // True as well when the EDID is damaged or states no range limits.
    [[nodiscard]] bool isInMonitorRangeLimits(VideoTiming const& timing) const;
    // A digital revision-3 EDID, or a revision-4 DVI one, limits the clock to single-link DVI.
    [[nodiscard]] bool isSupportedByDisplayInterface(VideoTiming const& timing) const;

    [[nodiscard]] VideoTiming getPreferredVideoTimingFromDisplayId() const;
    // Blank when the feature byte names no preferred timing or no descriptor is a timing.
    [[nodiscard]] EDIDTimingDescriptor getPreferredTimingDescriptor() const;
    // The DisplayID preferred timing when valid, else the base block's (possibly invalid).
    [[nodiscard]] VideoTiming getPreferredTiming() const;
    [[nodiscard]] bool hasPreferredTiming() const;
    // From the first DisplayID 2.0 extension, else NO_TILING_INFORMATION.
    [[nodiscard]] MonitorTileSpecification getMonitorTileSpecification() const;
    // Every valid CEA-861 extension announces basic audio, and there is one.
    [[nodiscard]] bool supportsBasicAudio() const;
    [[nodiscard]] bool requireHDMIComplianceMode() const;

    // The multi-section diagnostic report: identity, display parameters, features,
    // range limits, preferred mode, descriptors, extension reports, every display
    // mode, the extension summary and the checksum state.
    [[nodiscard]] std::string toString() const;

    std::array<std::uint8_t, EdidConstants::MAX_LENGTH> raw{};
    std::uint64_t length = 0;

private:
    // Extension blocks named by byte 126, at most the seven that fit.
    [[nodiscard]] std::size_t checkedExtensionBlocks() const;
    [[nodiscard]] const std::uint8_t* descriptor(std::size_t index) const;
    [[nodiscard]] std::string firstMonitorString(EdidConstants::MonitorDescriptor::DataTypeTag tag) const;
    // DisplayID extensions of version 2.0 and later.
    [[nodiscard]] std::vector<DisplayIdEdidBaseExtension> getCurrentDisplayIdExtensions() const;
};

// Writes toString.
std::ostream& operator<<(std::ostream& os, EDID const& edid);

} // namespace qx::sys
