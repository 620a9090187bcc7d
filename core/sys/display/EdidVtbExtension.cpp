/*
 * Builds and reads VTB extension blocks. Modes are split into three classes: standard timing
 * codes, CVT descriptors, and detailed timings. They are laid into the data area in the order
 * detailed, CVT, standard, and each section's offset comes from the counts of the sections before
 * it. GenerateVTBlocks spreads modes over as many blocks as needed through VtbPacker; the
 * mode-list constructor instead throws if they do not fit in one block. Readers clamp each stored
 * count to what the data area can hold, and getVideoTimings and toString walk the three sections
 * in layout order.
 */
#include "core/sys/display/EdidVtbExtension.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sstream>
#include <tuple>

#include "core/sys/libutils/ErrorCodeException.h"

namespace qx::sys {

namespace {

constexpr std::size_t DTD_SIZE = EDIDTimingDescriptor::Size;
constexpr std::size_t CVT_SIZE = sizeof(CvtDescriptor);
constexpr std::size_t ST_SIZE = 2;
constexpr std::int32_t REPORT_DEPTH = 24;

struct ModeClasses {
    std::vector<CvtMode> standard;
    std::vector<CvtMode> cvt;
    std::vector<CvtMode> detailed;
};

// The tests run in order, so a mode that a standard code and a CVT descriptor could both carry
// goes only to the standard class.
ModeClasses classify(std::vector<CvtMode> const& modes) {
    ModeClasses classes;
    for (auto const& mode : modes) {
        std::uint16_t code = 0;
        if (StandardTimingCarries(mode, code)) {
            classes.standard.push_back(mode);
        } else if (CvtDescriptor::CanCarry(mode)) {
            classes.cvt.push_back(mode);
        } else {
            classes.detailed.push_back(mode);
        }
    }
    return classes;
}

// With a null output the call only counts descriptors; modes of one size share a descriptor, so
// the count can be lower than the number of modes.
std::size_t cvtDescriptorCount(std::vector<CvtMode> const& modes) {
    return CvtDescriptor::CreateDescriptors(modes, nullptr);
}

// Counts every detailed mode, including any that DetailedTiming rejects and writeDetailedTimings
// later skips.
std::size_t bytesNeeded(ModeClasses const& classes) {
    return ST_SIZE * classes.standard.size() + CVT_SIZE * cvtDescriptorCount(classes.cvt) +
           DTD_SIZE * classes.detailed.size();
}

// Sorting on this key places modes of one size next to each other, so the packer tends to keep
// modes that share a descriptor in the same block. The stable sort keeps the input order for equal
// keys.
bool cvtModeLess(CvtMode const& a, CvtMode const& b) {
    return std::tie(a.width, a.height, a.refreshHz, a.blanking) < std::tie(b.width, b.height, b.refreshHz, b.blanking);
}

// For example, "<mode> - rejected: calculated 59Hz".
std::string rejected(DisplayMode const& mode, std::int32_t calculatedHz) {
    return mode.toString() + " - rejected: calculated " + std::to_string(calculatedHz) + "Hz";
}

// Builds the groups of one packing; `used` carries over from one mode class to the next.
class VtbPacker {
public:
    // Detailed timings and standard timing codes: a fixed size per mode.
    void packFixed(std::vector<CvtMode>& modes, std::size_t entrySize) {
        // Modes are taken from the back. The cost is added before the check; on overflow, emit
        // resets m_used to 0 and the loop tries the same mode again in the new block.
        while (!modes.empty()) {
            m_used += entrySize;
            if (m_used > VideoTimingBlockExtension::DataSize) {
                emit();
                continue;
            }
            m_group.push_back(modes.back());
            modes.pop_back();
        }
    }

    // A CVT mode costs only the descriptors it adds to the group: modes of one
    // size share a descriptor.
    void packCvt(std::vector<CvtMode>& modes) {
        // Holds the group's descriptor count as of the last accepted mode, so that added is the
        // growth only. A mode whose size already has a descriptor costs 0 bytes; one that raises
        // the count from 2 to 3 costs CVT_SIZE.
        std::size_t previous = 0;
        while (!modes.empty()) {
            m_group.push_back(modes.back());
            std::size_t const count = cvtDescriptorCount(m_group);
            std::size_t const added = CVT_SIZE * (count - previous);
            if (m_used + added <= VideoTimingBlockExtension::DataSize) {
                modes.pop_back();
                m_used += added;
                previous = count;
            } else {
                // The trial mode is taken back out, the block is closed, and the mode is tried
                // again against an empty group with previous reset to 0.
                m_group.pop_back();
                emit();
                previous = 0;
            }
        }
    }

