/*
 * Tests the device lookups over a simulated bus: vendor-filtered validated lists, lookup by the
 * name "USB_" plus serial number with a recogniser, handle lookups, the MAUSB check and the vorn
 * lists. The fixture attaches each model at its own address and keeps it, so touched() can tell
 * which models were contacted, since reading a serial number opens the device. Together the tests
 * show that lookups consider only the vendor's devices. They also show that a device's name is
 * checked before its recogniser runs, that the search stops at the first match, and that an empty
 * name opens nothing.
 */
#include "core/sys/usb/DeviceList.h"

#include "core/sys/libutils/Assert.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Handle.h"
#include "core/sys/usb/InterfaceRecognition.h"
#include "tests/support/SimUsb.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qx::sys::usb {
namespace {

// The simulator's namespace, not the assertion guard's qx::sys::test.
namespace test = qx::test;

constexpr std::uint16_t OTHER_VENDOR = 0x1234;

// Counts recogniser calls within one lookup, and is reset before any lookup whose count is
// checked.
int g_recogniserCalls = 0;

bool CountingMtt(const Device& device)
{
    ++g_recogniserCalls;
    return vorn::IsMttInterface(device);
}

// Rejects every device, so any lookup using it finds nothing.
bool RejectAll(const Device&)
{
    return false;
}

class DeviceListTest : public ::testing::Test {
protected:
    std::shared_ptr<test::SimDevice> attach(std::uint16_t vendorId, const std::string& serial, bool maintenance,
                                            test::SimUsbOptions options = {})
    {
        // Each model sits on bus 1 at address 2 plus the number of models already attached, so no
        // address repeats within a test.
        auto model = test::MakeSimDevice(
            {vendorId, 0xffd0, serial, "M", "P", 1, static_cast<std::uint8_t>(2 + m_models.size())},
            {maintenance ? test::SimProfile::MaintenanceMode() : test::SimProfile::NormalMode()});
        bus.attach(model, options);
        m_models.push_back(model);
        return model;
    }

    // Which models were asked for anything (a serial-number read opens the device).
    std::vector<bool> touched() const
    {
        std::vector<bool> result;
        for (const auto& model : m_models) {
            // A non-empty transcript means the model received at least one request.
            result.push_back(!model->transcript().empty());
        }
        return result;
    }

