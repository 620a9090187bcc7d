/*
 * Exercises the EDID class over images built from the 128-byte base block that EdidTestImage
 * supplies. Each test edits bytes of that block, repairs or deliberately breaks checksums, and
 * wraps the result in an EDID. It then checks either the decoded answers or the raw bytes left by
 * a repair method. Construction bounds, equality, identity decoding, validity rules and checksum
 * repair come first, followed by the in-place fixes and the descriptor lookups. Stored data is
 * always 1024 bytes whatever length is given, so several tests read edid.raw at fixed offsets.
 */
#include "core/sys/display/edid.h"

#include <gtest/gtest.h>

#include "tests/core/sys/display/EdidTestImage.h"

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::sys {
namespace {

using namespace edidtest;


// The base block followed by `blocks` extension blocks of `tag`, all checksums right.
std::vector<std::uint8_t> withExtensions(Block base, std::size_t blocks, std::uint8_t tag = 0x02) {
    // Byte 126 holds the extension count; it is set before the base checksum is repaired, since
    // changing it afterwards would break the sum. Counts above 255 would wrap in the cast.
    base[126] = static_cast<std::uint8_t>(blocks);
    repairChecksum(base.data());
    std::vector<std::uint8_t> image(base.begin(), base.end());
    for (std::size_t k = 1; k <= blocks; ++k) {
        Block extension{};
        extension[0] = tag;
        // Each extension carries its index in byte 1, so no two blocks are alike and a corruption
        // lands in one identifiable block.
        extension[1] = static_cast<std::uint8_t>(k);
        repairChecksum(extension.data());
        image.insert(image.end(), extension.begin(), extension.end());
    }
    return image;
}

TEST(EDID, ConstructionAcceptsOneToEightBlocksAndZeroesTheRest) {
    // 1100 bytes of 0xAB cover every tried length, including 1025, so every copy stays inside the
    // source.
    const std::vector<std::uint8_t> source(1100, 0xAB);
    struct Case {
        std::size_t length;
        bool accepted;
    };
    // Accepted lengths run from one block (128) to eight (1024), and a length need not be a
    // multiple of 128.
    for (auto const& c : std::vector<Case>{{0, false}, {127, false}, {128, true}, {200, true}, {1024, true},
                                           {1025, false}}) {
        SCOPED_TRACE(c.length);
        if (!c.accepted) {
            // A refused length must throw runtime_error with exactly this message; construction
            // without a throw is itself a failure.
            try {
                EDID edid(source.data(), c.length);
                ADD_FAILURE() << "accepted";
            } catch (std::runtime_error const& error) {
                EXPECT_STREQ("Invalid length of raw EDID data", error.what());
            }
            continue;
        }
        const EDID edid(source.data(), c.length);
        EXPECT_EQ(c.length, edid.getLength());
        const std::vector<std::uint8_t> raw = edid.getRawData();
        // Storage is always eight blocks, with the given bytes first and zeros after, so counting
        // 0xAB yields exactly the copied length.
        ASSERT_EQ(1024u, raw.size());
        EXPECT_EQ(c.length, std::count(raw.begin(), raw.end(), 0xAB));
        EXPECT_TRUE(std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(c.length), raw.end(),
                                [](std::uint8_t byte) { return byte == 0; }));
    }
}

TEST(EDID, NullDataIsRefusedInsteadOfRead) {
    // A null pointer throws even with an acceptable length.
    EXPECT_THROW(EDID(nullptr, 128), std::runtime_error);
}

TEST(EDID, EmptyEdidAnswersEveryQueryWithoutData) {
    // A default EDID has length zero and zeroed storage; every query answers with false, empty,
    // null or a blank timing descriptor rather than throwing.
    const EDID edid;
    EXPECT_EQ(0u, edid.getLength());
    EXPECT_EQ(std::vector<std::uint8_t>(1024, 0), edid.getRawData());
    EXPECT_FALSE(edid.isValid());
    EXPECT_FALSE(edid.isStructureValid());
    EXPECT_FALSE(edid.isEdidBlockMapExtensionValid());
    EXPECT_EQ("", edid.getMonitorName());
    EXPECT_TRUE(edid.getMonitorNameStrings().empty());
    EXPECT_EQ(nullptr, edid.getMonitorRangeLimits());
    EXPECT_EQ(EDIDTimingDescriptor::createBlankEDIDTimingDescriptor().bytes, edid.getDetailedTimingDescriptor(0).bytes);
}

TEST(EDID, EqualityComparesLengthAndAllBytes) {
    const Block block = monitorBlock();
    const EDID edid = edidOf(block);
    // Assigned rather than copy-constructed, so operator= is what produces the compared copy.
    EDID copy;
    copy = edid;
    EXPECT_TRUE(copy == edid);
    EXPECT_FALSE(copy != edid);

    std::vector<std::uint8_t> longer(block.begin(), block.end());
    longer.resize(256, 0x00);
    // The 256-byte image holds the same first block and zeros beyond, which matches edid's
    // storage, so only the stored length tells them apart.
    EXPECT_NE(edid, EDID(longer.data(), longer.size())) << "same bytes, other length";

    // Byte 1000 lies past both lengths, yet changing it makes the objects unequal: the comparison
    // covers all 1024 stored bytes.
    copy.raw[1000] = 1;
    EXPECT_NE(edid, copy) << "a byte beyond the length";
}

TEST(EDID, DecodesIdentityAndBasicFields) {
    const EDID edid = edidOf(monitorBlock());
    EXPECT_TRUE(edid.isValid());

    const display::MonitorId id = edid.getMonitorId();
    EXPECT_EQ("ABC", id.type.vendor());
    EXPECT_EQ(0x0A1F, id.type.productCode);
    EXPECT_EQ("MYMONITOR", id.type.name);
    EXPECT_EQ(std::vector<std::string>{"MYMONITOR"}, id.type.nameStrings);
    EXPECT_EQ(2019, id.year);
    EXPECT_EQ(12, id.week);
    EXPECT_EQ(0x12345678u, id.serialNumber);
    EXPECT_EQ("SN001", id.serialText);
    EXPECT_EQ("SN001", edid.getMonitorSerial());
    // getSerialNumber returns the bytes in stored order, so the number 0x12345678 comes back as 78
    // 56 34 12.
    EXPECT_EQ((std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}), edid.getSerialNumber());
    EXPECT_EQ((geometry::Dimension_<int>{60, 34}), edid.getPhysicalDimension());
    EXPECT_TRUE(edid.isVideoInputDefinitionDigital());
    EXPECT_FALSE(edid.isVideoInputDefinitionDVI());
    EXPECT_EQ(0, edid.getExtensionCount());
    EXPECT_EQ(edid.getExpectedChecksum(), edid.getChecksum());
}

