/*
 * Tests the 18-byte detailed timing descriptor in both directions: decoding its bytes into a
 * VideoTiming, encoding a VideoTiming back into bytes, the per-field setters and getters, and the
 * text report. Most tests copy one reference descriptor, CEA_1080P60, and change one or a few
 * bytes, so each check isolates a single field or flag. Case tables run under SCOPED_TRACE so a
 * failure names its case. Small helpers wrap raw bytes, print timings and cut one section out of a
 * report.
 */
#include "core/sys/display/EdidTimingDescriptor.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace qx::sys {
namespace {

using Bytes = std::array<std::uint8_t, EDIDTimingDescriptor::Size>;

// Sets the bytes directly rather than through createFromBytes, so a test can hold byte patterns
// that creation or validation would refuse.
EDIDTimingDescriptor descriptorOf(Bytes const& bytes) {
    EDIDTimingDescriptor d;
    d.bytes = bytes;
    return d;
}

// Comparing the printed text as well as using operator== makes a mismatch show every field in the
// failure message.
std::string printed(VideoTiming const& timing) {
    std::ostringstream os;
    os << timing;
    return os.str();
}

// The lines of a report from the one starting with `first` up to, not including,
// the one starting with `end`.
std::string linesBetween(std::string const& report, std::string const& first, std::string const& end) {
    // If `first` is missing, searching for `end` from npos also gives npos, so either missing
    // marker yields an empty string instead of a wrong substring.
    const auto from = report.find(first);
    // Searching for the end from the start's position keeps an earlier occurrence of `end` from
    // being used.
    const auto to = report.find(end, from);
    return from == std::string::npos || to == std::string::npos ? "" : report.substr(from, to - from);
}

// The report test shows these bytes decode to 1920x1080 at 60 Hz with a 148.5 MHz clock and flag
// byte 0x1E; other tests change single bytes of copies of it.
constexpr Bytes CEA_1080P60 = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                               0x2C, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E};

// The timing CEA_1080P60 decodes to, with an empty name; the round-trip test requires both
// equality and identical printed text.
VideoTiming cea1080p60() {
    return VideoTiming("", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 148500, 0,
                       VideoFormat::RGB444);
}

// Each case must survive a full round trip: its bytes decode to the expected timing, that timing
// passes the creation check, and encoding it gives back the same 18 bytes.
TEST(EDIDTimingDescriptor, DecodesAndReencodesDigitalSeparateTimings) {
    struct Case {
        const char* what;
        Bytes bytes;
        VideoTiming timing;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"CEA 1080p60", CEA_1080P60, cea1080p60(), "1920x1080 @ 60Hz EDID"},
        {"borders, horizontal positive only",
         {0xD5, 0x09, 0x80, 0xA0, 0x20, 0xE0, 0x2D, 0x10, 0x08, 0x60, 0x22, 0x00, 0x00, 0x00, 0x00, 0x08, 0x08, 0x1A},
         VideoTiming("", 800, 640, 8, 96, 40, 8, false, 525, 480, 8, 2, 25, 2, true, 25170, 0, VideoFormat::RGB444),
         "640x480 @ 60Hz EDID"},
        {"every field at its limit",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E},
         VideoTiming("", 8190, 4095, 0, 1023, 2049, 1023, false, 8190, 4095, 0, 63, 3969, 63, false, 655350, 0,
                     VideoFormat::RGB444),
         "4095x4095 @ 10Hz EDID"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoding names the timing as width x height @ refresh followed by "EDID" and leaves vic
        // at zero, as the checks below require.
        const VideoTiming timing = videoTimingFrom(descriptorOf(c.bytes));
        EXPECT_EQ(printed(c.timing), printed(timing));
        EXPECT_EQ(c.timing, timing);
        EXPECT_EQ(c.name, timing.name);
        EXPECT_EQ(0, timing.vic);
        EXPECT_TRUE(timing.isValid());
        EXPECT_TRUE(EDIDTimingDescriptor::canCreateDescriptorFromVideoTiming(c.timing));
        // Byte-exact re-encoding shows that no field is lost or rounded, including in the all-0xFF
        // case where every field sits at its maximum.
        EXPECT_EQ(c.bytes, EDIDTimingDescriptor::createFromVideoTiming(c.timing).bytes);
    }
}

