/*
 * Drives DfuInterface against a simulated USB bus. Its one device has a normal-mode configuration
 * plus a DFU interface, interface 1, whose requests a SimDfuEngine answers, and a ManualClock
 * records every sleep. The tests cover binding to the device, block download with progress and
 * test stages, the fallback from blocks above 4096 bytes, failures reported on the output stream,
 * retrying DETACH after a kernel driver is detached, reading firmware identity and the companion
 * chip, and the free helper functions. Each result is checked against the control setups the
 * device recorded.
 */
#include "firmwareupdater/DfuInterface.h"

#include "core/sys/libutils/SyncPoint.h"
#include "core/sys/usb/Constants.h"
#include "tests/core/sys/usb/LogTail.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDevice.h"
#include "tests/support/SimDfuEngine.h"
#include "tests/support/SimUsb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

using qx::sys::Version;
using qx::test::Bytes;
using qx::test::SimDfuEngine;
using qx::test::SimSetup;
namespace SimDfu = qx::test::SimDfu;
namespace SimProfile = qx::test::SimProfile;
namespace usb = qx::sys::usb;

// Together with the serial "SER1" below, this makes DEVICE_ID, whose form is "USB_" plus the
// product id in lowercase hex, a dash and the serial.
constexpr std::uint16_t PRODUCT_ID = 0x1A2B;
const std::string DEVICE_ID = "USB_1a2b-SER1";
constexpr int STALL = -9; // LIBUSB_ERROR_PIPE
// What the simulated handle reports as its last error.
const std::string HANDLE_ERROR = "LIBUSB_SUCCESS";

// Serves as the vendor descriptor that DfuRig puts after the functional descriptor, with version
// 10.2.7, minimum 9.1.0 and id "VND1".
const Bytes VENDOR = SimDfu::FirmwareDescriptor({10, 2, 7}, {9, 1, 0}, "VND1");

// The engine of a device whose functional descriptor names this transfer size.
SimDfuEngine::Options engineOptions(std::uint16_t transferSize = 4096, int busyPolls = 0) {
    SimDfuEngine::Options options;
    options.transferSize = transferSize;
    options.busyPolls = busyPolls;
    options.busyPollTimeout = 10;
    return options;
}

// The extra bytes of the profile's DFU alternate setting: its functional descriptor, carrying this
// transfer size.
Bytes functional(std::uint16_t transferSize) { return SimProfile::DfuInterface(transferSize).extra; }

// Concatenates descriptors in order, as they sit in an interface's extra bytes.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Byte i is i*31 + seed modulo 256 (1, 32, 63 and so on for seed 1), so a misplaced or missing
// block shows up in the comparison of images.
Bytes patterned(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return bytes;
}

// A device in normal mode whose DFU interface carries `dfuExtra` (functional and vendor
// descriptors) and whose DFU requests the engine answers.
struct DfuRig {
    // The engine becomes the device's responder before the device is attached, so every DFU
    // request reaching the bus is answered by it.
    explicit DfuRig(const Bytes& dfuExtra = join({functional(4096), VENDOR}),
                    SimDfuEngine::Options options = engineOptions())
        : engine(std::make_shared<SimDfuEngine>(options)),
          device(qx::test::MakeSimDevice({usb::QUOXEL_VENDOR_ID, PRODUCT_ID, "SER1"}, {configuration(dfuExtra)})) {
        device->setResponder(engine);
        bus.attach(device);
    }

    // Appends the DFU alternate setting as the interface after those of normal mode, which is why
    // the DFU requests carry wIndex 1.
    static qx::test::SimConfiguration configuration(const Bytes& dfuExtra) {
        qx::test::SimConfiguration config = SimProfile::NormalMode(false);
        qx::test::SimAltSetting dfu = SimProfile::DfuInterface();
        dfu.extra = dfuExtra;
        config.interfaces.push_back({{dfu}});
        return config;
    }

    // An empty id binds to any device with the descriptors; the client shares the rig's bus and
    // clock.
    [[nodiscard]] std::unique_ptr<DfuInterface> client(const std::string& id = DEVICE_ID) {
        return std::make_unique<DfuInterface>(id, bus, clock);
    }