    // Closes the last partial group. With no modes at all, the result is an empty vector.
    std::vector<VideoTimingBlockExtension> finish() {
        if (!m_group.empty()) {
            emit();
        }
        return std::move(m_blocks);
    }

private:
    // Each group becomes a block through the mode-list constructor, which classifies the group
    // again.
    void emit() {
        m_blocks.emplace_back(m_group);
        m_group.clear();
        m_used = 0;
    }

    std::vector<CvtMode> m_group;
    std::size_t m_used = 0;
    std::vector<VideoTimingBlockExtension> m_blocks;
};

} // namespace

// Copies Size bytes over the whole object, so bytes must have that many readable bytes; with null,
// the copy is skipped.
VideoTimingBlockExtension::VideoTimingBlockExtension(const std::uint8_t* bytes) {
    if (bytes != nullptr) {
        std::memcpy(static_cast<void*>(this), bytes, Size);
    }
}

// The order matters. cvtStart depends on dtdCount and stStart depends on cvtCount, so the sections
// must be written front to back. The checksum comes last because it covers the bytes written
// before it.
VideoTimingBlockExtension::VideoTimingBlockExtension(std::vector<CvtMode> const& modes)
    : tag(TAG), version(VERSION) {
    ModeClasses const classes = classify(modes);
    if (bytesNeeded(classes) > DataSize) {
        throw InternalError("Unable to generate VideoTimingBlock - Too many modes", 0);
    }
    writeDetailedTimings(classes.detailed);
    writeCvtDescriptors(classes.cvt);
    writeStandardTimings(classes.standard);
    checksum = getExpectedChecksum();
}

VideoTiming VideoTimingBlockExtension::DetailedTiming(CvtMode const& mode) {
    // Taken as 16 bits, such numbers would describe another mode (67456 wide is 1920
    // wide there); EDID generation drops these modes as well.
    if (!sizeAndRateFitSixteenBits(mode.width, mode.height, mode.refreshHz)) {
        return VideoTiming();
    }
    auto const width = static_cast<std::uint16_t>(mode.width);
    auto const height = static_cast<std::uint16_t>(mode.height);
    auto const refreshHz = static_cast<std::uint16_t>(mode.refreshHz);
    VideoTiming const known(width, height, refreshHz, VideoFormat::RGB444);
    // The first attempt is the timing the plain size-and-rate constructor builds. The CVT timing
    // with the mode's own blanking is tried only when that fails.
    if (EDIDTimingDescriptor::holdsVideoTiming(known)) {
        return known;
    }
    if (mode.blanking != CvtBlanking::Normal) {
        VideoTiming const reduced(CvtMode{width, height, refreshHz, mode.blanking}, VideoFormat::RGB444);
        if (EDIDTimingDescriptor::holdsVideoTiming(reduced)) {
            return reduced;
        }
    }
    return VideoTiming();
}

bool VideoTimingBlockExtension::CanCarry(CvtMode const& mode) {
    std::uint16_t code = 0;
    // Uses the same three tests as classify, so a mode is refused only when none of the three ways
    // can hold it.
    return StandardTimingCarries(mode, code) || CvtDescriptor::CanCarry(mode) || DetailedTiming(mode).isValid();
}

void VideoTimingBlockExtension::writeDetailedTimings(std::vector<CvtMode> const& modes) {
    std::size_t slot = 0;
    for (auto const& mode : modes) {
        // A timing that does not fit the descriptor's fields would be written cut, as
        // another timing: the next mode takes the slot.
        VideoTiming const timing = DetailedTiming(mode);
        if (!timing.isValid()) {
            continue;
        }
        EDIDTimingDescriptor const descriptor = EDIDTimingDescriptor::createFromVideoTiming(timing);
        // Slot n starts at byte 18·n; slot 2 starts at 36.
        std::memcpy(data.data() + DTD_SIZE * slot, descriptor.bytes.data(), DTD_SIZE);
        ++slot;
    }
    // Counts only the written descriptors, not the modes passed in.
    dtdCount = static_cast<std::uint8_t>(slot);
}

void VideoTimingBlockExtension::writeCvtDescriptors(std::vector<CvtMode> const& modes) {
    // A counting pass sizes the buffer, then a second pass fills it; cvtCount takes the number
    // actually written.
    std::vector<CvtDescriptor> descriptors(cvtDescriptorCount(modes));
    cvtCount = CvtDescriptor::CreateDescriptors(modes, descriptors.data());
    // The CVT section starts directly after the detailed timings just counted.
    auto out = data.begin() + static_cast<std::ptrdiff_t>(cvtStart());
    for (std::size_t i = 0; i < cvtCount; ++i) {
        out = std::copy(descriptors[i].bytes.begin(), descriptors[i].bytes.end(), out);
    }
}

void VideoTimingBlockExtension::writeStandardTimings(std::vector<CvtMode> const& modes) {
    std::vector<std::uint16_t> codes(modes.size());
    stCount = CreateStandardTimings(modes, codes.data());
    std::size_t offset = stStart();
    for (std::size_t i = 0; i < stCount; ++i, offset += ST_SIZE) {
        // Codes are stored low byte first: 0x1234 becomes 0x34, 0x12.
        data[offset] = static_cast<std::uint8_t>(codes[i] & 0xFF);
        data[offset + 1] = static_cast<std::uint8_t>(codes[i] >> 8);
    }
    // Zeroes everything from the end of the standard codes to the end of the data area.
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(offset), data.end(), 0);
}

