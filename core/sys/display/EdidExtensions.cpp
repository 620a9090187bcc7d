// The EDID members that look beyond the base block: extension collection and
// the gathering of every timing an EDID describes.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/sys/display/CvtDescriptor.h"
#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/EdidCea861.h"
#include "core/sys/display/EdidFeatureSupportParser.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "core/sys/display/EstablishedTimings.h"
#include "core/sys/display/VideoTimingConversions.h"
#include "core/sys/display/VideoTimingParsers.h"
#include "core/sys/display/edid.h"
#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"

namespace qx::sys {

namespace {

using EdidConstants::BLOCK_SIZE;
using EdidConstants::MAX_EXTENSION_BLOCKS;

using namespace EdidConstants::BaseBlock;
namespace ExtensionTag = EdidConstants::ExtensionTag;
// Depth given to every DisplayMode built or compared in this file, so that modes from different
// sources compare equal.
constexpr std::int32_t TIMING_DEPTH = 24;

// Revision 1.3 made the direct scan of several extension blocks the rule; before
// it, more than one extension needed a block map.
constexpr std::uint8_t FIRST_REVISION_SCANNED_DIRECTLY = 3;
// A map entry i names block i + 1; the seventh block is the last the image holds.
constexpr std::size_t LAST_MAP_ENTRY = MAX_EXTENSION_BLOCKS - 1;
// A DisplayID block whose extension version is below this is left out by
// getCurrentDisplayIdExtensions; for example 0x13 is dropped and 0x20 kept.
constexpr std::uint8_t FIRST_CURRENT_DISPLAYID_VERSION = 0x20;

// Bit 7 of byte 20 marks a digital input; the low four bits then name the interface, with 1 for
// DVI.
constexpr std::uint8_t DIGITAL_INPUT = 0x80;
constexpr std::uint8_t DIGITAL_INTERFACE_MASK = 0x0F;
constexpr std::uint8_t DVI_INTERFACE = 0x01;

// Maps each extension class to its tag in byte 0 and to the way one is built from a block pointer;
// getEdidExtensions is usable only for the three kinds given below.
template <typename T>
struct ExtensionKind;

template <>
struct ExtensionKind<Cea861StandardTimingExtension> {
    static constexpr std::uint8_t TAG = ExtensionTag::CEA861;
    static Cea861StandardTimingExtension build(const std::uint8_t* block) {
        return Cea861StandardTimingExtension(block);
    }
};

template <>
struct ExtensionKind<VideoTimingBlockExtension> {
    static constexpr std::uint8_t TAG = ExtensionTag::VTB;
    static VideoTimingBlockExtension build(const std::uint8_t* block) { return VideoTimingBlockExtension(block); }
};

template <>
struct ExtensionKind<DisplayIdEdidBaseExtension> {
    static constexpr std::uint8_t TAG = ExtensionTag::DISPLAYID;
    static DisplayIdEdidBaseExtension build(const std::uint8_t* block) {
        // The DisplayID kind also takes a factory from createDisplayIdVideoTimingParsersFactory,
        // obtained for each block built.
        return DisplayIdEdidBaseExtension(block, createDisplayIdVideoTimingParsersFactory());
    }
};

// An HDMI Forum override in a CEA-861 block states the true extension count;
// other kinds never change it.
template <typename T>
void adoptExtendedCount(T const& /*extension*/, std::size_t& /*count*/) {}

template <>
void adoptExtendedCount(Cea861StandardTimingExtension const& extension, std::size_t& count) {
    int extended = 0;
    if (extension.checkForExtendedEdidCount(extended)) {
        // The override replaces the count that bounds the direct scan in getEdidExtensions, so
        // blocks past the count in byte 126 can be read; the cast keeps only the low 8 bits, and
        // the scan still stops at block 7.
        count = static_cast<std::uint8_t>(extended);
    }
}

template <typename T>
void append(std::vector<VideoTiming>& to, std::vector<T> const& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Each valid extension's timings, in order.
template <typename T, typename Getter>
std::vector<VideoTiming> timingsOfValid(std::vector<T> const& extensions, Getter getter) {
    std::vector<VideoTiming> timings;
    for (T const& extension : extensions) {
        if (extension.isValid()) {
            // The getter is a member pointer, so one helper serves every extension kind with
            // whichever member returns its timings.
            append(timings, (extension.*getter)());
        }
    }
    return timings;
}

std::string filterModuleName() { return QX_OBFUSCATED("EDIDT").plain(); }

// A client per call: the filters are free functions of a value type with no logger of its own.
Logger::Logged filterLog() { return Logger::Logged(filterModuleName(), std::string(), std::string(), 1048576, 0); }

} // namespace

// Collects every extension block of kind T. With one extension, or EDID 1.3 or later, blocks 1 to
// count are scanned for T's tag; otherwise, or when that scan finds none, the block map in block 1
// is read. For example, a version 1.2 EDID with count 3 skips the direct scan and reads map
// entries 1 and 2, which name blocks 2 and 3.
template <typename T>
std::vector<T> EDID::getEdidExtensions() const {
    std::vector<T> found;
    std::size_t count = raw[EXTENSION_COUNT];
    // An EDID with no extensions returns an empty list before any block is read.
    if (count == 0) {
        return found;
    }
    const bool scanDirectly =
        count == 1 || (raw[VERSION] == 1 && raw[REVISION] >= FIRST_REVISION_SCANNED_DIRECTLY);
    if (scanDirectly) {
        for (std::size_t k = 1; k <= MAX_EXTENSION_BLOCKS && k <= count; ++k) {
            const std::uint8_t* block = raw.data() + k * BLOCK_SIZE;
            if (block[0] == ExtensionKind<T>::TAG) {
                found.push_back(ExtensionKind<T>::build(block));
                // Applied after each found block, so an override takes effect for the rest of the
                // scan.
                adoptExtendedCount(found.back(), count);
            }
        }
        if (!found.empty()) {
            return found;
        }
    }
    // Both paths that reach here have found nothing, so an invalid block map yields an empty list.
    if (!isEdidBlockMapExtensionValid()) {
        return found;
    }
    const std::uint8_t* map = raw.data() + BLOCK_SIZE;
    // Entry 0 of the map is skipped; i stays below count and at most the last map entry, so only
    // blocks 2 to 7 can be named.
    for (std::size_t i = 1; i < count && i <= LAST_MAP_ENTRY; ++i) {
        if (map[i] == ExtensionKind<T>::TAG) {
            found.push_back(ExtensionKind<T>::build(raw.data() + (i + 1) * BLOCK_SIZE));
        }
    }
    return found;
}

// The template is defined only in this file, so these three kinds are the only ones callers can
// use.
template std::vector<Cea861StandardTimingExtension> EDID::getEdidExtensions<Cea861StandardTimingExtension>() const;
template std::vector<VideoTimingBlockExtension> EDID::getEdidExtensions<VideoTimingBlockExtension>() const;
template std::vector<DisplayIdEdidBaseExtension> EDID::getEdidExtensions<DisplayIdEdidBaseExtension>() const;

// Collects timings from every source with the CEA data blocks first; removeDuplicatedVideoTimings
// keeps one timing per mode and format, the earlier one, so a CEA data-block timing beats an
// established or detailed one with the same mode.
std::vector<VideoTiming> EDID::getVideoTimings() const {
    std::vector<VideoTiming> timings = getCea861TimingsFromCeaExtensionDataBlocks();
    append(timings, getEstablishedTimings());
    append(timings, getDetailedTimings());
    append(timings, getStandardTimings());
    append(timings, getExtensionBlockTimings());
    append(timings, getCea861TimingsFromDetailedTimingDescriptors());
    addDisplayIdTimings(timings);
    removeDuplicatedVideoTimings(timings);
    return timings;
}

// Same sources as getVideoTimings, but established, detailed, standard and VTB timings come before
// the CEA data blocks, so for a shared mode and format those earlier copies are kept instead.
std::vector<VideoTiming> EDID::getDisplayPortVideoTimings() const {
    std::vector<VideoTiming> timings = getEstablishedTimings();
    append(timings, getDetailedTimings());
    append(timings, getStandardTimings());
    append(timings, getExtensionBlockTimings());
    append(timings, getCea861TimingsFromCeaExtensionDataBlocks());
    append(timings, getCea861TimingsFromDetailedTimingDescriptors());
    addDisplayIdTimings(timings);
    removeDuplicatedVideoTimings(timings);
    return timings;
}

std::vector<VideoTiming> EDID::getEstablishedTimings() const {
    return estTimingsToVideoTimings(raw.data() + ESTABLISHED_TIMINGS);
}

std::vector<VideoTiming> EDID::getDetailedTimings() const {
    std::vector<VideoTiming> timings;
    for (std::size_t n = 0; n < DESCRIPTOR_COUNT; ++n) {
        const EDIDTimingDescriptor descriptor = getDetailedTimingDescriptor(n);
        // A descriptor whose first two bytes are zero is a display descriptor rather than a
        // timing; the scan stops there, so no later slot is read.
        if (descriptor.bytes[0] == 0 && descriptor.bytes[1] == 0) {
            break;
        }
        timings.push_back(videoTimingFrom(descriptor));
    }
    return timings;
}

std::vector<VideoTiming> EDID::getStandardTimings() const {
    std::vector<VideoTiming> timings;
    for (std::size_t slot = 0; slot < STANDARD_TIMING_SLOTS; ++slot) {
        const std::uint16_t code = getStandardTimingCode(slot);
        // Codes that isStdTimingValid rejects are skipped; each accepted code becomes a mode at
        // depth 24 whose timing is generated from this EDID.
        if (isStdTimingValid(code)) {
            timings.push_back(
                generateVideoTimingForDisplayMode(stdTimingToDisplayMode(code, TIMING_DEPTH), *this, false));
        }
    }
    // Only the standard timings are filtered against the range limits and the display interface.
    verifyIfTimingsAreInRange(timings);
    return timings;
}

std::vector<VideoTiming> EDID::getExtensionBlockTimings() const {
    return timingsOfValid(getEdidExtensions<VideoTimingBlockExtension>(), &VideoTimingBlockExtension::getVideoTimings);
}

std::vector<VideoTiming> EDID::getCea861TimingsFromDetailedTimingDescriptors() const {
    return timingsOfValid(getEdidExtensions<Cea861StandardTimingExtension>(),
                          &Cea861StandardTimingExtension::getVideoTimingsFromDetailedTimingDescriptors);
}

std::vector<VideoTiming> EDID::getCea861TimingsFromCeaExtensionDataBlocks() const {
    const std::vector<VideoTiming> all =
        timingsOfValid(getEdidExtensions<Cea861StandardTimingExtension>(),
                       &Cea861StandardTimingExtension::getVideoTimingsFromCeaExtensionDataBlocks);
    // For each display mode, the largest VIC that any CEA data-block timing of that mode carries.
    std::map<DisplayMode, int> highestVic;
    for (VideoTiming const& timing : all) {
        const DisplayMode mode = timing.getDisplayMode(TIMING_DEPTH);
        const auto [entry, inserted] = highestVic.emplace(mode, timing.vic);
        if (!inserted) {
            entry->second = std::max(entry->second, static_cast<int>(timing.vic));
        }
    }
    std::vector<VideoTiming> kept;
    // Keeps only timings that carry their mode's largest VIC: if one mode appears with VIC 16 and
    // VIC 76, only the VIC 76 timing stays, while two timings sharing the largest VIC are both
    // kept.
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), [&highestVic](VideoTiming const& timing) {
        return static_cast<int>(timing.vic) == highestVic.at(timing.getDisplayMode(TIMING_DEPTH));
    });
    return kept;
}

