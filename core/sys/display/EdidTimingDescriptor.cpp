/*
 * Reads, writes and prints the 18-byte EDID detailed timing descriptor. Each timing value that
 * spans two bytes is described by a SplitField. readField and writeField join or split such a
 * value through readBits and writeBits, which touch only the field's own bits.
 * createFromVideoTiming does no checks, so canCreateDescriptorFromVideoTiming or holdsVideoTiming
 * decide beforehand whether a timing fits. videoTimingFrom turns a descriptor back into a
 * VideoTiming and rejects other sync schemes and interlaced timings, while toString prints the raw
 * fields next to that decoded timing.
 */
#include "core/sys/display/EdidTimingDescriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace qx::sys {

namespace {

// A field split over two bytes: its low bits in one byte, its high bits in
// another (a nibble or a bit pair shared with other fields).
struct SplitField {
    std::uint8_t lowByte;
    std::uint8_t lowShift;
    std::uint8_t lowBits;
    std::uint8_t highByte;
    std::uint8_t highShift;
    std::uint8_t highBits;
};

// Low 8 bits in byte 2 and high 4 bits in bits 4-7 of byte 4: 1920 = 0x780 stores 0x80 in byte 2
// and 7 in the upper nibble of byte 4.
constexpr SplitField H_ACTIVE{2, 0, 8, 4, 4, 4};
constexpr SplitField H_BLANKING{3, 0, 8, 4, 0, 4};
constexpr SplitField V_ACTIVE{5, 0, 8, 7, 4, 4};
constexpr SplitField V_BLANKING{6, 0, 8, 7, 0, 4};
constexpr SplitField H_FRONT_PORCH{8, 0, 8, 11, 6, 2};
constexpr SplitField H_SYNC_WIDTH{9, 0, 8, 11, 4, 2};
// A 6-bit field, at most 63: 4 low bits in the upper nibble of byte 10 and 2 high bits in bits 2-3
// of byte 11. The horizontal front porch and sync width have 10 bits each.
constexpr SplitField V_FRONT_PORCH{10, 4, 4, 11, 2, 2};
constexpr SplitField V_SYNC_WIDTH{10, 0, 4, 11, 0, 2};
constexpr SplitField H_IMAGE_SIZE{12, 0, 8, 14, 4, 4};
constexpr SplitField V_IMAGE_SIZE{13, 0, 8, 14, 0, 4};

// Single-byte offsets: the clock is a little-endian 16-bit count, each border takes one byte, and
// byte 17 holds the flag bits below.
constexpr std::size_t CLOCK_LOW = 0;
constexpr std::size_t CLOCK_HIGH = 1;
constexpr std::size_t H_BORDER = 15;
constexpr std::size_t V_BORDER = 16;
constexpr std::size_t FLAGS = 17;

// Bit positions inside the flags byte; the stereo mode has three bits, split into bit 0 plus bits
// 5-6.
constexpr std::uint8_t INTERLACED_BIT = 7;
constexpr std::uint8_t STEREO_HIGH_SHIFT = 5;
constexpr std::uint8_t SYNC_SCHEME_SHIFT = 3;
constexpr std::uint8_t V_SYNC_BIT = 2; // serrations unless digital separate sync
constexpr std::uint8_t H_SYNC_BIT = 1; // sync on RGB or composite polarity unless digital separate sync
constexpr std::uint8_t STEREO_LOW_BIT = 0;

// The clock is stored in 10 kHz units: 148500 kHz becomes 14850 = 0x3A02, so byte 0 is 0x02 and
// byte 1 is 0x3A.
constexpr std::uint32_t CLOCK_UNIT_KHZ = 10;
// Bits 3 and 4 set, which reads back as sync scheme 3, the DigitalSeparate entry of
// SYNC_SCHEME_TEXTS. Every other bit is cleared, so the timing is progressive, without stereo, and
// has both polarity bits at zero.
constexpr std::uint8_t DIGITAL_SEPARATE_FLAGS = 0x18;
constexpr std::int32_t REPORT_DEPTH = 24;
constexpr double MM_PER_INCH = 25.4;

// Indexed by the 3-bit value of getStereoMode, so the eight entries cover every value; 0 and 1
// both mean no stereo.
constexpr const char* STEREO_TEXTS[] = {
    "Normal display; no stereo",
    "Normal display; no stereo",
    "Field sequential stereo, right image when stereo sync. = 1",
    "2-way interleaved stereo, right image on even lines",
    "Field sequential stereo, left image when stereo sync. = 1",
    "2-way interleaved stereo, left image on even lines",
    "4-way interleaved stereo",
    "Side-by-Side interleaved stereo",
};

// Indexed by the 2-bit sync scheme, so the four entries cover every value.
constexpr const char* SYNC_SCHEME_TEXTS[] = {
    "AnalogueComposite (Unsupported)",
    "BipolarComposite (Unsupported)",
    "DigitalComposite (Unsupported)",
    "DigitalSeparate",
};

// Low bits set, e.g. mask(4) = 0xF; every field here has at most 8 bits, so the shift never
// reaches 32.
constexpr std::uint32_t mask(std::uint8_t bits) { return (1u << bits) - 1; }

// Replaces only the field's bits and keeps the rest of the byte, so fields that share a byte can
// be written in any order; value bits above the field are cut off by the mask.
void writeBits(std::uint8_t& byte, std::uint8_t shift, std::uint8_t bits, std::uint32_t value) {
    const std::uint32_t fieldMask = mask(bits) << shift;
    byte = static_cast<std::uint8_t>((byte & ~fieldMask) | ((value << shift) & fieldMask));
}

std::uint32_t readBits(std::uint8_t byte, std::uint8_t shift, std::uint8_t bits) {
    return (byte >> shift) & mask(bits);
}

void writeField(EDIDTimingDescriptor& d, SplitField const& f, std::uint16_t value) {
    writeBits(d.bytes[f.lowByte], f.lowShift, f.lowBits, value);
    // The high part is what remains after the low bits. Bits beyond both parts are lost: 5000 in a
    // 12-bit field stores 5000 & 0xFFF = 904.
    writeBits(d.bytes[f.highByte], f.highShift, f.highBits, static_cast<std::uint32_t>(value) >> f.lowBits);
}

std::uint16_t readField(EDIDTimingDescriptor const& d, SplitField const& f) {
    return static_cast<std::uint16_t>(readBits(d.bytes[f.lowByte], f.lowShift, f.lowBits) |
                                      (readBits(d.bytes[f.highByte], f.highShift, f.highBits) << f.lowBits));
}

bool flag(EDIDTimingDescriptor const& d, std::uint8_t bit) { return readBits(d.bytes[FLAGS], bit, 1) != 0; }

void setFlag(EDIDTimingDescriptor& d, std::uint8_t bit, bool set) { writeBits(d.bytes[FLAGS], bit, 1, set ? 1 : 0); }

std::uint32_t clockKHz(EDIDTimingDescriptor const& d) {
    // Little-endian unit count times 10, so the largest clock is 65535 * 10 = 655350 kHz.
    return (d.bytes[CLOCK_LOW] | (static_cast<std::uint32_t>(d.bytes[CLOCK_HIGH]) << 8)) * CLOCK_UNIT_KHZ;
}

// Both axes as the descriptor states them, before the sync scheme is judged.
// The blanking includes both borders; a back porch that the blanking cannot hold
// wraps as the unsigned field does.
Axis decodeAxis(EDIDTimingDescriptor const& d, SplitField const& active, SplitField const& blanking,
                SplitField const& syncWidth, SplitField const& frontPorch, std::size_t border) {
    Axis axis;
    axis.active = readField(d, active);
    const std::uint16_t blank = readField(d, blanking);
    axis.total = static_cast<std::uint16_t>(axis.active + blank);
    axis.border = d.bytes[border];
    axis.syncWidth = readField(d, syncWidth);
    axis.frontPorch = static_cast<std::int16_t>(readField(d, frontPorch));
    // Blanking 280, border 0, sync 44 and front porch 88 give a back porch of 148, with a total of
    // 1920 + 280 = 2200.
    axis.backPorch = static_cast<std::uint16_t>(blank - 2 * axis.border - axis.syncWidth - axis.frontPorch);
    return axis;
}

Axis decodeHorizontal(EDIDTimingDescriptor const& d) {
    return decodeAxis(d, H_ACTIVE, H_BLANKING, H_SYNC_WIDTH, H_FRONT_PORCH, H_BORDER);
}

Axis decodeVertical(EDIDTimingDescriptor const& d) {
    return decodeAxis(d, V_ACTIVE, V_BLANKING, V_SYNC_WIDTH, V_FRONT_PORCH, V_BORDER);
}

// Blanking as the descriptor can hold it: the total must not be below the active region.
bool blankingFits(Axis const& axis) {
    const int blanking = static_cast<int>(axis.total) - static_cast<int>(axis.active);
    return blanking >= 0 && blanking <= EDIDTimingDescriptor::MaxBlankingPixels;
}

// A negative porch has no encoding in the descriptor's unsigned fields.
bool frontPorchFits(Axis const& axis, std::uint16_t limit) {
    return axis.frontPorch >= 0 && static_cast<std::uint16_t>(axis.frontPorch) <= limit;
}

bool axisFits(Axis const& axis, std::uint16_t porchLimit, std::uint16_t pulseLimit) {
    return axis.active <= EDIDTimingDescriptor::MaxActivePixels && blankingFits(axis) &&
           frontPorchFits(axis, porchLimit) && axis.syncWidth <= pulseLimit;
}

const char* positive(bool set) { return set ? "Pos" : "Neg"; }

// The nearest of the common picture shapes; ties keep the earlier one.
const char* ratioName(long h, long v) {
    struct Ratio {
        long width;
        long height;
        const char* name;
    };
    constexpr Ratio RATIOS[] = {{4, 3, "4:3"}, {5, 4, "5:4"}, {15, 9, "15:9"}, {16, 9, "16:9"}, {16, 10, "16:10"}};
    const char* best = RATIOS[0].name;
    // Same cross-product distance as in the report: 527 x 296 mm is 7 away from 16:9 and 534 away
    // from 16:10, so 16:9 wins.
    long bestDifference = std::labs(RATIOS[0].height * h - RATIOS[0].width * v);
    for (auto const& ratio : RATIOS) {
        const long difference = std::labs(ratio.height * h - ratio.width * v);
        if (difference < bestDifference) {
            bestDifference = difference;
            best = ratio.name;
        }
    }
    return best;
}

void writeHeader(std::ostream& os, VideoTiming const& timing) {
    os << "Detailed Timing ";
    if (timing.isValid()) {
        os << timing.getDisplayMode(REPORT_DEPTH);
    } else {
        os << "(invalid)";
    }
    os << "\n===============\n";
}

// Blanking is printed as total - active, which gives back the raw blanking field.
void writeAxes(std::ostream& os, Axis const& h, Axis const& v) {
    os << "hActive        : " << h.active << "\n"
       << "hBlanking      : " << h.total - h.active << "\n"
       << "hFrontPorch    : " << h.frontPorch << "\n"
       << "hSyncPulseWidth: " << h.syncWidth << "\n"
       << "hBorder        : " << h.border << "\n"
       << "hBackPorch     : " << h.backPorch << "\n"
       << "vActive        : " << v.active << "\n"
       << "vBlanking      : " << v.total - v.active << "\n"
       << "vFrontPorch    : " << v.frontPorch << "\n"
       << "vSyncPulseWidth: " << v.syncWidth << "\n"
       << "vBackPorch     : " << v.backPorch << "\n"
       << "vBorder        : " << v.border << "\n";
}

void writeSyncSignal2(std::ostream& os, EDIDTimingDescriptor const& d) {
    // Bits 1-2 of the flags as a number from 0 to 3; what they mean depends on the sync scheme, as
    // the branches below show.
    os << "      syncSignal2 = " << readBits(d.bytes[FLAGS], H_SYNC_BIT, 2) << " = ";
    const SyncScheme::Enum scheme = d.getSyncScheme();
    if (scheme == SyncScheme::DigitalSeparate) {
        os << "HSync" << positive(d.isHSyncPositive()) << ":VSync" << positive(d.isVSyncPositive()) << "\n";
        return;
    }
    // For the other schemes, bit 2 selects serration. Bit 1 is the Hsync polarity for digital
    // composite, and for the analogue schemes it chooses between sync on all RGB lines and sync on
    // green.
    os << (flag(d, V_SYNC_BIT) ? "Serrate (Hsync during Vsync)" : "No serration") << ", ";
    if (scheme == SyncScheme::DigitalComposite) {
        os << "Composite Polarity: Hsync " << positive(flag(d, H_SYNC_BIT));
    } else {
        os << (flag(d, H_SYNC_BIT) ? "Sync pulses on RGB" : "Sync on green only");
    }
    os << " (Unsupported)\n";
}

void writeFlags(std::ostream& os, EDIDTimingDescriptor const& d) {
    os << "flags          : 0x" << std::hex << static_cast<unsigned>(d.bytes[FLAGS]) << std::dec << "\n";
    os << "      " << (d.interlaced() ? "!!!!! Interlaced !!!!!" : "      Progressive") << "\n";
    os << "      " << STEREO_TEXTS[d.getStereoMode()] << "\n";
    const SyncScheme::Enum scheme = d.getSyncScheme();
    os << "      syncSignal1 = " << static_cast<int>(scheme) << " = " << SYNC_SCHEME_TEXTS[scheme] << "\n";
    writeSyncSignal2(os, d);
}

// Leaves the stream in fixed notation with three decimals once a diagonal was printed.
void writeImageSize(std::ostream& os, EDIDTimingDescriptor const& d) {
    const std::uint16_t h = readField(d, H_IMAGE_SIZE);
    const std::uint16_t v = readField(d, V_IMAGE_SIZE);
    os << "ImageSize      : " << h << "x" << v << "mm";
    if (h != 0 && v != 0) {
        const double diagonal = std::sqrt(static_cast<double>(h) * h + static_cast<double>(v) * v) / MM_PER_INCH;
        // The precision is set before the diagonal, so it prints three significant digits: 527 x
        // 296 mm gives 23.8.
        os << " (" << std::setprecision(3) << diagonal << "\" diagonal, " << ratioName(h, v) << " ratio)";
        os << std::fixed;
    }
    os << "\n";
}

} // namespace

