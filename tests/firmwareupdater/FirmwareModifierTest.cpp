/*
 * Tests FirmwareModifier in two parts. First, the version gate ShouldDisableFastFirmwareUpgrade is
 * checked on both sides of 9.1.43. Second, DisableFastFirmwareUpgrade patches generated packages
 * in place, clearing the value byte of the first one-byte "BD" record, and each result is compared
 * both as bytes and as the log entry the call wrote. Log entries are matched to calls by counting
 * raw log lines before and after each call, then decoding the log once at the end and reading the
 * entry at each call's first line. Inputs shorter than a header are refused and left unchanged.
 */
#include "firmwareupdater/FirmwareModifier.h"

#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/logger/Logger.h"
#include "tests/core/sys/libutils/logger/LoggerTestSupport.h"
#include "tests/support/GeneratedPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using qx::sys::Version;

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FirmwareModifierTest, FastUpgradeIsDisabledBelow9_1_43) {
    // The cases straddle the boundary: 9.1.42 is the last version that disables and 9.1.43 the
    // first that keeps it. 8.255.255 shows that large minor and patch numbers do not outweigh a
    // lower major.
    const std::vector<std::pair<Version, bool>> cases{
        {Version(9, 1, 42), true},  {Version(8, 255, 255), true}, {Version(0, 0, 0), true},
        {Version(9, 1, 43), false}, {Version(9, 2, 0), false},    {Version(10, 0, 0), false},
    };
    for (const auto& [version, disable] : cases) {
        // Puts the version into any failure message, so a failing row of the table can be
        // identified.
        SCOPED_TRACE(testing::PrintToString(version));
        EXPECT_EQ(FirmwareModifier::ShouldDisableFastFirmwareUpgrade(version), disable);
    }
}

// Offset of the value byte of the first one-byte "BD" record in the record area.
std::size_t firstFlagOffset(const Bytes& package) {
    // The record area offset is a little-endian 16-bit value in header bytes 8 and 9; bytes 0x20
    // and 0x00 give 32. The at() calls throw on a package shorter than 10 bytes.
    const std::size_t tlvOffset = package.at(8) | (package.at(9) << 8);
    // The pattern is the tag 'B' 'D' followed by a length of 1 as little-endian 16 bits; the value
    // byte comes right after it.
    const Bytes record{'B', 'D', 1, 0};
    // The search starts at the record area, so matching bytes in the header are skipped, but it
    // matches the bytes anywhere after that, not only at record boundaries.
    const auto found = std::search(package.begin() + static_cast<std::ptrdiff_t>(tlvOffset), package.end(),
                                   record.begin(), record.end());
    // Adding the 4 pattern bytes steps onto the value byte. Without a match, found is end() and
    // the result lies past the package, which the caller's ASSERT_LT reports.
    return static_cast<std::size_t>(found - package.begin()) + record.size();
}

std::string automaticLogPath() { return qx::sys::debugLocation() + qx::sys::currentModuleName() + ".log"; }

