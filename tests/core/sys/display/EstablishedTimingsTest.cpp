/*
 * Tests the three established-timing bytes through the three functions that handle them.
 * setEdidTimings sets the bit of a knownTiming value. addEstablishedTiming sets a bit only when a
 * whole VideoTiming matches the bit's timing, and reports whether it did. estTimingsToVideoTimings
 * reads the set bits back as timings. BITS_IN_READ_ORDER drives the round-trip and ordering
 * checks, and the last test covers null byte pointers.
 */
#include "core/sys/display/EstablishedTimings.h"

#include <gtest/gtest.h>

#include <array>

namespace qx::sys {
namespace {

using Bytes = std::array<std::uint8_t, 3>;
using knownTiming::Enum;

// Every timing that has a bit, with its bit, in the order the bits are read.
struct BitCase {
    // The knownTiming value that owns the bit.
    Enum timing;
    // The three bytes with only that timing's bit set.
    Bytes bytes;
};
// Seventeen entries: bits 0 to 7 of byte 0, then bits 0 to 7 of byte 1, then only bit 7 of byte 2,
// matching the order in which the reader emits timings.
const std::vector<BitCase> BITS_IN_READ_ORDER = {
    {knownTiming::Timing800x600at60Hz, {0x01, 0, 0}},   {knownTiming::Timing800x600at56Hz, {0x02, 0, 0}},
    {knownTiming::Timing640x480at75Hz, {0x04, 0, 0}},   {knownTiming::Timing640x480at72Hz, {0x08, 0, 0}},
    {knownTiming::Timing640x480at67Hz, {0x10, 0, 0}},   {knownTiming::Timing640x480at60Hz, {0x20, 0, 0}},
    {knownTiming::Timing720x400at88Hz, {0x40, 0, 0}},   {knownTiming::Timing720x400at70Hz, {0x80, 0, 0}},
    {knownTiming::Timing1280x1024at75Hz, {0, 0x01, 0}}, {knownTiming::Timing1024x768at75Hz, {0, 0x02, 0}},
    {knownTiming::Timing1024x768at70Hz, {0, 0x04, 0}},  {knownTiming::Timing1024x768at60Hz, {0, 0x08, 0}},
    {knownTiming::Timing1024x768at87Hz, {0, 0x10, 0}},  {knownTiming::Timing832x624at75Hz, {0, 0x20, 0}},
    {knownTiming::Timing800x600at75Hz, {0, 0x40, 0}},   {knownTiming::Timing800x600at72Hz, {0, 0x80, 0}},
    {knownTiming::Timing1152x870at75Hz, {0, 0, 0x80}},
};

// Setting by enum, adding by VideoTiming and reading back must all agree on the same single bit
// for every entry.
TEST(EstablishedTimings, EachBitMapsToItsKnownTimingBothWays) {
    for (auto const& c : BITS_IN_READ_ORDER) {
        SCOPED_TRACE(static_cast<int>(c.timing));
        ASSERT_TRUE(getKnownTiming(c.timing).isValid());
        // Zero-initialised, so any bit other than the expected one shows up as a mismatch.
        Bytes set{};
        setEdidTimings(set.data(), c.timing);
        EXPECT_EQ(c.bytes, set);

        Bytes added{};
        EXPECT_TRUE(addEstablishedTiming(getKnownTiming(c.timing), added.data()));
        EXPECT_EQ(c.bytes, added);

        // A single set bit must read back as exactly one timing, equal to the known one and
        // carrying its name.
        const std::vector<VideoTiming> read = estTimingsToVideoTimings(c.bytes.data());
        ASSERT_EQ(1u, read.size());
        EXPECT_EQ(getKnownTiming(c.timing), read[0]);
        EXPECT_EQ(getKnownTiming(c.timing).name, read[0].name);
    }
}

TEST(EstablishedTimings, ReadsByteByByteFromTheLowBit) {
    // 0x21 sets bits 0 and 5 of byte 0, giving 800x600@60 and then 640x480@60; 0x08 in byte 1 adds
    // 1024x768@60 last, so output runs byte by byte from the low bit.
    const Bytes bytes = {0x21, 0x08, 0x00};
    const std::vector<VideoTiming> timings = estTimingsToVideoTimings(bytes.data());
    ASSERT_EQ(3u, timings.size());
    EXPECT_EQ(getKnownTiming(knownTiming::Timing800x600at60Hz), timings[0]);
    EXPECT_EQ(getKnownTiming(knownTiming::Timing640x480at60Hz), timings[1]);
    EXPECT_EQ(getKnownTiming(knownTiming::Timing1024x768at60Hz), timings[2]);
    EXPECT_EQ(800, timings[0].horizontal.active);
    EXPECT_EQ(60, timings[0].getIntegerVerticalRefreshRateHz());

    // With every bit set, the reader yields the 17 table timings in table order, all as RGB444.
    const Bytes all = {0xFF, 0xFF, 0xFF};
    const std::vector<VideoTiming> every = estTimingsToVideoTimings(all.data());
    ASSERT_EQ(BITS_IN_READ_ORDER.size(), every.size()); // byte 2 bits 6..0 name nothing
    for (std::size_t i = 0; i < every.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(getKnownTiming(BITS_IN_READ_ORDER[i].timing), every[i]);
        EXPECT_EQ(VideoFormat::RGB444, every[i].format);
    }
}

TEST(EstablishedTimings, SettingKeepsOtherBitsAndIgnoresTimingsWithoutABit) {
    // Byte 2 starts at 0x7F, and 1152x870 ORs in 0x80 to make 0xFF; 720x400@70 ORs 0x80 into byte
    // 0, so 0x01 becomes 0x81 and existing bits survive.
    Bytes bytes = {0x01, 0x00, 0x7F};
    setEdidTimings(bytes.data(), knownTiming::Timing1152x870at75Hz);
    setEdidTimings(bytes.data(), knownTiming::Timing720x400at70Hz);
    EXPECT_EQ((Bytes{0x81, 0x00, 0xFF}), bytes);
    // Known timings without a bit and values outside the enumeration must leave arbitrary bytes
    // exactly as they were.
    for (const auto without : {knownTiming::Timing720x400at85Hz, knownTiming::Timing1366x768at60Hz,
                               static_cast<Enum>(19), static_cast<Enum>(-1)}) {
        SCOPED_TRACE(static_cast<int>(without));
        Bytes untouched = {0x12, 0x34, 0x56};
        setEdidTimings(untouched.data(), without);
        EXPECT_EQ((Bytes{0x12, 0x34, 0x56}), untouched);
    }
}

TEST(EstablishedTimings, OnlyAnEqualTimingIsAdded) {
    // The match covers format and pixel clock, so a YUV420 copy or a clock 1 kHz off sets nothing
    // and returns false.
    VideoTiming yuv = getKnownTiming(knownTiming::Timing640x480at60Hz);
    yuv.format = VideoFormat::YUV420;
    VideoTiming otherClock = getKnownTiming(knownTiming::Timing640x480at60Hz);
    otherClock.pixelClockKHz += 1;
    VideoTiming renamed = getKnownTiming(knownTiming::Timing1024x768at60Hz);
    renamed.name = "other";
    renamed.vic = 7;

    struct Case {
        const char* what;
        VideoTiming timing;
        bool added;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"YUV420 copy", yuv, false, {0x00, 0x00, 0x00}},
        {"other clock", otherClock, false, {0x00, 0x00, 0x00}},
        {"1366x768 has no bit", getKnownTiming(knownTiming::Timing1366x768at60Hz), false, {0x00, 0x00, 0x00}},
        {"720x400 at 85 has no bit", getKnownTiming(knownTiming::Timing720x400at85Hz), false, {0x00, 0x00, 0x00}},
        {"name and VIC do not matter", renamed, true, {0x00, 0x08, 0x00}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes{};
        EXPECT_EQ(c.added, addEstablishedTiming(c.timing, bytes.data()));
        EXPECT_EQ(c.bytes, bytes);
    }
}

// A null byte pointer must read as an empty list and make add return false; the final set call
// passes only if it returns without touching memory.
TEST(EstablishedTimings, NullBytesReadAsNoTimingAndAreNeverWritten) {
    EXPECT_TRUE(estTimingsToVideoTimings(nullptr).empty());
    EXPECT_FALSE(addEstablishedTiming(getKnownTiming(knownTiming::Timing640x480at60Hz), nullptr));
    setEdidTimings(nullptr, knownTiming::Timing640x480at60Hz);
}

} // namespace
} // namespace qx::sys
