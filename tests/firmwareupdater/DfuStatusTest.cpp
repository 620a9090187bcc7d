/*
 * Tests the two DFU GETSTATUS wait loops, waitWhileBusy and waitForDeviceToCompleteFlashWriteBack,
 * against a simulated USB device whose DFU engine replays scripted status replies, with a manual
 * clock that records sleeps instead of sleeping. Steps are closures that queue replies on the
 * engine in the listed order. runWaitCases gives every case a fresh device and clock, then checks
 * the result, the GETSTATUS count and the exact sleep list. A fixture then drives whole downloads
 * to check that the engine reassembles the image and that device and protocol faults surface
 * through the waits.
 */
#include "firmwareupdater/DfuStatus.h"

#include "core/sys/usb/Handle.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDevice.h"
#include "tests/support/SimDfuEngine.h"
#include "tests/support/SimUsb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

using qx::test::Bytes;
using qx::test::ManualClock;
using qx::test::SimDevice;
using qx::test::SimDfuEngine;
using qx::test::SimDfuStatus;
using qx::test::SimSetup;
namespace SimDfu = qx::test::SimDfu;

constexpr int DFU_INTERFACE = 1;
// As a repeat count, makes the engine give the same reply for as long as it is asked, so only the
// wait's own limit can end the loop.
constexpr int FOREVER = SimDfuEngine::FOREVER;
constexpr int TRANSFER_TIMEOUT = -7; // LIBUSB_ERROR_TIMEOUT
constexpr int TRANSFER_STALL = -9;   // LIBUSB_ERROR_PIPE

// One piece of a scripted GETSTATUS sequence.
using Step = std::function<void(SimDfuEngine&)>;

// Queues `times` identical status replies built from the arguments; the reply's last field stays
// 0. Status defaults to OK, so most cases vary only the state and the poll timeout.
Step answer(std::uint8_t state, std::uint32_t pollTimeout = 0, int times = 1, std::uint8_t status = SimDfu::OK) {
    return [=](SimDfuEngine& engine) { engine.scriptStatus(SimDfuStatus{status, pollTimeout, state, 0}, times); };
}

// One byte short of the six-byte GETSTATUS reply. Its fifth byte, where the state sits, is
// DNLOAD_IDLE, so a wait that read the state without checking the length would wrongly succeed.
Step shortReply(int times = 1) {
    return [=](SimDfuEngine& engine) { engine.scriptStatusBytes({0, 0, 0, 0, SimDfu::DNLOAD_IDLE}, times); };
}

// The request fails with the timeout code instead of returning any bytes.
Step transferFails(int times = 1) {
    return [=](SimDfuEngine& engine) { engine.scriptStatusFailure(TRANSFER_TIMEOUT, times); };
}

// The handle is held as the base Handle type because that is the type the waits take.
struct SimulatedDfuDevice {
    explicit SimulatedDfuDevice(SimDfuEngine::Options options = {})
        : engine(std::make_shared<SimDfuEngine>(options)), device(std::make_shared<SimDevice>()),
          handle(std::make_shared<qx::test::SimUsbHandle>(device)) {
        // Without a responder the device has nothing to answer control requests with.
        device->setResponder(engine);
    }

    // Steps run in order, so replies queue in the order the case lists them.
    void script(const std::vector<Step>& steps) const {
        for (const Step& step : steps) {
            step(*engine);
        }
    }

    std::shared_ptr<SimDfuEngine> engine;
    std::shared_ptr<SimDevice> device;
    std::shared_ptr<qx::sys::usb::Handle> handle;
};