EDIDTimingDescriptor EDIDTimingDescriptor::createBlankEDIDTimingDescriptor() { return EDIDTimingDescriptor{}; }

// Null data or fewer than Size bytes leave the descriptor as default-constructed; bytes after the
// first Size are ignored.
EDIDTimingDescriptor EDIDTimingDescriptor::createFromBytes(const std::uint8_t* data, std::size_t length) {
    EDIDTimingDescriptor descriptor;
    if (data != nullptr && length >= Size) {
        std::copy(data, data + Size, descriptor.bytes.begin());
    }
    return descriptor;
}

bool EDIDTimingDescriptor::canCreateDescriptorFromVideoTiming(VideoTiming const& timing) {
    return timing.isValid() && timing.pixelClockKHz <= MaxPixelClock &&
           axisFits(timing.horizontal, MaxHorizontalSyncOffset, MaxHorizontalSyncPulse) &&
           axisFits(timing.vertical, MaxVerticalSyncOffset, MaxVerticalSyncPulse);
}

bool EDIDTimingDescriptor::holdsVideoTiming(VideoTiming const& timing) {
    // Besides the limits, both active sizes must be non-zero, and the clock must survive storage
    // in 10 kHz units. setPixelClockKhz truncates, so 148505 kHz is stored as 14850 and reads back
    // as 148500.
    return canCreateDescriptorFromVideoTiming(timing) && timing.horizontal.active > 0 && timing.vertical.active > 0 &&
           readsBackInClockUnits(timing, CLOCK_UNIT_KHZ);
}