std::vector<VideoTimingBlockExtension> VideoTimingBlockExtension::GenerateVTBlocks(std::vector<CvtMode> const& modes) {
    ModeClasses classes = classify(modes);
    // Removing these first keeps modes that would be skipped in writing from taking space during
    // packing.
    std::erase_if(classes.detailed, [](CvtMode const& mode) { return !DetailedTiming(mode).isValid(); });
    std::stable_sort(classes.cvt.begin(), classes.cvt.end(), cvtModeLess);
    VtbPacker packer;
    // The classes share one fill count, in layout order: detailed, then CVT, then standard.
    packer.packFixed(classes.detailed, DTD_SIZE);
    packer.packCvt(classes.cvt);
    packer.packFixed(classes.standard, ST_SIZE);
    return packer.finish();
}

unsigned VideoTimingBlockExtension::byteSum() const {
    auto const* bytes = reinterpret_cast<const std::uint8_t*>(this);
    // Sums the first Size − 1 bytes; isChecksumValid then adds the checksum field to this sum.
    return std::accumulate(bytes, bytes + Size - 1, 0u);
}

bool VideoTimingBlockExtension::isValid() const {
    return tag == TAG && version == VERSION && isChecksumValid();
}

bool VideoTimingBlockExtension::isChecksumValid() const {
    return ((byteSum() + checksum) & 0xFF) == 0;
}

std::uint8_t VideoTimingBlockExtension::getExpectedChecksum() const {
    // For a sum of 0x1234, the low byte is 0x34 and the checksum is 0x100 − 0x34 = 0xCC, so 0x34 +
    // 0xCC wraps to 0. A low byte of 0 gives 0x100, which the cast turns into 0.
    return static_cast<std::uint8_t>(0x100 - (byteSum() & 0xFF));
}

std::size_t VideoTimingBlockExtension::cvtStart() const {
    return DTD_SIZE * dtdCount;
}

std::size_t VideoTimingBlockExtension::stStart() const {
    return cvtStart() + CVT_SIZE * cvtCount;
}

// Clamps a count read from bytes to the whole entries left after start: the count or (DataSize −
// start) / size, whichever is smaller. A start at or past the end gives 0.
std::size_t VideoTimingBlockExtension::entriesThatFit(std::size_t count, std::size_t start, std::size_t size) {
    if (start >= DataSize) {
        return 0;
    }
    return std::min(count, (DataSize - start) / size);
}

std::size_t VideoTimingBlockExtension::dtdEntries() const {
    return entriesThatFit(dtdCount, 0, DTD_SIZE);
}

std::size_t VideoTimingBlockExtension::cvtEntries() const {
    return entriesThatFit(cvtCount, cvtStart(), CVT_SIZE);
}

std::size_t VideoTimingBlockExtension::stEntries() const {
    return entriesThatFit(stCount, stStart(), ST_SIZE);
}

