// The UPD store as a device holds it (records in a 16 KiB flash region, read in 4 KiB
// chunks), edited by the setters and written back by DFU. What is written never exceeds
// the region, and a store read and written back reads and writes back unchanged.

#include "core/sys/usb/DeviceList.h"
#include "mtt/UpdData.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/NoFileReader.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/SimDfuEngine.h"

#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

using qx::fuzz::Bytes;
using qx::test::SimConfigRecord;
using qx::test::SimDfuEngine;
using qx::test::SimMaintenanceEngine;
using qx::vorn::qx3::mtt::upddata::UpdData;
namespace config = qx::qx3arc::config;

constexpr std::uint32_t TYPE3_CHIP = 0x8120;
constexpr std::uint32_t TYPE3_REGION = 0x3F8000;

// A device in maintenance mode with the region holding `region` (the rest erased), taking
// DFU downloads on the same handle.
struct Device {
    Device(Bytes const& region, bool type3)
        : dfu(std::make_shared<SimDfuEngine>()), sim(Options(type3), dfu) {
        sim.engine->writeFlash(type3 ? TYPE3_REGION : UpdData::FIXED_ADDRESS, region);
    }

    static SimMaintenanceEngine::Options Options(bool type3) {
        SimMaintenanceEngine::Options options;
        options.configSectionAddress = 0;
        if (type3) {
            options.chipNumber = TYPE3_CHIP;
            options.updRegionAddress = TYPE3_REGION;
        }
        return options;
    }

    // The bytes the store programs, or nothing when writing failed.
    std::optional<Bytes> write(UpdData& upd) {
        qx::test::NoFileReader reader;
        try {
            if (!upd.write(sim.handle, reader, qx::sys::usb::lookupUsbDeviceHandle, "")) {
                return std::nullopt;
            }
        } catch (std::runtime_error const&) {
            return std::nullopt;
        }
        return dfu->image();
    }

    std::shared_ptr<SimDfuEngine> dfu;
    qx::test::SimulatedMttDevice sim;
    qx::test::SimUsbBus bus;
};

qx::fuzz::MainRoad readRoad("a read that succeeded and found an EDID");
qx::fuzz::MainRoad writeRoad("a write that was checked");

enum Edit : std::uint8_t { EDID, SERIAL, MAC, KEY, VCP, ERASE_VCPS, EDITS };

// The store of a device whose region holds `region`, read and written back.
std::optional<Bytes> ReadAndWrite(Bytes const& region, bool type3) {
    Device device(region, type3);
    UpdData upd(device.bus, device.sim.handle);
    upd.read();
    return device.write(upd);
}

void CheckSame(Bytes const& written, std::optional<Bytes> const& rewritten) {
    if (rewritten && *rewritten == written) {
        return;
    }
    std::size_t at = 0;
    while (rewritten && at < std::min(rewritten->size(), written.size()) && (*rewritten)[at] == written[at]) {
        ++at;
    }
    qx::fuzz::Fail("UPD store of " + std::to_string(written.size()) + " bytes written back as " +
                   (rewritten ? std::to_string(rewritten->size()) + " bytes, first difference at " + std::to_string(at)
                              : std::string("nothing")));
}

