#include "core/sys/display/CvtDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qx::sys {
namespace {

// --- Standard timings ---------------------------------------------------------------
// Expected codes worked out by hand from the E-EDID 1.4 layout: (width / 8 - 31)
// in the low byte, (refresh - 60) in bits 13..8, aspect in bits 15..14
// (0 16:10, 1 4:3, 2 5:4, 3 16:9).

TEST(StandardTiming, Encoding) {
    struct Case {
        CvtMode mode;
        bool codable;
        std::uint16_t code;
    };
    const Case cases[] = {
        {{1920, 1080, 60}, true, 0xC0D1},
        {{1920, 1080, 60, CvtBlanking::RBv1}, true, 0xC0D1}, // blanking is not coded
        {{1280, 1024, 75}, true, 0x8F81},
        {{1024, 768, 85}, true, 0x5961},
        {{1680, 1050, 60}, true, 0x00B3},
        {{2288, 1430, 123}, true, 0x3FFF}, // widest, fastest
        {{248, 155, 60}, true, 0x0000},    // code 0, which the standard reserves
        {{252, 189, 60}, true, 0x4000},    // rounds down to 248
        {{1366, 768, 60}, false, 0},       // no listed aspect
        {{2560, 1440, 60}, false, 0},      // too wide
        {{240, 150, 60}, false, 0},        // too narrow
        {{1024, 768, 59}, false, 0},
        {{1024, 768, 124}, false, 0},
        // Would be 0x0101, the unused-slot marker: a reader would skip it.
        {{256, 160, 61}, false, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height << "@" << c.mode.refreshHz);
        std::uint16_t code = 0xBEEF;
        EXPECT_EQ(c.codable, c.mode.toStandardTiming(code));
        EXPECT_EQ(c.codable ? c.code : 0xBEEF, code);
    }
}

TEST(StandardTiming, Decoding) {
    struct Case {
        std::uint16_t code;
        std::uint16_t width, height, refresh;
    };
    const Case cases[] = {
        {0xC0D1, 1920, 1080, 60}, {0x8F81, 1280, 1024, 75}, {0x00B3, 1680, 1050, 60},
        {0x4000, 248, 186, 60},   {0x0000, 248, 155, 60},   {0xFFFF, 2288, 1287, 123},
        {0x808B, 1360, 1088, 60}, {0x8001, 256, 205, 60}, // 204.8 rounds up
        {0xC0D2, 1928, 1085, 60},                         // 1084.5 rounds up
        {0x0101, 256, 160, 61},                           // the marker still decodes
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        std::uint16_t width = 0, height = 0, refresh = 0;
        stdTimingToWHF(c.code, width, height, refresh);
        EXPECT_EQ(c.width, width);
        EXPECT_EQ(c.height, height);
        EXPECT_EQ(c.refresh, refresh);
    }
}

TEST(StandardTiming, EveryDecodedCodeThatCanBeCodedAgainGivesTheSameCode) {
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        std::uint16_t width = 0, height = 0, refresh = 0;
        stdTimingToWHF(static_cast<std::uint16_t>(code), width, height, refresh);
        std::uint16_t again = 0;
        const bool codable = CvtMode{width, height, refresh}.toStandardTiming(again);
        const unsigned aspect = code >> 14;
        // 16:10 and 4:3 of a multiple of 8 are whole lines; 5:4 and 16:9 may round.
        if ((aspect <= 1 && code != UNUSED_STANDARD_TIMING) || codable) {
            ASSERT_TRUE(codable) << std::hex << code;
            ASSERT_EQ(code, again) << std::hex << code;
        }
    }
}

TEST(StandardTiming, ListsAndSlots) {
    const std::vector<CvtMode> modes = {
        {1366, 768, 60}, {1920, 1080, 60}, {256, 160, 61}, {1280, 1024, 75}, {2560, 1440, 60}};
    std::vector<std::uint16_t> codes(modes.size(), 0xBEEF);
    ASSERT_EQ(2, CreateStandardTimings(modes, codes.data()));
    EXPECT_EQ((std::vector<std::uint16_t>{0xC0D1, 0x8F81, 0xBEEF, 0xBEEF, 0xBEEF}), codes);
    EXPECT_EQ(2, CreateStandardTimings(modes, nullptr));
    EXPECT_EQ(0, CreateStandardTimings({}, codes.data()));

    EXPECT_FALSE(isStdTimingValid(0x0101));
    for (std::uint16_t code : {0x0000, 0x0001, 0x0100, 0x0102, 0xC0D1}) {
        EXPECT_TRUE(isStdTimingValid(code)) << code;
    }
}