TEST(EDID, VideoInputDviIgnoresTheDigitalBit) {
    Block block = monitorBlock();
    // With only the lowest bit of byte 20 set, the input reads as not digital, yet DVI is still
    // reported.
    block[20] = 0x01;
    const EDID edid = edidOf(block);
    EXPECT_FALSE(edid.isVideoInputDefinitionDigital());
    EXPECT_TRUE(edid.isVideoInputDefinitionDVI());
}

TEST(EDID, StructureAndChecksumValidity) {
    struct Case {
        const char* what;
        void (*change)(Block&);
        bool repairChecksum;
        bool structureValid;
        bool checksumValid;
    };
    // Header damage is tolerated at revision 4 but not at revision 3. Revision 0, version 2 and a
    // zero manufacturer id make the structure invalid.
    const std::vector<Case> cases = {
        {"as built", [](Block&) {}, true, true, true},
        {"damaged header, revision 4", [](Block& b) { b[3] = 0x00; }, true, true, true},
        {"damaged header, revision 3", [](Block& b) { b[3] = 0x00, b[19] = 3; }, true, false, true},
        {"good header, revision 1", [](Block& b) { b[19] = 1; }, true, true, true},
        {"revision 0", [](Block& b) { b[19] = 0; }, true, false, true},
        {"version 2", [](Block& b) { b[18] = 2; }, true, false, true},
        {"no manufacturer", [](Block& b) { b[8] = 0, b[9] = 0; }, true, false, true},
        {"checksum off by one", [](Block& b) { ++b[127]; }, false, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Block block = monitorBlock();
        c.change(block);
        // Every case except the checksum one recomputes the checksum after the edit, which
        // isolates the structure rules from the checksum.
        if (c.repairChecksum) {
            repairChecksum(block.data());
        }
        const EDID edid = edidOf(block);
        EXPECT_EQ(c.structureValid, edid.isStructureValid());
        EXPECT_EQ(c.checksumValid, edid.isChecksumValid());
        EXPECT_EQ(c.structureValid && c.checksumValid, edid.isValid());
    }
}

// The base claims two extensions but the image has only one block; the absent blocks read as
// stored zeros, which the checksum accepts.
TEST(EDID, ChecksumCoversTheExtensionBlocksTheCountNames) {
    Block base = monitorBlock();
    base[126] = 2;
    repairChecksum(base.data());
    EXPECT_TRUE(edidOf(base).isChecksumValid()) << "missing blocks are zero";

    std::vector<std::uint8_t> image = withExtensions(monitorBlock(), 2);
    // Flips one bit inside the second extension (bytes 256 to 383), breaking only that block's sum
    // while the structure still checks out.
    image[2 * 128 + 5] ^= 0x40;
    EDID edid(image.data(), image.size());
    EXPECT_FALSE(edid.isChecksumValid());
    EXPECT_TRUE(edid.isStructureValid());
    // correctChecksums rewrites the broken block's checksum, so the whole image validates again.
    edid.correctChecksums();
    EXPECT_TRUE(edid.isValid());
    EXPECT_EQ(0, sumOf(edid.raw.data() + 256));
}

TEST(EDID, ExtensionCountBeyondSevenChecksAndRepairsOnlyTheBlocksThatFit) {
    // Counts of 9 and 255 name more blocks than storage can hold; only the eight blocks that fit
    // are checked and repaired.
    for (const std::uint8_t count : {9, 255}) {
        SCOPED_TRACE(int{count});
        std::vector<std::uint8_t> image = withExtensions(monitorBlock(), 7);
        // Writing the count after withExtensions leaves the base checksum wrong as well, so both
        // the base and the flipped last block need repair.
        image[126] = count;
        image[7 * 128 + 9] ^= 0x01;
        EDID edid(image.data(), image.size());
        EXPECT_FALSE(edid.isChecksumValid());
        edid.correctChecksums();
        EXPECT_TRUE(edid.isChecksumValid());
        // The length stays at 1024: the repair adds no blocks for the count's excess.
        EXPECT_EQ(1024u, edid.getLength()) << "nothing written past the eighth block";
        EXPECT_EQ(0, sumOf(edid.raw.data()));
        EXPECT_EQ(0, sumOf(edid.raw.data() + 7 * 128));
    }
}

TEST(EDID, BlockMapExtensionNeedsItsTagAndChecksum) {
    struct Case {
        const char* what;
        std::size_t blocks;
        std::uint8_t tag;
        bool breakChecksum;
        bool expected;
    };
    // Only a 0xF0 extension with a correct sum passes; zero extensions fail even though the tag is
    // passed, since withExtensions then writes no block.
    const std::vector<Case> cases = {
        {"no extensions", 0, 0xF0, false, false},
        {"block map", 2, 0xF0, false, true},
        {"block map with bad checksum", 2, 0xF0, true, false},
        {"CEA block", 1, 0x02, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> image = withExtensions(monitorBlock(), c.blocks, c.tag);
        if (c.breakChecksum) {
            // Byte 255 is the last byte of the first extension, so incrementing it spoils that
            // block's checksum.
            ++image[255];
        }
        EXPECT_EQ(c.expected, EDID(image.data(), image.size()).isEdidBlockMapExtensionValid());
    }
}

TEST(EDID, MakeUniqueSerialNumberPutsTheNumberIntoTheTopBits) {
    struct Case {
        std::array<std::uint8_t, 4> serial;
        std::uint8_t n;
        std::vector<std::uint8_t> expected;
    };
    // Worked: 7 shifted up five bits is 0xE0, and combined with the low five bits of 0x12 it gives
    // 0xF2. 0x0A shifted is 0x140, whose low byte 0x40 combined with 0x1F from 0xFF gives 0x5F.
    // The checksum is rewritten after the change.
    const std::vector<Case> cases = {
        {{0x01, 0x01, 0x01, 0x01}, 5, {0x00, 0x00, 0x00, 0xA0}},
        {{0x78, 0x56, 0x34, 0x12}, 7, {0x78, 0x56, 0x34, 0xF2}},
        {{0x78, 0x56, 0x34, 0xFF}, 0x0A, {0x78, 0x56, 0x34, 0x5F}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int{c.n});
        Block block = monitorBlock();
        // Bytes 12 to 15 hold the serial number and are replaced here before the image is wrapped.
        std::copy(c.serial.begin(), c.serial.end(), block.begin() + 12);
        EDID edid = edidOf(block);
        edid.makeUniqueSerialNumber(c.n);
        EXPECT_EQ(c.expected, edid.getSerialNumber());
        EXPECT_TRUE(edid.isChecksumValid());
    }
}

TEST(EDID, MonitorNameIsPaddedWithSpacesAfterItsLineFeed) {
    // Twelve letters and the line feed fill all thirteen payload bytes, leaving nothing to pad.
    const Payload lineFeedLast = textPayload("ABCDEFGHIJKL\n");
    struct Case {
        const char* what;
        std::uint8_t tag;
        Payload before;
        Payload after;
    };
    // Only name descriptors are padded, and only where zeros follow a line feed; the decoded name
    // must read the same before and after the repair.
    const std::vector<Case> cases = {
        {"zeros after the line feed", Tag::MonitorName, textPayload("ABC\n"), textPayload("ABC\n         ")},
        {"line feed in the last position", Tag::MonitorName, lineFeedLast, lineFeedLast},
        {"no line feed", Tag::MonitorName, textPayload("ABC"), textPayload("ABC")},
        {"serial text is left alone", Tag::SerialNumber, textPayload("ABC\n"), textPayload("ABC\n")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Block block = monitorBlock();
        // The check reads slot 2's text payload starting at byte 90 + 5.
        putDisplayDescriptor(block, 2, c.tag, c.before);
        EDID edid = edidOf(block);
        const std::string name = edid.getMonitorName();
        edid.ensureMonitorNameDescriptorCorrectness();
        EXPECT_TRUE(std::equal(c.after.begin(), c.after.end(), edid.raw.begin() + 90 + 5));
        EXPECT_EQ(name, edid.getMonitorName());
    }
}

TEST(EDID, StandardTimingsOf1600x1000AreEmptied) {
    Block block = monitorBlock();
    // Bytes 38 to 53 hold eight two-byte slots, and 0x01 0x01 is what an emptied slot becomes.
    const std::vector<std::uint8_t> slots = {
        0xA9, 0x00, // 1600x1000 @ 60
        0xA9, 0x0F, // 1600x1000 @ 75
        0xA9, 0xC0, // 1600x900 @ 60
        0xD1, 0xC0, // 1920x1080 @ 60
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    };
    std::copy(slots.begin(), slots.end(), block.begin() + 38);
    EDID edid = edidOf(block);
    edid.removeUnsupportedDisplayModes();
    // Both 1600x1000 slots, whatever their rate, are emptied in place; the later slots are not
    // moved up.
    const std::vector<std::uint8_t> expected = {0x01, 0x01, 0x01, 0x01, 0xA9, 0xC0, 0xD1, 0xC0,
                                                0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), edid.raw.begin() + 38));
}

TEST(EDID, QxCompatibilityRepairsNameModesAndBaseChecksumOnly) {
    Block base = monitorBlock();
    putDisplayDescriptor(base, 2, Tag::MonitorName, textPayload("ABC\n"));
    // Also plants a 1600x1000 slot, so each of the three repairs has something to do.
    base[38] = 0xA9, base[39] = 0x00;
    std::vector<std::uint8_t> image = withExtensions(base, 1);
    // Byte 200 lies in the first extension; only the base checksum is repaired, so this block must
    // stay broken.
    ++image[200]; // a broken extension stays broken
    EDID edid(image.data(), image.size());

    edid.ensureIsQxCompatible();

    // Byte 107, that is 90 + 5 + 12, is the last of slot 2's thirteen payload bytes and is padded
    // to a space.
    EXPECT_EQ(0x20, edid.raw[90 + 5 + 12]);
    EXPECT_EQ(0x01, edid.raw[38]);
    EXPECT_EQ(0, sumOf(edid.raw.data()));
    EXPECT_NE(0, sumOf(edid.raw.data() + 128));
}

TEST(EDID, DetailedTimingDescriptorsAreCountedPastDisplayDescriptors) {
    Block block = monitorBlock();
    // A second detailed timing, 1280x720 at 60, is written at byte 108.
    const auto second = EDIDTimingDescriptor::createFromVideoTiming(VideoTiming(1280, 720, 60, VideoFormat::RGB444));
    std::copy(second.bytes.begin(), second.bytes.end(), block.begin() + 108);
    const EDID edid = edidOf(block);

    // Index 0 is the 1080p60 timing in monitorBlock and index 1 is the new one, skipping the
    // display descriptors between them; index 2 finds nothing and yields a blank descriptor.
    EXPECT_EQ(timing1080p60().pixelClockKHz, videoTimingFrom(edid.getDetailedTimingDescriptor(0)).pixelClockKHz);
    EXPECT_EQ(second.bytes, edid.getDetailedTimingDescriptor(1).bytes);
    EXPECT_EQ(EDIDTimingDescriptor::createBlankEDIDTimingDescriptor().bytes,
              edid.getDetailedTimingDescriptor(2).bytes);
}

TEST(EDID, MonitorStringsKeepDescriptorOrderAndEmptyTexts) {
    Block block = monitorBlock();
    // Slots 1 to 3 become name descriptors, replacing whatever monitorBlock held there, including
    // its serial text.
    putDisplayDescriptor(block, 1, Tag::MonitorName, textPayload("\n"));
    putDisplayDescriptor(block, 2, Tag::MonitorName, textPayload("ABCDEFGHIJKLM"));
    putDisplayDescriptor(block, 3, Tag::MonitorName, textPayload("  PAD  \n"));
    const EDID edid = edidOf(block);

    // Keeps one entry per descriptor in slot order, each cut at its line feed with spaces kept;
    // getMonitorNameStrings drops the empty entry.
    EXPECT_EQ((std::vector<std::string>{"", "ABCDEFGHIJKLM", "  PAD  "}),
              edid.getMonitorStrings(Tag::MonitorName).strings);
    EXPECT_EQ((std::vector<std::string>{"ABCDEFGHIJKLM", "  PAD  "}), edid.getMonitorNameStrings());
    EXPECT_EQ("", edid.getMonitorName()) << "the first name counts even when empty";
    EXPECT_EQ("", edid.getMonitorSerial());
    EXPECT_TRUE(edid.getMonitorStrings(Tag::SerialNumber).strings.empty());
}

TEST(EDID, RangeLimitsAreTheFirstRangeDisplayDescriptorInPlace) {
    Block block = monitorBlock();
    // A second range descriptor in slot 3 carries text instead of limits, so returning its payload
    // would fail the field checks below.
    putDisplayDescriptor(block, 3, Tag::RangeLimits, textPayload("later"));
    const EDID edid = edidOf(block);
    const RangeLimits* limits = edid.getMonitorRangeLimits();
    ASSERT_NE(nullptr, limits);
    // The result points into edid.raw rather than at a copy, so it is usable only while edid
    // lives.
    EXPECT_EQ(static_cast<const void*>(edid.raw.data() + RANGE_LIMITS_PAYLOAD), static_cast<const void*>(limits));
    EXPECT_EQ(0x38, limits->minVerticalRateHz);
    EXPECT_EQ(17, limits->maxPixelClock10MHz);

    Block inTiming = monitorBlock();
    putDisplayDescriptor(inTiming, 1, Tag::MonitorName, textPayload("X"));
    // Byte 57 lies inside the detailed timing that starts at byte 54; setting it to the range tag
    // must not count as a range descriptor, and none is found once slot 1 is overwritten.
    inTiming[54 + 3] = Tag::RangeLimits; // tag byte of the detailed timing
    EXPECT_EQ(nullptr, edidOf(inTiming).getMonitorRangeLimits());
}

} // namespace
} // namespace qx::sys