void ApplyEdits(UpdData& upd, qx::fuzz::Input& input) {
    const std::size_t count = input.u8() % 8;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            switch (static_cast<Edit>(input.u8() % EDITS)) {
            case EDID:
                upd.setEdid(input.take(input.u16() % 1100));
                break;
            case SERIAL: {
                const Bytes text = input.take(input.u8());
                const std::uint16_t language = input.u16();
                upd.setUsbSerialString(std::wstring(text.begin(), text.end()), language, input.flag());
                break;
            }
            case MAC: {
                Bytes address = input.take(6);
                address.resize(6);
                upd.setMacAddr(address.data(), input.u8() % 3);
                break;
            }
            case KEY:
                upd.setApplicationKey(input.u16());
                break;
            case VCP: {
                const std::uint16_t code = input.u16();
                upd.setVendorVcp(code, input.u16());
                break;
            }
            default:
                upd.eraseVendorVcpData();
                break;
            }
        } catch (std::exception const&) {
            // refused edits leave the store as it was
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const bool type3 = input.flag();
    // Edits come first in the input, the region after them.
    qx::fuzz::Input edits(data + 1, size > 0 ? size - 1 : 0);
    const std::size_t editBytes = edits.u16() % 2048;
    qx::fuzz::Input editInput(data + std::min<std::size_t>(size, 3), std::min<std::size_t>(editBytes, size > 3 ? size - 3 : 0));
    const std::size_t regionStart = std::min<std::size_t>(size, 3 + editBytes);
    const Bytes region(data + regionStart, data + size);

    Device first(region, type3);
    UpdData upd(first.bus, first.sim.handle);
    try {
        upd.read();
    } catch (std::runtime_error const&) {
        return 0;
    }
    Bytes edid;
    try {
        upd.getEdid(edid);
    } catch (std::runtime_error const&) {
    }
    if (!edid.empty()) {
        readRoad.taken();
    }
    ApplyEdits(upd, editInput);
    const std::optional<Bytes> written = first.write(upd);
    if (!written) {
        return 0;
    }
    qx::fuzz::Check(written->size() <= UpdData::REGION_SIZE,
                    "UPD store of " + std::to_string(written->size()) + " bytes written into the region");

    // What is written may read as less than it holds: an edit may store an all-zero MAC
    // address, and a value longer than its record is written cut to the record (a MAC
    // address record of 17 bytes whose first 6 are zero), both of which read as none. So
    // the store must settle after one more read and write, and then stay as it is.
    const std::optional<Bytes> settled = ReadAndWrite(*written, type3);
    qx::fuzz::Check(settled.has_value(), "a written UPD store cannot be written back");
    const std::optional<Bytes> again = ReadAndWrite(*settled, type3);
    CheckSame(*settled, again);
    writeRoad.taken();
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // Layout: type-3 flag, u16 length of the edits, the edits, the region.
    auto seed = [](bool type3, Bytes const& edits, Bytes const& region) {
        return SeedWriter().u8(type3 ? 1 : 0).u16(static_cast<std::uint16_t>(edits.size())).bytes(edits).bytes(region).done();
    };
    Bytes edidValue{0};
    const Bytes edid = qx::test::PatternEdid(2);
    edidValue.insert(edidValue.end(), edid.begin(), edid.end());
    const Bytes serial = {'A', 0, 'B', 0, 'C', 0};
    const Bytes region = qx::test::UpdRegionBytes({{config::tag_UpdUsbDeviceSerial, serial},
                                                   {config::tag_UpdEdid, edidValue},
                                                   {config::tag_UpdApplicationKey, {0x34, 0x12}},
                                                   {config::tag_UpdMacAddress0, {1, 2, 3, 4, 5, 6}}});
    std::vector<SimConfigRecord> gammaRecords(11, SimConfigRecord{config::tag_UpdGammaCurve, {0}});
    const Bytes edits = SeedWriter()
                            .u8(5)
                            .u8(KEY).u16(0xBEEF)
                            .u8(VCP).u16(0xE3).u16(77)
                            .u8(MAC).bytes({9, 8, 7, 6, 5, 4}).u8(1)
                            .u8(SERIAL).u8(6).bytes({'S', 'N', '0', '0', '0', '1'}).u16(0x409).u8(1)
                            .u8(EDID).u16(128).bytes(qx::test::PatternEdid(1))
                            .done();
    return {
        {"records", seed(false, {}, region)},
        {"records-type3", seed(true, {}, region)},
        {"edits", seed(false, edits, region)},
        {"eleven-gamma", seed(false, {}, qx::test::UpdRegionBytes(gammaRecords))},
        {"erased", seed(false, edits, {})},
    };
}
