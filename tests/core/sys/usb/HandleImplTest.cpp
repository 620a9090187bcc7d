/*
 * Tests HandleImpl, which wraps a raw libusb device handle and makes every call through the driver
 * pointer it is given, here a FakeDriver. The fixture plugs a model with two configurations and a
 * scripted responder, opens it, and hands the raw handle to a HandleImpl. TearDown destroys the
 * HandleImpl before libusb_exit, and the empty leaks() shows the handle is closed on destruction.
 * Most tests check both the returned code and, through driver.calls(), how many libusb calls
 * HandleImpl made.
 */
#include "core/sys/usb/HandleImpl.h"

#include "core/sys/usb/Constants.h"
#include "tests/support/FakeDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace qx::sys::usb {
namespace {

using qx::test::Bytes;
using qx::test::FakeDriver;
using qx::test::ScriptedResponder;
using qx::test::SimAltSetting;
using qx::test::SimConfiguration;
using qx::test::SimDevice;
using qx::test::SimEndpoint;
using qx::test::SimRecord;
using qx::test::SimSetup;
using Op = FakeDriver::Op;
using ::testing::IsEmpty;

// Configuration 1: interface 0 with bulk OUT 0x01, bulk IN 0x81 and interrupt IN
// 0x82; interface 1 with two alternate settings. Configuration 2: one bare interface.
std::vector<SimConfiguration> Configurations()
{
    // Endpoints 0x01 and 0x81 keep the default attributes; attributes 3 marks 0x82 as an interrupt
    // endpoint.
    SimAltSetting transfers;
    SimEndpoint interrupt;
    interrupt.address = 0x82;
    interrupt.attributes = 3;
    transfers.endpoints.resize(2);
    transfers.endpoints[0].address = 0x01;
    transfers.endpoints[1].address = 0x81;
    transfers.endpoints.push_back(interrupt);
    SimConfiguration first;
    first.value = 1;
    // Each interface is a list of alternate settings: interface 0 has one, and interface 1 has two
    // empty ones for the alternate-setting test.
    first.interfaces = {{{transfers}}, {{SimAltSetting{}, SimAltSetting{}}}};
    SimConfiguration second;
    second.value = 2;
    second.interfaces = {{{SimAltSetting{}}}};
    return {first, second};
}

class HandleImplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model->setResponder(responder);
        driver.plug(model);
        ASSERT_EQ(driver.libusb_init(nullptr), 0);
        libusb_device_handle* raw = nullptr;
        ASSERT_EQ(driver.libusb_open(driver.libusbDevice(model), &raw), 0);
        handle = std::make_unique<HandleImpl>(&driver, raw);
    }

    void TearDown() override
    {
        // The handle must close before the context exits; the other order would be reported as an
        // exit with an open handle.
        handle.reset();
        driver.libusb_exit(nullptr);
        EXPECT_THAT(driver.leaks(), IsEmpty());
        EXPECT_THAT(driver.problems(), IsEmpty());
    }

    FakeDriver driver;
    std::shared_ptr<ScriptedResponder> responder = std::make_shared<ScriptedResponder>();
    std::shared_ptr<SimDevice> model =
        qx::test::MakeSimDevice({QUOXEL_VENDOR_ID, 0xffd0, "ffd0-0001"}, Configurations());
    std::unique_ptr<HandleImpl> handle;
};

TEST(HandleImpl, RefusesANullLibusbHandle)
{
    FakeDriver driver;
    try {
        // The constructor throws before any close, so the driver sees no libusb_close.
        HandleImpl handle(&driver, nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "NULL handle passed to HandleImpl");
    }
    EXPECT_EQ(driver.calls(Op::close), 0);
}