// The text of the std::runtime_error that `call` throws.
template <typename Call>
std::string errorText(Call&& call) {
    // Other exception types are not caught and propagate out of the test; a normal return yields a
    // text that no expected message matches.
    try {
        (void)call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

// result is the expected return value, requests the expected number of GETSTATUS requests, and
// sleeps the expected milliseconds of each clock sleep in order.
struct WaitCase {
    std::string name;
    std::vector<Step> script;
    bool result;
    int requests;
    std::vector<std::int64_t> sleeps;
};

using Wait = bool (*)(std::shared_ptr<qx::sys::usb::Handle>, int, qx::sys::Clock&);

void runWaitCases(Wait wait, const std::vector<WaitCase>& cases) {
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedDfuDevice sim;
        sim.script(c.script);
        ManualClock clock;
        EXPECT_EQ(wait(sim.handle, DFU_INTERFACE, clock), c.result);
        EXPECT_EQ(sim.engine->statusRequests(), c.requests);
        EXPECT_EQ(clock.sleeps(), c.sleeps);
    }
}

// Ends true on dfuDNLOAD-IDLE or dfuIDLE and sleeps the poll timeout while dfuDNBUSY: three busy
// replies of 256 ms then idle give 4 requests and sleeps {256, 256, 256}. The 0xABCDEF case needs
// all three timeout bytes decoded. Short replies, failed requests, manifest states and dfuERROR
// return false without throwing.
TEST(DfuStatusTest, WaitWhileBusyFollowsTheDevicesPollTimeouts) {
    runWaitCases(waitWhileBusy, {
        {"dfuDNLOAD-IDLE at once", {answer(SimDfu::DNLOAD_IDLE)}, true, 1, {}},
        {"dfuIDLE at once", {answer(SimDfu::IDLE)}, true, 1, {}},
        {"busy with poll timeout 0 asks again at once",
         {answer(SimDfu::DNBUSY, 0, 2), answer(SimDfu::DNLOAD_IDLE)}, true, 3, {}},
        {"busy three times for 256 ms", {answer(SimDfu::DNBUSY, 256, 3), answer(SimDfu::IDLE)}, true, 4,
         {256, 256, 256}},
        {"poll timeout is 24-bit little-endian", {answer(SimDfu::DNBUSY, 0xABCDEF), answer(SimDfu::DNLOAD_IDLE)},
         true, 2, {0xABCDEF}},
        {"5-byte reply", {shortReply()}, false, 1, {}},
        {"failed request", {transferFails()}, false, 1, {}},
        {"short reply after busy", {answer(SimDfu::DNBUSY, 10), shortReply()}, false, 2, {10}},
        {"dfuMANIFEST", {answer(SimDfu::MANIFEST)}, false, 1, {}},
        {"dfuMANIFEST-SYNC", {answer(SimDfu::MANIFEST_SYNC)}, false, 1, {}},
        {"dfuERROR does not throw here", {answer(SimDfu::ERROR, 0, 1, SimDfu::ERR_WRITE)}, false, 1, {}},
    });
}

// Ends true only on dfuDNLOAD-IDLE or dfuMANIFEST. Busy, dfuIDLE, short replies and failures all
// keep polling, and every sleep is P whatever poll timeout the device sends (3000 and 50 here).
TEST(DfuStatusTest, WriteBackWaitPollsEveryHalfSecondAndIgnoresPollTimeouts) {
    constexpr std::int64_t P = FLASH_WRITE_BACK_POLL_MS;
    runWaitCases(waitForDeviceToCompleteFlashWriteBack, {
        {"dfuDNLOAD-IDLE at once", {answer(SimDfu::DNLOAD_IDLE)}, true, 1, {}},
        {"dfuMANIFEST at once", {answer(SimDfu::MANIFEST)}, true, 1, {}},
        {"manifest-sync twice, then dfuMANIFEST",
         {answer(SimDfu::MANIFEST_SYNC, 3000, 2), answer(SimDfu::MANIFEST)}, true, 3, {P, P}},
        {"busy is not an end", {answer(SimDfu::DNBUSY, 50), answer(SimDfu::IDLE), answer(SimDfu::DNLOAD_IDLE)},
         true, 3, {P, P}},
        {"5-byte reply keeps polling", {shortReply(), answer(SimDfu::MANIFEST)}, true, 2, {P}},
        {"failed requests keep polling", {transferFails(3), answer(SimDfu::DNLOAD_IDLE)}, true, 4, {P, P, P}},
    });
}

TEST(DfuStatusTest, WriteBackWaitGivesUpRightAfterTheFirstPollPastSixtySeconds) {
    // Polls at 0, 500, ..., 60,000 ms (not yet more than the limit) and 60,500 ms: 122 requests,
    // and no sleep after the last one.
    const std::vector<std::int64_t> sleeps(121, FLASH_WRITE_BACK_POLL_MS);
    // Short replies run into the same limit as an unfinished state, so they never end the wait
    // early.
    runWaitCases(waitForDeviceToCompleteFlashWriteBack, {
        {"dfuMANIFEST-SYNC throughout", {answer(SimDfu::MANIFEST_SYNC, 0, FOREVER)}, false, 122, sleeps},
        {"short replies throughout", {shortReply(FOREVER)}, false, 122, sleeps},
    });
}

TEST(DfuStatusTest, WriteBackLimitCountsTheTimeRequestsTake) {
    // A device that lets every request run into its 1 s timeout: the limit is wall time since the
    // start, not a count of sleeps.
    ManualClock clock;
    auto responder = std::make_shared<qx::test::ScriptedResponder>();
    // Every request advances the clock by 1000 ms before failing, so time passes inside requests
    // as well as in sleeps.
    responder->on({}, [&clock](const SimSetup&, std::span<const std::uint8_t>) {
        clock.advance(1000);
        return qx::test::SimControlResult::Fail(TRANSFER_TIMEOUT);
    });
    auto device = std::make_shared<SimDevice>();
    device->setResponder(responder);
    EXPECT_FALSE(
        waitForDeviceToCompleteFlashWriteBack(std::make_shared<qx::test::SimUsbHandle>(device), DFU_INTERFACE, clock));
    // Request i ends at 1500 i + 1000 ms; the first past 60,000 ms is i = 40.
    EXPECT_EQ(device->controlSetups().size(), 41U);
    EXPECT_EQ(clock.sleeps().size(), 40U);
    // 41 requests of 1000 ms plus 40 sleeps of 500 ms make 61,000 ms.
    EXPECT_EQ(clock.elapsedMs(), 61000);
}

// In the write-back wait dfuERROR throws, and the text carries the status in decimal; the 255 case
// shows the byte is printed unsigned.
TEST(DfuStatusTest, WriteBackWaitThrowsTheStatusOfDfuError) {
    struct Case {
        std::uint8_t status;
        const char* text;
    };
    const std::vector<Case> cases{
        {10, "ERROR: DFU failed with error code: 10"},
        {14, "ERROR: DFU failed with error code: 14"},
        {255, "ERROR: DFU failed with error code: 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SimulatedDfuDevice sim;
        sim.script({answer(SimDfu::MANIFEST_SYNC), answer(SimDfu::ERROR, 0, 1, c.status)});
        ManualClock clock;
        EXPECT_EQ(errorText([&] { return waitForDeviceToCompleteFlashWriteBack(sim.handle, DFU_INTERFACE, clock); }),
                  c.text);
        // The manifest-sync reply and the error reply; nothing is asked after the throw.
        EXPECT_EQ(sim.engine->statusRequests(), 2);
    }
}

TEST(DfuStatusTest, GetStatusGoesToTheCallersInterface) {
    SimDfuEngine::Options options;
    options.interfaceNumber = 3;
    const SimulatedDfuDevice sim(options);
    sim.script({answer(SimDfu::DNLOAD_IDLE, 0, FOREVER)});
    ManualClock clock;
    EXPECT_TRUE(waitWhileBusy(sim.handle, 3, clock));
    EXPECT_TRUE(waitForDeviceToCompleteFlashWriteBack(sim.handle, 3, clock));
    // The engine answers only its own interface; interface 1 stalls.
    EXPECT_FALSE(waitWhileBusy(sim.handle, 1, clock));
    // 0xA1 is a class request to an interface, device to host; 3 is DFU GETSTATUS, with wIndex as
    // the interface and a 6-byte length.
    const SimSetup getStatus{0xA1, 3, 0, 3, 6};
    const SimSetup elsewhere{0xA1, 3, 0, 1, 6};
    // The refused request to interface 1 is still recorded as a setup.
    EXPECT_EQ(sim.device->controlSetups(), (std::vector<SimSetup>{getStatus, getStatus, elsewhere}));
}

TEST(DfuStatusTest, EmptyHandleIsNoDevice) {
    ManualClock clock;
    EXPECT_FALSE(waitWhileBusy(nullptr, DFU_INTERFACE, clock));
    EXPECT_FALSE(waitForDeviceToCompleteFlashWriteBack(nullptr, DFU_INTERFACE, clock));
    // A null handle makes both waits return false before any sleep.
    EXPECT_TRUE(clock.sleeps().empty());
}

// The overload without a clock must really sleep: a 30 ms poll timeout makes the call last at
// least 30 ms.
TEST(DfuStatusTest, DefaultClockReallySleepsThePollTimeout) {
    const SimulatedDfuDevice sim;
    sim.script({answer(SimDfu::DNBUSY, 30), answer(SimDfu::DNLOAD_IDLE)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitWhileBusy(sim.handle, DFU_INTERFACE));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// The host side of a DFU download as the programming code drives it: DETACH, 1024-byte blocks
// each followed by waitWhileBusy, a zero-length download and the write-back wait.
class DfuDownloadTest : public ::testing::Test {
public: // the case tables below drive the steps through the fixture
    static constexpr int BLOCK = 1024;

    // 0x21 is a class request to an interface, host to device; wValue 100 is the detach timeout. A
    // return of 0 means the zero-length request went through.
    int detach() const { return sim.handle->controlMsg(0x21, SimDfu::DETACH, 100, DFU_INTERFACE, nullptr, 0, 1000); }

    int download(int blockNumber, const std::uint8_t* data, int length) const {
        // The block number travels in wValue; the const_cast is there because controlMsg takes a
        // non-const buffer.
        return sim.handle->controlMsg(0x21, SimDfu::DNLOAD, blockNumber, DFU_INTERFACE, const_cast<std::uint8_t*>(data),
                                      length, 1000);
    }

    // Blocks up to the first one the device refuses or does not finish; their count.
    int sendBlocks(const Bytes& image) {
        int block = 0;
        for (std::size_t offset = 0; offset < image.size(); offset += BLOCK, ++block) {
            // The last block may be short: a BLOCK + 1 byte image goes as 1024 bytes and then 1
            // byte, so two blocks.
            const int length = static_cast<int>(std::min<std::size_t>(BLOCK, image.size() - offset));
            // A refused or partial write and a failed wait both stop the loop. The index returned
            // is the number of blocks fully taken, so a failure at block 2 returns 2.
            if (download(block, image.data() + offset, length) != length ||
                !waitWhileBusy(sim.handle, DFU_INTERFACE, clock)) {
                return block;
            }
        }
        return block;
    }

    bool finish(int blockCount) {
        (void)download(blockCount, nullptr, 0); // the device reports a refusal through its status
        return waitForDeviceToCompleteFlashWriteBack(sim.handle, DFU_INTERFACE, clock);
    }

    // Two busy replies of 3 ms per block, then four manifest-sync replies whose 2000 ms poll
    // timeout the write-back wait does not follow.
    static SimDfuEngine::Options slowDevice() {
        SimDfuEngine::Options options;
        options.busyPolls = 2;
        options.busyPollTimeout = 3;
        options.manifestPolls = 4;
        options.manifestPollTimeout = 2000;
        return options;
    }

    // Every test starts on a slow device, so block waits and the write-back wait both have to poll
    // more than once.
    SimulatedDfuDevice sim{slowDevice()};
    ManualClock clock;
};

TEST_F(DfuDownloadTest, EngineReassemblesThePackageByteForByte) {
    const Bytes package = qx::test::generatePackage();
    ASSERT_EQ(detach(), 0);
    ASSERT_EQ(sendBlocks(package), 344);
    EXPECT_TRUE(finish(344));

    EXPECT_EQ(sim.engine->image(), package);
    std::vector<std::uint16_t> expectedBlocks(344);
    for (std::uint16_t i = 0; i < 344; ++i) {
        expectedBlocks[i] = i;
    }
    EXPECT_EQ(sim.engine->blockNumbers(), expectedBlocks);
    // The final block number is that of the zero-length download, one past the last data block.
    EXPECT_EQ(sim.engine->finalBlockNumber(), 344);
    EXPECT_TRUE(sim.engine->manifested());
    EXPECT_EQ(sim.engine->state(), SimDfu::MANIFEST);
    // Per block: two busy answers and the idle one; then four manifest-sync answers and dfuMANIFEST,
    // with the write-back wait's own 500 ms between them.
    EXPECT_EQ(sim.engine->statusRequests(), 344 * 3 + 5);
    // 344 blocks with two 3 ms sleeps each, then four fixed write-back sleeps.
    std::vector<std::int64_t> sleeps(344 * 2, 3);
    sleeps.insert(sleeps.end(), 4, FLASH_WRITE_BACK_POLL_MS);
    EXPECT_EQ(clock.sleeps(), sleeps);

    // DETACH starts the next image afresh.
    const Bytes second(BLOCK + 1, 0x5A);
    ASSERT_EQ(detach(), 0);
    ASSERT_EQ(sendBlocks(second), 2);
    EXPECT_TRUE(finish(2));
    // The engine keeps every finished image, and image() is the latest one.
    EXPECT_EQ(sim.engine->images().size(), 2U);
    EXPECT_EQ(sim.engine->image(), second);
}

TEST_F(DfuDownloadTest, DeviceFaultsReachTheWaits) {
    const Bytes image(5 * BLOCK, 0x11);
    // Block 2 is refused, so sendBlocks returns after two blocks and leaves the engine in
    // dfuERROR.
    sim.engine->failBlock(2, SimDfu::ERR_WRITE);
    ASSERT_EQ(detach(), 0);
    EXPECT_EQ(sendBlocks(image), 2);
    EXPECT_EQ(sim.engine->state(), SimDfu::ERROR);
    EXPECT_EQ(sim.engine->status(), SimDfu::ERR_WRITE);

    // Another device takes every block and fails the write-back instead.
    sim = SimulatedDfuDevice{slowDevice()};
    sim.engine->failManifest(SimDfu::ERR_VERIFY);
    ASSERT_EQ(detach(), 0);
    ASSERT_EQ(sendBlocks(image), 5);
    // The write-back wait throws with ERR_VERIFY's code, 7, in its text.
    EXPECT_EQ(errorText([this] { return finish(5); }), "ERROR: DFU failed with error code: 7");
}

TEST_F(DfuDownloadTest, ProtocolFaultsStallAndShowInTheStatus) {
    const Bytes block(BLOCK, 0x22);
    struct Case {
        std::string name;
        std::function<int(DfuDownloadTest&)> misstep; // the request the device refuses
        std::uint8_t status;
    };
    const std::vector<Case> cases{
        {"block without waiting for the one before",
         [&](DfuDownloadTest& t) {
             (void)t.download(0, block.data(), BLOCK);
             // Block 1 is sent while block 0 is still busy, with no GETSTATUS in between.
             return t.download(1, block.data(), BLOCK);
         },
         SimDfu::ERR_STALLEDPKT},
        {"block out of sequence",
         [&](DfuDownloadTest& t) {
             (void)t.download(0, block.data(), BLOCK);
             (void)waitWhileBusy(t.sim.handle, DFU_INTERFACE, t.clock);
             return t.download(2, block.data(), BLOCK);
         },
         SimDfu::ERR_ADDRESS},
        {"first block not numbered 0", [&](DfuDownloadTest& t) { return t.download(1, block.data(), BLOCK); },
         SimDfu::ERR_ADDRESS},
        {"block longer than the transfer size",
         [&](DfuDownloadTest& t) {
             const Bytes big(BLOCK + 1);
             // One byte more than BLOCK, the transfer size this device accepts.
             return t.download(0, big.data(), BLOCK + 1);
         },
         SimDfu::ERR_STALLEDPKT},
        {"zero-length download before any block", [](DfuDownloadTest& t) { return t.download(0, nullptr, 0); },
         SimDfu::ERR_STALLEDPKT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each misstep starts on a fresh device, so an earlier case's error state cannot carry
        // over.
        sim = SimulatedDfuDevice{slowDevice()};
        ASSERT_EQ(detach(), 0);
        // The refused request itself fails with the stall code.
        EXPECT_EQ(c.misstep(*this), TRANSFER_STALL);
        // The error shows only in the status that follows, and waitWhileBusy returns false without
        // throwing.
        EXPECT_FALSE(waitWhileBusy(sim.handle, DFU_INTERFACE, clock));
        EXPECT_EQ(sim.engine->state(), SimDfu::ERROR);
        EXPECT_EQ(sim.engine->status(), c.status);
        // DETACH clears the error.
        ASSERT_EQ(detach(), 0);
        // After DETACH the device reports an idle state again, so the wait succeeds.
        EXPECT_TRUE(waitWhileBusy(sim.handle, DFU_INTERFACE, clock));
    }
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
