// Maintenance replies as a device sends them (result blocks: u16 id, u16 length, payload):
// the firmware-version, configuration-information, OTP, EDID and raw-flash queries. A reply
// that holds fewer bytes than the fields a query returns is a failed query: nothing a query
// returns may come from zero fill instead of the device, and the chip number and the device
// type are the ones the reply carried.

#include "mtt/EdidCommands.h"
#include "mtt/InfoCommands.h"
#include "mtt/LittleEndian.h"
#include "mtt/RawFlashReader.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/SimulatedMttDevice.h"

#include <cstdio>
#include <stdexcept>

namespace {

using qx::fuzz::Bytes;
using qx::test::SimMaintenanceEngine;
namespace Sim = qx::test::SimMaintenance;
namespace info = qx::vorn::qx3::mtt::infocommands;
using qx::modular::mtt::ConfigInfoResults;

enum Query : std::uint8_t { PRIMARY, BACKUP, CONFIG_INFO, OTP_INFO, OTP_ERRORS, CONFIG_EDID, RAW_FLASH, QUERIES };

constexpr std::uint32_t FLASH_ADDRESS = 0x600000;
// Configuration information: the short layout ends with the version at 148-150, the full
// one has it at 364-366.
constexpr std::size_t SHORT_VERSION_END = 151;
constexpr std::size_t FULL_VERSION_END = ConfigInfoResults::REQUIRED_VERSION_OFFSET + 3;

qx::fuzz::MainRoad versionRoad("a firmware version read");
qx::fuzz::MainRoad configInfoRoad("a required firmware version read from configuration information");
qx::fuzz::MainRoad chipRoad("a chip number and a device type read as the reply carried them");
qx::fuzz::MainRoad edidRoad("a configuration EDID taken");
qx::fuzz::MainRoad flashRoad("raw flash read as the flash holds it");

const qx::sys::Version NO_VERSION{0, 0, 0};

// The device types of the maker's chip numbers, the first rule that matches deciding: family
// digits (bits 12 to 15) 6 and 7, then 8; the parts 0x9142 and 0x9154 in either stepping
// (bit 0); family digits 4 and 5 and the chips 0x9170 to 0x9173. Any other chip is type 0.
struct ChipRule {
    std::uint32_t mask;
    std::uint32_t value;
    info::DeviceType type;
};
constexpr ChipRule CHIP_RULES[] = {
    {0xF000, 0x6000, info::DeviceType::Type2},     {0xF000, 0x7000, info::DeviceType::Type2},
    {0xF000, 0x8000, info::DeviceType::Type3},     {0xFFFFFFFE, 0x9142, info::DeviceType::Type2},
    {0xFFFFFFFE, 0x9154, info::DeviceType::Type2}, {0xF000, 0x4000, info::DeviceType::Type1},
    {0xF000, 0x5000, info::DeviceType::Type1},     {0xFFFFFFFC, 0x9170, info::DeviceType::Type1},
};

info::DeviceType TypeOfChip(std::uint32_t chip) {
    for (const ChipRule& rule : CHIP_RULES) {
        if ((chip & rule.mask) == rule.value) {
            return rule.type;
        }
    }
    return info::DeviceType::Type0;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The chip number and the device type come from the OTP information the device replied.
void CheckChip(Bytes const& reply, std::uint32_t sku, info::DeviceType type) {
    // Where the OTP information block carries the chip number: after the u16 id, the u16
    // length and a u32 of other public data.
    constexpr std::size_t chipAt = 8;
    qx::fuzz::Check(reply.size() >= chipAt + 4,
                    "chip number taken from a cut reply of " + std::to_string(reply.size()) + " bytes");
    const std::uint32_t chip = qx::vorn::qx3::mtt::ReadLe32(&reply[chipAt]);
    qx::fuzz::Check(sku == chip, "chip number " + Hex(sku) + " read from a reply carrying " + Hex(chip));
    qx::fuzz::Check(type == TypeOfChip(chip), "device type " + std::to_string(static_cast<int>(type)) +
                                                  " decided for chip number " + Hex(chip));
}

// Runs the query against a device that answers `reply`.
void Ask(Query query, Bytes const& reply, bool throwOnError) {
    SimMaintenanceEngine::Options options;
    options.configSectionAddress = 0;
    qx::test::SimulatedMttDevice sim(options);
    const std::uint16_t resultIds[] = {Sim::RESULT_PRIMARY_PACKAGE, Sim::RESULT_BACKUP_PACKAGE, Sim::RESULT_CONFIG_INFO,
                                       Sim::RESULT_OTP_INFO,        Sim::RESULT_OTP_ERROR_TABLE, Sim::CMD_EDID};
    if (query < RAW_FLASH) {
        sim.engine->setResult(resultIds[query], reply);
    }
    const std::size_t received = reply.size();
    try {
        switch (query) {
        case PRIMARY:
            if (info::GetPrimaryFirmwareVersion(sim.handle, throwOnError).firmwareVersion() != NO_VERSION) {
                versionRoad.taken();
            }
            break;
        case BACKUP:
            if (info::GetBackupFirmwareVersion(sim.handle, throwOnError).firmwareVersion() != NO_VERSION) {
                versionRoad.taken();
            }
            break;
        case CONFIG_INFO: {
            const qx::sys::Version required = info::GetConfigInfo(sim.handle).requiredFirmwareVersion();
            const bool shortLayout = received >= SHORT_VERSION_END && received <= static_cast<std::size_t>(info::CONFIG_INFO_SHORT_SIZE);
            // A header that says no payload follows stands for a device without configuration information.
            const bool headerAlone = received == 4 && reply[2] == 0 && reply[3] == 0;
            qx::fuzz::Check(shortLayout || received >= FULL_VERSION_END || (headerAlone && required == qx::sys::Version()),
                            "configuration information taken from a cut reply of " + std::to_string(received) + " bytes");
            if (required != NO_VERSION) {
                configInfoRoad.taken();
            }
            break;
        }
        case OTP_INFO: {
            const std::uint32_t sku = info::GetDeviceSku(sim.handle);
            CheckChip(reply, sku, info::GetDeviceType(sim.handle));
            chipRoad.taken();
            break;
        }
        case OTP_ERRORS:
            (void)info::GetOTPErrorTable(sim.handle);
            break;
        case CONFIG_EDID: {
            const Bytes untouched{0xEE};
            Bytes edid = untouched;
            qx::vorn::qx3::mtt::edidcommands::GetConfigEDID(sim.handle, edid, 0);
            if (edid != untouched) {
                const Bytes payload(reply.begin() + std::min<std::size_t>(4, received), reply.end());
                qx::fuzz::Check(edid.size() <= payload.size() && std::equal(edid.begin(), edid.end(), payload.begin()),
                                "EDID of " + std::to_string(edid.size()) + " bytes taken from a reply of " +
                                    std::to_string(payload.size()));
                edidRoad.taken();
            }
            break;
        }
        default:
            break;
        }
    } catch (std::runtime_error const&) {
    }
}

// Raw flash holding `content`, read back through result 8 with the answer cut or its
// header rewritten: what the reader returns is exactly the flash.
void ReadFlash(qx::fuzz::Input& input) {
    const std::uint32_t size = input.u16() % 9000;
    const int cutAt = input.u8() % 4;
    const int cutTo = input.u16() % 4200;
    const std::uint16_t newLength = input.u16();
    const bool rewrite = input.flag();
    const Bytes content = input.rest();
    SimMaintenanceEngine::Options options;
    options.configSectionAddress = 0;
    qx::test::SimulatedMttDevice sim(options);
    sim.engine->writeFlash(FLASH_ADDRESS, content);
    if (cutAt != 0) {
        sim.engine->failFlashRead(cutAt, cutTo);
    }
    if (rewrite) {
        sim.engine->rewriteAnswers([newLength](std::uint16_t id, Bytes& block) {
            if (id == Sim::RESULT_FLASH && block.size() >= 4) {
                block[2] = static_cast<std::uint8_t>(newLength);
                block[3] = static_cast<std::uint8_t>(newLength >> 8);
            }
        });
    }
    try {
        const Bytes read = qx::vorn::qx3::mtt::RawFlashReader::Create(sim.handle)->readRawFlashData(FLASH_ADDRESS, size);
        qx::fuzz::Check(read == sim.engine->readFlash(FLASH_ADDRESS, size), "raw flash read gave other bytes");
        if (!read.empty()) {
            flashRoad.taken();
        }
    } catch (std::runtime_error const&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const std::uint8_t choice = input.u8();
    const auto query = static_cast<Query>((choice & 0x7F) % QUERIES);
    if (query == RAW_FLASH) {
        ReadFlash(input);
        return 0;
    }
    Ask(query, input.rest(), (choice & 0x80) != 0);
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    auto reply = [](Query query, Bytes const& block) { return SeedWriter().u8(query | 0x80).bytes(block).done(); };
    const qx::sys::Version version{10, 4, 12};
    const Bytes configInfo = Sim::ConfigInfoBlock(version);
    const Bytes shortConfigInfo(configInfo.begin(), configInfo.begin() + info::CONFIG_INFO_SHORT_SIZE);
    const Bytes edid = qx::test::PatternEdid(2);
    return {
        {"primary", reply(PRIMARY, Sim::PackageInfoBlock(Sim::RESULT_PRIMARY_PACKAGE, version, 24))},
        {"primary-23", reply(PRIMARY, Sim::PackageInfoBlock(Sim::RESULT_PRIMARY_PACKAGE, version, 23))},
        {"backup", reply(BACKUP, Sim::PackageInfoBlock(Sim::RESULT_BACKUP_PACKAGE, version, 23))},
        {"config-info", reply(CONFIG_INFO, configInfo)},
        {"config-info-short", reply(CONFIG_INFO, shortConfigInfo)},
        {"config-info-header-alone", reply(CONFIG_INFO, Sim::Block(Sim::RESULT_CONFIG_INFO, {}))},
        {"otp", reply(OTP_INFO, Sim::OtpInfoBlock(0x9120))},
        {"otp-type1", reply(OTP_INFO, Sim::OtpInfoBlock(0x9171))},
        {"otp-type2", reply(OTP_INFO, Sim::OtpInfoBlock(0x9155))},
        {"otp-type3", reply(OTP_INFO, Sim::OtpInfoBlock(0x8001))},
        {"otp-errors", reply(OTP_ERRORS, Sim::Block(Sim::RESULT_OTP_ERROR_TABLE, Bytes(8, 3)))},
        {"edid", reply(CONFIG_EDID, Sim::Block(Sim::CMD_EDID, edid))},
        {"edid-none", reply(CONFIG_EDID, Sim::Block(Sim::CMD_EDID, {}))},
        {"flash", SeedWriter().u8(RAW_FLASH).u16(5000).u8(0).u16(0).u16(0).u8(0).bytes(edid).done()},
        {"flash-cut", SeedWriter().u8(RAW_FLASH).u16(300).u8(1).u16(100).u16(0).u8(0).bytes(edid).done()},
        {"flash-length", SeedWriter().u8(RAW_FLASH).u16(256).u8(0).u16(0).u16(4000).u8(1).bytes(edid).done()},
    };
}