// Encrypted log lines are one text line each, so they can be counted before decoding.
std::size_t rawLogLines() {
    // Opened in binary so the count sees the raw bytes; a log that does not exist yet gives a
    // stream that counts 0 lines.
    std::ifstream file(automaticLogPath(), std::ios::binary);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

TEST(FirmwareModifierTest, ClearsOnlyTheFirstFlagOfAWellFormedPackage) {
    enum class Flag { Cleared, Unchanged };
    struct Case {
        std::string variant;
        bool result;
        Flag flag;
        std::string logEntry; // level, a blank and the start of the text of the one entry written; empty: none
    };
    // Header faults are matched only by level, since their texts are not listed here.
    const std::string headerFault = "ERROR ";
    const std::vector<Case> cases{
        {"valid", true, Flag::Cleared, "INFO "},
        {"odd-end", true, Flag::Cleared, "INFO "},
        {"two-bd", true, Flag::Cleared, "INFO "},
        // The walk ends at the flag: a fault behind it is never reached.
        {"tlv-header-cut", true, Flag::Cleared, "INFO "},
        {"tlv-body-cut", true, Flag::Cleared, "INFO "},
        {"bd-0", true, Flag::Unchanged, ""},
        {"bd-2", true, Flag::Unchanged, ""},
        {"no-bd", true, Flag::Unchanged, ""},
        {"empty-tlv", true, Flag::Unchanged, ""},
        {"bd-length-2", false, Flag::Unchanged, "ERROR Invalid firmware: wrong length of TLV "},
        {"no-bd-header-cut", false, Flag::Unchanged, "ERROR Invalid firmware: beginning of TLV"},
        {"no-bd-body-cut", false, Flag::Unchanged, "ERROR Invalid firmware: body of TLV"},
        {"bad-magic", false, Flag::Unchanged, headerFault},
        {"length-mismatch", false, Flag::Unchanged, headerFault},
        {"tlv-overflow", false, Flag::Unchanged, headerFault},
        {"too-small", false, Flag::Unchanged, headerFault},
    };
    struct LogRange {
        std::size_t from;
        std::size_t to;
    };
    // One range of raw line numbers per case, in case order, for reading the decoded log after the
    // loop.
    std::vector<LogRange> logged;
    // The first object that logs starts the automatic log with a version line of its own.
    const qx::sys::Logger::Logged testLog("FirmwareModifierTest", "");
    // Logging once before the loop makes the version line appear here, so the first case's range
    // holds only what that call wrote.
    QX_LOG_TO(testLog, qx::sys::LoggerVerbosity::INFO) << "patching generated packages";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const Bytes original = qx::test::generatePackage(c.variant);
        Bytes expected = original;
        // For a cleared flag, the expected package differs from the original in exactly one byte.
        if (c.flag == Flag::Cleared) {
            const std::size_t flag = firstFlagOffset(original);
            ASSERT_LT(flag, original.size());
            // Confirms that the generator set the flag, otherwise a cleared byte could not be told
            // from an unchanged one.
            ASSERT_EQ(original[flag], 1);
            expected[flag] = 0;
        }
        Bytes package = original;
        // The counts before and after the call bracket exactly the lines this call appended.
        const std::size_t before = rawLogLines();
        EXPECT_EQ(FirmwareModifier::DisableFastFirmwareUpgrade(package), c.result);
        EXPECT_EQ(package, expected);
        logged.push_back({before, rawLogLines()});
    }

    // Decoded once after all calls; logged[i].from indexes these lines because each encrypted
    // entry is one raw line.
    const auto lines = qx::sys::Logger::test::readLog(automaticLogPath());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].variant);
        // An empty logEntry demands that the call wrote nothing; otherwise it must have written
        // exactly one line.
        ASSERT_EQ(logged[i].to - logged[i].from, cases[i].logEntry.empty() ? 0U : 1U);
        if (!cases[i].logEntry.empty()) {
            const auto fields = qx::sys::Logger::test::fields(lines.at(logged[i].from));
            // Fields 4 and 6 are the level and the text that logEntry describes.
            ASSERT_EQ(fields.size(), 7U);
            const std::string entry = fields[4] + " " + fields[6];
            // rfind with position 0 is a prefix test: the entry must begin with the expected text.
            EXPECT_EQ(entry.rfind(cases[i].logEntry, 0), 0U) << entry;
        }
    }
}

TEST(FirmwareModifierTest, BytesShorterThanAHeaderAreRefused) {
    // Sizes 0, 4 and 11 all fall below a header. Each vector is taken by value so the call may
    // modify it.
    for (Bytes bytes : {Bytes{}, Bytes{'O', 'B', 'R', 'U'}, Bytes(11, 0)}) {
        const Bytes original = bytes;
        EXPECT_FALSE(FirmwareModifier::DisableFastFirmwareUpgrade(bytes));
        // A refused input must be left byte for byte as it was.
        EXPECT_EQ(bytes, original);
    }
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
