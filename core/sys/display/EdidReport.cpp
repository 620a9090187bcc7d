// The printed report of a whole EDID.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "core/sys/display/CvtDescriptor.h"
#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/EdidCea861.h"
#include "core/sys/display/EdidFeatureSupportParser.h"
#include "core/sys/display/EdidVideoInputDefinitionParser.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "core/sys/display/EstablishedTimings.h"
#include "core/sys/display/edid.h"
#include "core/sys/libutils/HexConversions.h"

namespace qx::sys {

namespace {

using EdidConstants::BLOCK_SIZE;
using EdidConstants::MAX_EXTENSION_BLOCKS;

using namespace EdidConstants::BaseBlock;
namespace ExtensionTag = EdidConstants::ExtensionTag;
// Passed to getDisplayMode for every mode the report builds, so entries from established, standard
// and detailed timings are all made with the same value.
constexpr std::int32_t REPORT_DEPTH = 24;

// A gamma byte of this value means no gamma is given in the byte; any other byte b stands for (b +
// 100) / 100, so 120 gives 2.2.
constexpr std::uint8_t GAMMA_NOT_GIVEN = 0xFF;
constexpr double CM_PER_INCH = 2.54;
// Significant digits for the diagonal, which is printed before std::fixed takes effect: 60 x 34 cm
// gives a 27.15 inch diagonal, printed as 27.2.
constexpr int DIAGONAL_PRECISION = 3;

struct AspectRatio {
    int width;
    int height;
    const char* name;
};

// Ties go to the earlier entry.
constexpr std::array<AspectRatio, 5> ASPECT_RATIOS{{
    {4, 3, "4:3"},
    {5, 4, "5:4"},
    {15, 9, "15:9"},
    {16, 9, "16:9"},
    {16, 10, "16:10"},
}};

// Picks the entry whose cross product |h * width - w * height| is smallest, with no scaling
// between entries. For 60 x 34 the distances are 44 for 4:3, 70 for 5:4, 30 for 15:9, 4 for 16:9
// and 56 for 16:10, so 16:9 wins.
const char* closestAspectRatio(int width, int height) {
    const AspectRatio* best = &ASPECT_RATIOS[0];
    int bestDistance = std::abs(best->height * width - best->width * height);
    for (AspectRatio const& candidate : ASPECT_RATIOS) {
        const int distance = std::abs(candidate.height * width - candidate.width * height);
        if (distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return best->name;
}

const char* validity(bool valid) { return valid ? "is valid" : "is not valid"; }

// The n-th block of a kind reports on the n-th element of that kind's list.
template <typename T>
bool nextIsValid(std::vector<T> const& extensions, std::size_t& next) {
    // The counter moves on even when the index is past the list, so every block with this tag uses
    // up one position, and a block with no parsed counterpart reads as not valid.
    const std::size_t index = next++;
    return index < extensions.size() && extensions[index].isValid();
}

// Writes the text of each valid extension in list order and drops invalid ones without a note. The
// shared mode list is passed by non-const reference, so an extension's toString may change it
// before writeDisplayModes prints it.
template <typename T>
void describeValid(std::ostream& os, std::vector<T> const& extensions, ModeDescriptions& descriptions) {
    for (T const& extension : extensions) {
        if (extension.isValid()) {
            os << extension.toString(descriptions);
        }
    }
}

// Split out only to keep each section short; every one writes to the same stream.
class EdidReport {
public:
    // Keeps references to the EDID and to its raw bytes, so the EDID must outlive the report; the
    // three extension lists are held by value in their own members.
    explicit EdidReport(EDID const& edid)
        : m_edid(edid), m_raw(edid.raw), m_cea(edid.getEdidExtensions<Cea861StandardTimingExtension>()),
          m_vtb(edid.getEdidExtensions<VideoTimingBlockExtension>()),
          m_displayId(edid.getEdidExtensions<DisplayIdEdidBaseExtension>()) {}

    // Every section that fills m_descriptions runs before writeDisplayModes prints it. The
    // detailed timings come after the established and standard ones, so their text replaces an
    // entry for the same mode. The stream and the mode list only grow, so a second call would
    // repeat the whole report after the first.
    std::string write() {
        writeIdentity();
        writeDisplayParameters();
        writeFeatures();
        describeEstablishedTimings();
        describeStandardTimings();
        writeTimingDescriptors();
        describeValid(m_os, m_cea, m_descriptions);
        describeValid(m_os, m_vtb, m_descriptions);
        m_os << std::endl;
        describeValid(m_os, m_displayId, m_descriptions);
        writeDisplayModes();
        writeExtensionSummary();
        writeChecksum();
        return m_os.str();
    }

private:
    void writeIdentity() {
        m_os << "\nEDID DATA (v" << unsigned{m_raw[VERSION]} << "." << unsigned{m_raw[REVISION]} << ")";
        if (!m_edid.isStructureValid()) {
            m_os << "(Invalid)";
        }
        m_os << "\n=========\n";
        const display::MonitorId id = m_edid.getMonitorId();
        m_os << "Monitor Type : " << id.type.toStringAndName() << "\n";
        m_os << "Monitor ID   : " << id.toStringWithoutType() << "\n";
        m_os << "Manufactured : " << id.year << "." << unsigned{id.week} << "\n";
        // std::dec is restored at once so that later numbers print in decimal.
        m_os << "Serial Number: " << std::hex << id.serialNumber << std::dec << "\n\n";
    }

    void writeDisplayParameters() {
        m_os << "Display Parameters\n==================\n" << EdidVideoInputDefinition(m_raw[VIDEO_INPUT_DEFINITION]);
        // Read as int so the sum of squares below cannot wrap: even 255 cm on both sides sums to
        // only 130050.
        const int width = m_raw[SCREEN_WIDTH_CM];
        const int height = m_raw[SCREEN_HEIGHT_CM];
        m_os << "Max image size  : " << width << "x" << height << "cm";
        if (width != 0 && height != 0) {
            const double diagonal = std::sqrt(static_cast<double>(width * width + height * height)) / CM_PER_INCH;
            // Fixed notation stays in force for the rest of the report.
            m_os << " (" << std::setprecision(DIAGONAL_PRECISION) << diagonal << std::fixed << "\""
                 << " diagonal, " << closestAspectRatio(width, height) << " ratio" << ")";
        } else {
            m_os << " - Display may be a projector";
        }
        m_os << "\n";
        if (m_raw[GAMMA] == GAMMA_NOT_GIVEN) {
            m_os << "Gamma not defined here\n";
        } else {
            // (120 + 100) / 100.0 prints as 2.200 when a diagonal was printed before, since fixed
            // notation with three decimals is then in force, and as 2.2 otherwise.
            m_os << "Gamma           : " << (m_raw[GAMMA] + 100) / 100.0 << "\n";
        }
        m_os << "\n";
    }

    void writeFeatures() {
        const EdidFeatureSupport features(m_raw[FEATURE_SUPPORT], m_edid.isVideoInputDefinitionDigital());
        m_os << "Feature Support\n===============\n" << features << "\n";
        if (const RangeLimits* limits = m_edid.getMonitorRangeLimits()) {
            m_os << limits->toString() << "\n";
        } else {
            m_os << "No Monitor Range Limits specified\n";
        }
        // getPreferredTiming is only consulted when the feature byte declares preferred-timing
        // support; otherwise the report states that none is specified, whatever the first
        // descriptor holds.
        if (!features.supportsPreferredTiming()) {
            m_os << "No Preferred Mode specified\n\n";
            return;
        }
        const VideoTiming preferred = m_edid.getPreferredTiming();
        if (preferred.isValid()) {
            m_os << "Preferred Mode : " << preferred.getDisplayMode(REPORT_DEPTH) << "\n\n";
        } else {
            m_os << "Preferred Mode : Is invalid or unsupported\n\n";
        }
    }

    void describeEstablishedTimings() {
        // ESTABLISHED_TIMINGS is a byte offset into the base block. Each timing becomes one entry
        // keyed by its mode, so equal modes collapse into one line.
        for (VideoTiming const& timing : estTimingsToVideoTimings(m_raw.data() + ESTABLISHED_TIMINGS)) {
            const DisplayMode mode = timing.getDisplayMode(REPORT_DEPTH);
            m_descriptions[mode] = mode.toString();
        }
    }

    void describeStandardTimings() {
        for (std::size_t slot = 0; slot < STANDARD_TIMING_SLOTS; ++slot) {
            const std::uint16_t code = m_edid.getStandardTimingCode(slot);
            // Only codes that pass isStdTimingValid reach describeStandardTiming, which is handed
            // the same mode list.
            if (isStdTimingValid(code)) {
                describeStandardTiming(code, REPORT_DEPTH, m_descriptions);
            }
        }
    }

    void writeTimingDescriptors() {
        std::size_t count = 0;
        for (; count < DESCRIPTOR_COUNT; ++count) {
            const EDIDTimingDescriptor descriptor = m_edid.getDetailedTimingDescriptor(count);
            // Bytes 0 and 1 hold the pixel clock. Both zero marks a descriptor that is not a
            // timing, such as a monitor name, and the scan stops there, so timing descriptors
            // after it are not listed.
            if (descriptor.bytes[0] == 0 && descriptor.bytes[1] == 0) {
                break;
            }
            m_os << descriptor.toString() << "\n";
            const VideoTiming timing = videoTimingFrom(descriptor);
            const DisplayMode mode = timing.getDisplayMode(REPORT_DEPTH);
            // A rejected timing still gets an entry, numbered from 1 to match the printed order.
            // Assigning through operator[] replaces any text that an established or standard
            // timing left for the same mode.
            m_descriptions[mode] = timing.isValid() ? mode.toString()
                                                    : mode.toString() + " - rejected: Timing descriptor #" +
                                                          std::to_string(count + 1);
        }
        // count is the number of descriptors listed, so 0 means the very first slot began with a
        // zero clock.
        if (count == 0) {
            m_os << "No timing descriptors\n";
        }
    }

    void writeDisplayModes() {
        m_os << "\nDisplay Modes\n=============\n";
        // One line per distinct mode, in the container's own order rather than the order in which
        // the sections found them.
        for (auto const& entry : m_descriptions) {
            m_os << entry.second << "\n";
        }
        m_os << "\n";
    }

    // Starts from the extension-count byte. If any parsed CEA block carries an HDMI extension
    // override data block, the count becomes that byte plus the number of parsed CEA blocks minus
    // one, wrapped to 8 bits: a byte of 1 with 3 parsed CEA blocks gives 3. With no CEA blocks
    // any_of is false, so the minus one never meets an empty list.
    [[nodiscard]] unsigned reportedExtensionCount() const {
        unsigned count = m_raw[EXTENSION_COUNT];
        const bool overridden = std::any_of(m_cea.begin(), m_cea.end(), [](Cea861StandardTimingExtension const& e) {
            return e.isHdmiExtensionOverrideDataBlock();
        });
        if (overridden) {
            count = static_cast<std::uint8_t>(count + m_cea.size() - 1);
        }
        return count;
    }

    void writeExtensionSummary() {
        const unsigned count = reportedExtensionCount();
        if (count == 0) {
            m_os << "No EDID extension blocks found\n";
            return;
        }
        m_os << "-> " << count << " extension blocks present\n";
        std::size_t nextCea = 0;
        std::size_t nextVtb = 0;
        std::size_t nextDisplayId = 0;
        // Blocks are numbered from 0 after the base block, and the tag is the first byte of block
        // k + 1, offset 128 for k = 0. MAX_EXTENSION_BLOCKS caps the loop whatever count was
        // reported.
        for (std::size_t k = 0; k < count && k < MAX_EXTENSION_BLOCKS; ++k) {
            const std::uint8_t tag = m_raw[(k + 1) * BLOCK_SIZE];
            m_os << "-> Extension " << k << " : " << ByteToHexString(tag) << " : ";
            switch (tag) {
            case ExtensionTag::UNUSED: m_os << "Block ignored"; break;
            case ExtensionTag::CEA861:
                m_os << "EIA/CEA 861 standard Timing Extension block " << validity(nextIsValid(m_cea, nextCea));
                break;
            case ExtensionTag::VTB: m_os << "VTB Extension " << validity(nextIsValid(m_vtb, nextVtb)); break;
            case ExtensionTag::DISPLAYID:
                m_os << "DisplayId Extension " << validity(nextIsValid(m_displayId, nextDisplayId));
                break;
            case ExtensionTag::BLOCK_MAP:
                m_os << "Map of extension blocks " << validity(m_edid.isEdidBlockMapExtensionValid());
                break;
            // An unknown tag prints only its hex value.
            default: break;
            }
            m_os << "\n";
        }
        // Compares the raw byte, not the overridden count. The subtraction promotes to int, so the
        // excess prints as a number rather than a character.
        if (m_raw[EXTENSION_COUNT] > MAX_EXTENSION_BLOCKS) {
            m_os << "-> EDID claims to have a further " << m_raw[EXTENSION_COUNT] - MAX_EXTENSION_BLOCKS
                 << " blocks, ignored\n";
        }
    }

    void writeChecksum() {
        if (m_edid.isChecksumValid()) {
            // unsigned{} makes the checksum byte print as hex digits instead of as a character.
            m_os << "Checksum Valid : 0x" << std::hex << unsigned{m_raw[CHECKSUM]} << std::dec << "\n";
        } else {
            m_os << "Checksum Invalid : 0x" << std::hex << unsigned{m_raw[CHECKSUM]} << " vs expected 0x"
                 << unsigned{m_edid.getExpectedChecksum()} << std::dec << "\n";
        }
    }

    EDID const& m_edid;
    std::array<std::uint8_t, EdidConstants::MAX_LENGTH> const& m_raw;
    const std::vector<Cea861StandardTimingExtension> m_cea;
    const std::vector<VideoTimingBlockExtension> m_vtb;
    const std::vector<DisplayIdEdidBaseExtension> m_displayId;
    // Text per display mode, filled by the timing sections and the extensions and printed by
    // writeDisplayModes.
    ModeDescriptions m_descriptions;
    // Accumulates the whole report; write returns its contents.
    std::ostringstream m_os;
};

} // namespace

// A fresh EdidReport is built per call, so nothing from an earlier report carries over.
std::string EDID::toString() const { return EdidReport(*this).write(); }

std::ostream& operator<<(std::ostream& os, EDID const& edid) { return os << edid.toString(); }

} // namespace qx::sys
