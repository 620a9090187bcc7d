/*
 * Tests the vendor-interface recognisers against simulated devices built from descriptor profiles.
 * Small helpers build endpoints, vendor-class alt settings with a chosen subclass, protocol and
 * endpoint count, and configurations with a chosen value. A case table then checks each
 * recogniser's yes/no answer and the alt-setting finders. In these cases the finders return 255
 * when nothing matches. A second test checks how alt settings are copied from a configuration.
 */
#include "core/sys/usb/InterfaceRecognition.h"

#include "core/sys/usb/Constants.h"
#include "tests/support/SimUsb.h"

#include <gtest/gtest.h>

namespace qx::vorn {
namespace {

using sys::usb::QUOXEL_VENDOR_ID;
using test::SimAltSetting;
using test::SimConfiguration;
using test::SimInterface;
namespace SimProfile = test::SimProfile;

constexpr std::uint16_t OTHER_VENDOR = 0x1234;

// Only the address is set; every other endpoint field keeps its SimEndpoint default.
test::SimEndpoint In(std::uint8_t address)
{
    test::SimEndpoint endpoint;
    endpoint.address = address;
    return endpoint;
}

// Class 0xFF is the USB vendor-specific class. Endpoints are numbered upward from 0x81, so
// Vendor(0, 3, 2) gets IN endpoints 0x81 and 0x82.
SimAltSetting Vendor(std::uint8_t subClass, std::uint8_t protocol, int endpoints)
{
    SimAltSetting altSetting;
    altSetting.interfaceClass = 0xFF;
    altSetting.interfaceSubClass = subClass;
    altSetting.interfaceProtocol = protocol;
    for (int i = 0; i < endpoints; ++i) {
        altSetting.endpoints.push_back(In(static_cast<std::uint8_t>(0x81 + i)));
    }
    return altSetting;
}

SimConfiguration Config(std::uint8_t value, std::vector<SimInterface> interfaces)
{
    SimConfiguration configuration;
    configuration.value = value;
    configuration.interfaces = std::move(interfaces);
    return configuration;
}

// The configuration is taken by value, so a profile can be relabelled without changing what the
// profile factory returns.
SimConfiguration WithValue(SimConfiguration configuration, std::uint8_t value)
{
    configuration.value = value;
    return configuration;
}

TEST(InterfaceRecognition, ClassifiesSimulatedProfiles)
{
    // The two alt-setting fields hold the index the finder should report, or 255 when the case
    // expects no match.
    struct Expected {
        bool qx2;
        bool qx3;
        bool mtt;
        bool dfu;
        std::uint8_t qx3AltSetting;
        std::uint8_t mttAltSetting;
    };
    struct Case {
        const char* name;
        std::uint16_t vendorId;
        std::vector<SimConfiguration> configurations;
        Expected expected;
    };
    SimAltSetting dfuWithEndpoint = SimProfile::DfuInterface();
    dfuWithEndpoint.endpoints.push_back(In(0x83));
    const SimAltSetting normal = SimProfile::NormalInterface();
    const SimAltSetting maintenance = SimProfile::MaintenanceInterface();
    const SimAltSetting dfu = SimProfile::DfuInterface();

    // Reading the table: a profile under configuration value 2 alone is not recognised, but
    // listing it before value 1 still finds value 1. Other vendors keep the Mtt match but lose Qx3
    // and DFU. A FF/00/03 setting needs endpoints to count as Qx3. The second-generation match is
    // seen only in the first alt setting. DFU is recognised only as the sole, endpoint-free
    // setting of the second interface, never at interface 0.
    const std::vector<Case> cases = {
        {"normal mode", QUOXEL_VENDOR_ID, {SimProfile::NormalMode()}, {false, true, false, true, 0, 255}},
        {"maintenance mode", QUOXEL_VENDOR_ID, {SimProfile::MaintenanceMode()}, {false, false, true, true, 255, 0}},
        {"normal mode without DFU", QUOXEL_VENDOR_ID, {SimProfile::NormalMode(false)},
         {false, true, false, false, 0, 255}},
        {"only configuration value 2", QUOXEL_VENDOR_ID, {WithValue(SimProfile::NormalMode(), 2)},
         {false, false, false, false, 255, 255}},
        {"value 2 before value 1", QUOXEL_VENDOR_ID,
         {WithValue(SimProfile::NormalMode(), 2), SimProfile::MaintenanceMode()}, {false, false, true, true, 255, 0}},
        {"no configuration", QUOXEL_VENDOR_ID, {}, {false, false, false, false, 255, 255}},
        {"other vendor, maintenance", OTHER_VENDOR, {SimProfile::MaintenanceMode()},
         {false, false, true, false, 255, 0}},
        {"other vendor, normal", OTHER_VENDOR, {SimProfile::NormalMode()}, {false, false, false, false, 255, 255}},
        {"normal setting without endpoints", QUOXEL_VENDOR_ID, {Config(1, {{{Vendor(0, 3, 0)}}})},
         {false, false, false, false, 255, 255}},
        {"FF/00/00 bare, then FF/00/03 with two endpoints", QUOXEL_VENDOR_ID,
         {Config(1, {{{Vendor(0, 0, 0), Vendor(0, 3, 2)}}})}, {false, true, false, false, 1, 255}},
        {"second generation", QUOXEL_VENDOR_ID, {Config(1, {{{Vendor(0, 0, 1)}}})},
         {true, false, false, false, 255, 255}},
        {"second generation only in second setting", QUOXEL_VENDOR_ID,
         {Config(1, {{{Vendor(0, 3, 1), Vendor(0, 0, 1)}}})}, {false, true, false, false, 0, 255}},
        {"maintenance in second setting", QUOXEL_VENDOR_ID, {Config(1, {{{normal, maintenance}}})},
         {false, true, true, false, 0, 1}},
        {"DFU at position 0", QUOXEL_VENDOR_ID, {Config(1, {{{dfu}}, {{normal}}})},
         {false, false, false, false, 255, 255}},
        {"DFU with an endpoint", QUOXEL_VENDOR_ID, {Config(1, {{{normal}}, {{dfuWithEndpoint}}})},
         {false, true, false, false, 0, 255}},
        {"DFU only as second setting", QUOXEL_VENDOR_ID, {Config(1, {{{normal}}, {{normal, dfu}}})},
         {false, true, false, false, 0, 255}},
        {"DFU, other vendor", OTHER_VENDOR, {Config(1, {{{normal}}, {{dfu}}})},
         {false, false, false, false, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh device, so one case's transcript never carries over into the
        // next.
        const test::SimUsbDevice device(test::MakeSimDevice({c.vendorId, 0xffd0, "0001"}, c.configurations));
        EXPECT_EQ(IsQX2VornInterface(device), c.expected.qx2);
        EXPECT_EQ(IsQx3VornInterface(device), c.expected.qx3);
        EXPECT_EQ(IsMttInterface(device), c.expected.mtt);
        EXPECT_EQ(IsQx3DfuInterface(device), c.expected.dfu);
        EXPECT_EQ(FindQx3VornAltSetting(device), c.expected.qx3AltSetting);
        EXPECT_EQ(FindMttAltSetting(device), c.expected.mttAltSetting);
        // Recognition reads copied descriptors only.
        EXPECT_TRUE(device.model()->transcript().empty());
    }
}

// Configuration value 2 is listed first and holds the maintenance profile. Interface 0 must still
// come from the normal profile under value 1, which has protocol 0x03 and three endpoints.
TEST(InterfaceRecognition, AltSettingsAreCopiedFromConfigurationOneByPosition)
{
    const test::SimUsbDevice device(test::MakeSimDevice(
        {QUOXEL_VENDOR_ID, 0xffd0, "0001"},
        {WithValue(SimProfile::MaintenanceMode(), 2), SimProfile::NormalMode()}));
    const auto interface0 = getAltSettingsForInterface(device, 0);
    ASSERT_EQ(interface0.size(), 1u);
    EXPECT_EQ(interface0[0].interfaceProtocol, 0x03);
    EXPECT_EQ(interface0[0].endpoints.size(), 3u);
    // The DFU alt setting keeps its class-specific extra bytes, so the functional descriptor that
    // follows the interface descriptor survives the copy.
    const auto interface1 = getAltSettingsForInterface(device, dfuInterfaceIndexInConfigurationDescriptorFromLibUsb());
    ASSERT_EQ(interface1.size(), 1u);
    EXPECT_TRUE(isDfuInterface(interface1[0]));
    EXPECT_FALSE(interface1[0].extra.empty()); // the DFU functional descriptor
    // An interface index past the last interface yields an empty list, not an error.
    EXPECT_TRUE(getAltSettingsForInterface(device, 2).empty());
}

} // namespace
} // namespace qx::vorn
