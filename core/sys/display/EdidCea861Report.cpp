// The text report of a CEA-861 extension block.
#include "core/sys/display/EdidCea861.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <sstream>

#include "core/sys/display/HdmiVsdb.h"
#include "core/sys/display/KnownVideoTimings.h"

namespace qx::sys {

namespace {

// Every mode the report records in the descriptions carries this depth.
constexpr std::int32_t REPORT_DEPTH = 24;
constexpr std::size_t VIC_NAME_WIDTH = 32;

// Indexed by VIC, entry 0 standing for VIC 0; codes at or above the table size go through
// getCea861VicTimings.
constexpr std::array<const char*, 60> CEA861_VIC_TEXTS = {
    "Reserved",
    " 640x480  @ 60Hz",
    " 720x480  @ 60Hz  4:3",
    " 720x480  @ 60Hz 16:9",
    "1280x720  @ 60Hz",
    "1920x1080 @ 60Hz Interlaced",
    "720(1440)x480 @ 60Hz Interlaced 4:3",
    "720(1440)x480 @ 60Hz Interlaced 16:9",
    "720(1440)x240 @ 60Hz 4:3",
    "720(1440)x240 @ 60Hz 16:9",
    "2880x480  @ 60Hz Interlaced  4:3",
    "2880x480  @ 60Hz Interlaced 16:9",
    "2880x240  @ 60Hz  4:3",
    "2880x240  @ 60Hz 16:9",
    "1440x480  @ 60Hz  4:3",
    "1440x480  @ 60Hz 16:9",
    "1920x1080 @ 60Hz",
    " 720x576  @ 50Hz  4:3",
    " 720x576  @ 50Hz 16:9",
    "1280x720  @ 50Hz",
    "1920x1080 @ 50Hz Interlaced",
    "720(1440)x576 @ 50Hz Interlaced 4:3",
    "720(1440)x576 @ 50Hz Interlaced 16:9",
    "720(1440)x288 @ 50Hz 4:3",
    "720(1440)x288 @ 50Hz 16:9",
    "2880x576  @ 50Hz Interlaced  4:3",
    "2880x576  @ 50Hz Interlaced 16:9",
    "2880x288  @ 50Hz  4:3",
    "2880x288  @ 50Hz 16:9",
    "1440x576  @ 50Hz  4:3",
    "1440x576  @ 50Hz 16:9",
    "1920x1080 @ 50Hz",
    "1920x1080 @ 24Hz",
    "1920x1080 @ 25Hz",
    "1920x1080 @ 30Hz",
    "2880x480  @ 60Hz  4:3",
    "2880x480  @ 60Hz 16:9",
    "2880x576  @ 50Hz  4:3",
    "2880x576  @ 50Hz 16:9",
    "1920x1080 @ 50Hz (1250) Interlaced",
    "1920x1080 @ 100Hz Interlaced",
    "1280x720  @ 100Hz",
    " 720x576  @ 100Hz  4:3",
    " 720x576  @ 100Hz 16:9",
    "720(1440)x576 @ 100Hz Interlaced 4:3",
    "720(1440)x576 @ 100Hz Interlaced 16:9",
    "1920x1080 @ 120Hz Interlaced",
    "1280x720  @ 120Hz",
    " 720x480  @ 120Hz  4:3",
    " 720x480  @ 120Hz 16:9",
    "720(1440)x480 @ 120Hz Interlaced 4:3",
    "720(1440)x480 @ 120Hz Interlaced 16:9",
    " 720x576  @ 200Hz  4:3",
    " 720x576  @ 200Hz 16:9",
    "720(1440)x576 @ 200Hz Interlaced 4:3",
    "720(1440)x576 @ 200Hz Interlaced 16:9",
    " 720x480  @ 240Hz  4:3",
    " 720x480  @ 240Hz 16:9",
    "720(1440)x480 @ 240Hz Interlaced 4:3",
    "720(1440)x480 @ 240Hz Interlaced 16:9",
};

// Pads each name with spaces to at least VIC_NAME_WIDTH characters so that report columns line up;
// longer names stay as they are.
std::array<std::string, 60> makeVicNames() {
    std::array<std::string, 60> names;
    std::transform(CEA861_VIC_TEXTS.begin(), CEA861_VIC_TEXTS.end(), names.begin(), [](const char* text) {
        std::string name = text;
        name.resize(std::max(name.size(), VIC_NAME_WIDTH), ' ');
        return name;
    });
    // Entry 0 is put back unpadded.
    names[0] = CEA861_VIC_TEXTS[0];
    return names;
}

const std::array<std::string, 60> Cea861Vics = makeVicNames();

// Indexed by the 3-bit tag, so every possible tag 0 to 7 has a name.
constexpr std::array<const char*, 8> BLOCK_TAG_NAMES = {
    "Reserved",   "AudioDataBlock",    "VideoDataBlock", "VendorSpecificDataBlock", "SpeakerAllocationDataBlock",
    "VesaDataBlock", "Reserved",       "UseExtendedTag",
};

// Labels of the blocks whose body is just their bytes; tags 1, 2, 3 and 7 have printers.
constexpr std::array<const char*, 8> RAW_BLOCK_LABELS = {
    "Reserved 0 :", nullptr, nullptr, nullptr, "Speaker allocation :", "VESA DTC :", "Reserved 6 :", nullptr,
};

// Indexed by a 4-bit format code, so all 16 values have a name.
constexpr std::array<const char*, 16> AUDIO_FORMAT_NAMES = {
    "Reserved",
    "Linear PCM IEC 60958",
    "AC-3",
    "MPEG1 (Layers 1 & 2)",
    "MP3 (MPEG1 Layer 3)",
    "MPEG2 (multichannel)",
    "AAC",
    "DTS",
    "ATRAC",
    "One Bit Audio",
    "Dolby Digital +",
    "DTS-HD",
    "MAT (MLP)",
    "DST",
    "WMA Pro",
    "Reserved 15",
};

// Bit i of a descriptor's second byte selects entry i; bit 7 has no entry and is not printed.
constexpr std::array<const char*, 7> SAMPLE_RATES = {" 32kHz",  " 44.1kHz",  " 48kHz", " 88.2kHz",
                                                     " 96kHz", " 176.4kHz", " 192kHz"};
constexpr std::array<const char*, 3> PCM_SAMPLE_SIZES = {" 16bit", " 20bit", " 24bit"};

// A linear search of a short fixed list; tags not in it get the fallback text.
const char* extendedTagName(std::uint8_t tag) {
    static const std::array<std::pair<std::uint8_t, const char*>, 12> names = {{
        {0, "VideoCapabilityDataBlock"},
        {1, "VendorSpecificVideoDataBlock"},
        {2, "VesaVideoDisplayDeviceInformationDataBlock"},
        {3, "VesaVideoDataBlock"},
        {4, "HdmiVideoDataBlock"},
        {5, "ColorimetryDataBlock"},
        {14, "YUV420VideoDataBlock"},
        {15, "YUV420CapabilityMapDataBlock"},
        {16, "CaeMiscellaneousAudioFields"},
        {17, "VendorSpecificAudioBlock"},
        {18, "HdmiAudioDataBlock"},
        {120, "HdmiExtensionOverrideDataBlock"},
    }};
    const auto found =
        std::find_if(names.begin(), names.end(), [tag](auto const& entry) { return entry.first == tag; });
    return found != names.end() ? found->second : "Unknown Extended Data Block Type";
}

void streamHexItem(std::ostream& os, std::uint8_t value) {
    // Restores decimal output and space fill so that later numbers on the same stream print
    // normally.
    os << "0x" << std::hex << std::setw(2) << std::setfill('0') << int{value} << std::dec << std::setfill(' ');
}

// Bits of `value` from bit 0 up, each naming one entry of `texts`.
template <std::size_t N>
void streamBitTexts(std::ostream& os, std::uint8_t value, std::array<const char*, N> const& texts) {
    // With SAMPLE_RATES, a value of 0x05 streams " 32kHz 48kHz". Bits at or above N are never
    // read.
    for (std::size_t bit = 0; bit < N; ++bit) {
        if ((value & (1U << bit)) != 0) {
            os << texts[bit];
        }
    }
}

void streamShortAudioDescriptor(std::ostream& os, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    // The format code sits in bits 3 to 6 of the first byte and the channel count minus one in its
    // low 3 bits, so 0 to 7 reads as 1 to 8 channels.
    const unsigned format = (b1 >> 3U) & 0x0FU;
    os << " " << (b1 & 7) + 1 << " channels of format " << AUDIO_FORMAT_NAMES[format];
    streamBitTexts(os, b2, SAMPLE_RATES);
    if (format == 1) {
        streamBitTexts(os, b3, PCM_SAMPLE_SIZES);
    } else if (format >= 2 && format <= 8) {
        // Byte 3 counts in units of 8 kbit/s: a value of 48 prints 384kbit/s.
        os << " Max bit rate=" << b3 * 8 << "kbit/s";
    } else {
        os << ", Vendor Byte 3 = ";
        streamHexItem(os, b3);
    }
}

// VIC 0 gives "Reserved" from the padded table. Larger codes are looked up by key in the known
// timings, and a code missing there gives "Unknown".
std::string vicName(int vic) {
    if (vic < static_cast<int>(Cea861Vics.size())) {
        return Cea861Vics[static_cast<std::size_t>(vic)];
    }
    auto const& table = getCea861VicTimings();
    const auto row = table.lower_bound(vic);
    return row != table.end() && row->first == vic ? row->second.name : "Unknown";
}

// Compares three payload bytes; callers check the payload length before calling either test.
constexpr bool isHdmiOui(const std::uint8_t* p) { return p[0] == 0x03 && p[1] == 0x0C && p[2] == 0x00; }
constexpr bool isHdmiForumOui(const std::uint8_t* p) { return p[0] == 0xD8 && p[1] == 0x5D && p[2] == 0xC4; }

} // namespace

// Prints the native DTD count, each detailed descriptor, the flags, and then, when a collection
// exists, its raw dump followed by each data block. The VicList runs across the printed blocks, as
// in the timing walk, so a capability map is printed against the SVDs seen before it.
std::string Cea861StandardTimingExtension::toString(ModeDescriptions& descriptions) const {
    std::ostringstream os;
    os << "NATIVE detailed timing descriptors in EDID: " << int{getNumberOfNativeDetailedTimingBlocks()}
       << " (according to CEA861 extension)\n\n";
    os << modeDescriptionsFromTimingDescriptors(descriptions) << flagsToString();
    // With an offset of 4 or less collectionEnd is 0, so there are no data blocks to print.
    if (dtdOffset <= 4) {
        return os.str();
    }
    // The dump covers the whole collection, including the trailing bytes of a truncated block that
    // the header walk drops.
    os << rawReservedDataBlockToString(static_cast<int>(collectionEnd()));
    VicList vics;
    for (const std::size_t offset : dataBlockHeaders()) {
        os << "\n" << dataBlockToString(offset, payloadLengthOf(data[offset]), descriptions, vics);
    }
    os << "\n";
    return os.str();
}

std::string Cea861StandardTimingExtension::modeDescriptionsFromTimingDescriptors(ModeDescriptions& descriptions) const {
    std::ostringstream os;
    const auto descriptors = getDetailedTimingDescriptors();
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        os << descriptors[i].toString() << "\n";
        // Descriptions are keyed by mode, and mode equality ignores the clock, so a later
        // descriptor with the same mode replaces an earlier entry. The rejected suffix numbers
        // descriptors from 0.
        const VideoTiming timing = videoTimingFrom(descriptors[i]);
        const DisplayMode mode = timing.getDisplayMode(REPORT_DEPTH);
        descriptions[mode] = timing.isValid()
                                 ? mode.toString()
                                 : mode.toString() + " - rejected: Extended Detailed Timing descriptor #" +
                                       std::to_string(i);
    }
    return os.str();
}