// 148505 kHz is 14850.5 ten-kilohertz units; the half unit is dropped, so the bytes equal the
// reference and decode back to 148500 kHz, not 148510.
TEST(EDIDTimingDescriptor, ClockIsStoredInTenKilohertzUnitsTruncated) {
    VideoTiming timing = cea1080p60();
    timing.pixelClockKHz = 148505;
    const EDIDTimingDescriptor d = EDIDTimingDescriptor::createFromVideoTiming(timing);
    EXPECT_EQ(CEA_1080P60, d.bytes);
    EXPECT_EQ(148500u, videoTimingFrom(d).pixelClockKHz);
}

// Name, format and vic all differ from the reference here; unchanged bytes show that the encoding
// uses only the numeric timing fields.
TEST(EDIDTimingDescriptor, CreationFromATimingIgnoresItsNameFormatAndVic) {
    VideoTiming timing = cea1080p60();
    timing.vic = 16;
    timing.format = VideoFormat::YUV420;
    timing.name = "anything";
    EXPECT_EQ(CEA_1080P60, EDIDTimingDescriptor::createFromVideoTiming(timing).bytes);
}

TEST(EDIDTimingDescriptor, OnlyProgressiveDigitalSeparateDescriptorsGiveATiming) {
    // Each flag byte breaks one requirement: 0x00 is analogue composite, 0x08 bipolar composite,
    // 0x10 and 0x16 digital composite, and 0x9E digital separate but interlaced (bit 0x80); every
    // one decodes to a zero-initialised timing with an empty name rather than a partial one.
    for (const std::uint8_t flags : {0x00, 0x08, 0x10, 0x16, 0x9E}) {
        SCOPED_TRACE(static_cast<int>(flags));
        Bytes bytes = CEA_1080P60;
        bytes[17] = flags;
        const VideoTiming timing = videoTimingFrom(descriptorOf(bytes));
        EXPECT_FALSE(timing.isValid());
        EXPECT_EQ("", timing.name);
        VideoTiming zero;
        zero.zeroInit();
        EXPECT_EQ(zero, timing);
    }
}

TEST(EDIDTimingDescriptor, BlankingTooShortForItsPorchesGivesAnInvalidTiming) {
    Bytes bytes = CEA_1080P60;
    bytes[3] = 0x0A; // horizontal blanking 10, below front porch 88 plus sync 44
    // The high nibble 7 keeps hActive at 0x780 = 1920, and the low nibble 0 makes the top bits of
    // the blanking zero, so the blanking is exactly 10.
    bytes[4] = 0x70;
    const VideoTiming timing = videoTimingFrom(descriptorOf(bytes));
    EXPECT_FALSE(timing.isValid());
    // An undecodable descriptor's report header does not carry the mode.
    EXPECT_EQ(std::string::npos, descriptorOf(bytes).toString().find("Detailed Timing 1920"));
}