// Checks nothing itself: any value too large for its field loses its high bits in writeField. The
// image size bytes are not written and keep their default-constructed values.
EDIDTimingDescriptor EDIDTimingDescriptor::createFromVideoTiming(VideoTiming const& timing) {
    EDIDTimingDescriptor d;
    Axis const& h = timing.horizontal;
    Axis const& v = timing.vertical;
    d.setPixelClockKhz(timing.pixelClockKHz);
    d.setHActive(h.active);
    d.setHBlanking(static_cast<std::uint16_t>(h.total - h.active));
    d.setHFrontPorch(static_cast<std::uint16_t>(h.frontPorch));
    d.setHPulseWidth(h.syncWidth);
    d.setHBorder(static_cast<std::uint8_t>(h.border));
    d.setVActive(v.active);
    d.setVBlanking(static_cast<std::uint16_t>(v.total - v.active));
    d.setVFrontPorch(static_cast<std::uint16_t>(v.frontPorch));
    d.setVPulseWidth(v.syncWidth);
    d.setVBorder(static_cast<std::uint8_t>(v.border));
    // The whole byte must be assigned before the two sync bits, or it would clear them. A set bit
    // means positive polarity, hence the negation of negativeSync.
    d.bytes[FLAGS] = DIGITAL_SEPARATE_FLAGS;
    d.setHSyncBit(!h.negativeSync);
    d.setVSyncBit(!v.negativeSync);
    return d;
}

