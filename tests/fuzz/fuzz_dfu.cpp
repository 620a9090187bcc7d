// What a DFU device tells the host: the functional and vendor descriptors on its DFU
// interface, the maker's vendor queries (firmware descriptor, companion-chip descriptors)
// and the status replies during a download. A status reply shorter than its six bytes is
// never taken as a status, and a download reported done reached the device whole: the
// header and the image as downloads of their own, then the download that ends them.

#include "core/sys/usb/Constants.h"
#include "firmwareupdater/DfuFirmware.h"
#include "firmwareupdater/DfuInterface.h"
#include "firmwareupdater/DfuStatus.h"
#include "firmwareupdater/ITestUsb.h"
#include "firmwareupdater/OzmDfuFirmware.h"
#include "firmwareupdater/ProgressTracker.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDfuEngine.h"
#include "tests/support/SimUsb.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace {

using qx::fuzz::Bytes;
using qx::test::SimDfuEngine;
using namespace qx::vorn::qx3::libfirmwareupdater;
namespace SimDfu = qx::test::SimDfu;
namespace SimProfile = qx::test::SimProfile;
namespace usb = qx::sys::usb;

constexpr std::uint16_t PRODUCT_ID = 0x1A2B;
// The client at 848 looks the device up by this identity, built from PRODUCT_ID and the serial the
// rig gives the device.
const std::string DEVICE_ID = "USB_1a2b-SER1";
// Each query gets one length byte from the input, in this order.
constexpr std::uint8_t VENDOR_QUERIES[] = {251, 252, 253, 254};

qx::fuzz::MainRoad descriptorRoad("a firmware descriptor read and written back");
qx::fuzz::MainRoad identityRoad("a firmware identity read from a device");
qx::fuzz::MainRoad downloadRoad("a download the device received whole");

// No-ops for the hooks that upgradeFirmware requires, so a download runs without stages broken or
// progress shown.
struct NoTest : ITestUsb {
    void breakStage(unsigned long) const override {}
};
struct NoProgress : ProgressTracker {
    void updateProgress(std::int64_t, std::int64_t) override {}
};

// A device in normal mode whose DFU interface carries `dfuExtra`.
struct Rig {
    // The device answers every request through the engine, and it must be attached to the bus
    // before a DfuInterface is created on it.
    explicit Rig(Bytes const& dfuExtra)
        : engine(std::make_shared<SimDfuEngine>(Options())),
          device(qx::test::MakeSimDevice({usb::QUOXEL_VENDOR_ID, PRODUCT_ID, "SER1"}, {Configuration(dfuExtra)})) {
        device->setResponder(engine);
        bus.attach(device);
    }

    static SimDfuEngine::Options Options() {
        SimDfuEngine::Options options;
        options.transferSize = 4096;
        options.busyPollTimeout = 10;
        options.blockZeroRestarts = true; // the header goes as a download of its own
        return options;
    }

    // The normal-mode configuration plus one DFU interface whose extra descriptor bytes come from
    // the input.
    static qx::test::SimConfiguration Configuration(Bytes const& dfuExtra) {
        qx::test::SimConfiguration config = SimProfile::NormalMode(false);
        qx::test::SimAltSetting dfu = SimProfile::DfuInterface();
        dfu.extra = dfuExtra;
        config.interfaces.push_back({{dfu}});
        return config;
    }

    std::shared_ptr<SimDfuEngine> engine;
    std::shared_ptr<qx::test::SimDevice> device;
    qx::test::SimUsbBus bus;
    qx::test::ManualClock clock;
};

// All output goes to a sink that is never read; only a firmware identity that reads counts as the
// road.
void ReadIdentities(DfuInterface& client) {
    std::ostringstream sink;
    if (const auto firmware = client.getFirmware()) {
        sink << *firmware;
        identityRoad.taken();
    }
    sink << client.getMinimalSupportedFirmwareVersion() << client.vendorDescriptorToString();
    if (const auto chip = client.getOzmDfuFirmware()) {
        sink << chip->isPresent() << chip->getVersion();
    }
    (void)client.getBlockSize();
}

// The descriptor parsers on their own, on bytes from the input.
void ParseDescriptors(qx::fuzz::Input& input) {
    std::ostringstream report;
    // Each length byte is reduced first: 45 gives 5 bytes, and fewer are taken when the input runs
    // short.
    const Bytes descriptor = input.take(input.u8() % 40);
    if (const auto firmware = DfuFirmware::FromUsbDescriptor(descriptor, &report)) {
        // A descriptor that parses is written back with the minimal version parsed from the same
        // bytes, and that output must parse again.
        const Bytes again = firmware->toUsbDescriptor(DfuInterface::ParseMinimalSupportedFirmwareVersion(descriptor));
        qx::fuzz::Check(DfuFirmware::FromUsbDescriptor(again, &report) != nullptr,
                        "a firmware descriptor written from a read one does not read");
        descriptorRoad.taken();
    }
    (void)DfuInterface::versionDescriptorToString(descriptor);
    // Lengths under 8, 10 and 8 bytes respectively.
    const Bytes type = input.take(input.u8() % 8);
    const Bytes version = input.take(input.u8() % 10);
    const Bytes ids = input.take(input.u8() % 8);
    (void)OzmDfuFirmware::GetOzmDfuFirmwareFromDescriptors(type, version, ids);
}