std::vector<DisplayIdEdidBaseExtension> EDID::getCurrentDisplayIdExtensions() const {
    std::vector<DisplayIdEdidBaseExtension> extensions = getEdidExtensions<DisplayIdEdidBaseExtension>();
    std::erase_if(extensions, [](DisplayIdEdidBaseExtension const& extension) {
        return extension.getExtensionVersion() < FIRST_CURRENT_DISPLAYID_VERSION;
    });
    return extensions;
}

void EDID::addDisplayIdTimings(std::vector<VideoTiming>& timings) const {
    append(timings, timingsOfValid(getCurrentDisplayIdExtensions(),
                                   &DisplayIdEdidBaseExtension::getVideoTimingsFromDetailedTimingDescriptors));
}

void EDID::removeDuplicatedVideoTimings(std::vector<VideoTiming>& timings) const {
    std::set<std::pair<DisplayMode, VideoFormat>> seen;
    std::erase_if(timings, [&seen](VideoTiming const& timing) {
        // The set holds each (mode, format) pair met so far; a timing whose pair is already
        // present is erased, so of duplicates the earlier one stays.
        return !seen.emplace(timing.getDisplayMode(TIMING_DEPTH), timing.format).second;
    });
}

void EDID::verifyIfTimingsAreInRange(std::vector<VideoTiming>& timings) const {
    const Logger::Logged log = filterLog();
    std::erase_if(timings, [this, &log](VideoTiming const& timing) {
        // A timing outside the range limits is logged and dropped; one rejected by the display
        // interface is dropped without a log.
        if (!isInMonitorRangeLimits(timing)) {
            QX_LOG_TO(log, LoggerVerbosity::WARN)
                << QX_LOG_TEXT("Timing ") << timing << QX_LOG_TEXT(" is outside the monitor range limits")
                << QX_LOG_TEXT(", dropped");
            return true;
        }
        return !isSupportedByDisplayInterface(timing);
    });
}

