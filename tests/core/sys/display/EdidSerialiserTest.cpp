/*
 * Checks how an EDID is saved and loaded as a raw file and as hex text, and how a file name is
 * built from the EDID's identity. The file tests write into a scratch directory and read the
 * result back, checking exact sizes, truncation at 1024 bytes and that failed reads leave the EDID
 * as it was. The hex tests check that output is uppercase, that input of either case is accepted,
 * and which lengths and characters are rejected. A table of cases covers file names built from the
 * monitor name, the ID, characters that are replaced and DisplayID tile positions.
 */
#include "core/sys/display/EdidSerialiser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/sys/display/EdidImageBuilder.h"
#include "tests/support/ScratchDirectory.h"

namespace qx::sys {
namespace {

using namespace edidtest;

// 256 bytes: the monitor block and one extension block of counting bytes.
EDID twoBlockEdid() {
    // The extension bytes are their own offsets, 128 to 255, so any shift or loss while saving or
    // loading shows up in the comparison.
    std::vector<std::uint8_t> bytes(256);
    const Block base = monitorBlock();
    std::copy(base.begin(), base.end(), bytes.begin());
    for (std::size_t i = 128; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return EDID(bytes.data(), bytes.size());
}

void writeBytes(std::string const& path, std::vector<std::uint8_t> const& bytes) {
    std::ofstream out(path, std::ios::binary);
    // The bytes are written raw, with no checking, so the tests can make files the serialiser
    // would never write.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(EdidSerialiser, FileHoldsExactlyTheEdidsBytesAndReadsBack) {
    const test::ScratchDirectory dir("edid-file");
    const std::string path = dir.file("monitor.edid");
    const EDID written = twoBlockEdid();
    ASSERT_TRUE(EdidSerialiser::writeToFile(written, path));
    // The file must hold exactly the EDID's 256 bytes, with no header and no padding.
    EXPECT_EQ(256u, std::filesystem::file_size(path));

    EDID read;
    ASSERT_TRUE(EdidSerialiser::readFromFile(read, path));
    EXPECT_EQ(written, read);
}

TEST(EdidSerialiser, WriteFailsForAnEmptyEdidAnUnopenableFileAndAFullDisk) {
    const test::ScratchDirectory dir("edid-file");
    // An empty EDID is refused before anything is written, so no file appears.
    EXPECT_FALSE(EdidSerialiser::writeToFile(EDID(), dir.file("empty.edid")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.edid")));

    EXPECT_FALSE(EdidSerialiser::writeToFile(twoBlockEdid(), dir.file("missing/dir/x.edid")));
    // Every write to /dev/full fails with ENOSPC; a buffered write shows it only at the close.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(EdidSerialiser::writeToFile(twoBlockEdid(), "/dev/full"));
    }
}

TEST(EdidSerialiser, ReadTakesAtMost1024BytesAndRefusesShortFiles) {
    const test::ScratchDirectory dir("edid-file");
    const EDID before = twoBlockEdid();

    EDID edid = before;
    // A failed open must leave the target EDID unchanged.
    EXPECT_FALSE(EdidSerialiser::readFromFile(edid, dir.file("absent.edid")));
    EXPECT_EQ(before, edid);

    writeBytes(dir.file("short.edid"), std::vector<std::uint8_t>(100, 0x11));
    // A 100-byte file throws instead of returning false, and the EDID keeps its earlier contents.
    try {
        (void)EdidSerialiser::readFromFile(edid, dir.file("short.edid"));
        ADD_FAILURE() << "a 100-byte file was accepted";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ("Invalid length of raw EDID data", error.what());
    }
    EXPECT_EQ(before, edid);

    std::vector<std::uint8_t> long_(2000);
    for (std::size_t i = 0; i < long_.size(); ++i) {
        // Multiplying by seven and wrapping to a byte gives bytes that vary, so a shifted or
        // truncated read would not compare equal.
        long_[i] = static_cast<std::uint8_t>(i * 7);
    }
    writeBytes(dir.file("long.edid"), long_);
    ASSERT_TRUE(EdidSerialiser::readFromFile(edid, dir.file("long.edid")));
    // Only the first 1024 bytes of the 2000-byte file are taken.
    EXPECT_EQ(EDID(long_.data(), 1024), edid);
}

TEST(EdidSerialiser, HexTextIsUpperCaseAndReadsBackInEitherCase) {
    const EDID edid = twoBlockEdid();
    std::string text = "left over";
    EdidSerialiser::writeToHexString(edid, text);
    // The earlier text is replaced, not appended to, and each byte becomes two characters: 256
    // bytes give 512.
    ASSERT_EQ(512u, text.size());
    EXPECT_EQ("00FFFFFFFFFFFF000443", text.substr(0, 20));
    EXPECT_EQ(std::string::npos, text.find_first_of("abcdef"));

    EDID back;
    ASSERT_TRUE(EdidSerialiser::readFromHexString(back, text));
    EXPECT_EQ(edid, back);
    std::string lower = text;
    // The lowercase copy must read back to the same EDID.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    ASSERT_TRUE(EdidSerialiser::readFromHexString(back, lower));
    EXPECT_EQ(edid, back);

    // An empty EDID gives an empty string.
    EdidSerialiser::writeToHexString(EDID(), text);
    EXPECT_EQ("", text);
}

TEST(EdidSerialiser, HexTextOfWrongLengthOrWithOtherCharactersEmptiesTheEdid) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::string digits256(256, 'a');
    // Lengths from 256 to 2048 hex digits (128 to 1024 bytes) are accepted, while 254, the odd 257
    // and 2050 are not; a non-hex digit, a trailing space or a "0x" prefix also causes rejection.
    const std::vector<Case> cases{
        {std::string(254, '0'), false}, {std::string(256, '0'), true},        {std::string(257, '0'), false},
        {std::string(2048, 'F'), true}, {std::string(2050, '0'), false},       {"", false},
        {"G" + digits256.substr(1), false}, {digits256.substr(1) + " ", false}, {"0x" + digits256.substr(2), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text.size());
        SCOPED_TRACE(c.text.substr(0, 4));
        EDID edid = twoBlockEdid();
        EXPECT_EQ(c.accepted, EdidSerialiser::readFromHexString(edid, c.text));
        // An accepted text sets the length to half the digit count; a rejected one leaves the EDID
        // empty, never as it was.
        EXPECT_EQ(c.accepted ? c.text.size() / 2 : 0u, edid.getLength());
    }
}

TEST(EdidSerialiser, DigitConversions) {
    const std::vector<std::pair<char, int>> values{{'0', 0},   {'9', 9},   {'A', 10}, {'F', 15},
                                                   {'a', 10},  {'f', 15},  {'G', 16}, {'g', 16}};
    for (auto const& [c, value] : values) {
        SCOPED_TRACE(c);
        // Any character that is not a hex digit maps to 16, which is above every real nibble.
        EXPECT_EQ(value, AsciiToNibble(c));
    }
    std::string all;
    for (std::uint8_t v = 0; v < 16; ++v) {
        all += NibbleToAscii(v);
    }
    EXPECT_EQ("0123456789ABCDEF", all);
    // Values above 15 throw rather than wrap.
    EXPECT_THROW((void)NibbleToAscii(16), std::invalid_argument);
}

TEST(EdidSerialiser, FileNameFromNameIdAndTile) {
    Block noIdentity = monitorBlock();
    // Bytes 8 and 9 hold the manufacturer ID; clearing them gives "noID".
    noIdentity[8] = 0, noIdentity[9] = 0;
    // Overwriting descriptor slot 2, where the awkward case puts its monitor name, leaves the EDID
    // with no name.
    putDisplayDescriptor(noIdentity, 2, Tag::AlphanumericText, textPayload("x"));

    Block awkward = monitorBlock();
    // Each of the colon, slash, DEL, 0x80, `*`, `?`, quote, `<` and `>` becomes `#`, while the
    // space is kept.
    putDisplayDescriptor(awkward, 2, Tag::MonitorName, textPayload("A:B C/\x7f\x80*?\"<>"));

    struct Case {
        const char* name;
        EDID edid;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"plain", edidOf(monitorBlock()), "MYMONITOR_ABC0A1F-SN001.edid"},
        {"no name, no id", edidOf(noIdentity), "noName_noID.edid"},
        {"refused characters", edidOf(awkward), "A#B C########_ABC0A1F-SN001.edid"},
        {"empty", EDID(), "zero.edid"},
        {"left tile", imageOf(monitorBlock(), {currentDisplayIdBlock({}, VideoTiming(), twoByOneTile({0, 0}))}), "MYMONITOR_ABC0A1F-SN001_0x0.edid"},
        {"right tile", imageOf(monitorBlock(), {currentDisplayIdBlock({}, VideoTiming(), twoByOneTile({1, 0}))}), "MYMONITOR_ABC0A1F-SN001_1x0.edid"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The tile's position is added to the name as "_XxY".
        EXPECT_EQ(c.expected, EdidSerialiser::getFileName(c.edid));
    }
}

} // namespace
} // namespace qx::sys