TEST(EDIDTimingDescriptor, CreationChecksEveryLimit) {
    struct Case {
        const char* what;
        void (*change)(VideoTiming&);
        bool accepted;
    };
    // Every case starts from the reference timing; where a porch or sync width changes, total
    // changes by the same amount so only the named field is out of range, e.g. vertical front
    // porch 4 to 63 adds 59 and total goes from 1125 to 1184. The limits match the field widths
    // the setter test shows: 6 bits for vertical porch and sync, 10 bits for horizontal porch and
    // sync, 12 bits for active and blanking (backPorch 4087 gives 4 + 5 + 4087 = 4096 lines).
    // 655351 kHz is refused though truncation would store it as 65535 units, so the clock limit is
    // checked in kHz; the last case keeps every field in range but its lowered clock makes the
    // timing invalid.
    const std::vector<Case> cases = {
        {"as is", [](VideoTiming&) {}, true},
        {"clock 655350 kHz", [](VideoTiming& t) { t.pixelClockKHz = 655350; }, true},
        {"clock 655351 kHz", [](VideoTiming& t) { t.pixelClockKHz = 655351; }, false},
        {"wide border", [](VideoTiming& t) { t.horizontal.border = 300; }, true},
        {"vertical front porch 63", [](VideoTiming& t) { t.vertical.frontPorch = 63, t.vertical.total = 1184; }, true},
        {"vertical front porch 64", [](VideoTiming& t) { t.vertical.frontPorch = 64, t.vertical.total = 1185; }, false},
        {"negative vertical front porch", [](VideoTiming& t) { t.vertical.frontPorch = -1; }, false},
        {"negative horizontal front porch", [](VideoTiming& t) { t.horizontal.frontPorch = -1; }, false},
        {"horizontal front porch 1024",
         [](VideoTiming& t) { t.horizontal.frontPorch = 1024, t.horizontal.total = 3136; }, false},
        {"horizontal sync 1024", [](VideoTiming& t) { t.horizontal.syncWidth = 1024, t.horizontal.total = 3180; },
         false},
        {"vertical sync 64", [](VideoTiming& t) { t.vertical.syncWidth = 64, t.vertical.total = 1184; }, false},
        {"horizontal active 4096", [](VideoTiming& t) { t.horizontal.active = 4096, t.horizontal.total = 4376; },
         false},
        {"vertical blanking 4096", [](VideoTiming& t) { t.vertical.backPorch = 4087, t.vertical.total = 5176; }, false},
        {"invalid timing", [](VideoTiming& t) { t.pixelClockKHz = 10000; }, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        VideoTiming timing = cea1080p60();
        c.change(timing);
        EXPECT_EQ(c.accepted, EDIDTimingDescriptor::canCreateDescriptorFromVideoTiming(timing));
    }
}

// What a generator may write: the descriptor must read back as the timing's mode.
TEST(EDIDTimingDescriptor, HoldsATimingThatReadsBackAsItsMode) {
    // holdsVideoTiming goes beyond the creation check: the clock stored in 10 kHz units must still
    // read back as a valid timing of the same mode, so the 148505 kHz clock passes while clocks
    // whose truncated value changes validity or refresh do not.
    struct Case {
        const char* what;
        VideoTiming timing;
        bool held;
    };
    VideoTiming noWidth = cea1080p60();
    // No active pixels is refused even though every other field matches the reference.
    noWidth.horizontal.active = 0;
    VideoTiming beyondTheLimit = cea1080p60();
    // 655360 kHz lies above the 655350 kHz limit of the 16-bit clock field.
    beyondTheLimit.pixelClockKHz = 655360;
    const std::vector<Case> cases = {
        {"1080p60", cea1080p60(), true},
        {"clock off the 10 kHz step", VideoTiming("", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false,
                                                  148505, 0, VideoFormat::RGB444),
         true},
        {"no active pixels", noWidth, false},
        {"beyond the descriptor's limits", beyondTheLimit, false},
        // 257x480 at 60 Hz with RBv2 blanking: 10,008 kHz is valid, but stored in 10 kHz
        // units it reads back as 10,000 kHz, which is not.
        {"clock that reads back as 10,000 kHz",
         VideoTiming("", 337, 257, 0, 32, 40, 8, false, 495, 480, 0, 8, 6, 1, true, 10008, 0, VideoFormat::RGB444),
         false},
        {"clock that reads back as 10,010 kHz",
         VideoTiming("", 337, 257, 0, 32, 40, 8, false, 495, 480, 0, 8, 6, 1, true, 10019, 0, VideoFormat::RGB444),
         true},
        // 78,642 kHz over 80 x 15 is 65,535 Hz; stored as 78,640 kHz it reads 65,533 Hz.
        {"refresh that the stored clock changes",
         VideoTiming("", 80, 16, 0, 32, 24, 8, false, 15, 4, 0, 4, 6, 1, true, 78642, 0, VideoFormat::RGB444), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.held, EDIDTimingDescriptor::holdsVideoTiming(c.timing));
    }
}

// Writing 0xFFFF into a blank descriptor must set exactly the field's bits, and writing 0 into
// all-0xFF bytes must clear exactly them; together this shows each setter cuts the value to its
// field width and leaves every other bit unchanged. For the clock, 0xFFFF × 10 = 655350 kHz fills
// bytes 0 and 1; the sync scheme value is masked to 3, both bits of 0x18; stereo uses bit 0 plus
// bits 5-6.
TEST(EDIDTimingDescriptor, EachSetterWritesOnlyItsOwnBitsAndDropsTheRest) {
    using Masks = std::map<std::size_t, std::uint8_t>;
    struct Case {
        const char* what;
        void (*set)(EDIDTimingDescriptor&, std::uint16_t);
        Masks masks; // the bits of the field, by byte
    };
    const std::vector<Case> cases = {
        {"hActive", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setHActive(v); }, {{2, 0xFF}, {4, 0xF0}}},
        {"hBlanking", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setHBlanking(v); }, {{3, 0xFF}, {4, 0x0F}}},
        {"vActive", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setVActive(v); }, {{5, 0xFF}, {7, 0xF0}}},
        {"vBlanking", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setVBlanking(v); }, {{6, 0xFF}, {7, 0x0F}}},
        {"hFrontPorch", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setHFrontPorch(v); }, {{8, 0xFF}, {11, 0xC0}}},
        {"hPulseWidth", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setHPulseWidth(v); }, {{9, 0xFF}, {11, 0x30}}},
        {"vFrontPorch",
         [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setVFrontPorch(v); },
         {{10, 0xF0}, {11, 0x0C}}},
        {"vPulseWidth",
         [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setVPulseWidth(v); },
         {{10, 0x0F}, {11, 0x03}}},
        {"hBorder",
         [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setHBorder(static_cast<std::uint8_t>(v)); },
         {{15, 0xFF}}},
        {"vBorder",
         [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setVBorder(static_cast<std::uint8_t>(v)); },
         {{16, 0xFF}}},
        {"pixel clock",
         [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setPixelClockKhz(v * 10u); },
         {{0, 0xFF}, {1, 0xFF}}},
        {"sync scheme",
         [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setSyncScheme(static_cast<SyncScheme::Enum>(v & 3)); },
         {{17, 0x18}}},
        {"hSync", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setHSyncBit(v != 0); }, {{17, 0x02}}},
        {"vSync", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setVSyncBit(v != 0); }, {{17, 0x04}}},
        {"interlaced", [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setInterlaced(v != 0); }, {{17, 0x80}}},
        {"stereo",
         [](EDIDTimingDescriptor& d, std::uint16_t v) { d.setStereoMode(static_cast<std::uint8_t>(v)); },
         {{17, 0x61}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The blank descriptor is all zeros, as the createFromBytes test checks.
        EDIDTimingDescriptor set = EDIDTimingDescriptor::createBlankEDIDTimingDescriptor();
        c.set(set, 0xFFFF);
        EDIDTimingDescriptor cleared;
        cleared.bytes.fill(0xFF);
        c.set(cleared, 0);
        for (std::size_t i = 0; i < EDIDTimingDescriptor::Size; ++i) {
            SCOPED_TRACE(i);
            const auto mask = c.masks.count(i) != 0 ? c.masks.at(i) : std::uint8_t{0};
            EXPECT_EQ(mask, set.bytes[i]);
            EXPECT_EQ(static_cast<std::uint8_t>(~mask), cleared.bytes[i]);
        }
    }
}

