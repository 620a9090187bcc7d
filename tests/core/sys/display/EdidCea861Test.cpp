/*
 * Tests how a CEA-861 timing extension block is read. The areas covered are tag and checksum
 * validity, the native DTD count, DTD enumeration bounds, VIC decoding of short video descriptors,
 * and timing extraction from data blocks (video, 4:2:0 capability map, 4:2:0 video and HDMI vendor
 * blocks). The rest checks that the block walk holds up under bad offsets, the HDMI extension
 * override count, the quantisation flag and the VendorSpecificDataBlock parser. Most blocks come
 * from Cea861BlockBuilder, while withDtdsAt writes a raw 128-byte array to place descriptors at
 * exact offsets.
 */
#include "core/sys/display/EdidCea861.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/sys/display/VendorSpecificDataBlock.h"
#include "tests/core/sys/display/Cea861BlockBuilder.h"

namespace qx::sys {
namespace {

using test::Bytes;
using test::Cea861BlockBuilder;
using test::AUDIO;
using test::EXTENDED;
using test::SPEAKER;
using test::VENDOR;
using test::VIDEO;

VideoTiming cea(int vic, VideoFormat format = VideoFormat::RGB444) { return VideoTiming(vic, format); }

// Builds a timing from an HDMI VIC. A failed hdmiVicInit is recorded as a non-fatal failure.
VideoTiming hdmi(int hdmiVic) {
    VideoTiming timing;
    EXPECT_TRUE(timing.hdmiVicInit(hdmiVic));
    return timing;
}

EDIDTimingDescriptor dtdOf(VideoTiming const& timing) { return EDIDTimingDescriptor::createFromVideoTiming(timing); }

// HDMI VSDB payload: OUI, physical address, then `rest` from payload byte 5 on.
Bytes hdmiPayload(Bytes const& rest) {
    Bytes payload = {0x03, 0x0C, 0x00, 0x10, 0x00};
    payload.insert(payload.end(), rest.begin(), rest.end());
    return payload;
}

TEST(Cea861StandardTimingExtension, ValidityNeedsTagAndChecksumButNotRevision) {
    // A built block passes both checks and stores the checksum that getExpectedChecksum computes.
    auto block = Cea861BlockBuilder{}.block(VIDEO, {0x10}).build();
    EXPECT_TRUE(block.isValid());
    EXPECT_EQ(block.getExpectedChecksum(), block.checksum);

    block.revision = 0xFF;
    // The checksum is lowered by the same amount the revision rose, which keeps the byte sum, so
    // validity does not depend on the revision.
    block.checksum = static_cast<std::uint8_t>(block.checksum - (0xFF - 3));
    EXPECT_TRUE(block.isValid()) << "revision changed, checksum fixed";

    block.tag = 0x10;
    // The checksum absorbs the tag change and stays valid, yet the block is invalid, so validity
    // also requires tag 0x02.
    block.checksum = static_cast<std::uint8_t>(block.checksum + 0x02 - 0x10);
    EXPECT_TRUE(block.isChecksumValid());
    EXPECT_FALSE(block.isValid()) << "checksum fine, tag wrong";

    block.tag = 0x02;
    EXPECT_FALSE(block.isChecksumValid());
    EXPECT_FALSE(block.isValid());
    // getExpectedChecksum is computed from the current bytes, so it differs from the stored value
    // by exactly the tag change.
    EXPECT_EQ(block.getExpectedChecksum(), static_cast<std::uint8_t>(block.checksum + 0x10 - 0x02));

    EXPECT_EQ(Cea861StandardTimingExtension{}.getExpectedChecksum(), 0);
}

TEST(Cea861StandardTimingExtension, NativeCountNeedsADtdOffset) {
    Cea861BlockBuilder builder;
    // The low nibble 3 of the flags gives the count. A dtdOffset of 0 forces the count to 0 while
    // the flags still report basic audio.
    builder.flags = 0xF3;
    EXPECT_EQ(builder.build().getNumberOfNativeDetailedTimingBlocks(), 3);
    builder.dtdOffset = 0;
    EXPECT_EQ(builder.build().getNumberOfNativeDetailedTimingBlocks(), 0);
    EXPECT_TRUE(builder.build().supportsBasicAudio());
}

// Places descriptors at raw offsets so that the enumeration bounds can be probed.
Cea861StandardTimingExtension withDtdsAt(int dtdOffset, std::vector<std::size_t> const& offsets) {
    // Only the tag and the DTD offset are set, so every unfilled slot reads as a zero clock. No
    // checksum is written, and enumeration works without one.
    std::array<std::uint8_t, 128> raw{};
    raw[0] = 0x02;
    raw[2] = static_cast<std::uint8_t>(dtdOffset);
    const auto dtd = dtdOf(cea(16));
    for (const std::size_t at : offsets) {
        // Each placement copies the descriptor's bytes starting at the given offset, so an offset
        // must leave room for them inside the array.
        std::copy(dtd.bytes.begin(), dtd.bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return Cea861StandardTimingExtension(raw.data());
}

TEST(Cea861StandardTimingExtension, DetailedTimingsStayInsideTheBlock) {
    struct Case {
        const char* what;
        int dtdOffset;
        std::vector<std::size_t> placed;
        std::size_t expected;
    };
    // Slots are 18 bytes long and must lie between the 4-byte header and the checksum at byte 127.
    // Offset 109 ends just before the checksum, 110 would reach it, and 19 + 6 × 18 = 127 fits
    // exactly six slots.
    const std::vector<Case> cases = {
        {"offset 0 means none", 0, {4}, 0},
        {"offset 3 would overlap the header", 3, {3}, 0},
        {"offset 4: no data blocks, DTDs right after the header", 4, {4, 22}, 2},
        {"a zero clock ends the list", 4, {4, 40}, 1},
        {"the last slot ending before the checksum", 109, {109}, 1},
        {"one byte further would cover the checksum", 110, {110}, 0},
        {"six slots fill the block", 19, {19, 37, 55, 73, 91, 109}, 6},
        {"an offset past the block", 200, {}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const auto block = withDtdsAt(c.dtdOffset, c.placed);
        EXPECT_EQ(block.getDetailedTimingDescriptors().size(), c.expected);
        const auto listed = block.getDetailedTimingDescriptors();
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // Indexed access agrees with the list. Index 6, and the wrapped value -1 below, return
            // an empty descriptor.
            EXPECT_EQ(block.getDetailedTimingDescriptor(i).bytes, listed[i].bytes) << i;
        }
        EXPECT_EQ(block.getDetailedTimingDescriptor(6).bytes, EDIDTimingDescriptor{}.bytes);
    }
    EXPECT_EQ(withDtdsAt(4, {4}).getDetailedTimingDescriptor(static_cast<std::size_t>(-1)).bytes,
              EDIDTimingDescriptor{}.bytes);
    // Slot 0 holds a zero clock, which ends the list, yet slot 1 still reads through indexed
    // access.
    EXPECT_EQ(withDtdsAt(4, {22}).getDetailedTimingDescriptor(1).bytes, dtdOf(cea(16)).bytes)
        << "a slot is read on its own, whatever the earlier slots hold";
}

TEST(Cea861StandardTimingExtension, DtdTimingsAreValidSortedAndUnique) {
    Cea861BlockBuilder builder;
    builder.block(VIDEO, {0x10});
    EDIDTimingDescriptor broken = dtdOf(cea(4));
    // A 5000 kHz clock makes this descriptor's timing invalid. It is still counted among the four
    // descriptors, but it is dropped from the timings, the duplicate VIC 16 collapses, and VIC 4
    // sorts first.
    broken.setPixelClockKhz(5000);
    builder.dtds = {dtdOf(cea(16)), broken, dtdOf(cea(4)), dtdOf(cea(16))};
    const auto block = builder.build();
    EXPECT_EQ(block.getDetailedTimingDescriptors().size(), 4U);
    const auto timings = block.getVideoTimingsFromDetailedTimingDescriptors();
    ASSERT_EQ(timings.size(), 2U);
    EXPECT_EQ(timings[0], cea(4));
    EXPECT_EQ(timings[1], cea(16));
}

TEST(Cea861StandardTimingExtension, ShortVideoDescriptorsFollowTheNativeBitRule) {
    // 0x81 to 0xC0 drop bit 7 as the native flag, so 0x90 reads as 16 and 0xC0 as 64. 0xC1 to 0xFD
    // read as themselves. 0x00, 0x80, 0xFE and 0xFF give 0.
    const std::vector<std::pair<std::uint8_t, int>> cases = {
        {0x10, 16}, {0x90, 16}, {0x01, 1},   {0x81, 1},   {0xC0, 64}, {0x40, 64}, {0x41, 65},
        {0xC1, 193}, {0xFD, 253}, {0x7F, 127}, {0x00, 0}, {0x80, 0},  {0xFE, 0},  {0xFF, 0},
    };
    for (auto const& [svd, vic] : cases) {
        SCOPED_TRACE(static_cast<int>(svd));
        EXPECT_EQ(VicFromShortVideoDescriptor(svd), vic);
    }
}

TEST(Cea861StandardTimingExtension, DataBlockTimingsKeepBlockOrderAndDuplicates) {
    struct Case {
        const char* what;
        Cea861BlockBuilder builder;
        std::vector<VideoTiming> expected;
    };
    const auto yuv = VideoFormat::YUV420;
    // The map bits select entries of the VIC list read so far, by position. In the first case,
    // 0x05 selects the first and third entries, while VIC 0 is skipped in the output but still
    // takes a position. VICs from a 4:2:0-only block never join that list. The byte before the
    // HDMI VICs carries their count: 0x40 means two VICs and 0x20 means one. Latency bytes push
    // this count byte further back. Bit 7 of each HDMI VIC is ignored, so 0x81 reads as 1.
    const std::vector<Case> cases = {
        {"video block, VIC 0 keeps its map position, then a capability map",
         Cea861BlockBuilder{}.block(VIDEO, {0x90, 0x00, 0x04}).block(EXTENDED, {15, 0x05}),
         {cea(16), cea(4), cea(16, yuv), cea(4, yuv)}},
        {"map bits past the VIC list are ignored, every bitmap byte is visited",
         Cea861BlockBuilder{}.block(VIDEO, {0x10}).block(EXTENDED, {15, 0xFE, 0xFF}).block(VIDEO, {0x04, 0x10}),
         {cea(16), cea(4), cea(16)}},
        {"a map before the video block selects nothing",
         Cea861BlockBuilder{}.block(EXTENDED, {15, 0xFF}).block(VIDEO, {0x10}), {cea(16)}},
        {"4:2:0-only VICs never enter the list a later map reads",
         Cea861BlockBuilder{}.block(EXTENDED, {14, 0x10}).block(VIDEO, {0x04}).block(EXTENDED, {15, 0x03}),
         {cea(16, yuv), cea(4), cea(4, yuv)}},
        {"a map without bitmap bytes adds nothing",
         Cea861BlockBuilder{}.block(VIDEO, {0x10}).block(EXTENDED, {15}), {cea(16)}},
        {"audio, speaker, other extended tags and an empty extended block add nothing",
         Cea861BlockBuilder{}
             .block(AUDIO, {0x09, 0x07, 0x07})
             .block(SPEAKER, {0x01, 0x00, 0x00})
             .block(EXTENDED, {0, 0x40})
             .block(EXTENDED, {})
             .block(VIDEO, {0x04}),
         {cea(4)}},
        {"HDMI VICs of a vendor block, bit 7 ignored",
         Cea861BlockBuilder{}.block(VENDOR, hdmiPayload({0x00, 0x00, 0x20, 0x00, 0x40, 0x81, 0x01})),
         {hdmi(1), hdmi(1)}},
        {"video and audio latency shift the HDMI VIC list",
         Cea861BlockBuilder{}.block(VENDOR, hdmiPayload({0x00, 0x00, 0xA0, 0x01, 0x01, 0x00, 0x20, 0x03})), {hdmi(3)}},
        {"interlaced latency shifts it further",
         Cea861BlockBuilder{}.block(VENDOR, hdmiPayload({0x00, 0x00, 0xE0, 1, 1, 1, 1, 0x00, 0x40, 0x02, 0x04})),
         {hdmi(2), hdmi(4)}},
        {"an HDMI_VIC_LEN beyond the payload reads no further",
         Cea861BlockBuilder{}.block(VENDOR, hdmiPayload({0x00, 0x00, 0x20, 0x00, 0xE0, 0x01})).block(VIDEO, {0x04}),
         {hdmi(1), cea(4)}},
        {"another OUI is no HDMI block",
         Cea861BlockBuilder{}.block(VENDOR, {0xD8, 0x5D, 0xC4, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x01}), {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const auto block = c.builder.build();
        EXPECT_EQ(block.getVideoTimingsFromCeaExtensionDataBlocks(), c.expected);
    }
}

TEST(Cea861StandardTimingExtension, DamagedCollectionsAreNeverReadPastTheirEnd) {
    struct Case {
        const char* what;
        Cea861BlockBuilder builder;
        unsigned blocks;
        std::vector<VideoTiming> expected;
    };
    // Copies the builder and overrides only its dtdOffset, which clips the collection without
    // changing the blocks written.
    auto cut = [](Cea861BlockBuilder builder, int dtdOffset) {
        builder.dtdOffset = dtdOffset;
        return builder;
    };
    const auto twoVideoBlocks = Cea861BlockBuilder{}.block(VIDEO, {0x10}).block(VIDEO, {0x04, 0x04});
    // Offset 5 holds only the header byte 0x41. At offset 8, the second block's two payload bytes
    // would end at 9, so that block is dropped. At 255, the two real blocks use 5 of the 123
    // collection bytes, and the 118 zero bytes left each read as an empty block, giving 120
    // blocks.
    const std::vector<Case> cases = {
        {"dtdOffset 4: no collection", cut(twoVideoBlocks, 4), 0, {}},
        {"dtdOffset 5 holds only the first header", cut(twoVideoBlocks, 5), 0, {}},
        {"a payload running past dtdOffset is dropped", cut(twoVideoBlocks, 8), 1, {cea(16)}},
        {"dtdOffset past the block ends the walk at the checksum; zero fill reads as empty blocks",
         cut(twoVideoBlocks, 255), 120,
         {cea(16), cea(4), cea(4)}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const auto block = c.builder.build();
        EXPECT_EQ(block.getNumberOfDataBlocks(), c.blocks);
        EXPECT_EQ(block.getVideoTimingsFromCeaExtensionDataBlocks(), c.expected);
    }

    // Every byte 0xFF: 31-byte extended blocks, the last one running into the checksum.
    std::array<std::uint8_t, 128> raw{};
    // Each 0xFF header is a 32-byte block, so blocks start at 4, 36 and 68. A fourth block at 100
    // would end past 127 and is not counted. dtdOffset 0xFF also yields no DTDs.
    raw.fill(0xFF);
    const Cea861StandardTimingExtension block(raw.data());
    EXPECT_EQ(block.getNumberOfDataBlocks(), 3U);
    EXPECT_TRUE(block.getVideoTimingsFromCeaExtensionDataBlocks().empty());
    EXPECT_FALSE(block.isVideoCapabilityDataBlock());
    EXPECT_TRUE(block.getDetailedTimingDescriptors().empty());
}

TEST(Cea861StandardTimingExtension, OverrideCountComesOnlyFromTheFirstBlock) {
    int count = -1;
    // Extended tag 120 in the first block gives the count, which is written only on success.
    EXPECT_TRUE(Cea861BlockBuilder{}.block(EXTENDED, {120, 3}).build().checkForExtendedEdidCount(count));
    EXPECT_EQ(count, 3);

    count = -1;
    const auto second = Cea861BlockBuilder{}.block(VIDEO, {0x10}).block(EXTENDED, {120, 3}).build();
    // When the override block is not first, the call fails and leaves count untouched.
    EXPECT_FALSE(second.checkForExtendedEdidCount(count));
    EXPECT_FALSE(second.isHdmiExtensionOverrideDataBlock());
    EXPECT_EQ(count, -1);

    EXPECT_FALSE(Cea861BlockBuilder{}.block(EXTENDED, {120, 3, 0}).build().isHdmiExtensionOverrideDataBlock())
        << "only the two-byte form is recognised";
}

TEST(Cea861StandardTimingExtension, QuantisationComesFromTheLastVideoCapabilityBlock) {
    struct Case {
        const char* what;
        Cea861BlockBuilder builder;
        bool present;
        bool selectable;
    };
    // Extended tag 0 is the video capability block: 0x40 reads as QS set and 0xBF as QS clear. The
    // last matching block wins, and only two-byte blocks count. dtdOffset 6 cuts the block off
    // after its extended tag byte.
    const std::vector<Case> cases = {
        {"QS set", Cea861BlockBuilder{}.block(VIDEO, {0x10}).block(EXTENDED, {0, 0x40}), true, true},
        {"QS clear", Cea861BlockBuilder{}.block(EXTENDED, {0, 0xBF}), true, false},
        {"the last block wins", Cea861BlockBuilder{}.block(EXTENDED, {0, 0x40}).block(EXTENDED, {0, 0x00}), true,
         false},
        {"a three-byte block is not seen", Cea861BlockBuilder{}.block(EXTENDED, {0, 0x40, 0x00}), false, false},
        {"another extended tag", Cea861BlockBuilder{}.block(EXTENDED, {5, 0x40}), false, false},
        {"cut off by dtdOffset", [] {
             Cea861BlockBuilder b;
             b.block(EXTENDED, {0, 0x40});
             b.dtdOffset = 6;
             return b;
         }(), false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const auto block = c.builder.build();
        EXPECT_EQ(block.isVideoCapabilityDataBlock(), c.present);
        EXPECT_EQ(block.rgbQuantisationSelectable(), c.selectable);
    }
}

TEST(VendorSpecificDataBlock, AcceptsOnlyHdmiBlocksOfFourToThirtyBytes) {
    struct Case {
        const char* what;
        Bytes block;
        bool accepted;
    };
    auto vendor = [](Bytes const& payload) {
        // Builds a raw block whose header byte holds the tag in its top three bits and the payload
        // length in its low five bits, followed by the payload.
        Bytes block(payload.size() + 1);
        block[0] = static_cast<std::uint8_t>((VENDOR << 5) | payload.size());
        std::copy(payload.begin(), payload.end(), block.begin() + 1);
        return block;
    };
    Bytes longest = hdmiPayload({});
    longest.resize(30, 0x20);
    Bytes tooLong = longest;
    tooLong.push_back(0x20);
    // payloadLength always mirrors the header's low five bits. Acceptance shows only as a first
    // payload byte of 0x03. 0x45 is tag 2 with length 5, so HDMI bytes under that tag are refused.
    const std::vector<Case> cases = {
        {"HDMI, 5 bytes", vendor(hdmiPayload({})), true},
        {"HDMI, 30 bytes", vendor(longest), true},
        {"HDMI, 31 bytes", vendor(tooLong), false},
        {"HDMI OUI, 3 bytes", vendor({0x03, 0x0C, 0x00}), false},
        {"other OUI", vendor({0x03, 0x0C, 0x01, 0x00}), false},
        {"HDMI payload under another tag", {0x45, 0x03, 0x0C, 0x00, 0x10, 0x00}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const VendorSpecificDataBlock vsdb(c.block.data());
        EXPECT_EQ(vsdb.payloadLength, c.block[0] & 0x1F);
        EXPECT_EQ(vsdb.payload[0] == 0x03, c.accepted);
    }

    // A null block gives length zero and no timings.
    const VendorSpecificDataBlock none(nullptr);
    EXPECT_EQ(none.payloadLength, 0);
    EXPECT_TRUE(none.getVideoTimings().empty());
}

TEST(VendorSpecificDataBlock, ShortOrRefusedPayloadsListNoHdmiVic) {
    // HDMI video present and one HDMI VIC, but the length byte cuts it to 8 bytes.
    Bytes block = {0x68, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x01};
    // Header 0x68 is the vendor tag with length 8, which ends the payload before the HDMI VIC.
    // 0x6B raises the length to 11, which takes that VIC in.
    EXPECT_TRUE(VendorSpecificDataBlock(block.data()).getVideoTimings().empty());
    block[0] = 0x6B;
    EXPECT_EQ(VendorSpecificDataBlock(block.data()).getVideoTimings(), std::vector<VideoTiming>{hdmi(1)});
}

} // namespace
} // namespace qx::sys
