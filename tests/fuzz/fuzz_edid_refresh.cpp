// The update flow's EDID refresh on a type 0 device: the EDID kept in the UPD region and
// the configuration EDID the device answers, both device data, merged (serial number,
// serial text and date carried over) and written back into the region before the
// configuration. What is written fits the region, keeps the other records, and holds a
// complete EDID with right checksums that is the configuration EDID of the reply (the stored
// one when the reply has none) with the stored serial number, date and serial string.

#include "core/sys/usb/DeviceList.h"
#include "mtt/EdidUtils.h"
#include "mtt/FlashProgramming.h"
#include "mtt/LittleEndian.h"
#include "mtt/MemUtil.h"
#include "mtt/UpdData.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/NoFileReader.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDfuEngine.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace {

using qx::fuzz::Bytes;
using qx::test::SimConfigRecord;
using qx::vorn::qx3::mtt::edidutils::EdidUtils;
using qx::vorn::qx3::mtt::upddata::UpdData;
namespace Sim = qx::test::SimMaintenance;
namespace config = qx::qx3arc::config;

const SimConfigRecord SERIAL{config::tag_UpdUsbDeviceSerial, {9, 4, 'A', 0, 'B', 0}};
const SimConfigRecord MAC{config::tag_UpdMacAddress0, {1, 2, 3, 4, 5, 6}};

const Bytes CONFIG = qx::test::ConfigSectionBytes({{Sim::CONFIG_NAME_TAG, {'A', 'N', 'Y'}},
                                                    {Sim::CONFIG_MIN_FIRMWARE_TAG, {10, 4, 10}}});

qx::fuzz::MainRoad storedRoad("a refresh that stored the configuration EDID with the UPD EDID's serial and date");

std::string ConfigText() {
    std::ostringstream text;
    qx::vorn::qx3::mtt::WriteMemFile(text, CONFIG, 0x600000);
    return text.str();
}

// The records of a written region by tag (values without padding).
std::map<std::uint16_t, Bytes> Records(Bytes const& region) {
    std::map<std::uint16_t, Bytes> records;
    for (std::size_t p = 0; p + 4 <= region.size();) {
        const std::uint16_t tag = qx::vorn::qx3::mtt::ReadLe16(&region[p]);
        const std::uint16_t length = qx::vorn::qx3::mtt::ReadLe16(&region[p + 2]);
        if (tag == 0) {
            break;
        }
        qx::fuzz::Check(p + 4 + length <= region.size(), "a written record runs past the written bytes");
        records[tag] = Bytes(region.begin() + static_cast<std::ptrdiff_t>(p + 4),
                             region.begin() + static_cast<std::ptrdiff_t>(p + 4 + length));
        p += 4 + length + length % 2;
    }
    return records;
}

// Base-block bytes the refresh carries over from the UPD EDID (EDID layout).
constexpr std::size_t SERIAL_AND_DATE = 12; // serial number (4 bytes), week, year
constexpr std::size_t SERIAL_AND_DATE_END = 18;
constexpr std::size_t CHECKSUM = 127;
constexpr std::size_t DESCRIPTORS[] = {54, 72, 90, 108};
constexpr std::size_t DESCRIPTOR_SIZE = 18;
constexpr std::uint8_t SERIAL_STRING_TAG = 0xFF;
constexpr std::size_t STRING_START = 5;

bool InDescriptor(std::size_t at) {
    return at >= DESCRIPTORS[0] && at < DESCRIPTORS[std::size(DESCRIPTORS) - 1] + DESCRIPTOR_SIZE;
}

bool IsSerialStringDescriptor(Bytes const& edid, std::size_t at) {
    return edid[at] == 0 && edid[at + 1] == 0 && edid[at + 2] == 0 && edid[at + 3] == SERIAL_STRING_TAG &&
           edid[at + 4] == 0;
}

// Where the first serial-number string descriptor of the base block sits, if any.
std::optional<std::size_t> SerialStringAt(Bytes const& edid) {
    for (std::size_t at : DESCRIPTORS) {
        if (IsSerialStringDescriptor(edid, at)) {
            return at;
        }
    }
    return std::nullopt;
}

