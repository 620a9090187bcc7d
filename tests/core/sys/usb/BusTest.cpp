/*
 * Checks that waking the devices on a simulated bus is a failed assertion. A guard turns that
 * assertion into a logic_error. Under the default handlers the same call simply returns, without
 * listing the bus or sending the attached device anything.
 */
#include "core/sys/usb/Bus.h"

#include "core/sys/libutils/Assert.h"
#include "tests/support/SimUsb.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace qx::sys::usb {
namespace {

TEST(Bus, WakingDevicesIsAFailedAssertionWithoutOtherEffect)
{
    qx::test::SimUsbBus bus;
    auto model = qx::test::MakeSimDevice({0x1234, 0xffd0, "0001"}, {});
    bus.attach(model);
    {
        const sys::test::QxAssertsAsExceptions asserts;
        try {
            bus.wakeDevices();
            ADD_FAILURE() << "no assertion";
        } catch (const std::logic_error& e) {
            // The message must report that the checked expression evaluated to false.
            EXPECT_NE(std::string(e.what()).find("with expansion: false"), std::string::npos) << e.what();
        }
    }
    // With the default handlers the failure is logged and the call returns.
    bus.wakeDevices();
    EXPECT_EQ(bus.listings(), 0);
    EXPECT_TRUE(model->transcript().empty());
}

} // namespace
} // namespace qx::sys::usb
