// Gamma-curve .csv text (256 lines of three 10-bit values) taken into the UPD store. A
// curve the store takes is written as one record holding its index and values in range.

#include "core/sys/usb/DeviceList.h"
#include "mtt/LittleEndian.h"
#include "mtt/UpdData.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/NoFileReader.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/SimDfuEngine.h"

#include <sstream>
#include <stdexcept>

namespace {

using qx::fuzz::Bytes;
using qx::test::SimDfuEngine;
using qx::vorn::qx3::mtt::upddata::UpdData;
namespace config = qx::qx3arc::config;

// Two bytes ahead of three curves of GAMMA_ENTRIES 2-byte values. With 256 entries that is 2 +
// 1536 = 1538 bytes.
constexpr std::size_t CURVE_VALUE_SIZE = 2 + 3 * 2 * UpdData::GAMMA_ENTRIES;

qx::fuzz::MainRoad writtenRoad("a curve taken and written into the store");

// The record is a little-endian u16 tag and u16 length followed by the value. The index is the
// value's second byte, at offset 5, and the curve values run from offset 6 to the value's end, two
// bytes each.
void CheckWrittenCurve(Bytes const& region, std::uint8_t index) {
    qx::fuzz::Check(region.size() >= 4 + CURVE_VALUE_SIZE, "no curve record written");
    qx::fuzz::Check(qx::vorn::qx3::mtt::ReadLe16(&region[0]) == config::tag_UpdGammaCurve &&
                        qx::vorn::qx3::mtt::ReadLe16(&region[2]) == CURVE_VALUE_SIZE,
                    "curve record has another tag or length");
    qx::fuzz::Check(region[5] == index, "curve record holds another index");
    for (std::size_t at = 6; at < 4 + CURVE_VALUE_SIZE; at += 2) {
        qx::fuzz::Check(qx::vorn::qx3::mtt::ReadLe16(&region[at]) <= UpdData::GAMMA_MAX_VALUE,
                        "curve value out of range");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    // Values run from 0 up to and including GAMMA_CURVE_COUNT.
    const std::uint8_t index = input.u8() % (UpdData::GAMMA_CURVE_COUNT + 1);
    const std::string text = input.restAsText();
    {
        // The line parser runs on its own stream first, so it is exercised even when setLut later
        // rejects the text.
        std::istringstream stream(text);
        (void)UpdData::lutfileLinesFromStream(stream);
    }
    auto dfu = std::make_shared<SimDfuEngine>();
    qx::test::SimMaintenanceEngine::Options options;
    options.configSectionAddress = 0;
    qx::test::SimulatedMttDevice sim(options, dfu);
    qx::test::SimUsbBus bus;
    UpdData upd(bus, sim.handle);
    // The store starts from an empty region, so the curve's record is the first one written.
    upd.read(); // an erased region: no records
    try {
        std::istringstream csv(text);
        // Rejected text or a rejected index throws runtime_error, which ends the run without any
        // check.
        upd.setLut(csv, index);
    } catch (std::runtime_error const&) {
        return 0;
    }
    qx::test::NoFileReader reader;
    qx::fuzz::Check(upd.write(sim.handle, reader, qx::sys::usb::lookupUsbDeviceHandle, ""), "curve not written");
    // The simulated device's image starts with the region, so the curve record sits at offset 0.
    CheckWrittenCurve(dfu->image(), index);
    writtenRoad.taken();
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // Lines of "r,g,b" with the given separator and line end.
    auto csv = [](std::uint8_t index, const std::string& separator, const std::string& end, std::size_t lines) {
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) {
            text += std::to_string(i) + separator + std::to_string(1023 - i) + separator +
                    std::to_string(i * 4 % 1024) + end;
        }
        return SeedWriter().u8(index).text(text).done();
    };
    return {
        {"commas", csv(0, ",", "\n", 256)},
        {"tabs-crlf", csv(4, "\t", "\r\n", 256)},
        {"short", csv(1, ",", "\n", 255)},
        {"index-5", csv(5, ",", "\n", 256)},
    };
}
