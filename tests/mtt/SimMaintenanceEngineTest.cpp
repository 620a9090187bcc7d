// The simulator's maintenance engine on its own: the device habits that the host tests
// rely on, sent as raw setup packets.

#include "tests/support/SimMaintenanceEngine.h"

#include "tests/mtt/SimulatedMttDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qx::test {
namespace {

// Status that the simulator returns for a refused request.
constexpr int STALL = -9; // LIBUSB_ERROR_PIPE

// Vendor, host-to-device, interface 0 setup that carries a command of `length` bytes.
SimSetup Command(std::size_t length) { return {0x41, 0, 0, 0, static_cast<std::uint16_t>(length)}; }
// Vendor, device-to-host setup with request 2 that reads result `id` in `length` bytes.
SimSetup Result(std::uint16_t id, std::uint16_t length) { return {0xC1, 2, id, 0, length}; }

TEST(SimMaintenanceEngineTest, RefusesRequestsOutOfOrderOrMalformed) {
    struct Case {
        std::string name;
        SimSetup setup;
        Bytes out;
    };
    const std::vector<Case> cases{
        {"package information before command 6", Result(2, 24), {}},
        {"configuration information before command 6", Result(3, 693), {}},
        {"raw flash before command 8", Result(8, 4096), {}},
        {"unknown result", Result(0x55, 12), {}},
        {"unknown command", Command(4), {0x55, 0, 0, 0}},
        {"length field disagrees with the bytes", Command(6), {6, 0, 0, 0, 0, 0}},
        {"payload that does not fit the id", Command(8), {8, 0, 4, 0, 0, 0, 0, 0}},
        {"shorter than a header", Command(2), {6, 0}},
        {"command to another interface", {0x41, 0, 0, 1, 4}, {6, 0, 0, 0}},
    };
    // Each malformed or out-of-order request must stall and must leave no command recorded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedMttDevice sim;
        EXPECT_EQ(sim.device->control(c.setup, c.out).status, STALL);
        EXPECT_TRUE(sim.engine->commands().empty());
    }
}

TEST(SimMaintenanceEngineTest, RawFlashAnswerCarriesWhatFitsTheTransferAndSaysSo) {
    const SimulatedMttDevice sim;
    sim.engine->writeFlash(0x1000, {1, 2, 3});
    // Command 8 with payload length 6: address 0x1000 and count 0x1000, both little-endian.
    const Bytes read{8, 0, 6, 0, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10}; // 4096 bytes at 0x1000
    // The status of a command out is the number of bytes it sent, 10 here.
    ASSERT_EQ(sim.device->control(Command(read.size()), read).status, 10);

    const SimControlResult answer = sim.device->control(Result(8, 4096));

    ASSERT_EQ(answer.status, 4096);
    // The header says result 8 with a payload of 0x0FFC = 4092, because 4 of the 4096 bytes go to
    // the header. After the three written bytes comes erased flash.
    EXPECT_EQ(Bytes(answer.data.begin(), answer.data.begin() + 8), (Bytes{8, 0, 0xFC, 0x0F, 1, 2, 3, 0xFF}));
    // Reading one byte before and one after the write shows that it changed only those three
    // bytes.
    EXPECT_EQ(sim.engine->readFlash(0xFFF, 5), (Bytes{0xFF, 1, 2, 3, 0xFF}));
}

// Only an image downloaded between entering UPD mode and leaving programming mode lands in
// the region, which is erased first.
TEST(SimMaintenanceEngineTest, UpdProgrammingWritesTheDownloadedImageIntoTheRegion) {
    SimMaintenanceEngine::Options options;
    // The record gives the region contents that differ from an erased region, so a change would
    // show in the comparison.
    options.updRecords = {{0x515, {1, 2}}};
    const SimulatedMttDevice sim(options);
    std::vector<Bytes> images{{9, 9, 9}};
    sim.engine->programFrom([&images] { return images; });
    const auto mode = [&](std::uint8_t m) {
        // Programming-mode command 0x80 with a 4-byte payload whose first byte is the mode; it
        // answers status 8, its length.
        const Bytes command{0x80, 0, 4, 0, m, 0, 0, 0};
        ASSERT_EQ(sim.device->control(Command(command.size()), command).status, 8);
    };
    const Bytes before = sim.engine->updRegion();

    // Mode 2 then 0 with no new image downloaded in between must leave the region as it is.
    mode(2);
    mode(0);
    EXPECT_EQ(sim.engine->updRegion(), before);

    // Mode 1 is not UPD mode, so the image downloaded here must not reach the region.
    mode(1);
    images.push_back({5, 6, 7, 8});
    mode(0);
    EXPECT_EQ(sim.engine->updRegion(), before);

    mode(2);
    images.push_back({0x15, 1, 0, 0});
    mode(0);
    // The region is 0x4000 bytes: the image at its start and erased bytes after it.
    Bytes region(0x4000, SimMaintenance::ERASED);
    std::copy(images.back().begin(), images.back().end(), region.begin());
    EXPECT_EQ(sim.engine->updRegion(), region);
}

