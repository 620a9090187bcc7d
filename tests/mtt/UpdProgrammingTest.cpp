/*
 * Tests UpdProgramming, a list of UPD actions that is built through setters, rendered by toString,
 * compared with ==, and executed against a simulated MTT device. Rig links a SimDfuEngine to a
 * SimulatedMttDevice so that the images written during programming become the simulated flash. The
 * tests can then compare updRegion with an expected region built by Region or ErasedRegion. Most
 * tests are tables of cases under SCOPED_TRACE: build a list with ListOf, run it through
 * Rig::execute to get the thrown text, then inspect the region, the DFU images, the captured
 * commands or standard output.
 */
#include "mtt/UpdProgramming.h"

#include "core/sys/usb/DeviceList.h"
#include "mtt/EdidUtils.h"
#include "mtt/GammaCurve.h"
#include "mtt/Labels.h"
#include "mtt/UpdData.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/GammaCsv.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/SimDfuEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

using edidutils::EdidUtils;
using qx::test::Bytes;
using qx::test::Csv;
using qx::test::CurveValue;
using qx::test::EdidRecord;
using qx::test::EdidWithFreeDescriptor;
using qx::test::ErrorText;
using qx::test::PatternEdid;
using qx::test::SimConfigRecord;
using qx::test::SimDfuEngine;
using qx::test::SimMaintenanceEngine;
using qx::test::UpdRegionBytes;
namespace config = qx::qx3arc::config;
namespace SimMaintenance = qx::test::SimMaintenance;

constexpr int IO_ERROR = -1; // LIBUSB_ERROR_IO
// Chip numbers handed to the simulated device; the EDID tests show that a TYPE0_CHIP device takes
// its EDID from the configuration answer, while a TYPE1_CHIP device uses the UPD region's own EDID
// record.
constexpr std::uint32_t TYPE0_CHIP = 0x9120;
constexpr std::uint32_t TYPE1_CHIP = 0x4120;
// Result id that answerConfigEdid fills, so a TYPE0_CHIP device reads the configuration EDID from
// it.
constexpr std::uint16_t RESULT_EDID = 0x30;
// ErrorText returns this text when the call throws nothing, so accepted cases compare against it.
constexpr char NO_EXCEPTION[] = "no exception";
constexpr char REFUSED_MODE[] = "ERROR: The device refused UPD programming mode; the UPD region was not written";
constexpr char EDID_EDIT_FAILED[] = "Failed to update Embedded EDID - check supplied parameters";

using Action = std::function<void(UpdProgramming&)>;

// The region as flash holds it after a write of these records.
Bytes Region(const std::vector<SimConfigRecord>& records) {
    // UpdRegionBytes serialises only the records; padding to REGION_SIZE with ERASED bytes makes
    // the whole flash region comparable with updRegion.
    Bytes region = UpdRegionBytes(records);
    region.resize(upddata::UpdData::REGION_SIZE, SimMaintenance::ERASED);
    return region;
}

// What updRegion holds when nothing was ever written; cases that expect the region untouched
// compare against it.
Bytes ErasedRegion() { return Bytes(upddata::UpdData::REGION_SIZE, SimMaintenance::ERASED); }

// Takes the EDID by value and returns the edited copy; a refused edit fails the test but still
// returns the unedited bytes.
Bytes WithSerialNumber(Bytes edid, std::uint32_t serial) {
    EXPECT_TRUE(EdidUtils::SetSerialNumber(edid, serial));
    return edid;
}

// A device of the given chip whose flash keeps what UPD programming writes.
struct Rig {
    // dfu is declared before sim, so it is built first and can be handed to sim's constructor.
    explicit Rig(std::vector<SimConfigRecord> upd = {}, std::uint32_t chipNumber = TYPE1_CHIP)
        : dfu(std::make_shared<SimDfuEngine>()), sim(Options(std::move(upd), chipNumber), dfu) {
        // The maintenance engine takes its flash from the images the DFU engine received, which is
        // how a write shows up in updRegion; the lambda holds its own shared_ptr to the DFU
        // engine.
        sim.engine->programFrom([images = dfu] { return images->images(); });
    }

    // Static so that it can be used in the mem-initializer list before sim exists.
    static SimMaintenanceEngine::Options Options(std::vector<SimConfigRecord> upd, std::uint32_t chipNumber) {
        SimMaintenanceEngine::Options options;
        options.updRecords = std::move(upd);
        options.chipNumber = chipNumber;
        return options;
    }

    // The text of what execute throws; "no exception" when it runs through.
    std::string execute(UpdProgramming& actions) {
        // The same simulated handle is passed in both handle positions;
        // WithoutAMaintenanceHandleNothingIsSent passes nullptr only in the first.
        return ErrorText(
            [&] { return actions.execute(bus, sim.handle, sim.handle, qx::sys::usb::lookupUsbDeviceHandle, ""); });
    }

    // Makes the device answer a RESULT_EDID request with a block holding this EDID.
    void answerConfigEdid(const Bytes& edid) {
        sim.engine->setResult(RESULT_EDID, SimMaintenance::Block(RESULT_EDID, edid));
    }

