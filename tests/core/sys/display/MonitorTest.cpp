/*
 * Checks how MonitorType and MonitorId turn a packed 16-bit vendor code, a product code, names and
 * serial fields into text, and when each counts as valid. It also checks how the display
 * enumerations and ProtectionConfiguration print and compare. Most tests run a table of cases
 * under SCOPED_TRACE, so a failure names its case. printed streams a value through operator<<, so
 * stream output can be compared with the named string methods.
 */
#include "core/sys/display/Monitor.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qx::sys::display {
namespace {

// Used throughout to capture what operator<< writes, so the stream form can be checked against the
// toString-style results.
template <typename T> std::string printed(T const& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// Packs three five-bit letter values 1, 2 and 3 into bits 14-10, 9-5 and 4-0 (00001 00010 00011),
// which vendor() spells as "ABC".
constexpr std::uint16_t ABC = 0x0443;

// The defaults give a valid type; the invalid cases override only the name or the name strings to
// probe their limits.
MonitorType abcType(std::string const& name = "MYMONITOR", std::vector<std::string> const& strings = {"MYMONITOR"}) {
    return MonitorType(ABC, 0x0A1F, name, strings);
}

TEST(MonitorType, ValidTypeSpellsVendorAndProduct) {
    const MonitorType type = abcType();
    EXPECT_TRUE(type.isValid());
    EXPECT_EQ("ABC", type.vendor());
    EXPECT_EQ("ABC", type.vendor41());
    EXPECT_EQ("ABC0A1F", type.toString());
    EXPECT_EQ("ABC0A1F", type.toString41());
    // toString40 is plain four-digit hex of the vendor code and then the product code, with no
    // letters involved.
    EXPECT_EQ("0443-0A1F", type.toString40());
    EXPECT_EQ("ABC0A1F (MYMONITOR)", type.toStringAndName());
    EXPECT_EQ("ABC0A1F (MYMONITOR)", printed(type));
}

TEST(MonitorType, InvalidTypesPrintNoIdentityButKeepFixedWidthForm) {
    struct Case {
        const char* what;
        MonitorType type;
        const char* text40;
    };
    // Each case breaks one rule: a vendor letter of zero, a name of 14 characters, five name
    // strings, or a name string of 14 characters. LimitsThatStillPass shows that 13 characters and
    // four strings are still accepted.
    const std::vector<Case> cases = {
        {"no vendor", MonitorType(0x0000, 0x0A1F, "M", {}), "0000-0A1F"},
        {"middle letter zero", MonitorType(0x0401, 0x0A1F, "M", {}), "0401-0A1F"},
        {"first letter zero", MonitorType(0x0021, 0x0A1F, "M", {}), "0021-0A1F"},
        {"last letter zero", MonitorType(0x0420, 0x0A1F, "M", {}), "0420-0A1F"},
        {"name of 14", abcType("ABCDEFGHIJKLMN", {}), "0443-0A1F"},
        {"five name strings", abcType("M", {"A", "B", "C", "D", "E"}), "0443-0A1F"},
        {"name string of 14", abcType("M", {"ABCDEFGHIJKLMN"}), "0443-0A1F"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.type.isValid());
        // Every form built from the vendor letters comes back empty once the type is invalid,
        // while toString40 still prints the raw codes.
        EXPECT_EQ("", c.type.toString());
        EXPECT_EQ("", c.type.toString41());
        EXPECT_EQ("Invalid MonitorType", c.type.toStringAndName());
        EXPECT_EQ(c.text40, c.type.toString40());
        // An identity built on an invalid type is itself invalid, whatever its year, week and
        // serial.
        const MonitorId id(c.type, 2019, 12, 255, "");
        EXPECT_FALSE(id.isValid());
        EXPECT_EQ("", id.toString());
        EXPECT_EQ("", id.toString41());
        EXPECT_EQ("", id.toStringWithoutType());
        // The numeric serial 255 is appended as eight hex digits, 000000FF.
        EXPECT_EQ(std::string(c.text40) + "-000000FF", id.toString40());
        // The stream form is toStringAndName, a space, then toStringWithoutType; the last part is
        // empty here, which leaves the trailing space.
        EXPECT_EQ("Invalid MonitorType ", printed(id));
    }
}

TEST(MonitorType, LimitsThatStillPass) {
    EXPECT_TRUE(abcType("ABCDEFGHIJKLM", {"ABCDEFGHIJKLM", "B", "C", "D"}).isValid());
}

TEST(MonitorType, OnlyTheOneMiscodedModelIsCorrected) {
    // The constructor rewrites product 0x2676 to 0x2675 only for vendor 0x22F0; the next lines
    // show that the neighbouring product and the neighbouring vendor are kept as given.
    EXPECT_EQ(0x2675, MonitorType(0x22F0, 0x2676, "", {}).productCode);
    EXPECT_EQ("22F0-2675", MonitorType(0x22F0, 0x2676, "", {}).toString40());
    EXPECT_EQ(0x2677, MonitorType(0x22F0, 0x2677, "", {}).productCode);
    EXPECT_EQ(0x2676, MonitorType(0x22F1, 0x2676, "", {}).productCode);
}

TEST(MonitorType, OlderSpellingDiffersOnlyWithHighMiddleBits) {
    struct Case {
        std::uint16_t vendorCode;
        const char* vendor;
        const char* vendor41;
    };
    // vendor41 takes the middle letter as the sum of its field's low three bits and its top two
    // bits, so it agrees with vendor() only while those top bits are clear. For example, field 31
    // gives 7 + 3 = 10, "J", where vendor() shows "_".
    const std::vector<Case> cases = {
        {0x0443, "ABC", "ABC"},
        {0x04E3, "AGC", "AGC"}, // middle field 7: bits 9-8 clear
        {0x0543, "AJC", "ACC"}, // middle field 10: 2 + 1
        {0x07E3, "A_C", "AJC"}, // middle field 31: 7 + 3
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.vendorCode);
        const MonitorType type(c.vendorCode, 0x0001, "", {});
        EXPECT_EQ(c.vendor, type.vendor());
        EXPECT_EQ(c.vendor41, type.vendor41());
        // toString41 is the older vendor spelling followed by the product code as four hex digits.
        EXPECT_EQ(std::string(c.vendor41) + "0001", type.toString41());
    }
}

TEST(MonitorId, FormsOfAValidIdentity) {
    struct Case {
        std::uint8_t week;
        const char* serialText;
        const char* withoutType;
    };
    // Week 0 drops the week from the text, and a non-empty serial text replaces the year, week and
    // number altogether.
    const std::vector<Case> cases = {
        {12, "", "2019.12.000000FF"},
        {0, "", "2019.000000FF"},
        {12, "SN-42", "SN-42"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.withoutType);
        const MonitorId id(abcType(), 2019, c.week, 255, c.serialText);
        EXPECT_TRUE(id.isValid());
        EXPECT_EQ(c.withoutType, id.toStringWithoutType());
        EXPECT_EQ(std::string("ABC0A1F-") + c.withoutType, id.toString());
        EXPECT_EQ(std::string("ABC0A1F-") + c.withoutType, id.toString41());
        // toString40 ignores both the week and the serial text in every case and shows the numeric
        // serial.
        EXPECT_EQ("0443-0A1F-000000FF", id.toString40());
        EXPECT_EQ(std::string("ABC0A1F (MYMONITOR) ") + c.withoutType, printed(id));
    }
}

TEST(MonitorId, OwnsACopyOfItsType) {
    MonitorType type = abcType();
    // MonitorId keeps its own copy of the type, so editing the caller's type afterwards leaves the
    // identity unchanged.
    const MonitorId id(type, 2019, 1, 1, "");
    type.name = "OTHER";
    type.nameStrings.clear();
    EXPECT_EQ("MYMONITOR", id.type.name);
    EXPECT_EQ(std::vector<std::string>{"MYMONITOR"}, id.type.nameStrings);
}

TEST(DisplayEnumerations, PrintNamesAndUnknownValues) {
    EXPECT_EQ("DVI_I", printed(outputType::DVI_I));
    // Values outside an enumeration print their number, negative ones included, instead of a name.
    EXPECT_EQ("Unknown Enumerator Value (8)", printed(static_cast<outputType::Enum>(8)));
    EXPECT_EQ("Unknown Enumerator Value (-1)", printed(static_cast<outputType::Enum>(-1)));
    EXPECT_EQ("Unknown", printed(protectionType::Unknown));
    EXPECT_EQ("Unknown Enumerator Value (4)", printed(static_cast<protectionType::Enum>(4)));
    EXPECT_EQ("MonitorSupportsProtection", printed(monitorProtectionCapability::MonitorSupportsProtection));
    EXPECT_EQ("Unknown Enumerator Value (2)", printed(static_cast<monitorProtectionCapability::Enum>(2)));
}

TEST(ProtectionConfiguration, PrintsFourFieldsAndComparesAllSix) {
    // Printing shows output, protection, isProtected and isRevoked, while == also compares level
    // and isPending. That is why a configuration with a different level prints the same but
    // compares unequal.
    ProtectionConfiguration hdmi;
    hdmi.output = outputType::HDMI;
    hdmi.protection = protectionType::HDCP;
    hdmi.isProtected = true;
    EXPECT_EQ("HDMI, HDCP, Protected, Not Revoked", printed(hdmi));

    ProtectionConfiguration revoked;
    revoked.isRevoked = true;
    // A default-constructed configuration prints as Unknown output, no protection and not
    // protected.
    EXPECT_EQ("Unknown, None, Not Protected, Revoked", printed(revoked));

    EXPECT_EQ(hdmi, hdmi);
    ProtectionConfiguration other = hdmi;
    other.level = 1;
    EXPECT_NE(hdmi, other);
    EXPECT_EQ(printed(hdmi), printed(other));
    other = hdmi;
    other.isPending = true;
    EXPECT_NE(hdmi, other);
    other = hdmi;
    other.isRevoked = true;
    EXPECT_FALSE(hdmi == other);
}

} // namespace
} // namespace qx::sys::display