TEST(SimMaintenanceEngineTest, OtherRequestsGoToTheFallback) {
    auto fallback = std::make_shared<ScriptedResponder>();
    // The fallback answers only request 0x20 of a vendor host-to-device setup, with any value and
    // index.
    fallback->reply({0x40, 0x20, std::nullopt, std::nullopt}, {});
    auto engine = std::make_shared<SimMaintenanceEngine>(SimMaintenanceEngine::Options{}, fallback);
    SimDevice device;
    device.setResponder(engine);

    EXPECT_EQ(device.control({0x40, 0x20, 1, 0, 0}).status, 0);
    // Request 0x21 is neither a maintenance request nor scripted in the fallback, so it draws a
    // stall.
    EXPECT_EQ(device.control({0x40, 0x21, 1, 0, 0}).status, STALL);
}

} // namespace
} // namespace qx::test

namespace qx::test {
namespace {

// A programming-mode command {0x80, 4, mode, 0, address / 1024}.
Bytes ModeCommand(std::uint8_t mode, std::uint16_t address) {
    // Bytes 6 and 7 hold the address in units of 1024, little-endian.
    return {0x80, 0, 4, 0, mode, 0, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
}

// Each image lands where the command before its data phase pointed, when the closing
// command comes; a closing command without a data phase before it places nothing.
TEST(SimMaintenanceEngineTest, DownloadedImagesLandWhereTheProgrammingModePointed) {
    SimMaintenanceEngine::Options options;
    // The primary and backup addresses are set apart, so each mode has its own target.
    options.primaryFirmwareAddress = 0x10000;
    options.backupFirmwareAddress = 0x20000;
    SimulatedMttDevice sim(options);
    std::vector<Bytes> images;
    sim.engine->programFrom([&images] { return images; });
    sim.engine->writeFlash(0xFF0000, Bytes(8, 0x33));
    const auto send = [&](const Bytes& command) {
        ASSERT_EQ(sim.device->control(Command(command.size()), command).status, 8);
    };
    const struct {
        Bytes command;
        Bytes image;
        std::uint32_t address;
    } writes[] = {
        {ModeCommand(0, 0), {1, 2, 3}, 0x10000},
        {ModeCommand(3, 0), {4, 5}, 0x20000},
        {ModeCommand(1, 0x1900), {6}, 0x640000},
        {ModeCommand(2, 0), {7, 8}, 0xFF0000},
    };
    for (const auto& write : writes) {
        send(write.command);
        images.push_back(write.image);
        // The first close places the image. The second close has no data phase before it, so it
        // must place nothing.
        send(ModeCommand(0, 0));
        send(ModeCommand(0, 0));
        // One byte past the image must still be erased, which shows that only the image was
        // written.
        EXPECT_EQ(sim.engine->readFlash(write.address, write.image.size() + 1),
                  [&] {
                      Bytes expected = write.image;
                      expected.push_back(0xFF);
                      return expected;
                  }());
    }
    // The image {7, 8} covers only 0xFF0000 and 0xFF0001, so the 0x33 bytes after it are erased.
    EXPECT_EQ(sim.engine->readFlash(0xFF0002, 6), Bytes(6, 0xFF)); // the UPD region was erased first
    // Later programming in other modes left the primary image in place.
    EXPECT_EQ(sim.engine->readFlash(0x10000, 3), (Bytes{1, 2, 3}));
}

} // namespace
} // namespace qx::test