EDIDTimingDescriptor VideoTimingBlockExtension::getDetailedTimingDescriptor(std::size_t index) const {
    if (index >= dtdEntries()) {
        return EDIDTimingDescriptor::createBlankEDIDTimingDescriptor();
    }
    std::size_t const offset = DTD_SIZE * index;
    // A zero pixel-clock word marks a display descriptor, which is returned as the blank
    // descriptor.
    if (data[offset] == 0 && data[offset + 1] == 0) {
        return EDIDTimingDescriptor::createBlankEDIDTimingDescriptor();
    }
    return EDIDTimingDescriptor::createFromBytes(data.data() + offset, DTD_SIZE);
}

CvtDescriptor VideoTimingBlockExtension::getCVTDescriptor(std::size_t index) const {
    CvtDescriptor descriptor;
    if (index < cvtEntries()) {
        std::memcpy(descriptor.bytes.data(), data.data() + cvtStart() + CVT_SIZE * index, CVT_SIZE);
    }
    return descriptor;
}

std::uint16_t VideoTimingBlockExtension::getStandardTimingDescriptor(std::size_t index) const {
    if (index >= stEntries()) {
        return UNUSED_STANDARD_TIMING;
    }
    std::size_t const offset = stStart() + ST_SIZE * index;
    // Reassembles the low-byte-first code that writeStandardTimings stores.
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

std::vector<VideoTiming> VideoTimingBlockExtension::getVideoTimings() const {
    std::vector<VideoTiming> timings;
    // Detailed entries are added without a validity check, so a display descriptor adds the zeroed
    // timing; only standard codes are filtered.
    for (std::size_t i = 0; i < dtdEntries(); ++i) {
        timings.push_back(videoTimingFrom(getDetailedTimingDescriptor(i)));
    }
    for (std::size_t i = 0; i < cvtEntries(); ++i) {
        for (auto const& mode : getCVTDescriptor(i).getCvtModes()) {
            timings.emplace_back(mode, VideoFormat::RGB444);
        }
    }
    for (std::size_t i = 0; i < stEntries(); ++i) {
        std::uint16_t const code = getStandardTimingDescriptor(i);
        if (isStdTimingValid(code)) {
            timings.push_back(stdTimingToVideoTiming(code));
        }
    }
    ensureTimingsSortedUnique(timings);
    return timings;
}

// Only the detailed descriptors go into the returned text. The CVT and standard sections only add
// entries to descriptions, and a later entry for the same mode replaces an earlier one.
std::string VideoTimingBlockExtension::toString(ModeDescriptions& descriptions) const {
    std::ostringstream os;
    describeDetailedTimings(os, descriptions);
    describeCvtDescriptors(descriptions);
    describeStandardTimings(descriptions);
    return os.str();
}

void VideoTimingBlockExtension::describeDetailedTimings(std::ostream& os, ModeDescriptions& descriptions) const {
    for (std::size_t i = 0; i < dtdEntries(); ++i) {
        EDIDTimingDescriptor const descriptor = getDetailedTimingDescriptor(i);
        os << descriptor.toString() << "\n";
        VideoTiming const timing = videoTimingFrom(descriptor);
        DisplayMode const mode = timing.getDisplayMode(REPORT_DEPTH);
        // An invalid detailed entry keeps its index in the text, so the rejected descriptor can be
        // found.
        descriptions[mode] = timing.isValid()
                                 ? mode.toString()
                                 : mode.toString() + " - rejected: Extended Detailed Timing descriptor #" +
                                       std::to_string(i);
    }
}

void VideoTimingBlockExtension::describeCvtDescriptors(ModeDescriptions& descriptions) const {
    for (std::size_t i = 0; i < cvtEntries(); ++i) {
        for (auto const& cvtMode : getCVTDescriptor(i).getCvtModes()) {
            DisplayMode const mode{cvtMode.width, cvtMode.height, REPORT_DEPTH, cvtMode.refreshHz, 0};
            VideoTiming timing;
            // When cvtInit fails, the refresh rate that the partly built timing computed is
            // reported.
            descriptions[mode] =
                timing.cvtInit(cvtMode) ? mode.toString() : rejected(mode, timing.getIntegerVerticalRefreshRateHz());
        }
    }
}

void VideoTimingBlockExtension::describeStandardTimings(ModeDescriptions& descriptions) const {
    for (std::size_t i = 0; i < stEntries(); ++i) {
        std::uint16_t const code = getStandardTimingDescriptor(i);
        if (isStdTimingValid(code)) {
            describeStandardTiming(code, REPORT_DEPTH, descriptions);
        }
    }
}

} // namespace qx::sys
