/*
 * Pins the USB layer's public constants to libusb's values at compile time, so the two sets cannot
 * drift apart without a build error. It then checks two behaviours of the handle layer.
 * ControlTransferLength accepts only lengths that fit the sixteen-bit wLength field and returns
 * nullopt for all others. A simulated handle answers its unsupported operations with fixed codes
 * and sends nothing to the simulated device.
 */
#include "core/sys/usb/Handle.h"

#include "core/sys/usb/Constants.h"
#include "tests/support/SimUsb.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <climits>

namespace qx::sys::usb {
namespace {

// The public constants stand in for libusb's, which callers above the layer cannot see.
static_assert(ERROR_INVALID_PARAM == LIBUSB_ERROR_INVALID_PARAM);
static_assert(ENDPOINT_IN == LIBUSB_ENDPOINT_IN && ENDPOINT_OUT == LIBUSB_ENDPOINT_OUT);
static_assert(CLASS_VENDOR_SPEC == LIBUSB_CLASS_VENDOR_SPEC);
static_assert(TYPE_STANDARD == LIBUSB_REQUEST_TYPE_STANDARD && TYPE_CLASS == LIBUSB_REQUEST_TYPE_CLASS &&
              TYPE_VENDOR == LIBUSB_REQUEST_TYPE_VENDOR && TYPE_RESERVED == LIBUSB_REQUEST_TYPE_RESERVED);
static_assert(RECIP_DEVICE == LIBUSB_RECIPIENT_DEVICE && RECIP_INTERFACE == LIBUSB_RECIPIENT_INTERFACE &&
              RECIP_ENDPOINT == LIBUSB_RECIPIENT_ENDPOINT && RECIP_OTHER == LIBUSB_RECIPIENT_OTHER);
static_assert(REQ_GET_STATUS == LIBUSB_REQUEST_GET_STATUS && REQ_CLEAR_FEATURE == LIBUSB_REQUEST_CLEAR_FEATURE &&
              REQ_GET_DESCRIPTOR == LIBUSB_REQUEST_GET_DESCRIPTOR);
static_assert(ENDPOINT_TYPE_INTERRUPT == LIBUSB_TRANSFER_TYPE_INTERRUPT);

TEST(ControlTransferLength, RefusesLengthsThatSixteenBitsCannotCarry)
{
    // Negative inputs must be refused rather than wrapped. A cast of -1 to uint16_t would give
    // 65535, which is a valid length and would pass unnoticed.
    const std::vector<std::pair<int, std::optional<std::uint16_t>>> cases = {
        {0, 0},
        {1024, 1024},
        {65535, 65535},
        {-1, std::nullopt},
        {65536, std::nullopt},
        {65536 + 16, std::nullopt}, // would have been cut to 16
        {INT_MAX, std::nullopt},
        {INT_MIN, std::nullopt},
    };
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE(length);
        EXPECT_EQ(ControlTransferLength(length), expected);
    }
}

TEST(Handle, UnsupportedOperationsAnswerWithoutTouchingTheDevice)
{
    auto model = test::MakeSimDevice({QUOXEL_VENDOR_ID, 0xffd0, "0001"}, {});
    test::SimUsbHandle handle(model);
    // Calling through the Handle base reference checks the answers that any caller of the Handle
    // interface would see.
    Handle& base = handle;
    EXPECT_EQ(base.setAccessMode(Handle::AccessMode::Maintenance), -95);
    EXPECT_EQ(base.detachKernelDriver(0), -1);
    EXPECT_FALSE(base.selectiveSuspendCapable());
    // The model records each request it handles, so an empty transcript shows that none of the
    // three calls reached the device.
    EXPECT_TRUE(model->transcript().empty());
}

} // namespace
} // namespace qx::sys::usb