void EDIDTimingDescriptor::setPixelClockKhz(std::uint32_t clock) {
    // Truncating division; a unit count above 65535 keeps only its low 16 bits across the two
    // bytes.
    const std::uint32_t units = clock / CLOCK_UNIT_KHZ;
    bytes[CLOCK_LOW] = static_cast<std::uint8_t>(units);
    bytes[CLOCK_HIGH] = static_cast<std::uint8_t>(units >> 8);
}

void EDIDTimingDescriptor::setHActive(std::uint16_t value) { writeField(*this, H_ACTIVE, value); }
void EDIDTimingDescriptor::setVActive(std::uint16_t value) { writeField(*this, V_ACTIVE, value); }
void EDIDTimingDescriptor::setHBlanking(std::uint16_t value) { writeField(*this, H_BLANKING, value); }
void EDIDTimingDescriptor::setVBlanking(std::uint16_t value) { writeField(*this, V_BLANKING, value); }
void EDIDTimingDescriptor::setHFrontPorch(std::uint16_t value) { writeField(*this, H_FRONT_PORCH, value); }
void EDIDTimingDescriptor::setVFrontPorch(std::uint16_t value) { writeField(*this, V_FRONT_PORCH, value); }
void EDIDTimingDescriptor::setHPulseWidth(std::uint16_t value) { writeField(*this, H_SYNC_WIDTH, value); }
void EDIDTimingDescriptor::setVPulseWidth(std::uint16_t value) { writeField(*this, V_SYNC_WIDTH, value); }
void EDIDTimingDescriptor::setHBorder(std::uint8_t value) { bytes[H_BORDER] = value; }
void EDIDTimingDescriptor::setVBorder(std::uint8_t value) { bytes[V_BORDER] = value; }