// Up to 13 characters, ended early by a line feed.
std::optional<std::string> SerialString(Bytes const& edid) {
    const std::optional<std::size_t> at = SerialStringAt(edid);
    if (!at) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = *at + STRING_START; i < *at + DESCRIPTOR_SIZE && edid[i] != '\n'; ++i) {
        text.push_back(static_cast<char>(edid[i]));
    }
    return text;
}

// The EDID the refresh must have started from: the configuration EDID the reply carried
// (its header's length, the bytes after the header), or the UPD EDID when the device said
// it has none.
Bytes RefreshedFrom(Bytes const& storedEdid, Bytes const& reply) {
    qx::fuzz::Check(reply.size() >= 4, "EDID stored from a reply of " + std::to_string(reply.size()) + " bytes");
    const std::size_t length = qx::vorn::qx3::mtt::ReadLe16(&reply[2]);
    if (length == 0) {
        return storedEdid;
    }
    qx::fuzz::Check(reply.size() - 4 >= length, "EDID of " + std::to_string(length) + " bytes stored from a reply of " +
                                                    std::to_string(reply.size() - 4));
    return Bytes(reply.begin() + 4, reply.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

// The stored EDID is `from` with the UPD EDID's serial number, date and serial string: one
// descriptor may have changed, to the serial string, or to a free descriptor where the UPD
// EDID had none; every other byte but the base block's checksum is `from`'s.
void CheckRefreshedEdid(Bytes const& edid, Bytes const& from, Bytes const& storedEdid) {
    qx::fuzz::Check(edid.size() == from.size(), "EDID of " + std::to_string(edid.size()) + " bytes stored for one of " +
                                                    std::to_string(from.size()));
    qx::fuzz::Check(std::equal(edid.begin() + SERIAL_AND_DATE, edid.begin() + SERIAL_AND_DATE_END,
                               storedEdid.begin() + SERIAL_AND_DATE),
                    "serial number or date of manufacture not carried over");
    const std::optional<std::string> serial = SerialString(storedEdid);
    if (serial) {
        qx::fuzz::Check(SerialString(edid) == serial, "serial string not carried over");
    }
    std::size_t changed = 0;
    for (std::size_t at : DESCRIPTORS) {
        const auto begin = edid.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::equal(begin, begin + DESCRIPTOR_SIZE, from.begin() + static_cast<std::ptrdiff_t>(at))) {
            continue;
        }
        ++changed;
        const bool freed = std::all_of(begin, begin + DESCRIPTOR_SIZE, [](std::uint8_t b) { return b == 0; });
        qx::fuzz::Check(serial ? IsSerialStringDescriptor(edid, at) : freed && SerialStringAt(from) == at,
                        "descriptor at " + std::to_string(at) + " changed other than for the serial string");
    }
    qx::fuzz::Check(changed <= 1, "more than one descriptor changed");
    for (std::size_t i = 0; i < edid.size(); ++i) {
        const bool carried = (i >= SERIAL_AND_DATE && i < SERIAL_AND_DATE_END) || i == CHECKSUM || InDescriptor(i);
        qx::fuzz::Check(carried || edid[i] == from[i], "byte " + std::to_string(i) + " of the stored EDID is not the " +
                                                           "configuration's");
    }
}

void CheckWrittenRegion(Bytes const& region, Bytes const& stored, Bytes const& reply) {
    qx::fuzz::Check(region.size() <= UpdData::REGION_SIZE, "UPD store written past the region");
    const auto records = Records(region);
    qx::fuzz::Check(records.count(SERIAL.tag) && records.at(SERIAL.tag) == SERIAL.value, "USB serial record lost");
    qx::fuzz::Check(records.count(MAC.tag) && records.at(MAC.tag) == MAC.value, "MAC address record lost");
    qx::fuzz::Check(records.count(config::tag_UpdEdid) != 0, "EDID record lost");
    const Bytes& value = records.at(config::tag_UpdEdid);
    qx::fuzz::Check(!value.empty(), "empty EDID record");
    const Bytes edid(value.begin() + 1, value.end());
    qx::fuzz::Check(EdidUtils::SizeIsValid(edid.size()) && EdidUtils::HeaderIsValid(edid) &&
                        EdidUtils::CheckEdidChecksums(edid),
                    "stored EDID is not a valid EDID");
    // The record value is a zero byte and the EDID.
    qx::fuzz::Check(stored.size() > CHECKSUM + 1, "a UPD EDID record of " + std::to_string(stored.size()) +
                                                      " bytes refreshed");
    const Bytes storedEdid(stored.begin() + 1, stored.end());
    CheckRefreshedEdid(edid, RefreshedFrom(storedEdid, reply), storedEdid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const Bytes stored = input.take(input.u16() % 1100); // the EDID record's value
    const Bytes reply = input.rest();                   // result 0x30 as the device sends it

    qx::test::SimMaintenanceEngine::Options options;
    options.updRecords = {SERIAL, {config::tag_UpdEdid, stored}, MAC};
    auto dfu = std::make_shared<qx::test::SimDfuEngine>();
    qx::test::SimulatedMttDevice sim(options, dfu);
    sim.engine->setResult(Sim::CMD_EDID, reply);
    qx::test::SimUsbBus bus;
    qx::test::NoFileReader reader;
    std::ostringstream report;
    qx::test::ManualClock clock;
    qx::vorn::qx3::mtt::FlashProgramming programming(bus, sim.handle, sim.handle, reader,
                                                     qx::sys::usb::lookupUsbDeviceHandle, "", report, clock);
    std::istringstream text(ConfigText());
    qx::fuzz::Check(programming.programConfig(text), "configuration refused: " + report.str());
    const std::vector<Bytes> images = dfu->images();
    qx::fuzz::Check(!images.empty() && images.back() == CONFIG,
                    "configuration not written last: " + std::to_string(images.size()) + " images; " + report.str());
    if (images.size() == 2) {
        CheckWrittenRegion(images.front(), stored, reply);
        storedRoad.taken();
    } else {
        qx::fuzz::Check(images.size() == 1, "more than one UPD write");
    }
    return 0;
}

// `edid` with a serial-number string descriptor holding `text` (up to 13 characters) at `at`.
Bytes WithSerialString(Bytes edid, std::size_t at, std::string const& text) {
    std::fill_n(edid.begin() + static_cast<std::ptrdiff_t>(at), 5, 0);
    edid[at + 3] = SERIAL_STRING_TAG;
    std::fill_n(edid.begin() + static_cast<std::ptrdiff_t>(at + STRING_START), DESCRIPTOR_SIZE - STRING_START, ' ');
    edid[at + STRING_START + text.size()] = '\n';
    std::copy(text.begin(), text.end(), edid.begin() + static_cast<std::ptrdiff_t>(at + STRING_START));
    qx::test::FixEdidChecksums(edid);
    return edid;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    auto seed = [](Bytes const& storedEdid, Bytes const& reply) {
        const Bytes value = qx::test::EdidRecord(storedEdid);
        return SeedWriter().u16(static_cast<std::uint16_t>(value.size())).bytes(value).bytes(reply).done();
    };
    const Bytes stored = qx::test::PatternEdid(1, 5);
    const Bytes withSerial = WithSerialString(qx::test::PatternEdid(1, 5), 90, "UPD-SERIAL");
    return {
        {"one-block", seed(stored, Sim::Block(Sim::CMD_EDID, qx::test::PatternEdid(1, 9)))},
        {"two-blocks", seed(qx::test::EdidWithFreeDescriptor(2, 5), Sim::Block(Sim::CMD_EDID, qx::test::PatternEdid(2, 9)))},
        {"free-descriptor", seed(qx::test::EdidWithFreeDescriptor(1, 5), Sim::Block(Sim::CMD_EDID, qx::test::EdidWithFreeDescriptor(1, 9)))},
        {"no-config-edid", seed(stored, Sim::Block(Sim::CMD_EDID, {}))},
        {"eight-blocks", seed(stored, Sim::Block(Sim::CMD_EDID, qx::test::PatternEdid(8, 9)))},
        {"serial-string-taken", seed(withSerial, Sim::Block(Sim::CMD_EDID, qx::test::EdidWithFreeDescriptor(2, 9)))},
        {"serial-string-dropped",
         seed(stored, Sim::Block(Sim::CMD_EDID, WithSerialString(qx::test::PatternEdid(1, 9), 54, "CONFIG")))},
        {"serial-string-kept", seed(withSerial, Sim::Block(Sim::CMD_EDID, {}))},
    };
}