// setConfiguration asks for the current configuration first and sends set_configuration only when
// it differs, so the second call with 1 costs nothing. An unknown value is still sent and fails
// with NOT_FOUND. A failing get_configuration returns its error without sending anything, leaving
// the count at 2 and configuration 1 active.
TEST_F(HandleImplTest, SetConfigurationSelectsOnlyADifferentConfiguration)
{
    EXPECT_EQ(handle->setConfiguration(1), 0);
    EXPECT_EQ(model->activeConfiguration(), 1);
    EXPECT_EQ(handle->setConfiguration(1), 0);
    EXPECT_EQ(driver.calls(Op::set_configuration), 1);

    EXPECT_EQ(handle->setConfiguration(9), LIBUSB_ERROR_NOT_FOUND);
    driver.failCall(Op::get_configuration, LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(handle->setConfiguration(2), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(driver.calls(Op::set_configuration), 2);
    EXPECT_EQ(model->activeConfiguration(), 1);
}

// setAltInterface takes only the setting; the interface is the one passed to the latest
// claimInterface, whatever that call's outcome. After releasing 1 the call still targets 1, and
// after the failed claim of 5 it targets 5, so both fail yet reach the driver, three calls in all.
TEST_F(HandleImplTest, AlternateSettingGoesToTheInterfaceClaimedLast)
{
    ASSERT_EQ(handle->setConfiguration(1), 0);
    ASSERT_EQ(handle->claimInterface(0), 0);
    ASSERT_EQ(handle->claimInterface(1), 0);
    EXPECT_EQ(handle->setAltInterface(1), 0);
    EXPECT_EQ(model->altSetting(1), 1);

    // Releasing does not move the alternate setting back to interface 0.
    EXPECT_EQ(handle->releaseInterface(1), 0);
    EXPECT_EQ(handle->setAltInterface(0), LIBUSB_ERROR_NOT_FOUND);
    // A failed claim is remembered all the same.
    EXPECT_EQ(handle->claimInterface(5), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(handle->setAltInterface(0), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(driver.calls(Op::set_interface_alt_setting), 3);
}

TEST_F(HandleImplTest, ControlMsgCutsTheSetupFieldsAndRefusesImpossibleLengths)
{
    // The scripted reply matches any wValue and wIndex.
    responder->reply({0xC1, 0xA5, std::nullopt, std::nullopt}, {1, 2, 3, 4});
    std::array<unsigned char, 4> data{};
    // The wider arguments are cut to their low bits, as the recorded setup shows: 0x1C1 to 0xC1,
    // 0x1A5 to 0xA5, 0x12345 to 0x2345 and 0x10002 to 0x0002.
    EXPECT_EQ(handle->controlMsg(0x1C1, 0x1A5, 0x12345, 0x10002, data.data(), 4, 1000), 4);
    EXPECT_EQ(data, (std::array<unsigned char, 4>{1, 2, 3, 4}));
    EXPECT_EQ(model->controlSetups().back(), (SimSetup{0xC1, 0xA5, 0x2345, 0x0002, 4}));

    const int sent = driver.calls(Op::control_transfer);
    // Lengths below 0 or above 65535 return ERROR_INVALID_PARAM without any control transfer.
    for (const int length : {-1, 65536}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(handle->controlMsg(0xC1, 0xA5, 0, 0, data.data(), length, 1000), ERROR_INVALID_PARAM);
    }
    EXPECT_EQ(driver.calls(Op::control_transfer), sent);

    // No script answers this OUT request, so the device stalls, and strerror names the last error.
    EXPECT_EQ(handle->controlMsg(0x41, 0x20, 0, 0, nullptr, 0, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_STREQ(handle->strerror(), "LIBUSB_ERROR_PIPE");
}

// When a bulk or interrupt transfer times out after moving some bytes, HandleImpl returns that
// byte count. With nothing moved, or on any other error such as a stall after 100 bytes, it
// returns the error code. Each case scripts the endpoint to move limit bytes (all of them for -1)
// and then end with status.
TEST_F(HandleImplTest, TimeoutAfterAPartialTransferCountsTheBytesMoved)
{
    enum class Call { BulkRead, BulkWrite, InterruptRead };
    struct Case {
        const char* name;
        Call call;
        std::uint8_t endpoint;
        int status;
        int limit;
        int expected;
    };
    const std::vector<Case> cases = {
        {"whole bulk read", Call::BulkRead, 0x81, 0, -1, 1024},
        {"bulk read cut by a timeout", Call::BulkRead, 0x81, LIBUSB_ERROR_TIMEOUT, 512, 512},
        {"bulk read timing out with nothing", Call::BulkRead, 0x81, LIBUSB_ERROR_TIMEOUT, 0, LIBUSB_ERROR_TIMEOUT},
        {"stalled bulk read", Call::BulkRead, 0x81, LIBUSB_ERROR_PIPE, 100, LIBUSB_ERROR_PIPE},
        {"bulk write cut by a timeout", Call::BulkWrite, 0x01, LIBUSB_ERROR_TIMEOUT, 300, 300},
        {"interrupt read cut by a timeout", Call::InterruptRead, 0x82, LIBUSB_ERROR_TIMEOUT, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<ScriptedResponder>();
        script->onTransfer(c.endpoint, Bytes(1024, 0x5A), c.status, c.limit, 1);
        model->setResponder(script);
        std::vector<unsigned char> buffer(1024);
        const int length = static_cast<int>(buffer.size());
        int result = 0;
        switch (c.call) {
        // 0x100 | endpoint still reaches endpoint 0x81, so bits above the low byte are dropped.
        case Call::BulkRead: result = handle->bulkRead(0x100 | c.endpoint, buffer.data(), length, 500); break;
        case Call::BulkWrite: result = handle->bulkWrite(c.endpoint, buffer.data(), length, 500); break;
        case Call::InterruptRead: result = handle->interruptRead(c.endpoint, buffer.data(), length, 500); break;
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(model->transcript().back().endpoint, c.endpoint);
    }
    // The four reads and one write used bulk transfers, and the interrupt read used an interrupt
    // transfer.
    EXPECT_EQ(driver.calls(Op::interrupt_transfer), 1);
    EXPECT_EQ(driver.calls(Op::bulk_transfer), 5);
}

TEST_F(HandleImplTest, HaltClearingAndKernelDriverDetachReachTheDevice)
{
    ASSERT_EQ(handle->setConfiguration(1), 0);
    // As with bulk reads, 0x181 is cut to endpoint 0x81, and the halt is cleared there.
    EXPECT_EQ(handle->resetEndpoint(0x181), 0);
    EXPECT_EQ(model->transcript().back().kind, SimRecord::Kind::ClearHalt);
    EXPECT_EQ(model->transcript().back().endpoint, 0x81);
    // 0x05 is no endpoint of the configuration, yet the request is still passed to the driver as
    // the second clear_halt.
    EXPECT_EQ(handle->clearHalt(0x05), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(driver.calls(Op::clear_halt), 2);

    // The simulated device has no kernel driver bound.
    EXPECT_EQ(handle->detachKernelDriver(0), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(driver.calls(Op::detach_kernel_driver), 1);
}

// For each index the vector, preset to 100 bytes of 0xEE, ends up holding exactly the model's
// descriptor. It is therefore resized to the length the device declares rather than kept at 100
// bytes. The first read for index 0 asks for exactly 40 bytes.
TEST_F(HandleImplTest, ConfigDescriptorsTakeTheLengthTheDeviceDeclares)
{
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        const Bytes expected = *model->configDescriptorBytes(static_cast<std::size_t>(index));
        std::vector<std::uint8_t> descriptor(100, 0xEE);
        EXPECT_EQ(handle->getConfigDescriptors(index, descriptor), static_cast<int>(expected.size()));
        EXPECT_EQ(descriptor, expected);
    }
    EXPECT_EQ(model->controlSetups().front(), (SimSetup{0x80, 6, 0x0200, 0, 40}));

    std::vector<std::uint8_t> descriptor(3);
    driver.failCall(Op::get_descriptor, LIBUSB_ERROR_PIPE);
    // Even when the read fails, the vector has taken the declared 40 bytes rather than keeping its
    // 3.
    EXPECT_EQ(handle->getConfigDescriptors(0, descriptor), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(descriptor.size(), 40U);
    // This rule lets one descriptor read through and fails the next. A single getConfigDescriptors
    // call therefore makes at least two reads, and it returns the error of the failed one.
    driver.failCall(Op::get_descriptor, LIBUSB_ERROR_TIMEOUT, 1, 1);
    EXPECT_EQ(handle->getConfigDescriptors(0, descriptor), LIBUSB_ERROR_TIMEOUT);
}

// These operations have fixed answers in HandleImpl. Both suspend setters report success, enabled
// reads true, no guard is given, reapAsyncContexts reports 0 and leaves the id at 42, and
// setAccessMode answers -95. The empty transcript shows none of them reached the device.
TEST_F(HandleImplTest, UnsupportedOperationsAnswerWithoutTouchingTheDevice)
{
    EXPECT_EQ(handle->setUsbSuspend(true), 0);
    EXPECT_EQ(handle->setSelectiveSuspend(true), 0);
    bool enabled = true;
    EXPECT_EQ(handle->getSelectiveSuspend(enabled), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(handle->getSelectiveSuspendGuard(), nullptr);
    EXPECT_FALSE(handle->isEventBased());
    int contextId = 42;
    EXPECT_EQ(handle->reapAsyncContexts(&contextId, 100), 0);
    EXPECT_EQ(contextId, 42);
    EXPECT_EQ(handle->setAccessMode(Handle::AccessMode::Maintenance), -95);
    EXPECT_FALSE(handle->selectiveSuspendCapable());
    EXPECT_TRUE(model->transcript().empty());
}

} // namespace
} // namespace qx::sys::usb