TEST(StandardTiming, ToVideoTiming) {
    const VideoTiming hd = stdTimingToVideoTiming(0xC0D1);
    EXPECT_EQ("1920x1080 @ 60Hz VIC 16", hd.name); // from the list, VIC cleared
    EXPECT_EQ(148500u, hd.pixelClockKHz);
    EXPECT_EQ(0, hd.vic);

    const VideoTiming xga = stdTimingToVideoTiming(0x4061); // 1024x768 at 60 Hz
    EXPECT_EQ("1024x768 @ 60Hz", xga.name);
    EXPECT_EQ(65000u, xga.pixelClockKHz);

    // 1920x1200 is not listed: CVT 1.2 normal blanking, 193.25 MHz.
    const VideoTiming wuxga = stdTimingToVideoTiming(0x00D1);
    EXPECT_EQ("1920x1200 @ 60Hz Normal", wuxga.name);
    EXPECT_EQ(193250u, wuxga.pixelClockKHz);
    EXPECT_EQ(VideoFormat::RGB444, wuxga.format);
}

// --- CVT 3-byte codes ------------------------------------------------------------------
// Byte 0: low 8 bits of lines / 2 - 1. Byte 1: its high 4 bits, then the aspect
// in bits 3..2 (4:3, 16:9, 16:10, 15:9). Byte 2: preferred rate in bits 6..5
// (50, 60, 75, 85), then 50, 60, 75, 85 Hz and 60 Hz reduced blanking in bits 4..0.

std::vector<std::uint8_t> rawBytes(std::vector<CvtDescriptor> const& descriptors, std::size_t count) {
    std::vector<std::uint8_t> bytes(count * 3);
    if (count != 0) {
        std::memcpy(bytes.data(), descriptors.data(), bytes.size());
    }
    return bytes;
}

TEST(CvtDescriptor, CreateDescriptorsGroupsSizesInOrder) {
    struct Case {
        const char* what;
        std::vector<CvtMode> modes;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"1080 lines, 16:9, preferred 75, at 50, 60, 75",
         {{1920, 1080, 60}, {1920, 1080, 50}, {1920, 1080, 75}},
         {0x1B, 0x24, 0x5C}},
        {"unsorted sizes, 72 Hz skipped, reduced blanking coded as normal",
         {{1920, 1080, 85}, {1024, 768, 72}, {1280, 800, 60}, {1024, 768, 85}, {1920, 1080, 60, CvtBlanking::RBv1},
          {1024, 768, 60}},
         {0x7F, 0x10, 0x6A, 0x8F, 0x18, 0x28, 0x1B, 0x24, 0x6A}},
        {"any other ratio is written as 15:9", {{1280, 768, 60}}, {0x7F, 0x1C, 0x28}},
        {"only rates the code cannot carry", {{1024, 768, 72}, {1920, 1080, 120}}, {}},
        {"nothing", {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CvtDescriptor> descriptors(c.modes.size());
        const std::uint8_t count = CvtDescriptor::CreateDescriptors(c.modes, descriptors.data());
        ASSERT_EQ(c.bytes.size() / 3, count);
        EXPECT_EQ(c.bytes, rawBytes(descriptors, count));
        EXPECT_EQ(count, CvtDescriptor::CreateDescriptors(c.modes, nullptr));
    }
}

TEST(CvtDescriptor, ConstructedFromOneMode) {
    EXPECT_EQ((std::array<std::uint8_t, 3>{0x1B, 0x24, 0x44}), CvtDescriptor(CvtMode{1920, 1080, 75}).bytes);
    EXPECT_EQ((std::array<std::uint8_t, 3>{0x57, 0x20, 0x10}), CvtDescriptor(CvtMode{1600, 1200, 50}).bytes);
    EXPECT_EQ((std::array<std::uint8_t, 3>{0x7F, 0x1C, 0x00}), CvtDescriptor(CvtMode{1280, 768, 72}).bytes);
}

TEST(CvtDescriptor, AdvertisedModes) {
    struct Case {
        std::array<std::uint8_t, 3> bytes;
        std::vector<CvtMode> modes;
    };
    const Case cases[] = {
        // 768 lines 16:9: 1365 pixels cut to the 8-pixel cell.
        {{0x7F, 0x14, 0x09}, {{1360, 768, 60, CvtBlanking::Normal}, {1360, 768, 60, CvtBlanking::RBv1}}},
        {{0x57, 0x20, 0x1F},
         {{1600, 1200, 50}, {1600, 1200, 60}, {1600, 1200, 75}, {1600, 1200, 85}, {1600, 1200, 60, CvtBlanking::RBv1}}},
        {{0x8F, 0x18, 0x08}, {{1280, 800, 60}}},
        {{0x7F, 0x1C, 0x1F}, {}}, // 15:9
        {{0x7F, 0x10, 0x60}, {}}, // only a preferred rate
    };
    for (auto const& c : cases) {
        CvtDescriptor d;
        d.bytes = c.bytes;
        const std::vector<CvtMode> modes = d.getCvtModes();
        ASSERT_EQ(c.modes.size(), modes.size());
        for (std::size_t i = 0; i < modes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.modes[i].width, modes[i].width);
            EXPECT_EQ(c.modes[i].height, modes[i].height);
            EXPECT_EQ(c.modes[i].refreshHz, modes[i].refreshHz);
            EXPECT_EQ(c.modes[i].blanking, modes[i].blanking);
        }
    }
}