TEST(EDIDTimingDescriptor, FrontPorchOfTenBitsSplitsOverTwoBytes) {
    EDIDTimingDescriptor d;
    d.bytes[11] = 0x15;
    // 1023 is 0x3FF: the low eight bits 0xFF go to byte 8 and the top two to bits 0xC0 of byte 11,
    // where the existing 0x15 survives to give 0xD5.
    d.setHFrontPorch(1023);
    EXPECT_EQ(0xFF, d.bytes[8]);
    EXPECT_EQ(0xD5, d.bytes[11]);
}

TEST(EDIDTimingDescriptor, FlagGettersReadBackTheSetters) {
    EDIDTimingDescriptor d;
    // All eight 3-bit stereo modes must read back unchanged despite being split across bits 0 and
    // 5-6.
    for (std::uint8_t mode = 0; mode < 8; ++mode) {
        d.setStereoMode(mode);
        EXPECT_EQ(mode, d.getStereoMode());
    }
    // 5 is binary 101: the low bit goes to 0x01 and the upper two bits, 10, go to bits 5-6 as
    // 0x40, giving 0x41.
    d.setStereoMode(5);
    EXPECT_EQ(0x41, d.bytes[17]);
    d.setSyncScheme(SyncScheme::DigitalComposite);
    EXPECT_EQ(SyncScheme::DigitalComposite, d.getSyncScheme());
    d.setInterlaced(true);
    d.setVSyncBit(true);
    EXPECT_TRUE(d.interlaced());
    EXPECT_TRUE(d.isVSyncPositive());
    EXPECT_FALSE(d.isHSyncPositive());
    // Stereo 0x41, digital composite 0x10, interlaced 0x80 and vertical sync 0x04 add up to 0xD5;
    // the horizontal sync bit 0x02 stays clear.
    EXPECT_EQ(0xD5, d.bytes[17]);
}