// What the device holds after a download reported done: the header and the image as it
// reassembled them, each begun with block 0, and the zero-length download after them.
void CheckReceived(SimDfuEngine const& engine, Bytes const& header, Bytes const& image) {
    // An empty header or image is left out of what the device must have received.
    std::vector<Bytes> expected;
    for (Bytes const& part : {header, image}) {
        if (!part.empty()) {
            expected.push_back(part);
        }
    }
    // Only the last images are compared, so earlier images before them are allowed: with 3
    // received and 2 expected, received[1] must equal the header and received[2] the image.
    const std::vector<Bytes> received = engine.images();
    qx::fuzz::Check(received.size() >= expected.size() &&
                        std::equal(expected.begin(), expected.end(), received.end() - static_cast<std::ptrdiff_t>(expected.size())),
                    "a download reported done, but the device received " + std::to_string(received.size()) +
                        " images other than the " + std::to_string(header.size()) + "-byte header and the " +
                        std::to_string(image.size()) + "-byte image");
    // A final block number of 0 is the zero-length download that ends the header and the image.
    qx::fuzz::Check(engine.finalBlockNumber() == std::uint16_t{0}, "a download reported done without its end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    // The descriptor parsers consume the front of the input before the rig is built from what
    // follows.
    ParseDescriptors(input);

    // The DFU interface's extra bytes: up to 255 of them, as one length byte allows.
    Rig rig(input.take(input.u8()));
    for (std::uint8_t query : VENDOR_QUERIES) {
        const std::uint8_t length = input.u8();
        // 0xFF makes the query fail with -9, 0 leaves it unanswered, and any other length answers
        // it with up to that many input bytes.
        if (length == 0xFF) {
            rig.engine->failVendorQuery(query, -9);
        } else if (length != 0) {
            rig.engine->answerVendorQuery(query, input.take(length));
        }
    }
    // Status replies of any length, then the engine's own.
    const std::size_t replies = input.u8() % 6;
    std::vector<Bytes> scripted;
    for (std::size_t i = 0; i < replies; ++i) {
        scripted.push_back(input.take(input.u8() % 9));
        rig.engine->scriptStatusBytes(scripted.back());
    }
    DfuInterface client(DEVICE_ID, rig.bus, rig.clock);
    // Without a device the client can reach, there is nothing further to test.
    if (!client.deviceFound()) {
        return 0;
    }
    ReadIdentities(client);
    // A short first reply is tested on its own through getDfuStatus on a new handle and the input
    // ends there.
    if (!scripted.empty() && scripted.front().size() < DFU_STATUS_LENGTH) {
        // The first status request meets the first scripted reply.
        const auto handle = std::make_shared<qx::test::SimUsbHandle>(rig.device);
        qx::fuzz::Check(!getDfuStatus(*handle, DFU_INTERFACE_NUMBER).has_value(), "a short status reply was taken");
        return 0;
    }
    // An image of up to 8999 bytes and a header of up to 63.
    const Bytes image = input.take(input.u16() % 9000);
    const Bytes header = input.take(input.u8() % 64);
    std::ostringstream out;
    NoTest test;
    NoProgress progress;
    // Only a download reported done is held to CheckReceived; a refused one is not a finding.
    if (client.upgradeFirmware(image, test, out, progress, header)) {
        CheckReceived(*rig.engine, header, image);
        downloadRoad.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // The functional descriptor alone, and with the firmware descriptor appended, serve as the two
    // kinds of DFU extra bytes.
    const Bytes functional = SimProfile::DfuInterface(4096).extra;
    const Bytes vendor = SimDfu::FirmwareDescriptor({10, 2, 7}, {9, 1, 0}, "VND1");
    Bytes extra = functional;
    extra.insert(extra.end(), vendor.begin(), vendor.end());
    // Writes the fields in the order LLVMFuzzerTestOneInput reads them: the firmware descriptor,
    // the three companion-chip parts, the DFU extra bytes, the four query lengths, the status
    // replies, the image and the header.
    auto seed = [&](Bytes const& dfuExtra, Bytes const& query254, std::vector<Bytes> const& statuses,
                    std::uint16_t imageSize) {
        SeedWriter writer;
        writer.u8(static_cast<std::uint8_t>(vendor.size())).bytes(vendor);
        // Lengths 3, 6 and 4 stay below the moduli 8, 10 and 8, so each part reads back whole.
        writer.u8(3).bytes({0, 0, 3}).u8(6).bytes({0, 0, 1, 2, 3, 0}).u8(4).bytes({0, 0, 7, 9});
        writer.u8(static_cast<std::uint8_t>(dfuExtra.size())).bytes(dfuExtra);
        // Queries 251 to 253 are left unanswered; only query 254 is answered, with `query254`.
        writer.u8(0).u8(0).u8(0).u8(static_cast<std::uint8_t>(query254.size())).bytes(query254);
        writer.u8(static_cast<std::uint8_t>(statuses.size()));
        for (Bytes const& status : statuses) {
            writer.u8(static_cast<std::uint8_t>(status.size())).bytes(status);
        }
        Bytes image(imageSize);
        // A repeating pattern so that misplaced bytes show: i = 0 gives 1, i = 1 gives 32, i = 9
        // gives 280, kept as 24.
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<std::uint8_t>(i * 31 + 1);
        }
        writer.u16(imageSize).bytes(image).u8(4).bytes({'H', 'E', 'A', 'D'});
        return writer.done();
    };
    // "short-status" gives a five-byte first reply and so takes the path at 853; "functional-only"
    // has no firmware descriptor and leaves query 254 unanswered.
    return {
        {"download", seed(extra, vendor, {}, 5000)},
        {"busy-statuses", seed(extra, vendor, {{0, 10, 0, 0, 4, 0}, {0, 0, 0, 0, 5, 0}}, 100)},
        {"short-status", seed(extra, vendor, {{0, 10, 0, 0, 4}}, 100)},
        {"functional-only", seed(functional, {}, {}, 10)},
    };
}