TEST(CvtDescriptor, FieldsKeepTheirNeighbours) {
    CvtDescriptor d;
    d.bytes = {0x00, 0x0F, 0xFF};
    for (std::int32_t lines = 2; lines <= 8192; lines += 2) {
        d.setVerticalActive(lines);
        ASSERT_EQ(lines, d.getVerticalActive());
        ASSERT_EQ(0x0F, d.bytes[1] & 0x0F);
    }
    d.setAspectRatio(CvtDescriptor::Aspect16x10);
    EXPECT_EQ(CvtDescriptor::Aspect16x10, d.getAspectRatio());
    EXPECT_EQ(8192, d.getVerticalActive());
    EXPECT_EQ(0xFB, d.bytes[1]); // lines F, 16:10, the reserved bits untouched

    CvtDescriptor r;
    r.setPreferredRefreshRate(72); // not a coded rate
    EXPECT_EQ(50, r.getPreferredRefreshRate());
    r.setRefreshRate(85);
    r.setRefreshRate(60); // a lower rate stays a rate, not the preferred one
    r.setRefreshRate(72);
    EXPECT_EQ(85, r.getPreferredRefreshRate());
    EXPECT_EQ(0x6A, r.bytes[2]);
    r.setPreferredRefreshRate(75);
    EXPECT_EQ(0x4A, r.bytes[2]);
}

TEST(CvtDescriptor, IsValid) {
    struct Case {
        CvtMode mode;
        bool valid;
    };
    const Case cases[] = {
        {{1920, 1080, 60}, true},  {{1024, 768, 60}, true},   {{1680, 1050, 60}, true},
        {{1280, 1024, 60}, false}, // 5:4
        {{1280, 768, 60}, false},  // 15:9
        {{10920, 8190, 60}, true}, {{10928, 8196, 60}, false}, {{0, 0, 60}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height);
        EXPECT_EQ(c.valid, CvtDescriptor::IsValid(c.mode));
    }
}

// A class of the generators takes a mode only when its code reads back as that mode.
TEST(CvtDescriptor, CodesThatCarryAMode) {
    struct Case {
        CvtMode mode;
        bool standard;
        bool cvt;
    };
    const Case cases[] = {
        {{1920, 1080, 60}, true, true},
        {{1920, 1080, 24}, false, false},   // no CVT rate, below the standard range
        {{2560, 1440, 50}, false, true},    // too wide for a standard code
        {{2560, 1440, 144}, false, false},  // no CVT rate
        {{3840, 2160, 85}, false, true},
        {{1280, 1024, 75}, true, false},    // 5:4
        {{1004, 753, 60}, false, false},    // 4:3 off the 8-pixel step: 1000 x 750, 752 lines
        {{1285, 1028, 60}, false, false},   // 5:4 off the step: 1280 x 1024
        {{1000, 750, 60}, true, true},
        {{1936, 1089, 60}, true, false},    // 16:9 with an odd height
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height << "@" << c.mode.refreshHz);
        std::uint16_t code = 0x1234;
        EXPECT_EQ(c.standard, StandardTimingCarries(c.mode, code));
        std::uint16_t plain = 0x1234;
        if (c.standard) {
            ASSERT_TRUE(c.mode.toStandardTiming(plain));
        }
        EXPECT_EQ(plain, code); // untouched when the code does not carry the mode
        EXPECT_EQ(c.cvt, CvtDescriptor::CanCarry(c.mode));
    }
}

} // namespace
} // namespace qx::sys