// A length one short of 18, or a null pointer, gives the all-zero blank descriptor rather than a
// partial copy.
TEST(EDIDTimingDescriptor, CopiesFromBytesOnlyWhenAllEighteenAreThere) {
    const std::vector<std::uint8_t> block(CEA_1080P60.begin(), CEA_1080P60.end());
    EXPECT_EQ(CEA_1080P60, EDIDTimingDescriptor::createFromBytes(block.data(), block.size()).bytes);
    const Bytes blank{};
    EXPECT_EQ(blank, EDIDTimingDescriptor::createFromBytes(block.data(), block.size() - 1).bytes);
    EXPECT_EQ(blank, EDIDTimingDescriptor::createFromBytes(nullptr, 18).bytes);
    EXPECT_EQ(blank, EDIDTimingDescriptor::createBlankEDIDTimingDescriptor().bytes);
}

// The full report gives the clock in Hz, each blanking split into porches, the flag byte's bit
// groups (0x1E: bits 3-4 give 3 and bits 1-2 give 3), a 0x0mm image size because bytes 12-14 are
// zero, and the decoded timing's printed form last.
TEST(EDIDTimingDescriptor, ReportOfADigitalSeparateTiming) {
    EXPECT_EQ("Detailed Timing 1920x1080x24@60\n"
              "===============\n"
              "Pixel Clock    : 148500000\n"
              "hActive        : 1920\n"
              "hBlanking      : 280\n"
              "hFrontPorch    : 88\n"
              "hSyncPulseWidth: 44\n"
              "hBorder        : 0\n"
              "hBackPorch     : 148\n"
              "vActive        : 1080\n"
              "vBlanking      : 45\n"
              "vFrontPorch    : 4\n"
              "vSyncPulseWidth: 5\n"
              "vBackPorch     : 36\n"
              "vBorder        : 0\n"
              "flags          : 0x1e\n"
              "            Progressive\n"
              "      Normal display; no stereo\n"
              "      syncSignal1 = 3 = DigitalSeparate\n"
              "      syncSignal2 = 3 = HSyncPos:VSyncPos\n"
              "ImageSize      : 0x0mm\n"
              "VideoTiming(" +
                  printed(cea1080p60()) + ")\n",
              descriptorOf(CEA_1080P60).toString());
}

// A zero flag byte makes decoding fail: the header says "(invalid)", but every raw field is still
// printed and the last line shows the zero timing.
TEST(EDIDTimingDescriptor, ReportOfAnUnsupportedDescriptorStillShowsItsFields) {
    Bytes bytes = CEA_1080P60;
    bytes[17] = 0x00;
    VideoTiming zero;
    zero.zeroInit();
    const std::string report = descriptorOf(bytes).toString();
    EXPECT_EQ(0u, report.find("Detailed Timing (invalid)\n===============\nPixel Clock    : 148500000\n"
                              "hActive        : 1920\n"));
    EXPECT_NE(std::string::npos, report.find("vBackPorch     : 36\n"));
    EXPECT_NE(std::string::npos, report.find("\nVideoTiming(Invalid) ... could be " + printed(zero) + "\n"));
}

