/*
 * Checks the device naming rules: a name built from the product id and the serial number, the id
 * derived from it, the product id read back out of a name, a case-blind prefix test, and the names
 * of DFU request codes. The first two tests go through simulated devices from the test support
 * code. The rest call the free functions directly with tables of cases, and SCOPED_TRACE tags each
 * failure with its expected value or input.
 */
#include "core/sys/usb/DeviceNaming.h"

#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DfuRequestCodes.h"
#include "tests/support/SimUsb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::sys::usb {
namespace {

using namespace std::string_literals;

// Through a device object: BaseDevice must read the product id and the serial
// number through the device, and the serial's raw bytes must reach the rule.
TEST(DeviceName, FollowsProductIdAndNarrowedSerialNumber)
{
    struct Case {
        std::uint16_t productId;
        std::string serial;
        std::string expected;
    };
    // The name is "USB_", the product id as four lowercase hex digits, '-' and the serial. A
    // serial that already begins with those four digits and '-', in either case, does not get them
    // twice. The serial is narrowed first: it ends at the first NUL, and every byte from 0x7F up
    // becomes '?', so "AB\0CD" yields "AB". The s suffix keeps the embedded NULs inside the
    // std::string.
    const std::vector<Case> cases = {
        {0x1a2b, "00001234", "USB_1a2b-00001234"},
        {0x1a2b, "1a2b-00001234", "USB_1a2b-00001234"},
        {0x1a2b, "1A2B-00001234", "USB_1A2B-00001234"},  // the serial keeps its own case
        {0x1a2b, "1a2b", "USB_1a2b-1a2b"},               // shorter than the prefix
        {0x1a2b, "1a2b_0001", "USB_1a2b-1a2b_0001"},     // '-' is part of the prefix
        {0x00ab, "", "USB_00ab-"},
        {0xffd0, "AB\0CD"s, "USB_ffd0-AB"},
        {0xffd0, "\0CD"s, "USB_ffd0-"},
        {0xffd0, "caf\xE9-\x7F~"s, "USB_ffd0-caf?-?~"},
        {0xffd0, "\x80\xFF"s, "USB_ffd0-??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The empty second list gives the simulated device no configurations; only the vendor id,
        // product id and serial matter to the name.
        auto model = test::MakeSimDevice({QUOXEL_VENDOR_ID, c.productId, c.serial}, {});
        test::SimUsbDevice device(model);
        EXPECT_EQ(device.deviceName(), c.expected);
    }
}

// A device that cannot be opened has no readable serial, so its name stops right after the '-', as
// with an empty serial.
TEST(DeviceName, DeviceThatCannotBeOpenedIsNamedWithoutSerialNumber)
{
    auto model = test::MakeSimDevice({QUOXEL_VENDOR_ID, 0xffd0, "0001"}, {});
    test::SimUsbDevice device(model, {.openable = false});
    EXPECT_EQ(device.deviceName(), "USB_ffd0-");
}

// With an empty serial the id is the product id, "---#" and the device number as three decimal
// digits, so 7 becomes "#007". Otherwise it is the product id, '-' and the narrowed serial, with
// the same no-doubling rule. The choice rests on the raw serial: "\0xyz" is not empty, so it
// yields "1a2b-" rather than the "#007" form. The first argument, 0xdead, appears in no expected
// id.
TEST(DeviceName, IdIsNameWithoutUsbPrefixOrProductIdAndDeviceNumber)
{
    struct Case {
        std::uint16_t productId;
        std::uint8_t deviceNumber;
        std::string serial;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0x04e2, 200, "", "04e2---#200"},
        {0x00ab, 7, "", "00ab---#007"},
        {0x1a2b, 7, "00001234", "1a2b-00001234"},
        {0x1a2b, 7, "1A2B-0001", "1A2B-0001"},
        {0x1a2b, 7, "\0xyz"s, "1a2b-"},  // not empty, but narrows to nothing
        {0x1a2b, 7, "x\xE9y"s, "1a2b-x?y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(GetHostNameFromUSBSerialNumber(0xdead, c.productId, c.deviceNumber, c.serial), c.expected);
    }
}

// The product id is read as hex from the four characters after a leading "USB_", in either case.
// Parsing stops at the first non-hex character, so "12g4" gives 0x12. A name that is too short,
// lacks the prefix, or has '-' where a digit should be gives 0.
TEST(DeviceName, ProductIdIsReadBackFromPositionsFourToSeven)
{
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"USB_ffd0-12", 0xffd0},
        {"USB_FFD0", 0xffd0},
        {"USB_12g4-0001", 0x12},
        {"USB_ff", 0},        // too short
        {"XYZ_ffd0-1", 0},    // no "USB_"
        {"aUSB_ffd0", 0},     // positions 4..7 are "_ffd"
        {"USB_-1a2", 0},
        {"", 0},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetProductIdFromDeviceId(name), expected);
    }
}

// Letter case is ignored. An empty prefix matches any text, including an empty one, and a prefix
// longer than the text never matches.
TEST(DeviceName, HasPrefixComparesInUpperCase)
{
    struct Case {
        std::string text;
        std::string prefix;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"USB_ffd0", "usb_FF", true}, {"abc", "", true}, {"", "", true},
        {"ab", "abc", false},         {"abd", "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.prefix);
        EXPECT_EQ(hasPrefix(c.text, c.prefix), c.expected);
    }
}

// Only the seven listed codes have names. Code 2, though it lies between named codes, and values
// outside the named set, including -1 cast into the enum, all fall back to one shared text.
TEST(DfuRequestName, NamesKnownCodesAndOnlyThose)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "DfuDetach"},
        {1, "DfuDownload"},
        {3, "DfuGetStatus"},
        {251, "DfuGetOzmDeviceCustomerAndBoardId"},
        {252, "DfuGetOzmDeviceType"},
        {253, "DfuGetOzmDeviceFirmwareVersion"},
        {254, "DfuGetFirmwareDescriptor"},
        {2, "Unknown DFU request code"},
        {255, "Unknown DFU request code"},
        {-1, "Unknown DFU request code"},
    };
    for (const auto& [code, expected] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(getDfuRequestName(static_cast<DfuRequestCodes>(code)), expected);
    }
}

} // namespace
} // namespace qx::sys::usb