    test::SimUsbBus bus;

private:
    std::vector<std::shared_ptr<test::SimDevice>> m_models;
};

std::string SerialOf(const std::shared_ptr<Device>& device)
{
    return device != nullptr ? device->serialNumber() : "<none>";
}

TEST_F(DeviceListTest, ValidatedListKeepsOnlyTheVendorsDevicesInBusOrder)
{
    attach(OTHER_VENDOR, "a", true);
    attach(QUOXEL_VENDOR_ID, "b", false);
    attach(OTHER_VENDOR, "c", true);
    attach(QUOXEL_VENDOR_ID, "d", true);

    // Only devices with the matching vendor id are kept, in attach order and in either mode.
    const DeviceList makers = GetValidatedDeviceList(bus, QUOXEL_VENDOR_ID, true);
    ASSERT_EQ(makers.size(), 2u);
    EXPECT_EQ(SerialOf(makers[0]), "b");
    EXPECT_EQ(SerialOf(makers[1]), "d");
    // lastFlag() confirms that the boolean argument reached the bus listing.
    EXPECT_TRUE(bus.lastFlag());
    EXPECT_TRUE(GetValidatedDeviceList(bus, 0, false).empty());
    // Each call lists the bus once, so two calls make two listings.
    EXPECT_EQ(bus.listings(), 2);
}

TEST_F(DeviceListTest, LookupByNameTestsTheNameBeforeTheRecogniser)
{
    attach(QUOXEL_VENDOR_ID, "0001", true);
    attach(OTHER_VENDOR, "0002", true);
    attach(QUOXEL_VENDOR_ID, "ffd0-0002", true);
    attach(QUOXEL_VENDOR_ID, "0003", true);

    g_recogniserCalls = 0;
    // 0001 is named and does not match. 0002 is another vendor's device and is skipped. The third
    // device matches by name, so it is the only one the recogniser is asked about.
    const auto found = lookupUsbDevice(bus, "USB_ffd0-0002", CountingMtt);
    EXPECT_EQ(SerialOf(found), "ffd0-0002");
    EXPECT_EQ(g_recogniserCalls, 1);
    EXPECT_EQ(bus.listings(), 1);
    // Devices before the match were opened to be named; the other vendor's device and
    // those after the match were not.
    EXPECT_EQ(touched(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(DeviceListTest, LookupWithEmptyNameTakesFirstAcceptedDeviceWithoutOpeningAny)
{
    attach(OTHER_VENDOR, "0001", true);
    attach(QUOXEL_VENDOR_ID, "0002", false);
    attach(QUOXEL_VENDOR_ID, "0003", true);
    attach(QUOXEL_VENDOR_ID, "0004", true);

    // With an empty name no serial is read. 0002 is in normal mode and fails the recogniser, so
    // 0003, the first of the vendor's maintenance devices, is taken.
    const auto found = lookupUsbDevice(bus, "", vorn::IsMttInterface);
    EXPECT_EQ(touched(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(SerialOf(found), "0003");
}

TEST_F(DeviceListTest, LookupFindsNothing)
{
    attach(OTHER_VENDOR, "0001", true); // passes IsMttInterface, but is not the maker's
    attach(QUOXEL_VENDOR_ID, "0002", true);
    attach(QUOXEL_VENDOR_ID, "0003", false);

    // 0001 is skipped only because of its vendor, so 0002 is found.
    EXPECT_EQ(SerialOf(lookupUsbDevice(bus, "", vorn::IsMttInterface)), "0002");
    EXPECT_EQ(lookupUsbDevice(bus, "", RejectAll), nullptr);
    EXPECT_EQ(lookupUsbDevice(bus, "USB_ffd0-0001", vorn::IsMttInterface), nullptr);
    EXPECT_EQ(lookupUsbDevice(bus, "USB_ffd0-0003", vorn::IsMttInterface), nullptr); // right name, wrong mode
    EXPECT_EQ(lookupUsbDevice(bus, "usb_ffd0-0002", vorn::IsMttInterface), nullptr);  // names are case-sensitive
    {
        const sys::test::QxAssertsAsExceptions asserts;
        // A null recogniser is a failed assertion, which the guard turns into an exception.
        EXPECT_THROW((void)lookupUsbDevice(bus, "USB_ffd0-0002", nullptr), std::logic_error);
    }
    // A name no device has: every device of the maker was named.
    EXPECT_EQ(touched(), (std::vector<bool>{false, true, true}));
}

TEST_F(DeviceListTest, HandleLookupGivesTheFoundDevicesHandleWhichOutlivesIt)
{
    attach(QUOXEL_VENDOR_ID, "0001", false);
    const auto model = attach(QUOXEL_VENDOR_ID, "0002", true);

    const std::shared_ptr<Handle> handle = lookupUsbDeviceHandle(bus, "USB_ffd0-0002", vorn::IsMttInterface);
    ASSERT_NE(handle, nullptr);
    // A use count of 1 means only the returned pointer owns the handle.
    EXPECT_EQ(handle.use_count(), 1); // the device object is gone, its handle is not
    // Clearing the transcript first makes controlSetups() count only the request below.
    model->clearTranscript();
    std::uint8_t descriptor[18] = {};
    EXPECT_EQ(handle->controlMsg(ENDPOINT_IN | TYPE_STANDARD | RECIP_DEVICE, REQ_GET_DESCRIPTOR, 0x0100, 0,
                                 descriptor, sizeof descriptor, 1000),
              18);
    EXPECT_EQ(model->controlSetups().size(), 1u);

    EXPECT_EQ(lookupUsbDeviceHandle(bus, "USB_ffd0-0003", vorn::IsMttInterface), nullptr);
}

TEST_F(DeviceListTest, DeviceThatCannotBeOpenedIsFoundButGivesNoHandle)
{
    // openable false makes every open of this model fail.
    attach(QUOXEL_VENDOR_ID, "0001", true, {.openable = false});

    // Unopenable, it is named from an empty serial number.
    EXPECT_NE(lookupUsbDevice(bus, "USB_ffd0-", vorn::IsMttInterface), nullptr);
    // The empty-name lookup accepts the device, but since it cannot be opened the handle lookup
    // returns null.
    EXPECT_EQ(lookupUsbDeviceHandle(bus, "", vorn::IsMttInterface), nullptr);
}

TEST_F(DeviceListTest, MausbAnswerComesFromTheNamedDeviceOnly)
{
    attach(QUOXEL_VENDOR_ID, "0001", true, {.mausb = true});
    attach(QUOXEL_VENDOR_ID, "0002", true);
    attach(OTHER_VENDOR, "0003", true, {.mausb = true});

    // The empty name gives false even though the first of the vendor's maintenance devices is
    // behind MAUSB. Another vendor's device is never matched.
    EXPECT_FALSE(isMausbRootHubConnected(bus, ""));
    EXPECT_TRUE(isMausbRootHubConnected(bus, "USB_ffd0-0001"));
    EXPECT_FALSE(isMausbRootHubConnected(bus, "USB_ffd0-0002"));
    EXPECT_FALSE(isMausbRootHubConnected(bus, "USB_ffd0-0003"));
}

TEST_F(DeviceListTest, NormalModeListsKeepRecognisedMakersDevices)
{
    attach(QUOXEL_VENDOR_ID, "0001", false);
    attach(OTHER_VENDOR, "0002", false);
    attach(QUOXEL_VENDOR_ID, "0003", true);
    // 0004's only configuration holds one interface, whose one alt setting has class 0xFF and one
    // endpoint.
    auto qx2 = test::MakeSimDevice({QUOXEL_VENDOR_ID, 0xffd0, "0004"}, {});
    test::SimAltSetting firstGeneration;
    firstGeneration.interfaceClass = 0xFF;
    firstGeneration.endpoints.resize(1);
    test::SimConfiguration configuration;
    configuration.interfaces = {{{firstGeneration}}};
    qx2->configurations = {configuration};
    bus.attach(qx2);

    // The vorn list accepts 0004's layout and the Qx3 list does not. Neither list includes the
    // maintenance-mode 0003 or the other vendor's 0002.
    const DeviceList qx3Devices = vorn::GetValidatedQx3VornDeviceList(bus);
    ASSERT_EQ(qx3Devices.size(), 1u);
    EXPECT_EQ(SerialOf(qx3Devices[0]), "0001");
    const DeviceList vornDevices = vorn::GetValidatedVornDeviceList(bus);
    ASSERT_EQ(vornDevices.size(), 2u);
    EXPECT_EQ(SerialOf(vornDevices[0]), "0001");
    EXPECT_EQ(SerialOf(vornDevices[1]), "0004");
}

} // namespace
} // namespace qx::sys::usb
