/*
 * Tests RawFlashReader against a simulated maintenance-mode device, checking the commands and
 * control transfers it sends as well as the bytes it returns. A read is split into command-8
 * requests that ask for at most 4092 bytes each. Each request is sent as a 10-byte command, and
 * its answer is read as a 4096-byte result transfer. Any chunk that fails or comes back short ends
 * the whole read with an exception.
 */
#include "mtt/RawFlashReader.h"

#include "mtt/Labels.h"
#include "tests/mtt/SimulatedMttDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

using qx::test::Bytes;
using qx::test::ErrorText;
using qx::test::SimMaintenanceEngine;
using qx::test::SimSetup;
using qx::test::SimulatedMttDevice;
using FlashRead = SimMaintenanceEngine::FlashRead;

constexpr int TRANSFER_TIMEOUT = -7; // LIBUSB_ERROR_TIMEOUT
constexpr int TRANSFER_STALL = -9;   // LIBUSB_ERROR_PIPE
constexpr std::uint32_t BASE = 0x00E01230;

// Flash content that differs from erased flash and from byte to byte.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Adding i / 251 shifts the i * 7 sequence every 251 bytes, so chunks taken at different
        // offsets do not repeat each other's bytes.
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

TEST(RawFlashReaderTest, EmptyHandleIsRefused) {
    EXPECT_EQ(ErrorText([] { return RawFlashReader::Create(nullptr); }), labels::ErrorMsgInvalidMttDevice);
}

TEST(RawFlashReaderTest, ReadsInChunksThatFitTheResultTransfer) {
    const SimulatedMttDevice sim;
    const Bytes content = Pattern(10000);
    sim.engine->writeFlash(BASE, content);
    const auto reader = RawFlashReader::Create(sim.handle);

    EXPECT_EQ(reader->readRawFlashData(BASE, 10000), content);

    // A result transfer of 4096 bytes holds the 4-byte header and 4092 bytes of flash.
    const std::vector<FlashRead> expected{{BASE, 4092}, {BASE + 4092, 4092}, {BASE + 8184, 1816}};
    EXPECT_EQ(sim.engine->flashReads(), expected);
    const std::vector<SimSetup> setups = sim.device->controlSetups();
    ASSERT_EQ(setups.size(), 6U);
    // Each chunk is a command out of 10 bytes followed by a read of result 8 with wLength 4096.
    for (std::size_t i = 0; i < setups.size(); i += 2) {
        EXPECT_EQ(setups[i], (SimSetup{0x41, 0, 0, 0, 10}));
        EXPECT_EQ(setups[i + 1], (SimSetup{0xC1, 2, 8, 0, 4096}));
    }
    // Command 8 with a 6-byte payload: BASE little-endian, then the count 0x0FFC = 4092.
    EXPECT_EQ(sim.engine->commands().front(), (Bytes{8, 0, 6, 0, 0x30, 0x12, 0xE0, 0x00, 0xFC, 0x0F}));
}

TEST(RawFlashReaderTest, SizeZeroSendsNothing) {
    const SimulatedMttDevice sim;
    EXPECT_TRUE(RawFlashReader::Create(sim.handle)->readRawFlashData(BASE, 0).empty());
    EXPECT_TRUE(sim.device->transcript().empty());
}

TEST(RawFlashReaderTest, EveryFailedOrIncompleteChunkFailsTheWholeRead) {
    struct Case {
        std::string name;
        std::function<void(SimMaintenanceEngine&)> setup;
        std::string error;
    };
    // 0x00E0222C is BASE + 4092, where the second chunk starts.
    const std::string shortAnswer = "ERROR: Flash read of 4092 bytes at 0x00E0222C answered ";
    const std::vector<Case> cases{
        {"second command fails", [](auto& e) { e.failCommand(2, TRANSFER_TIMEOUT); },
         labels::ErrorMsgUsbSendCmdFailed},
        {"third result read fails", [](auto& e) { e.failFlashRead(3, TRANSFER_STALL); },
         labels::ErrorMsgUsbGetResultFailed},
        {"second answer cut short", [](auto& e) { e.failFlashRead(2, 100); },
         shortAnswer + "100 bytes as result 8 with payload length 4092 "
                       "(expected result 8 with at least 4092 bytes of payload)"},
        {"second answer without the header", [](auto& e) { e.failFlashRead(2, 2); },
         shortAnswer + "2 bytes as result 8 with payload length 4096 "
                       "(expected result 8 with at least 4092 bytes of payload)"},
        {"length field below the count",
         [](auto& e) { e.rewriteAnswers([](std::uint16_t, Bytes& block) { block[2] = 0xFB; }); },
         "ERROR: Flash read of 4092 bytes at 0x00E01230 answered 4096 bytes as result 8 with payload length 4091 "
         "(expected result 8 with at least 4092 bytes of payload)"},
        {"another result's block",
         [](auto& e) { e.rewriteAnswers([](std::uint16_t, Bytes& block) { block[0] = 3; }); },
         "ERROR: Flash read of 4092 bytes at 0x00E01230 answered 4096 bytes as result 3 with payload length 4092 "
         "(expected result 8 with at least 4092 bytes of payload)"},
    };
    // Each case uses a new device, so the faults of one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedMttDevice sim;
        sim.engine->writeFlash(BASE, Pattern(10000));
        c.setup(*sim.engine);
        const auto reader = RawFlashReader::Create(sim.handle);
        EXPECT_EQ(ErrorText([&] { return reader->readRawFlashData(BASE, 10000); }), c.error);
    }
}

} // namespace
} // namespace qx::vorn::qx3::mtt