std::string Cea861StandardTimingExtension::flagsToString() const {
    // Only bits 4 to 7 are printed here; the low nibble is the native DTD count, reported in
    // toString.
    static constexpr std::array<std::pair<std::uint8_t, const char*>, 4> lines = {{
        {0x10, "Monitor supports YCbCr format 422\n"},
        {0x20, "Monitor supports YCbCr format 444\n"},
        {0x40, "Monitor supports basic audio\n"},
        {0x80, "Monitor underscans IT video formats by default\n"},
    }};
    std::string text;
    for (auto const& [bit, line] : lines) {
        if ((flags & bit) != 0) {
            text += line;
        }
    }
    return text;
}

std::string Cea861StandardTimingExtension::rawReservedDataBlockToString(int length) const {
    // Clamped to 0 through data.size(), so a negative length prints 0 bytes and the dump never
    // reaches the checksum byte.
    const int n = std::clamp(length, 0, static_cast<int>(data.size()));
    std::ostringstream os;
    os << n << " bytes of CEA Data Block Collection: " << rawDataBlockToString(0, n) << "\n";
    return os.str();
}

// first plus length must stay inside data; callers pass either walked blocks or the clamped
// collection length.
std::string Cea861StandardTimingExtension::rawDataBlockToString(std::size_t first, int length) const {
    std::ostringstream os;
    for (int i = 0; i < length; ++i) {
        os << (i == 0 ? "" : ", ");
        streamHexItem(os, data[first + static_cast<std::size_t>(i)]);
    }
    return os.str();
}

