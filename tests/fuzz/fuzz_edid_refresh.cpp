// The update flow's EDID refresh on a type 0 device: the EDID kept in the UPD region and
// the configuration EDID the device answers, both device data, merged (serial number,
// serial text and date carried over) and written back into the region before the
// configuration. What is written fits the region, keeps the other records, and holds a
// complete EDID with right checksums that carries the stored serial number.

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

#include <map>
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

qx::fuzz::MainRoad storedRoad("a refresh that stored an EDID");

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

void CheckWrittenRegion(Bytes const& region, Bytes const& stored, Bytes const& reply) {
    qx::fuzz::Check(region.size() <= UpdData::REGION_SIZE, "UPD store written past the region");
    const auto records = Records(region);
    qx::fuzz::Check(records.count(SERIAL.tag) && records.at(SERIAL.tag) == SERIAL.value, "USB serial record lost");
    qx::fuzz::Check(records.count(MAC.tag) && records.at(MAC.tag) == MAC.value, "MAC address record lost");
    qx::fuzz::Check(records.count(config::tag_UpdEdid) != 0, "EDID record lost");
    const Bytes& value = records.at(config::tag_UpdEdid);
    qx::fuzz::Check(!value.empty(), "empty EDID record");
    const Bytes edid(value.begin() + 1, value.end());
    const std::size_t replied = reply.size() >= 4 ? reply.size() - 4 : 0;
    const bool noConfigEdid = reply.size() >= 4 && reply[2] == 0 && reply[3] == 0;
    const Bytes storedEdid(stored.begin() + 1, stored.end());
    // A device without a configuration EDID leaves the stored one in place.
    qx::fuzz::Check(noConfigEdid ? edid.size() == storedEdid.size() : edid.size() <= replied,
                    "EDID of " + std::to_string(edid.size()) + " bytes stored from a reply of " +
                        std::to_string(replied));
    qx::fuzz::Check(EdidUtils::SizeIsValid(edid.size()) && EdidUtils::HeaderIsValid(edid) &&
                        EdidUtils::CheckEdidChecksums(edid),
                    "stored EDID is not a valid EDID");
    qx::fuzz::Check(EdidUtils::GetSerialNumber(edid) == EdidUtils::GetSerialNumber(storedEdid),
                    "stored serial number not carried over");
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

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    auto seed = [](Bytes const& storedEdid, Bytes const& reply) {
        const Bytes value = qx::test::EdidRecord(storedEdid);
        return SeedWriter().u16(static_cast<std::uint16_t>(value.size())).bytes(value).bytes(reply).done();
    };
    const Bytes stored = qx::test::PatternEdid(1, 5);
    return {
        {"one-block", seed(stored, Sim::Block(Sim::CMD_EDID, qx::test::PatternEdid(1, 9)))},
        {"two-blocks", seed(qx::test::EdidWithFreeDescriptor(2, 5), Sim::Block(Sim::CMD_EDID, qx::test::PatternEdid(2, 9)))},
        {"free-descriptor", seed(qx::test::EdidWithFreeDescriptor(1, 5), Sim::Block(Sim::CMD_EDID, qx::test::EdidWithFreeDescriptor(1, 9)))},
        {"no-config-edid", seed(stored, Sim::Block(Sim::CMD_EDID, {}))},
        {"eight-blocks", seed(stored, Sim::Block(Sim::CMD_EDID, qx::test::PatternEdid(8, 9)))},
    };
}