    // Class and vendor requests to the DFU interface with this bRequest, in order.
    [[nodiscard]] std::vector<SimSetup> requests(std::uint8_t request) const {
        std::vector<SimSetup> found;
        for (const SimSetup& setup : device->controlSetups()) {
            // The mask 0x60 selects the request-type bits, so standard requests are skipped and
            // class and vendor requests are kept; wIndex 1 is the DFU interface.
            if ((setup.bmRequestType & 0x60) != 0 && setup.wIndex == 1 && setup.bRequest == request) {
                found.push_back(setup);
            }
        }
        return found;
    }

    std::shared_ptr<SimDfuEngine> engine;
    std::shared_ptr<qx::test::SimDevice> device;
    qx::test::SimUsbBus bus;
    qx::test::ManualClock clock;
};

struct StageRecorder : ITestUsb {
    // Records each stage in the order upgradeFirmware reports it.
    void breakStage(unsigned long stage) const override { stages.push_back(stage); }
    mutable std::vector<unsigned long> stages;
};

struct ProgressRecorder : ProgressTracker {
    void updateProgress(std::int64_t elapsed, std::int64_t remaining) override {
        updates.emplace_back(elapsed, remaining);
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> updates;
};

struct Download {
    bool result = false;
    std::string out;
    std::vector<unsigned long> stages;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

// Runs one upgradeFirmware call and keeps its result, the stream text, the stages and the progress
// updates together for comparison.
Download download(DfuInterface& client, const Bytes& image, const Bytes& header = {}) {
    StageRecorder test;
    ProgressRecorder tracker;
    std::ostringstream out;
    Download run;
    run.result = client.upgradeFirmware(image, test, out, tracker, header);
    run.out = out.str();
    run.stages = test.stages;
    run.progress = tracker.updates;
    return run;
}

// The wLength of each setup in turn, which is the size of each DNLOAD block.
std::vector<std::uint16_t> lengths(const std::vector<SimSetup>& setups) {
    std::vector<std::uint16_t> result;
    std::transform(setups.begin(), setups.end(), std::back_inserter(result),
                   [](const SimSetup& s) { return s.wLength; });
    return result;
}

TEST(DfuInterfaceTest, BindsOnlyToADeviceWithFunctionalAndVendorDescriptors) {
    struct Case {
        std::string name;
        Bytes dfuExtra;
        std::string deviceId;
        bool bound;
    };
    // A zero byte between descriptors is stepped over. A vendor descriptor cut to 10 of its 16
    // bytes is not found. Trailing bytes whose length byte overruns the end are ignored once both
    // descriptors have been found.
    const std::vector<Case> cases{
        {"both descriptors", join({functional(4096), VENDOR}), DEVICE_ID, true},
        {"any device for an empty id", join({functional(4096), VENDOR}), "", true},
        {"another device id", join({functional(4096), VENDOR}), "USB_1a2b-SER2", false},
        {"no functional descriptor", VENDOR, DEVICE_ID, false},
        {"no vendor descriptor", functional(4096), DEVICE_ID, false},
        {"zero length byte stepped over", join({functional(4096), {0}, VENDOR}), DEVICE_ID, true},
        {"vendor descriptor cut at the end", join({functional(4096), Bytes(VENDOR.begin(), VENDOR.begin() + 10)}),
         DEVICE_ID, false},
        {"cut descriptor after both", join({functional(4096), VENDOR, {16, 0x40, 1}}), DEVICE_ID, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DfuRig rig(c.dfuExtra);
        const auto client = rig.client(c.deviceId);
        EXPECT_EQ(client->deviceFound(), c.bound);
        if (c.bound) {
            EXPECT_EQ(client->getProductName(), qx::sys::ToWideString("Sim display"));
            EXPECT_EQ(client->getVendorDescriptor(), VENDOR);
            EXPECT_EQ(client->getDescriptors(), *rig.device->configDescriptorBytes(0));
            EXPECT_EQ(client->getMinimalSupportedFirmwareVersion(), Version(9, 1, 0));
            // Binding leaves configuration 1 active on the device.
            EXPECT_EQ(rig.device->activeConfiguration(), 1);
            // A client that is already bound refuses a second handle.
            EXPECT_FALSE(client->readDescriptors(std::make_shared<qx::test::SimUsbHandle>(rig.device)))
                << "a bound client keeps its device";
            continue;
        }
        // An unbound client fails the download with a message and stage 1 only, and sends no
        // DETACH.
        const Download run = download(*client, patterned(100));
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.out, "Device " + c.deviceId + " DFU interface could not be found\n");
        EXPECT_TRUE(rig.requests(SimDfu::DETACH).empty());
        EXPECT_EQ(run.stages, std::vector<unsigned long>{1});
    }
}

TEST(DfuInterfaceTest, DownloadsTheImageInBlocksWithProgress) {
    DfuRig rig(join({functional(4096), VENDOR}), engineOptions(4096, 1));
    const auto client = rig.client();
    const Bytes image = patterned(10000);

    const Download run = download(*client, image);

    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.out, "Block size = 4096\nFirmware sent");
    EXPECT_EQ(rig.engine->image(), image);
    // 10000 bytes in 4096-byte blocks make blocks 0, 1 and 2, followed by an empty closing DNLOAD
    // sent with block number 0.
    EXPECT_EQ(rig.engine->blockNumbers(), (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(rig.engine->finalBlockNumber(), std::optional<std::uint16_t>(0));
    // 4096 + 4096 + 1808 = 10000, and the final 0 is the empty DNLOAD that ends the download.
    EXPECT_EQ(lengths(rig.requests(SimDfu::DNLOAD)), (std::vector<std::uint16_t>{4096, 4096, 1808, 0}));
    ASSERT_EQ(rig.requests(SimDfu::DETACH).size(), 1U);
    // A class request out to interface 1 with wValue 100, the DETACH timeout of the DFU standard,
    // and no data.
    EXPECT_EQ(rig.requests(SimDfu::DETACH)[0], (SimSetup{0x21, SimDfu::DETACH, 100, 1, 0}));
    // One busy poll per block gives one 10 ms sleep per block, and the elapsed time in the
    // progress updates counts these sleeps.
    EXPECT_EQ(rig.clock.sleeps(), (std::vector<std::int64_t>{10, 10, 10}));
    // The normal-mode interface was used first to wake the link: 1024 zero bytes to endpoint 2.
    const auto transcript = rig.device->transcript();
    const auto wake = std::find_if(transcript.begin(), transcript.end(), [](const qx::test::SimRecord& r) {
        return r.kind == qx::test::SimRecord::Kind::Transfer;
    });
    ASSERT_NE(wake, transcript.end());
    EXPECT_EQ(wake->endpoint, 2);
    EXPECT_EQ(wake->out, Bytes(1024, 0));
    // Remaining time scales the elapsed time by the bytes still to go.
    const std::vector<std::pair<std::int64_t, std::int64_t>> progress{{10, 14}, {20, 4}, {30, 0}};
    EXPECT_EQ(run.progress, progress);
}

TEST(DfuInterfaceTest, HeaderGoesFirstAsItsOwnBlockZero) {
    SimDfuEngine::Options options = engineOptions();
    // Lets the engine start a new image whenever block 0 comes again, so the header and the image
    // are recorded separately.
    options.blockZeroRestarts = true;
    DfuRig rig(join({functional(4096), VENDOR}), options);
    const auto client = rig.client();
    const Bytes header = patterned(100, 7);
    const Bytes image = patterned(5000);

    const Download run = download(*client, image, header);

    EXPECT_TRUE(run.result);
    EXPECT_EQ(rig.engine->images(), (std::vector<Bytes>{header, image}));
    // Compared with a download without a header, stage 6 appears twice: once for the header and
    // once for the image.
    EXPECT_EQ(run.stages, (std::vector<unsigned long>{1, 2, 3, 4, 5, 6, 6, 7, 11, 12, 13}));
}

TEST(DfuInterfaceTest, TestStagesMarkTheBlocksAroundTheFirst64KiB) {
    struct Case {
        std::uint16_t blockSize;
        std::size_t imageSize;
        std::vector<unsigned long> stages;
    };
    // A 10000-byte image never reaches 64 KiB, so stages 8 to 10 are missing. Ninety-six 1 KiB
    // blocks pass it, giving every stage. With 16 full 4096-byte blocks and a 10-byte seventeenth
    // block at 64 KiB, stage 10 is missing.
    const std::vector<Case> cases{
        {4096, 10000, {1, 2, 3, 4, 5, 6, 7, 11, 12, 13}},
        {1024, 6 * 16384, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {4096, 16 * 4096 + 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13}}, // the block at 64 KiB is the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        DfuRig rig(join({functional(c.blockSize), VENDOR}), engineOptions(c.blockSize));
        const Bytes image = patterned(c.imageSize);
        const Download run = download(*rig.client(), image);
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.stages, c.stages);
        EXPECT_EQ(rig.engine->image(), image);
    }
}

// libusb on Linux refuses control transfers of more than 4096 data bytes before the device
// sees them, so a device that announces larger blocks only ever receives 4096-byte ones.
TEST(DfuInterfaceTest, BlocksAboveTheControlLimitAreSentAgainIn4096ByteBlocks) {
    DfuRig rig(join({functional(8192), VENDOR}), engineOptions(8192));
    const Bytes image = patterned(10000);

    const Download run = download(*rig.client(), image);

    EXPECT_TRUE(run.result);
    // The 8192-byte block is refused before it reaches the device, and the whole download starts
    // again at 4096 bytes.
    EXPECT_EQ(run.out, "Block size = 8192\nFailed to download data with block size : 8192\n"
                       "Reducing block size to: 4096\nFirmware sent");
    EXPECT_EQ(rig.engine->image(), image);
    EXPECT_EQ(rig.engine->blockNumbers(), (std::vector<std::uint16_t>{0, 1, 2}));
    // Only 4096-byte requests appear, so no 8192-byte block ever reached the device.
    EXPECT_EQ(lengths(rig.requests(SimDfu::DNLOAD)), (std::vector<std::uint16_t>{4096, 4096, 1808, 0}));
}

// The larger size was refused once: the same client does not try it again.
TEST(DfuInterfaceTest, TheSmallerBlockSizeStaysForLaterDownloads) {
    SimDfuEngine::Options options = engineOptions(8192);
    options.blockZeroRestarts = true;
    DfuRig rig(join({functional(8192), VENDOR}), options);
    const auto client = rig.client();
    const Bytes first = patterned(10000);
    const Bytes second = patterned(5000, 9);
    ASSERT_TRUE(download(*client, first).result);

    const Download run = download(*client, second);

    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.out, "Block size = 4096\nFirmware sent");
    EXPECT_EQ(rig.engine->images(), (std::vector<Bytes>{first, second}));
    EXPECT_EQ(lengths(rig.requests(SimDfu::DNLOAD)),
              (std::vector<std::uint16_t>{4096, 4096, 1808, 0, 4096, 904, 0}));
}

TEST(DfuInterfaceTest, FailuresAreReportedOnTheStreamWithFalse) {
    using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        std::string name;
        Bytes dfuExtra;
        std::function<void(SimDfuEngine&)> fault;
        Bytes header;
        std::string out;
        Progress progress;
    };
    const Bytes usual = join({functional(4096), VENDOR});
    const std::string blockSize = "Block size = 4096\n";
    // After a failure the tracker gets one last update with the elapsed time so far and 0
    // remaining, as {10, 0} after block 1 shows. wTransferSize 0 fails before any block is sent
    // and reports no progress.
    const std::vector<Case> cases{
        {"wTransferSize 0", join({functional(0), VENDOR}), [](SimDfuEngine&) {}, {},
         "No block size could be read\n", {}},
        {"DETACH refused", usual, [](SimDfuEngine& e) { e.failDetach(STALL); }, {},
         blockSize + "Detach control message failed: " + HANDLE_ERROR + "\n", {}},
        {"block 1 refused", usual, [](SimDfuEngine& e) { e.failDownload(1, STALL); }, {},
         blockSize + "Failed to download data to the device: " + HANDLE_ERROR + "\n", {{10, 14}, {10, 0}}},
        {"block 0 taken in part", usual, [](SimDfuEngine& e) { e.failDownload(0, 100); }, {},
         blockSize + "Failed to download data to the device: the device took 100 of the 4096 bytes of block 0\n",
         {{0, 0}}},
        {"dfuERROR after block 1", usual, [](SimDfuEngine& e) { e.failBlock(1, SimDfu::ERR_WRITE); }, {},
         blockSize + "Failed to get the status from the device after block 1\n", {{10, 14}, {10, 0}}},
        {"dfuERROR after the header", usual,
         [](SimDfuEngine& e) { e.scriptStatus({SimDfu::ERR_WRITE, 0, SimDfu::ERROR, 0}); }, patterned(64),
         blockSize + "Failed to get the status from the device after header \n", {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DfuRig rig(c.dfuExtra, engineOptions(4096, 1));
        c.fault(*rig.engine);
        const Download run = download(*rig.client(), patterned(10000), c.header);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.progress, c.progress);
        // No failing case ever sends the closing block.
        EXPECT_FALSE(rig.engine->finalBlockNumber().has_value());
    }
}

// A DFU interface held by a kernel driver, which the handle can (or cannot) detach.
class KernelDriverHandle : public qx::test::SimUsbHandle {
public:
    // detachResult is what every detachKernelDriver call returns; 0 is success and -5 a failure.
    KernelDriverHandle(std::shared_ptr<qx::test::SimDevice> device, int detachResult)
        : SimUsbHandle(std::move(device)), m_detachResult(detachResult) {}
    int detachKernelDriver(int interfaceNumber) override {
        // Records which interface the client asked to free.
        detached.push_back(interfaceNumber);
        return m_detachResult;
    }
    std::vector<int> detached;

private:
    int m_detachResult;
};

class KernelDriverDevice : public qx::test::SimUsbDevice {
public:
    KernelDriverDevice(std::shared_ptr<qx::test::SimDevice> device, std::shared_ptr<KernelDriverHandle> handle)
        : SimUsbDevice(std::move(device)), m_handle(std::move(handle)) {}
    // Every open returns the same shared handle, so the test can read its detached list
    // afterwards.
    std::shared_ptr<usb::Handle> open() const override { return m_handle; }

private:
    std::shared_ptr<KernelDriverHandle> m_handle;
};

class KernelDriverBus : public qx::test::SimUsbBus {
public:
    explicit KernelDriverBus(std::shared_ptr<KernelDriverDevice> device) : m_device(std::move(device)) {}
    // Lists only the one device, whatever the flag.
    usb::DeviceList devices(bool /*flag*/) override { return {m_device}; }

private:
    std::shared_ptr<KernelDriverDevice> m_device;
};

TEST(DfuInterfaceTest, RefusedDetachIsTriedOnceMoreAfterDetachingTheKernelDriver) {
    struct Case {
        std::string name;
        int refusals;
        int kernelDriverResult;
        bool result;
        std::size_t detachRequests;
    };
    // refusals is how many DETACH requests the engine stalls. The client tries DETACH once more
    // only after detaching the kernel driver succeeds, so two refusals fail with two requests, and
    // a failed driver detach stops at one request.
    const std::vector<Case> cases{
        {"refused once", 1, 0, true, 2},
        {"refused again after the driver left", 2, 0, false, 2},
        {"driver cannot be detached", 1, -5, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DfuRig rig;
        rig.engine->failDetach(STALL, c.refusals);
        const auto handle = std::make_shared<KernelDriverHandle>(rig.device, c.kernelDriverResult);
        KernelDriverBus bus(std::make_shared<KernelDriverDevice>(rig.device, handle));
        DfuInterface client(DEVICE_ID, bus, rig.clock);

        const Download run = download(client, patterned(100));

        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, "Block size = 4096\n" + std::string(c.result ? "Firmware sent"
                                                                        : "Detach control message failed: " +
                                                                              HANDLE_ERROR + "\n"));
        // In every case the kernel driver of interface 1 is detached exactly once, even when that
        // detach fails.
        EXPECT_EQ(handle->detached, std::vector<int>{1});
        EXPECT_EQ(rig.requests(SimDfu::DETACH).size(), c.detachRequests);
    }
}

TEST(DfuInterfaceTest, FirmwareComesFromTheQueryElseFromTheVendorDescriptor) {
    struct Case {
        std::string name;
        Bytes vendor;
        std::function<void(SimDfuEngine&)> device;
        std::optional<Version> version;
        Version minimum;
    };
    // A two-byte reply to the query counts as no descriptor, so the vendor descriptor is used. A
    // 3-byte vendor descriptor gives no firmware and a minimum of 0.0.0.
    const std::vector<Case> cases{
        {"query answers", VENDOR,
         [](SimDfuEngine& e) {
             e.answerVendorQuery(SimDfu::GET_FIRMWARE_DESCRIPTOR,
                                 SimDfu::FirmwareDescriptor({11, 0, 1}, {10, 0, 0}, "QRY1"));
         },
         Version(11, 0, 1), Version(10, 0, 0)},
        {"query refused", VENDOR, [](SimDfuEngine& e) { e.failVendorQuery(SimDfu::GET_FIRMWARE_DESCRIPTOR, STALL); },
         Version(10, 2, 7), Version(9, 1, 0)},
        {"short reply is no descriptor", VENDOR,
         [](SimDfuEngine& e) { e.answerVendorQuery(SimDfu::GET_FIRMWARE_DESCRIPTOR, {16, 0x40}); }, Version(10, 2, 7),
         Version(9, 1, 0)},
        {"query refused, vendor descriptor too short", {3, 0x40, 1},
         [](SimDfuEngine& e) { e.failVendorQuery(SimDfu::GET_FIRMWARE_DESCRIPTOR, STALL); }, std::nullopt,
         Version(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DfuRig rig(join({functional(4096), c.vendor}));
        c.device(*rig.engine);
        const auto client = rig.client();
        ASSERT_TRUE(client->deviceFound());
        EXPECT_EQ(client->getWakeupObject(), nullptr); // no guard exists on this platform
        // The second round must give the same answers without asking the device again.
        for (int call = 0; call < 2; ++call) {
            const auto firmware = client->getFirmware();
            EXPECT_EQ(firmware != nullptr, c.version.has_value());
            if (firmware && c.version) {
                EXPECT_EQ(firmware->getVersion(), *c.version);
            }
            EXPECT_EQ(client->getMinimalSupportedFirmwareVersion(), c.minimum);
        }
        const auto queries = rig.requests(SimDfu::GET_FIRMWARE_DESCRIPTOR);
        ASSERT_EQ(queries.size(), 1U) << "asked once, then kept";
        // A vendor request in to interface 1 with wValue 0 and room for a 16-byte descriptor.
        EXPECT_EQ(queries[0], (SimSetup{0xC1, SimDfu::GET_FIRMWARE_DESCRIPTOR, 0, 1, 16}));
    }
}

TEST(DfuInterfaceTest, FailedQueryIsLoggedByName) {
    DfuRig rig;
    rig.engine->failVendorQuery(SimDfu::GET_FIRMWARE_DESCRIPTOR, STALL);
    const auto client = rig.client();
    const qx::sys::usb::test::LogTail log;
    // A refused query gives 16 zero bytes, with the failure logged under the interface's log name.
    EXPECT_EQ(client->getFirmwareDescriptor(), Bytes(16, 0));
    const auto errors = log.texts(deviceId2DfuInterfaceName(DEVICE_ID), "ERROR");
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_NE(errors[0].find("DfuGetFirmwareDescriptor"), std::string::npos) << errors[0];
}

TEST(DfuInterfaceTest, UnboundClientAnswersZerosAndEmptiness) {
    qx::test::SimUsbBus noDevices;
    DfuInterface client(noDevices);
    EXPECT_FALSE(client.deviceFound());
    EXPECT_EQ(client.getDfuRequestData(usb::DFU_GET_FIRMWARE_DESCRIPTOR), Bytes(16, 0));
    EXPECT_EQ(client.getDfuRequestData(usb::DFU_GET_OZM_DEVICE_TYPE), Bytes(3, 0));
    EXPECT_TRUE(client.getDfuRequestData(usb::DFU_GETSTATUS).empty());
    EXPECT_EQ(client.getFirmware(), nullptr);
    EXPECT_EQ(client.vendorDescriptorToString(), "\n");
    EXPECT_EQ(client.getWakeupObject(), nullptr);
    const auto chip = client.getOzmDfuFirmware();
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(chip->isValid());
    EXPECT_FALSE(chip->isPresent());

    // Only codes 251 to 254 have a buffer size; neighbouring codes such as 250 and 255 give 0, as
    // do 0 and 3.
    const std::vector<std::pair<int, std::size_t>> sizes{{251, 4}, {252, 3}, {253, 6}, {254, 16},
                                                         {0, 0},   {3, 0},   {250, 0}, {255, 0}};
    for (const auto& [code, size] : sizes) {
        EXPECT_EQ(getBufferSizeForDfuRequest(static_cast<usb::DfuRequestCodes>(code)), size) << code;
    }
}

TEST(DfuInterfaceTest, CompanionChipIsAskedForOnlyWhenTheDeviceHasOne) {
    struct Case {
        std::string name;
        std::function<void(SimDfuEngine&)> device;
        std::vector<std::uint8_t> queries;
        bool valid;
        bool present;
    };
    // The third byte of the type reply decides whether a chip is present: 1 gives three queries,
    // and 0 stops after the type query.
    const auto chip = [](Bytes type) {
        return [type](SimDfuEngine& e) {
            e.answerVendorQuery(SimDfu::GET_OZM_DEVICE_TYPE, type)
                .answerVendorQuery(SimDfu::GET_OZM_FIRMWARE_VERSION, {6, 0x40, 4, 5, 6, 0})
                .answerVendorQuery(SimDfu::GET_OZM_CUSTOMER_AND_BOARD_ID, {4, 0x40, 7, 9});
        };
    };
    const std::vector<Case> cases{
        {"chip reported", chip({3, 0x40, 1}),
         {SimDfu::GET_OZM_DEVICE_TYPE, SimDfu::GET_OZM_FIRMWARE_VERSION, SimDfu::GET_OZM_CUSTOMER_AND_BOARD_ID}, true,
         true},
        {"no chip", chip({3, 0x40, 0}), {SimDfu::GET_OZM_DEVICE_TYPE}, false, false},
        {"type query refused", [](SimDfuEngine& e) { e.failVendorQuery(SimDfu::GET_OZM_DEVICE_TYPE, STALL); },
         {SimDfu::GET_OZM_DEVICE_TYPE}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DfuRig rig;
        c.device(*rig.engine);
        const auto client = rig.client();
        const auto first = client->getOzmDfuFirmware();
        // Both calls return the same object, so the device is queried only once.
        EXPECT_EQ(client->getOzmDfuFirmware(), first) << "read once, then kept";
        std::vector<std::uint8_t> asked;
        for (const SimSetup& setup : rig.device->controlSetups()) {
            // Only vendor requests in to the interface are counted.
            if (setup.bmRequestType == 0xC1) {
                asked.push_back(setup.bRequest);
            }
        }
        EXPECT_EQ(asked, c.queries);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->isValid(), c.valid);
        EXPECT_EQ(first->isPresent(), c.present);
        if (c.valid) {
            // The version comes from bytes 2 to 4 of its reply, and the customer and board ids
            // from bytes 2 and 3 of theirs.
            EXPECT_EQ(first->getVersion(), Version(4, 5, 6));
            EXPECT_EQ(first->getCustomerId(), 7);
            EXPECT_EQ(first->getBoardId(), 9);
        }
    }
}

TEST(DfuInterfaceTest, DescriptorTextShowsReportVersionsAndQuotedId) {
    const Bytes ab = SimDfu::FirmwareDescriptor({10, 2, 7}, {9, 1, 0}, "AB");
    // The id is quoted with all eight of its bytes, so "AB" is followed by six NULs inside the
    // quotes.
    const std::string abText =
        std::string("Descriptor OK\ncurrent=10.2.7\nminimum=9.1.0\nid=\"AB") + std::string(6, '\0') + "\"";
    EXPECT_EQ(DfuInterface::versionDescriptorToString(ab), abText);
    EXPECT_EQ(DfuInterface::versionDescriptorToString(Bytes(ab.begin(), ab.end() - 1)), "Descriptor too short\n");
    EXPECT_EQ(DfuInterface::versionDescriptorToString({}), "Missing descriptor\n");

    DfuRig rig(join({functional(4096), ab}));
    // The text for the bound device's vendor descriptor adds one final newline.
    EXPECT_EQ(rig.client()->vendorDescriptorToString(), abText + "\n");
}

TEST(DfuInterfaceTest, DeviceIdFunctions) {
    // The cases show that ids containing "qx3ip" in any letter case should have no DFU interface,
    // while "QX3I-P" and the empty id should.
    const std::vector<std::pair<std::string, bool>> dfu{
        {"USB_1a2b-qx3ip7", false}, {"QX3IP", false}, {"usb_Qx3Ip", false},
        {"USB_1a2b-SER1", true},    {"", true},       {"QX3I-P", true},
    };
    for (const auto& [id, expected] : dfu) {
        EXPECT_EQ(DeviceShouldHaveDfuInterface(id), expected) << id;
    }
    EXPECT_EQ(deviceId2DfuInterfaceName(""), "DfuInterface");
    EXPECT_EQ(deviceId2DfuInterfaceName(DEVICE_ID), "DfuInterface_" + DEVICE_ID);
    EXPECT_FALSE(usb::DfuSelectiveSuspendSupported());
    // A default SyncPoint equals InvalidSyncPoint, with both halves all ones.
    EXPECT_EQ(qx::sys::InvalidSyncPoint, qx::sys::SyncPoint());
    EXPECT_EQ(qx::sys::InvalidSyncPoint.first, 0xFFFFFFFFu);
    EXPECT_EQ(qx::sys::InvalidSyncPoint.second, 0xFFFFFFFFu);
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