std::string Cea861StandardTimingExtension::dataBlockToString(std::size_t offset, int length,
                                                             ModeDescriptions& descriptions, VicList& vics) const {
    // The 3-bit tag keeps every table index in 0 to 7.
    const std::uint8_t tag = tagOf(data[offset]);
    const std::size_t first = offset + 1;
    std::ostringstream os;
    os << "Block start tag " << BLOCK_TAG_NAMES[tag] << " (" << int{tag} << ")" << " (" << length << " bytes) : ";
    switch (tag) {
    case 1:
        os << cea861dAudioDataToString(first, length);
        break;
    case 2:
        os << cea861dVideoDataBlockToString(first, length, descriptions, vics);
        break;
    case 3:
        os << cea861dVendorSpecificDataToString(first, length);
        break;
    case 7: {
        os << "Extended :";
        // An empty extended block has no extended tag to name.
        const auto extended = length > 0 ? cea861dUseExtendedTagToString(first, length, descriptions, vics)
                                         : std::pair<bool, std::string>{false, ""};
        os << extended.second << (extended.first ? "" : rawDataBlockToString(first, length));
        break;
    }
    default:
        os << RAW_BLOCK_LABELS[tag] << rawDataBlockToString(first, length);
        break;
    }
    return os.str();
}

std::string Cea861StandardTimingExtension::cea861dAudioDataToString(std::size_t first, int length) const {
    std::ostringstream os;
    os << "Audio :\n";
    // Steps in 3-byte descriptors; one or two leftover bytes are ignored, so a length of 7 prints
    // two descriptors.
    for (int i = 0; i + 3 <= length; i += 3) {
        const std::size_t at = first + static_cast<std::size_t>(i);
        streamShortAudioDescriptor(os, data[at], data[at + 1], data[at + 2]);
    }
    return os.str();
}