void EDIDTimingDescriptor::setSyncScheme(SyncScheme::Enum scheme) {
    writeBits(bytes[FLAGS], SYNC_SCHEME_SHIFT, 2, static_cast<std::uint32_t>(scheme));
}

void EDIDTimingDescriptor::setHSyncBit(bool set) { setFlag(*this, H_SYNC_BIT, set); }
void EDIDTimingDescriptor::setVSyncBit(bool set) { setFlag(*this, V_SYNC_BIT, set); }
void EDIDTimingDescriptor::setInterlaced(bool set) { setFlag(*this, INTERLACED_BIT, set); }

void EDIDTimingDescriptor::setStereoMode(std::uint8_t mode) {
    // Mode bit 0 goes to flag bit 0, and mode bits 1-2 go to flag bits 5-6: mode 3 sets bits 0 and
    // 5, giving 0x21, and getStereoMode rebuilds 3 from that.
    writeBits(bytes[FLAGS], STEREO_LOW_BIT, 1, mode);
    writeBits(bytes[FLAGS], STEREO_HIGH_SHIFT, 2, static_cast<std::uint32_t>(mode) >> 1);
}

bool EDIDTimingDescriptor::interlaced() const { return flag(*this, INTERLACED_BIT); }

std::uint8_t EDIDTimingDescriptor::getStereoMode() const {
    return static_cast<std::uint8_t>((readBits(bytes[FLAGS], STEREO_HIGH_SHIFT, 2) << 1) |
                                     readBits(bytes[FLAGS], STEREO_LOW_BIT, 1));
}