bool EDID::isInMonitorRangeLimits(VideoTiming const& timing) const {
    const Logger::Logged log = filterLog();
    // A damaged EDID, or one that states no range limits, filters nothing: every timing counts as
    // in range.
    if (!isStructureValid() || !isChecksumValid()) {
        QX_LOG_TO(log, LoggerVerbosity::INFO)
            << QX_LOG_TEXT("EDID is damaged") << QX_LOG_TEXT(", its range limits are not applied");
        return true;
    }
    const RangeLimits* limits = getMonitorRangeLimits();
    if (limits == nullptr) {
        QX_LOG_TO(log, LoggerVerbosity::INFO) << QX_LOG_TEXT("EDID states no range limits");
        return true;
    }
    return limits->isInRange(timing);
}

bool EDID::isSupportedByDisplayInterface(VideoTiming const& timing) const {
    const std::uint8_t input = raw[VIDEO_INPUT_DEFINITION];
    const bool digital = (input & DIGITAL_INPUT) != 0;
    // Only a digital input of EDID version 1 can restrict timings; analog inputs and other
    // versions accept all.
    if (raw[VERSION] != 1 || !digital) {
        return true;
    }
    const bool revision3 = raw[REVISION] == 3;
    const bool revision4Dvi = raw[REVISION] == 4 && (input & DIGITAL_INTERFACE_MASK) == DVI_INTERFACE;
    // Revision 3 digital inputs, and revision 4 inputs whose interface nibble is DVI, allow only
    // single-channel DVI timings; for example a byte 20 of 0x81 in revision 4 applies the check,
    // and 0x85 does not.
    if (revision3 || revision4Dvi) {
        return timing.isSuitableForSingleChannelDVI();
    }
    return true;
}

