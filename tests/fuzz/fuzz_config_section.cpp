// The configuration section in device flash ("cFG" 0xA0, tagged records, terminator) as
// the update reads it back, and a configuration block's records (name, minimum firmware)
// as programming checks them. The section read is exactly the flash bytes, and records are
// never read past the bytes.

#include "core/sys/usb/DeviceList.h"
#include "mtt/ConfigReader.h"
#include "mtt/FlashProgramming.h"
#include "mtt/MemUtil.h"
#include "mtt/RawFlashReader.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/NoFileReader.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/ManualClock.h"

#include <sstream>
#include <stdexcept>

namespace {

using qx::fuzz::Bytes;
using qx::test::SimConfigRecord;
using qx::test::SimMaintenanceEngine;
using namespace qx::vorn::qx3::mtt;
namespace Sim = qx::test::SimMaintenance;

// The input's first byte chooses between these two by its lowest bit; block checking always writes
// its memory file at the first one.
constexpr std::uint32_t START_ADDRESSES[] = {0x600000, 0xE00000};

qx::fuzz::MainRoad sectionRoad("a configuration section read back from flash");
qx::fuzz::MainRoad blockRoad("a configuration block that programming found compatible");

// A runtime_error means the reader refused the flash contents, which is not a finding; any section
// it does return must have been found at `address`, be within CONFIG_SECTION_MAX_SIZE and equal
// the flash bytes there.
void ReadSection(qx::test::SimulatedMttDevice& sim, std::uint32_t address) {
    try {
        ConfigReader reader(RawFlashReader::Create(sim.handle));
        const Bytes section = reader.readConfigBytes();
        qx::fuzz::Check(reader.getConfigStartAddress() == address, "section found at another address");
        qx::fuzz::Check(section.size() <= CONFIG_SECTION_MAX_SIZE, "section read past its largest size");
        qx::fuzz::Check(section == sim.engine->readFlash(address, section.size()),
                        "section read differs from the flash");
        sectionRoad.taken();
    } catch (std::runtime_error const&) {
    }
}

// The block as configuration programming checks it before writing anything.
void CheckBlock(qx::test::SimulatedMttDevice& sim, Bytes const& block) {
    // Each of these three may throw on a malformed block; their results are not checked, and the
    // compatibility check below runs whether or not they threw.
    try {
        FlashProgramming::checkHeaderValid(block);
        (void)FlashProgramming::getConfigName(block);
        Bytes value;
        FlashProgramming::getConfigDataByTag(CONFIG_MIN_FIRMWARE_VERSION_TAG, block, value);
    } catch (std::runtime_error const&) {
    }
    // Programming is wired to the simulated device for both handles, with a file reader that finds
    // no files and a clock that only moves when set.
    qx::test::SimUsbBus bus;
    qx::test::NoFileReader reader;
    std::ostringstream report;
    qx::test::ManualClock clock;
    FlashProgramming programming(bus, sim.handle, sim.handle, reader, qx::sys::usb::lookupUsbDeviceHandle, "", report,
                                 clock);
    // The block goes through the same memory-file text that checkConfigCompatibility reads, so the
    // check sees exactly the input bytes.
    std::ostringstream text;
    WriteMemFile(text, block, START_ADDRESSES[0]);
    std::istringstream memText(text.str());
    try {
        if (programming.checkConfigCompatibility(memText)) {
            blockRoad.taken();
        }
    } catch (std::runtime_error const&) {
    }
}

} // namespace

// The same bytes serve both as the flash contents read back and as a configuration block checked
// by programming.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const std::uint8_t choice = input.u8();
    // Bit 0 of the first byte picks the address; bit 1 picks the chip number below.
    const std::uint32_t address = START_ADDRESSES[choice & 1];
    const Bytes section = input.rest();
    SimMaintenanceEngine::Options options;
    options.configSectionAddress = 0;
    options.chipNumber = (choice & 2) ? 0x4120 : 0x9120; // type 1 has a default minimum firmware
    qx::test::SimulatedMttDevice sim(options);
    // Everything after the first byte is written unchanged, so an empty input leaves an empty
    // section at the chosen address.
    sim.engine->writeFlash(address, section);
    ReadSection(sim, address);
    CheckBlock(sim, section);
    return 0;
}

// Each seed is the choice byte followed by a section built from records, the layout
// LLVMFuzzerTestOneInput reads.
std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    auto seed = [](std::uint8_t choice, std::vector<SimConfigRecord> const& records) {
        return SeedWriter().u8(choice).bytes(qx::test::ConfigSectionBytes(records)).done();
    };
    const SimConfigRecord name{Sim::CONFIG_NAME_TAG, {'S', 'I', 'M', '_', 'C', 'F', 'G'}};
    const SimConfigRecord minimum{Sim::CONFIG_MIN_FIRMWARE_TAG, {10, 0, 0}};
    // A valid two-record section with its last six bytes cut off, so it ends inside what the
    // records wrote.
    Bytes cut = qx::test::ConfigSectionBytes({name, minimum});
    cut.resize(cut.size() - 6);
    // Choice 0 and 2 both use the first address, differing in chip number; "second-address" also
    // carries a record with tag 0x1234 and 33 bytes, and "twice" repeats the name.
    return {
        {"name-and-minimum", seed(0, {name, minimum})},
        {"second-address", seed(1, {minimum, name, {0x1234, Bytes(33, 7)}})},
        {"type1-no-minimum", seed(2, {name})},
        {"twice", seed(0, {name, name})},
        {"cut", SeedWriter().u8(0).bytes(cut).done()},
    };
}