SyncScheme::Enum EDIDTimingDescriptor::getSyncScheme() const {
    // Bits 3-4 read as a value from 0 to 3; DIGITAL_SEPARATE_FLAGS reads back as 3.
    return static_cast<SyncScheme::Enum>(readBits(bytes[FLAGS], SYNC_SCHEME_SHIFT, 2));
}

// These bits mean polarity only under the DigitalSeparate scheme; writeSyncSignal2 shows what they
// carry for the others.
bool EDIDTimingDescriptor::isHSyncPositive() const { return flag(*this, H_SYNC_BIT); }
bool EDIDTimingDescriptor::isVSyncPositive() const { return flag(*this, V_SYNC_BIT); }

std::string EDIDTimingDescriptor::toString() const {
    // The axes below are decoded from the bytes again rather than taken from this timing, so the
    // raw fields print even when videoTimingFrom rejects the descriptor; the clock prints in Hz.
    const VideoTiming timing = videoTimingFrom(*this);
    std::ostringstream os;
    writeHeader(os, timing);
    os << "Pixel Clock    : " << std::uint64_t{clockKHz(*this)} * 1000 << "\n";
    writeAxes(os, decodeHorizontal(*this), decodeVertical(*this));
    writeFlags(os, *this);
    writeImageSize(os, *this);
    if (timing.isValid()) {
        os << "VideoTiming(" << timing << ")\n";
    } else {
        os << "VideoTiming(Invalid) ... could be " << timing << "\n";
    }
    return os.str();
}

VideoTiming videoTimingFrom(EDIDTimingDescriptor const& descriptor) {
    VideoTiming timing;
    timing.pixelClockKHz = clockKHz(descriptor);
    timing.horizontal = decodeHorizontal(descriptor);
    timing.vertical = decodeVertical(descriptor);
    // Only digital separate, progressive descriptors are accepted. Anything else is passed to
    // zeroInit and returned at once, with no polarities, format or name set.
    if (descriptor.getSyncScheme() != SyncScheme::DigitalSeparate || descriptor.interlaced()) {
        timing.zeroInit();
        return timing;
    }
    timing.horizontal.negativeSync = !descriptor.isHSyncPositive();
    timing.vertical.negativeSync = !descriptor.isVSyncPositive();
    timing.vic = 0;
    timing.format = VideoFormat::RGB444;
    // Built from the active sizes and getIntegerVerticalRefreshRateHz, e.g. "1920x1080 @ 60Hz
    // EDID" when that rate comes out as 60.
    timing.name = std::to_string(timing.horizontal.active) + "x" + std::to_string(timing.vertical.active) + " @ " +
                  std::to_string(timing.getIntegerVerticalRefreshRateHz()) + "Hz EDID";
    return timing;
}

} // namespace qx::sys