std::string Cea861StandardTimingExtension::cea861dVideoDataBlockToString(std::size_t first, int length,
                                                                         ModeDescriptions& descriptions,
                                                                         VicList& vics) const {
    std::ostringstream os;
    os << "Video :\n";
    for (int i = 0; i < length; ++i) {
        const std::uint8_t svd = data[first + static_cast<std::size_t>(i)];
        const int vic = VicFromShortVideoDescriptor(svd);
        // Appended for every SVD, matching the parser, so capability-map positions line up with
        // the printed codes.
        vics.push_back(vic);
        os << " Code " << std::setw(2) << vic << " = " << vicName(vic);
        // Only codes 1 to 64 can be native: 0x84 prints code 4 as NATIVE, while 0xC5 decodes to
        // VIC 197 and gets no native note.
        const int code = svd & 0x7F;
        if (code >= 1 && code <= 64) {
            os << " (" << ((svd & 0x80) != 0 ? " NATIVE " : "not native") << ")";
        }
        const VideoTiming timing(vic, VideoFormat::RGB444);
        const DisplayMode mode = timing.getDisplayMode(REPORT_DEPTH);
        if (timing.isValid()) {
            descriptions[mode] = mode.toString();
        } else if (timing.pixelClockKHz != 0) {
            descriptions[mode] = mode.toString() + " - rejected: Inconsistent timings for VIC #" + std::to_string(vic);
        } else {
            os << " : Unsupported";
        }
        os << "\n";
    }
    return os.str();
}

std::string Cea861StandardTimingExtension::cea861dVendorSpecificDataToString(std::size_t first, int length) const {
    const std::uint8_t* payload = &data[first];
    // The HDMI test needs 3 payload bytes and the Forum test needs 7; a block matching neither
    // prints raw.
    if (length >= 3 && isHdmiOui(payload)) {
        return hdmiVsdbToString(payload, length);
    }
    if (length >= 7 && isHdmiForumOui(payload)) {
        return hdmiForumVsdbToString(payload, length);
    }
    return "Vendor specific :" + rawDataBlockToString(first, length);
}

std::pair<bool, std::string> Cea861StandardTimingExtension::cea861dUseExtendedTagToString(
    std::size_t first, int length, ModeDescriptions& descriptions, VicList const& vics) const {
    // The caller sends only lengths of at least 1, so this byte is inside the block.
    const std::uint8_t extendedTag = data[first];
    std::ostringstream os;
    os << extendedTagName(extendedTag) << " (" << int{extendedTag} << ")" << " : \n";
    std::vector<VideoTiming> timings;
    if (extendedTag == 15) {
        // Selects from the VICs of the video data blocks printed before this one.
        parseCapabilityMapDataBlock(timings, first + 1, length - 1, vics);
        os << "Modes available with video format YUV420 and RGB444:\n";
    } else if (extendedTag == 14) {
        // A separate list keeps these 4:2:0-only codes out of the shared one, so a later
        // capability map cannot select them.
        VicList ownVics;
        parseVideoDataBlock(timings, first + 1, length - 1, VideoFormat::YUV420, ownVics);
        os << "Modes available only with video format YUV420:\n";
    } else {
        // Other extended tags return only their header text, and dataBlockToString appends the raw
        // bytes.
        return {false, os.str()};
    }
    for (auto const& timing : timings) {
        const DisplayMode mode = timing.getDisplayMode(REPORT_DEPTH);
        os << mode.toString() << "\n";
        descriptions[mode] = mode.toString();
    }
    return {true, os.str()};
}

} // namespace qx::sys