// The flag byte prints in lowercase hex without padding; bit 0x80 chooses the interlaced line,
// syncSignal1 comes from bits 3-4 and syncSignal2 from bits 1-2, with syncSignal2's meaning
// depending on syncSignal1 and every kind other than DigitalSeparate marked Unsupported; e.g. 0x9A
// = 0x80 + 0x18 + 0x02 gives interlaced, 3 and 1.
TEST(EDIDTimingDescriptor, ReportOfFlags) {
    struct Case {
        std::uint8_t flags;
        const char* lines;
    };
    const std::vector<Case> cases = {
        {0x18, "flags          : 0x18\n            Progressive\n      Normal display; no stereo\n"
               "      syncSignal1 = 3 = DigitalSeparate\n      syncSignal2 = 0 = HSyncNeg:VSyncNeg\n"},
        {0x9A, "flags          : 0x9a\n      !!!!! Interlaced !!!!!\n      Normal display; no stereo\n"
               "      syncSignal1 = 3 = DigitalSeparate\n      syncSignal2 = 1 = HSyncPos:VSyncNeg\n"},
        {0x00, "flags          : 0x0\n            Progressive\n      Normal display; no stereo\n"
               "      syncSignal1 = 0 = AnalogueComposite (Unsupported)\n"
               "      syncSignal2 = 0 = No serration, Sync on green only (Unsupported)\n"},
        {0x0E, "flags          : 0xe\n            Progressive\n      Normal display; no stereo\n"
               "      syncSignal1 = 1 = BipolarComposite (Unsupported)\n"
               "      syncSignal2 = 3 = Serrate (Hsync during Vsync), Sync pulses on RGB (Unsupported)\n"},
        {0x12, "flags          : 0x12\n            Progressive\n      Normal display; no stereo\n"
               "      syncSignal1 = 2 = DigitalComposite (Unsupported)\n"
               "      syncSignal2 = 1 = No serration, Composite Polarity: Hsync Pos (Unsupported)\n"},
        {0x14, "flags          : 0x14\n            Progressive\n      Normal display; no stereo\n"
               "      syncSignal1 = 2 = DigitalComposite (Unsupported)\n"
               "      syncSignal2 = 2 = Serrate (Hsync during Vsync), Composite Polarity: Hsync Neg (Unsupported)\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        Bytes bytes = CEA_1080P60;
        bytes[17] = c.flags;
        // Cutting from the flags line to the ImageSize line compares exactly the flag section.
        EXPECT_EQ(c.lines, linesBetween(descriptorOf(bytes).toString(), "flags", "ImageSize"));
    }
}

TEST(EDIDTimingDescriptor, ReportOfStereoModes) {
    const char* texts[] = {
        "Normal display; no stereo",
        "Normal display; no stereo",
        "Field sequential stereo, right image when stereo sync. = 1",
        "2-way interleaved stereo, right image on even lines",
        "Field sequential stereo, left image when stereo sync. = 1",
        "2-way interleaved stereo, left image on even lines",
        "4-way interleaved stereo",
        "Side-by-Side interleaved stereo",
    };
    // Modes 0 and 1 both print the normal-display text.
    for (std::uint8_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(static_cast<int>(mode));
        EDIDTimingDescriptor d = descriptorOf(CEA_1080P60);
        d.setStereoMode(mode);
        // The section starts at six spaces plus the text's first four letters and stops before the
        // syncSignal1 line, so exactly the one stereo line is compared.
        EXPECT_EQ(std::string("      ") + texts[mode] + "\n",
                  linesBetween(d.toString(), "      " + std::string(texts[mode]).substr(0, 4), "      syncSignal1"));
    }
}

// Bytes 12 and 13 hold the low eight bits of the image width and height in mm, and byte 14's high
// and low nibbles their top bits: 0x0F, 0x28, 0x21 give 0x20F = 527 and 0x128 = 296. With both
// sizes non-zero the report adds a diagonal and a ratio name and prints the clocks with three
// decimals; with height 0 it gives neither and prints the clocks in short form.
TEST(EDIDTimingDescriptor, ReportOfImageSizeSwitchesToFixedNotation) {
    struct Case {
        std::uint8_t byte12, byte13, byte14;
        const char* imageLine;
        const char* clockText;
    };
    const std::vector<Case> cases = {
        {0x0F, 0x28, 0x21, "ImageSize      : 527x296mm (23.8\" diagonal, 16:9 ratio)\n",
         "148.500MHz, 67.500KHz, 60.000Hz"},
        {0x90, 0x2C, 0x11, "ImageSize      : 400x300mm (19.7\" diagonal, 4:3 ratio)\n", "148.500MHz"},
        {0x77, 0x2C, 0x11, "ImageSize      : 375x300mm (18.9\" diagonal, 5:4 ratio)\n", "148.500MHz"},
        {0x58, 0x68, 0x21, "ImageSize      : 600x360mm (27.5\" diagonal, 15:9 ratio)\n", "148.500MHz"},
        {0x06, 0x44, 0x21, "ImageSize      : 518x324mm (24.1\" diagonal, 16:10 ratio)\n", "148.500MHz"},
        {0x09, 0x07, 0x00, "ImageSize      : 9x7mm (0.449\" diagonal, 4:3 ratio)\n", "148.500MHz"}, // 4:3 and 5:4 tie
        {0x0F, 0x00, 0x20, "ImageSize      : 527x0mm\n", "148.5MHz, 67.5KHz, 60Hz"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.imageLine);
        Bytes bytes = CEA_1080P60;
        bytes[12] = c.byte12;
        bytes[13] = c.byte13;
        bytes[14] = c.byte14;
        const std::string report = descriptorOf(bytes).toString();
        EXPECT_EQ(c.imageLine, linesBetween(report, "ImageSize", "VideoTiming("));
        EXPECT_NE(std::string::npos, report.find(c.clockText));
        // The image size is not part of the timing.
        EXPECT_EQ(cea1080p60(), videoTimingFrom(descriptorOf(bytes)));
    }
}

} // namespace
} // namespace qx::sys