    // Keeps, in sending order, only the commands whose first byte is CMD_SELECT_GAMMA; at(0)
    // throws on an empty command.
    [[nodiscard]] std::vector<Bytes> gammaCommands() const {
        std::vector<Bytes> found;
        for (const Bytes& command : sim.engine->commands()) {
            if (command.at(0) == SimMaintenance::CMD_SELECT_GAMMA) {
                found.push_back(command);
            }
        }
        return found;
    }

    // Receives every image that programming writes; images() keeps growing across executions of
    // the same rig.
    std::shared_ptr<SimDfuEngine> dfu;
    qx::test::SimulatedMttDevice sim;
    qx::test::SimUsbBus bus;
};

// Applies the actions in order to a fresh list; order matters because setErase is refused after
// some other actions.
UpdProgramming ListOf(const std::vector<Action>& actions) {
    UpdProgramming list;
    for (const Action& action : actions) {
        action(list);
    }
    return list;
}

// as32bitHex accepts up to eight significant digits and any number of leading zeros, e.g.
// "0000000012345678" gives 0x12345678. A ninth significant character is reported as too big before
// it is checked as a digit, which is why "12345678g" says too big.
TEST(UpdProgrammingTest, HexadecimalText) {
    struct Case {
        std::string text;
        std::uint32_t value;
        std::string error; // empty: accepted
    };
    const std::vector<Case> cases{
        {"0", 0, ""},
        {"000000000000", 0, ""},
        {"1f", 0x1F, ""},
        {"1F", 0x1F, ""},
        {"FFFFFFFF", 0xFFFFFFFF, ""},
        {"0000000012345678", 0x12345678, ""},
        {"", 0, "No value given"},
        {"123456789", 0, "'123456789' is too big"},
        {"12345678g", 0, "'12345678g' is too big"},
        {"0x1F", 0, "'0x1F' contains non-hexadecimal character 'x'"},
        {"12 4", 0, "'12 4' contains non-hexadecimal character ' '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint32_t value = 0;
        // value is assigned inside the lambda, so it keeps 0 when as32bitHex throws and the check
        // on c.value still holds.
        EXPECT_EQ(ErrorText([&] { return value = as32bitHex(c.text); }), c.error.empty() ? NO_EXCEPTION : c.error);
        EXPECT_EQ(value, c.value);
    }
}

// Each case runs `before` on a fresh list, then `action`: a refused action throws its text
// and leaves the list's text form as `before` made it.
TEST(UpdProgrammingTest, SettersAcceptOrRefuseWithTheirTexts) {
    // The date refusal text, which quotes the input exactly as given.
    const auto badDate = [](const std::string& text) {
        return "EDID manufacturing date '" + text + "' should be YYYY:MM, with year 1990-2245, and week 0-255";
    };
    const std::string serialNumberText = "EDID serial number must be a 32-bit hex value with no leading 0x: ";
    struct Case {
        const char* name;
        std::vector<Action> before;
        Action action;
        std::string error;      // empty: accepted
        std::string textAfter;  // toString when accepted
    };
    // Only some earlier actions block erase: a serial or key does, an EDID file or a withdrawn MAC
    // address does not. toString shows no EDID file, MAC address or key; it prints gamma data as
    // "<filename>". The EDID serial number loses leading zeros and is printed in lower case
    // ("00ABCdef" gives "abcdef"). Dates accept signs and a trailing colon but need two parts
    // within the ranges. The week is printed with two digits.
    const std::vector<Case> cases{
        {"erase first", {}, [](auto& l) { l.setErase(); }, "", " erase"},
        {"erase after a serial", {[](auto& l) { l.setUsbSerialNumber("A"); }}, [](auto& l) { l.setErase(); },
         "Specifying erase after other UPD actions is not allowed", ""},
        {"erase after a key", {[](auto& l) { l.setApplicationKey(1); }}, [](auto& l) { l.setErase(); },
         "Specifying erase after other UPD actions is not allowed", ""},
        {"erase after an EDID file", {[](auto& l) { l.setEdidFilename("x.edid"); }}, [](auto& l) { l.setErase(); },
         "", " erase"},
        {"erase after withdrawing a MAC address", {[](auto& l) { l.clrMacAddressData(); }},
         [](auto& l) { l.setErase(); }, "", " erase"},
        {"serial after erase", {[](auto& l) { l.setErase(); }}, [](auto& l) { l.setUsbSerialNumber("ABC"); }, "",
         " erase -s ABC"},
        {"empty serial", {}, [](auto& l) { l.setUsbSerialNumber(""); }, "USB serial number may not be empty", ""},
        {"EDID serial number", {}, [](auto& l) { l.setEdidSerialNumber("00ABCdef"); }, "", " -n abcdef"},
        {"EDID serial number 0x", {[](auto& l) { l.setEdidSerialNumber("12"); }},
         [](auto& l) { l.setEdidSerialNumber("0x12"); },
         serialNumberText + "'0x12' contains non-hexadecimal character 'x'", " -n 12"},
        {"EDID serial number too big", {}, [](auto& l) { l.setEdidSerialNumber("100000000"); },
         serialNumberText + "'100000000' is too big", ""},
        {"EDID serial number empty", {}, [](auto& l) { l.setEdidSerialNumber(""); },
         serialNumberText + "No value given", ""},
        {"serial string of 13", {}, [](auto& l) { l.setEdidSerialString("ABCDEFGHIJKLM"); }, "", " -x ABCDEFGHIJKLM"},
        {"serial string of 14", {}, [](auto& l) { l.setEdidSerialString("ABCDEFGHIJKLMN"); },
         "EDID serial string must be 1-13 characters long, not 14", ""},
        {"empty serial string", {}, [](auto& l) { l.setEdidSerialString(""); },
         "EDID serial string must be 1-13 characters long, not 0", ""},
        {"date", {}, [](auto& l) { l.setEdidManufacturingDate("2023:52"); }, "", " -d 2023:52"},
        {"date, trailing colon", {}, [](auto& l) { l.setEdidManufacturingDate("2023:5:"); }, "", " -d 2023:05"},
        {"date, signed parts", {}, [](auto& l) { l.setEdidManufacturingDate("+1990:+0"); }, "", " -d 1990:00"},
        {"date, last year and week", {}, [](auto& l) { l.setEdidManufacturingDate("2245:255"); }, "",
         " -d 2245:255"},
        {"date, year before", {[](auto& l) { l.setEdidManufacturingDate("2000:1"); }},
         [](auto& l) { l.setEdidManufacturingDate("1989:1"); }, badDate("1989:1"), " -d 2000:01"},
        {"date, year after", {}, [](auto& l) { l.setEdidManufacturingDate("2246:1"); }, badDate("2246:1"), ""},
        {"date, week 256", {}, [](auto& l) { l.setEdidManufacturingDate("2023:256"); }, badDate("2023:256"), ""},
        {"date, week -1", {}, [](auto& l) { l.setEdidManufacturingDate("2023:-1"); }, badDate("2023:-1"), ""},
        {"date, year alone", {}, [](auto& l) { l.setEdidManufacturingDate("2023"); }, badDate("2023"), ""},
        {"date, three parts", {}, [](auto& l) { l.setEdidManufacturingDate("2023:5:1"); }, badDate("2023:5:1"), ""},
        {"date, empty part", {}, [](auto& l) { l.setEdidManufacturingDate("2023::5"); }, badDate("2023::5"), ""},
        {"date, space", {}, [](auto& l) { l.setEdidManufacturingDate("2023: 5"); }, badDate("2023: 5"), ""},
        {"date, sign alone", {}, [](auto& l) { l.setEdidManufacturingDate("2023:-"); }, badDate("2023:-"), ""},
        {"date, beyond 32 bits", {}, [](auto& l) { l.setEdidManufacturingDate("4294969319:1"); },
         badDate("4294969319:1"), ""},
        {"date, empty", {}, [](auto& l) { l.setEdidManufacturingDate(""); }, badDate(""), ""},
        {"EDID file", {}, [](auto& l) { l.setEdidFilename("a.edid"); }, "", ""},
        {"EDID file, empty name", {}, [](auto& l) { l.setEdidFilename(""); }, "Invalid file name", ""},
        {"MAC address", {}, [](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cc", 0); }, "", ""},
        {"MAC address of 16", {}, [](auto& l) { l.setMacAddressData("00:11:22:aa:BB:c", 1); },
         "MAC address must be 17 characters long, not 16", ""},
        {"MAC address of 13 digits", {}, [](auto& l) { l.setMacAddressData("001:122:aaB:Bcc:d", 1); },
         "Invalid MAC address", ""},
        {"MAC address, not hexadecimal", {}, [](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cg", 0); },
         "Invalid MAC address", ""},
        {"gamma data 0", {}, [](auto& l) { l.setGammaCurveData(0, "csv"); }, "", " gamma load 0 <filename>"},
        {"gamma data 4", {}, [](auto& l) { l.setGammaCurveData(4, "csv"); }, "", " gamma load 4 <filename>"},
        {"gamma data 5", {}, [](auto& l) { l.setGammaCurveData(5, "csv"); }, "Gamma curve index must be 0-4, not 5",
         ""},
        {"gamma data -1", {}, [](auto& l) { l.setGammaCurveData(-1, "csv"); },
         "Gamma curve index must be 0-4, not -1", ""},
        {"current gamma 0", {}, [](auto& l) { l.setCurrentGammaCurve(0); }, "", " gamma use 0"},
        {"current gamma 4", {}, [](auto& l) { l.setCurrentGammaCurve(4); }, "", " gamma use 4"},
        {"current gamma 5", {[](auto& l) { l.setCurrentGammaCurve(1); }}, [](auto& l) { l.setCurrentGammaCurve(5); },
         "Gamma curve index must be 0-4, not 5", " gamma use 1"},
        {"current gamma -1", {}, [](auto& l) { l.setCurrentGammaCurve(-1); }, "Gamma curve index must be 0-4, not -1",
         ""},
        {"vendor VCP", {}, [](auto& l) { l.setVendorVcp(0x1234, 7); }, "", " vcpVendor 4660 7"},
    };
    // The list is rebuilt for every case, so no state passes from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdProgramming list = ListOf(c.before);
        // Captured before the action, so a refused action can be checked to have left the text
        // form unchanged.
        const std::string before = list.toString();
        EXPECT_EQ(ErrorText([&] {
                      c.action(list);
                      return 0;
                  }),
                  c.error.empty() ? NO_EXCEPTION : c.error);
        // An accepted action must produce textAfter; a refused one must leave exactly the text
        // `before` had.
        EXPECT_EQ(list.toString(), c.error.empty() ? c.textAfter : before);
    }
}

TEST(UpdProgrammingTest, TextFormAndEquality) {
    // Without an EDID serial number, the date and the vendor VCP values are printed in decimal:
    // code 0xE1 appears as 225.
    const UpdProgramming decimal = ListOf({[](auto& l) { l.setEdidSerialString("SN"); },
                                           [](auto& l) { l.setEdidManufacturingDate("2023:52"); },
                                           [](auto& l) { l.setGammaCurveData(2, "csv"); },
                                           [](auto& l) { l.setCurrentGammaCurve(4); },
                                           [](auto& l) { l.setVendorVcp(0xE1, 16); }});
    EXPECT_EQ(decimal.toString(), " -x SN -d 2023:52 gamma load 2 <filename> gamma use 4 vcpVendor 225 16");
    // After the EDID serial number the numbers stay hexadecimal.
    UpdProgramming hex = decimal;
    hex.setEdidSerialNumber("1F");
    // Worked numbers: 2023 is 0x7e7 and week 52 is 0x34, so the date prints as "07e7:34"; VCP 0xE1
    // and 16 become "e1 10".
    EXPECT_EQ(hex.toString(), " -n 1f -x SN -d 07e7:34 gamma load 2 <filename> gamma use 4 vcpVendor e1 10");

    UpdProgramming ordered;
    ordered.setErase();
    ordered.setEdidSerialNumber("1F");
    ordered.setUsbSerialNumber("ABC");
    // The printed order is fixed, not the call order: -n was set before -s yet comes after it.
    EXPECT_EQ(ordered.toString(), " erase -s ABC -n 1f");

    UpdProgramming mac = ordered;
    mac.setMacAddressData("00:11:22:33:44:55", 0);
    mac.setApplicationKey(5);
    mac.setEdidFilename("a.edid");
    mac.eraseVendorVcps();
    // == ignores MAC addresses, the application key, the EDID file name and eraseVendorVcps, so
    // mac still equals ordered.
    EXPECT_TRUE(mac == ordered);
    UpdProgramming serial = ordered;
    serial.setEdidSerialNumber("20");
    // The EDID serial number takes part in equality, so a different value makes the lists differ.
    EXPECT_FALSE(serial == ordered);
}

TEST(UpdProgrammingTest, UsbSerialNumberGoesIntoTheRegion) {
    const Bytes key{1, 2};
    Rig rig({{config::tag_UpdApplicationKey, key}});
    UpdProgramming list;
    // The USB serial text is checked only at execute, not in the setter; the comma is refused
    // there.
    list.setUsbSerialNumber("AB,");
    EXPECT_EQ(rig.execute(list), "ERROR: USB Serial String contains non-permitted Windows USB characters");
    // The UTF-8 bytes of a non-ASCII letter are refused as well.
    list.setUsbSerialNumber("A\xC3\xA9");
    EXPECT_EQ(rig.execute(list), "ERROR: USB Serial String contains non-permitted Windows USB characters");
    // Neither refused execution wrote any image.
    EXPECT_TRUE(rig.dfu->images().empty());

    list.setUsbSerialNumber("AB~");
    EXPECT_EQ(rig.execute(list), NO_EXCEPTION);
    // Expected record: four leading bytes, then each character as two bytes with the low byte
    // first ('A', 0).
    const Bytes serialRecord{0, 0, 0x09, 0x04, 'A', 0, 'B', 0, '~', 0};
    // The new serial record comes before the existing application key record, and the key is kept.
    EXPECT_EQ(rig.sim.engine->updRegion(),
              Region({{config::tag_UpdUsbDeviceSerial, serialRecord}, {config::tag_UpdApplicationKey, key}}));
    // A list without gamma actions sends no gamma selection.
    EXPECT_TRUE(rig.gammaCommands().empty());
}

TEST(UpdProgrammingTest, WithoutAMaintenanceHandleNothingIsSent) {
    Rig rig;
    UpdProgramming list;
    list.setErase();
    list.setCurrentGammaCurve(1);
    // A null maintenance handle is refused with the invalid-device label, even though the list
    // holds erase and a gamma selection.
    EXPECT_EQ(ErrorText([&] {
                  return list.execute(rig.bus, nullptr, rig.sim.handle, qx::sys::usb::lookupUsbDeviceHandle, "");
              }),
              labels::ErrorMsgInvalidMttDevice);
    // No control transfer reached the device at all.
    EXPECT_TRUE(rig.sim.device->controlSetups().empty());
}

TEST(UpdProgrammingTest, EraseComesFirstAndEmptiesTheRegion) {
    Rig rig({{config::tag_UpdApplicationKey, {1, 2}}, {config::tag_UpdEdid, EdidRecord(PatternEdid(1))}});
    UpdProgramming list;
    list.setErase();
    list.setUsbSerialNumber("S");
    EXPECT_EQ(rig.execute(list), NO_EXCEPTION);
    // With erase in the list, the first image written is four zero bytes.
    EXPECT_EQ(rig.dfu->images().front(), Bytes(4, 0));
    // After erase only the new serial record remains; the region's key and EDID records are gone.
    EXPECT_EQ(rig.sim.engine->updRegion(), Region({{config::tag_UpdUsbDeviceSerial, {0, 0, 0x09, 0x04, 'S', 0}}}));
}

// The address a caller withdrew, or whose text was refused, is not written; the region's
// own address stays.
TEST(UpdProgrammingTest, OnlyTheMacAddressesTheCallerSetAreWritten) {
    const Bytes stored0{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const Bytes stored1{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
    const Bytes given{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
    struct Case {
        const char* name;
        std::vector<Action> actions;
        Bytes mac0;
        Bytes mac1;
    };
    // "second refused": a refused set for index 1 also withdraws the address accepted earlier for
    // that index, so the stored one stays. "fewer pairs": digits missing after the given pairs
    // become zero bytes, so "0011" gives 00 11 00 00 00 00. Index 1 was not set in that case, so
    // stored1 stays.
    const std::vector<Case> cases{
        {"both", {[](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cc", 0); },
                  [](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cc", 1); }},
         given, given},
        {"first withdrawn", {[](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cc", 0); },
                             [](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cc", 1); },
                             [](auto& l) { l.clrMacAddressData(); }},
         stored0, given},
        {"second refused", {[](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cc", 0); },
                            [](auto& l) { l.setMacAddressData("00:11:22:aa:BB:cc", 1); },
                            [](auto& l) {
                                // The refusal is checked inside the action so the case can go on
                                // to execute what remains of the list.
                                EXPECT_EQ(ErrorText([&] {
                                              l.setMacAddressData("001122aaBBcc:dd:e", 1);
                                              return 0;
                                          }),
                                          "Invalid MAC address");
                            }},
         given, stored1},
        {"fewer pairs", {[](auto& l) { l.setMacAddressData("0011:::::::::::::", 0); }},
         {0x00, 0x11, 0, 0, 0, 0}, stored1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a region that holds both stored addresses, so a missing address
        // shows as the stored one.
        Rig rig({{config::tag_UpdMacAddress0, stored0}, {config::tag_UpdMacAddress1, stored1}});
        UpdProgramming list = ListOf(c.actions);
        EXPECT_EQ(rig.execute(list), NO_EXCEPTION);
        EXPECT_EQ(rig.sim.engine->updRegion(),
                  Region({{config::tag_UpdMacAddress0, c.mac0}, {config::tag_UpdMacAddress1, c.mac1}}));
    }
}

TEST(UpdProgrammingTest, EdidEditsOnTheDevicesEdid) {
    // The two EDIDs differ in their arguments, so the expected region shows which source the
    // device used.
    const Bytes upd = EdidWithFreeDescriptor(1, 5);
    const Bytes configEdid = EdidWithFreeDescriptor(2, 9);
    // The expected result of the three edits applied to the UPD EDID; the ASSERTs stop the test if
    // EdidUtils refuses one.
    Bytes edited = upd;
    ASSERT_TRUE(EdidUtils::SetSerialNumber(edited, 0xDEADBEEF));
    ASSERT_TRUE(EdidUtils::SetSerialString(edited, "SN-1"));
    ASSERT_TRUE(EdidUtils::SetManufacturingDate(edited, 52, 2023));
    const std::vector<Action> edits{[](auto& l) { l.setEdidSerialNumber("deadbeef"); },
                                    [](auto& l) { l.setEdidSerialString("SN-1"); },
                                    [](auto& l) { l.setEdidManufacturingDate("2023:52"); }};
    struct Case {
        const char* name;
        std::vector<SimConfigRecord> region;
        std::uint32_t chip;
        std::vector<Action> actions;
        std::string error;
        std::vector<SimConfigRecord> after;
    };
    // The cases cover these outcomes. A type 1 device without a UPD EDID record refuses the edit
    // and keeps its region. A type 0 device edits the configuration EDID and stores it.
    // PatternEdid leaves no room for a serial string. Setting only a key on type 0 still stores
    // the configuration EDID. eraseVendorVcps after a value writes a vendor VCP record of 68 zero
    // bytes. A VCP code above 0xFF is refused and nothing is written.
    const std::vector<Case> cases{
        {"UPD EDID edited", {{config::tag_UpdEdid, EdidRecord(upd)}}, TYPE1_CHIP, edits, NO_EXCEPTION,
         {{config::tag_UpdEdid, EdidRecord(edited)}}},
        {"type 1 without UPD EDID", {{config::tag_UpdApplicationKey, {1, 2}}}, TYPE1_CHIP,
         {[](auto& l) { l.setEdidSerialNumber("1"); }}, EDID_EDIT_FAILED, {{config::tag_UpdApplicationKey, {1, 2}}}},
        {"type 0 takes the configuration EDID", {}, TYPE0_CHIP, {[](auto& l) { l.setEdidSerialNumber("1"); }},
         NO_EXCEPTION, {{config::tag_UpdEdid, EdidRecord(WithSerialNumber(configEdid, 1))}}},
        {"no room for a serial string", {{config::tag_UpdEdid, EdidRecord(PatternEdid(1))}}, TYPE1_CHIP,
         {[](auto& l) { l.setEdidSerialString("X"); }}, EDID_EDIT_FAILED,
         {{config::tag_UpdEdid, EdidRecord(PatternEdid(1))}}},
        {"key on type 1 keeps the region's EDID", {{config::tag_UpdEdid, EdidRecord(upd)}}, TYPE1_CHIP,
         {[](auto& l) { l.setApplicationKey(0x1234); }}, NO_EXCEPTION,
         {{config::tag_UpdEdid, EdidRecord(upd)}, {config::tag_UpdApplicationKey, {0x34, 0x12}}}},
        {"key on type 0 stores the configuration EDID", {}, TYPE0_CHIP,
         {[](auto& l) { l.setApplicationKey(0x1234); }}, NO_EXCEPTION,
         {{config::tag_UpdEdid, EdidRecord(configEdid)}, {config::tag_UpdApplicationKey, {0x34, 0x12}}}},
        {"VCP value, then erased", {}, TYPE1_CHIP,
         {[](auto& l) { l.setVendorVcp(0xE0, 0x55AA); }, [](auto& l) { l.eraseVendorVcps(); }}, NO_EXCEPTION,
         {{config::tag_UpdVendorVcp, Bytes(68, 0)}}},
        {"VCP code out of range", {}, TYPE1_CHIP, {[](auto& l) { l.setVendorVcp(0x100, 1); }},
         "VCP code 0x100 is outside 0xE0..0xFF", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.region, c.chip);
        // Every device gets the configuration answer; only TYPE0_CHIP cases show it in the region.
        rig.answerConfigEdid(configEdid);
        UpdProgramming list = ListOf(c.actions);
        EXPECT_EQ(rig.execute(list), c.error);
        // An empty `after` means the region must still be fully erased.
        EXPECT_EQ(rig.sim.engine->updRegion(), c.after.empty() ? ErasedRegion() : Region(c.after));
    }
}


// A base block and `blocks - 1` extension blocks, the count in byte 126 matching.
Bytes FileEdid(std::size_t blocks, std::uint8_t seed) {
    Bytes edid = PatternEdid(blocks, seed);
    // Byte 126 is overwritten with the extension count, so the checksums must be fixed afterwards
    // or the file would read as damaged.
    edid[126] = static_cast<std::uint8_t>(blocks - 1);
    qx::test::FixEdidChecksums(edid);
    return edid;
}

// Always writes monitor.edid in the directory, truncating any earlier contents.
std::string WriteFile(const qx::test::ScratchDirectory& directory, const Bytes& bytes) {
    const std::string path = directory.file("monitor.edid");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// `text` with its "%s" replaced by the path.
std::string WithPath(std::string text, const std::string& path) {
    // Only the first "%s" is replaced; text without one is returned as it is.
    const std::size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

// Nothing reaches the region from a file whose EDID is cut, too long or damaged: the
// serial number edit would otherwise hide a damaged base block under a fresh checksum.
TEST(UpdProgrammingTest, EdidFromAFile) {
    const Bytes stored = PatternEdid(1, 40);
    const Bytes file = FileEdid(2, 21);
    Bytes edited = file;
    ASSERT_TRUE(EdidUtils::SetSerialNumber(edited, 0x42));
    ASSERT_TRUE(EdidUtils::SetManufacturingDate(edited, 3, 2020));
    Bytes badBase = file;
    // Flips a bit in the base block (bytes 0-127) without fixing its checksum.
    badBase[20] ^= 0x10;
    Bytes badExtension = file;
    // Byte 200 lies in the extension block (bytes 128-255), again with its checksum left stale.
    badExtension[200] ^= 0x10;
    Bytes badHeader = file;
    // The header is changed and the checksums are refixed, so only the header check can fail.
    badHeader[7] = 1;
    qx::test::FixEdidChecksums(badHeader);
    // Eight blocks are 1024 bytes; padding to 2000 makes the length itself the only fault.
    Bytes tooLong = FileEdid(8, 2);
    tooLong.resize(2000, 0);
    Bytes cut = file;
    // Only the base block is kept, while byte 126 still names one extension.
    cut.resize(128);
    const std::vector<Action> edits{[](auto& l) { l.setEdidSerialNumber("42"); },
                                    [](auto& l) { l.setEdidManufacturingDate("2020:3"); }};
    const std::string files = "ERROR: EDID file '%s'";
    struct Case {
        const char* name;
        std::optional<Bytes> contents; // none: no file
        std::vector<Action> actions;
        std::string error; // with %s for the path
        Bytes written;     // the EDID stored; empty: the region is unchanged
    };
    // A 100-byte file gets a different message, without the path, from a 200-byte file. A damaged
    // base block is refused even when edits would rewrite its checksum.
    const std::vector<Case> cases{
        {"as it is", file, {}, NO_EXCEPTION, file},
        {"edited", file, edits, NO_EXCEPTION, edited},
        {"no file", std::nullopt, edits, "Error opening EDID file", {}},
        {"100 bytes", Bytes(100, 0), {}, "Invalid length of raw EDID data", {}},
        {"200 bytes", Bytes(file.begin(), file.begin() + 200), {},
         files + " holds 200 bytes; an EDID is 1 to 8 whole blocks of 128 bytes", {}},
        {"2000 bytes", tooLong, {}, files + " holds 2000 bytes; an EDID is 1 to 8 whole blocks of 128 bytes", {}},
        {"extension missing", cut, {}, files + " names 1 extension blocks but holds 0", {}},
        {"bad header", badHeader, {}, "ERROR: Invalid header in EDID file '%s'", {}},
        {"bad base block", badBase, edits, "ERROR: Invalid checksum in EDID file '%s'", {}},
        {"bad extension block", badExtension, {}, "ERROR: Invalid checksum in EDID file '%s'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qx::test::ScratchDirectory directory("upd-edid");
        // For "no file" only the path is made and nothing is created at it.
        const std::string path = c.contents ? WriteFile(directory, *c.contents) : directory.file("missing.edid");
        // The stored EDID shows whether a refused file left the region unchanged.
        Rig rig({{config::tag_UpdEdid, EdidRecord(stored)}});
        UpdProgramming list = ListOf(c.actions);
        // The file name is set after the edits, and either order is accepted by setErase's rule.
        list.setEdidFilename(path);
        EXPECT_EQ(rig.execute(list), WithPath(c.error, path));
        EXPECT_EQ(rig.sim.engine->updRegion(),
                  Region({{config::tag_UpdEdid, EdidRecord(c.written.empty() ? stored : c.written)}}));
    }
}

// The selection command the tests expect for a curve index; the tests compare it with commands
// filtered on CMD_SELECT_GAMMA, and the index is the last byte.
Bytes GammaCommand(std::uint8_t index) { return {0x7B, 0, 2, 0, 0, index}; }

TEST(UpdProgrammingTest, GammaCurvesAreLoadedAndOneIsSelected) {
    // Records for curves 2 and 4 in ascending index order; "lowest loaded" sets them as 4 then 2
    // and must still produce this order.
    const Bytes curves = UpdRegionBytes({{config::tag_UpdGammaCurve, CurveValue(2)},
                                         {config::tag_UpdGammaCurve, CurveValue(4)}});
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::string error;
        std::vector<Bytes> commands;
        bool curvesWritten;
    };
    // With no explicit selection, the lowest loaded index is selected (2, not 4). A selection
    // alone sends the command but writes no curves. A 255-line table makes the whole list fail:
    // curve 2 is not written either and no selection is sent.
    const std::vector<Case> cases{
        {"lowest loaded",
         {[](auto& l) { l.setGammaCurveData(4, Csv(256)); }, [](auto& l) { l.setGammaCurveData(2, Csv(256)); }},
         NO_EXCEPTION, {GammaCommand(2)}, true},
        {"the one asked for",
         {[](auto& l) { l.setGammaCurveData(2, Csv(256)); }, [](auto& l) { l.setGammaCurveData(4, Csv(256)); },
          [](auto& l) { l.setCurrentGammaCurve(4); }},
         NO_EXCEPTION, {GammaCommand(4)}, true},
        {"selection alone", {[](auto& l) { l.setCurrentGammaCurve(0); }}, NO_EXCEPTION, {GammaCommand(0)}, false},
        {"bad table",
         {[](auto& l) { l.setGammaCurveData(2, Csv(256)); }, [](auto& l) { l.setGammaCurveData(3, Csv(255)); }},
         "Error setting gamma curve 3: Incorrect number of lines in .csv file.", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        UpdProgramming list = ListOf(c.actions);
        EXPECT_EQ(rig.execute(list), c.error);
        EXPECT_EQ(rig.gammaCommands(), c.commands);
        Bytes expected = ErasedRegion();
        if (c.curvesWritten) {
            // The curve records are expected at the start of the region, followed by erased bytes.
            std::copy(curves.begin(), curves.end(), expected.begin());
        }
        EXPECT_EQ(rig.sim.engine->updRegion(), expected);
    }
}

TEST(UpdProgrammingTest, GammaSelectionFailures) {
    Rig rig;
    EXPECT_EQ(ErrorText([&] {
                  // An index of 5 is refused before any command is sent.
                  GammaCurve::ChangeCurrentGammaCurveIndex(rig.sim.handle, 5);
                  return 0;
              }),
              "Gamma curve index out of range. Valid indices are 0 - 4.");
    EXPECT_TRUE(rig.sim.engine->commands().empty());
    EXPECT_EQ(ErrorText([&] {
                  // A null handle is reported as a failed send rather than as an invalid device.
                  GammaCurve::ChangeCurrentGammaCurveIndex(nullptr, 1);
                  return 0;
              }),
              "ERROR: Sending SwitchGammaCurve USB control message failed.");

    UpdProgramming list;
    list.setCurrentGammaCurve(3);
    // Both a positive fault code and IO_ERROR on the first command produce the same message.
    for (const int fault : {4, IO_ERROR}) {
        SCOPED_TRACE(fault);
        Rig refusing;
        refusing.sim.engine->failCommand(1, fault);
        EXPECT_EQ(refusing.execute(list), "ERROR: Sending SwitchGammaCurve USB control message failed.");
    }
}

// The position of the first programming-mode command among the commands that executing
// `list` sends to a device with this region.
int FirstProgrammingCommand(UpdProgramming& list, const std::vector<SimConfigRecord>& region) {
    Rig probe(region);
    EXPECT_EQ(probe.execute(list), NO_EXCEPTION);
    const std::vector<Bytes> commands = probe.sim.engine->commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].at(0) == SimMaintenance::CMD_PROGRAMMING_MODE) {
            return static_cast<int>(i) + 1;
        }
    }
    ADD_FAILURE() << "no programming-mode command";
    return 0;
}

// A refused programming mode is reported by the store on standard output only; the list
// must not run on as if its step had been written.
TEST(UpdProgrammingTest, ARefusedWriteStopsTheList) {
    const std::vector<SimConfigRecord> region{{config::tag_UpdEdid, EdidRecord(PatternEdid(1))}};
    const std::vector<std::pair<const char*, std::vector<Action>>> cases{
        {"erase", {[](auto& l) { l.setErase(); }}},
        {"serial", {[](auto& l) { l.setUsbSerialNumber("S"); }}},
        {"gamma", {[](auto& l) { l.setGammaCurveData(1, Csv(256)); }}},
        {"EDID and key", {[](auto& l) { l.setApplicationKey(9); }}},
    };
    for (const auto& [name, actions] : cases) {
        SCOPED_TRACE(name);
        UpdProgramming list = ListOf(actions);
        // A gamma selection is added after each case's action, so the test can show that nothing
        // after the refused step is sent.
        list.setCurrentGammaCurve(2);
        const int nth = FirstProgrammingCommand(list, region);
        Rig rig(region);
        // A fresh rig with the same region sends the same commands as the probe, so failing the
        // nth one hits the first programming-mode command.
        rig.sim.engine->failCommand(nth, IO_ERROR);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.execute(list), REFUSED_MODE);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to set firmware programming mode. Command Failed");
        // Neither an image nor the later gamma selection went out after the refusal.
        EXPECT_TRUE(rig.dfu->images().empty());
        EXPECT_TRUE(rig.gammaCommands().empty());
    }
}

TEST(UpdProgrammingTest, ExecutingTwiceWritesTheSameRegion) {
    Rig rig({{config::tag_UpdEdid, EdidRecord(EdidWithFreeDescriptor(1))}});
    UpdProgramming list = ListOf({[](auto& l) { l.setUsbSerialNumber("S1"); },
                                  [](auto& l) { l.setGammaCurveData(1, Csv(256)); },
                                  [](auto& l) { l.setEdidSerialString("SER"); },
                                  [](auto& l) { l.setMacAddressData("02:00:00:00:00:01", 0); },
                                  [](auto& l) { l.setApplicationKey(7); }});
    const std::string text = list.toString();
    EXPECT_EQ(rig.execute(list), NO_EXCEPTION);
    const Bytes first = rig.sim.engine->updRegion();
    // One execution of this list writes two images to the DFU engine.
    EXPECT_EQ(rig.dfu->images().size(), 2U);

    EXPECT_EQ(rig.execute(list), NO_EXCEPTION);
    // Executing again does not consume or change the list: the second run writes the same region,
    // adds two more images, and leaves toString as it was.
    EXPECT_EQ(rig.sim.engine->updRegion(), first);
    EXPECT_EQ(rig.dfu->images().size(), 4U);
    EXPECT_EQ(list.toString(), text);
    // Curve 1 is the only curve loaded, so each execution selects it once.
    EXPECT_EQ(rig.gammaCommands(), (std::vector<Bytes>{GammaCommand(1), GammaCommand(1)}));
}

} // namespace
} // namespace qx::vorn::qx3::mtt