VideoTiming EDID::getPreferredVideoTimingFromDisplayId() const {
    // The first valid current DisplayID block supplies the preferred timing; a default VideoTiming
    // means none was found.
    for (DisplayIdEdidBaseExtension const& extension : getCurrentDisplayIdExtensions()) {
        if (extension.isValid()) {
            return extension.getPreferredVideoTiming();
        }
    }
    return VideoTiming();
}

EDIDTimingDescriptor EDID::getPreferredTimingDescriptor() const {
    const EdidFeatureSupport features(raw[FEATURE_SUPPORT], isVideoInputDefinitionDigital());
    // Without the preferred-timing bit of byte 24, the first descriptor is not treated as
    // preferred and a blank descriptor is returned.
    if (!features.supportsPreferredTiming()) {
        return EDIDTimingDescriptor::createBlankEDIDTimingDescriptor();
    }
    return getDetailedTimingDescriptor(0);
}

VideoTiming EDID::getPreferredTiming() const {
    // A valid DisplayID preferred timing wins over the base block's first descriptor.
    const VideoTiming fromDisplayId = getPreferredVideoTimingFromDisplayId();
    if (fromDisplayId.isValid()) {
        return fromDisplayId;
    }
    return videoTimingFrom(getPreferredTimingDescriptor());
}

bool EDID::hasPreferredTiming() const {
    if (getPreferredVideoTimingFromDisplayId().isValid()) {
        return true;
    }
    const EDIDTimingDescriptor descriptor = getPreferredTimingDescriptor();
    // Follows the same order as getPreferredTiming; a descriptor whose first two bytes are zero
    // means no preferred timing.
    return descriptor.bytes[0] != 0 || descriptor.bytes[1] != 0;
}

MonitorTileSpecification EDID::getMonitorTileSpecification() const {
    const std::vector<DisplayIdEdidBaseExtension> extensions = getCurrentDisplayIdExtensions();
    // Only the first current DisplayID block's tile specification is used; without one the result
    // is NO_TILING_INFORMATION.
    return extensions.empty() ? NO_TILING_INFORMATION : extensions.front().getTileSpecification();
}

bool EDID::supportsBasicAudio() const {
    // True only if at least one valid CEA block exists and every valid one supports basic audio;
    // invalid blocks are ignored.
    bool sawValid = false;
    for (Cea861StandardTimingExtension const& extension : getEdidExtensions<Cea861StandardTimingExtension>()) {
        if (!extension.isValid()) {
            continue;
        }
        if (!extension.supportsBasicAudio()) {
            return false;
        }
        sawValid = true;
    }
    return sawValid;
}

bool EDID::requireHDMIComplianceMode() const {
    // Compliance mode is required when no valid CEA block has a video capability data block, or
    // when any such block does not let RGB quantisation be selected.
    bool anyQualified = false;
    for (Cea861StandardTimingExtension const& extension : getEdidExtensions<Cea861StandardTimingExtension>()) {
        if (extension.isValid() && extension.isVideoCapabilityDataBlock()) {
            anyQualified = true;
            if (!extension.rgbQuantisationSelectable()) {
                return true;
            }
        }
    }
    return !anyQualified;
}

} // namespace qx::sys
