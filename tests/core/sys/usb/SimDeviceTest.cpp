/*
 * Checks SimDevice, the simulated device behind the USB tests. It covers descriptor serialisation
 * against hand-checked fixtures, string descriptors stored as raw bytes, and the device's answers
 * to standard GET_DESCRIPTOR requests together with its transcript. It also covers
 * ScriptedResponder rules for control requests and data transfers, and the state the device keeps
 * for configuration and alt settings. Each test builds its own device and, where needed, installs
 * a responder with setResponder before issuing requests.
 */
#include "tests/support/SimDevice.h"

#include <libusb.h>

#include <gtest/gtest.h>

namespace qx::test {
namespace {

std::shared_ptr<SimDevice> normalDevice()
{
    // The vendor and product IDs reappear little-endian in DEVICE_FIXTURE, where 0xABCD is stored
    // as the bytes 0xCD, 0xAB.
    return MakeSimDevice({0xABCD, 0xFFD0, "ffd0-0001", "M", "P", 1, 2}, {SimProfile::NormalMode()});
}

// Hand-checked against the USB 2.0 descriptor layouts (chapter 9.6) and the DFU
// 1.1 functional descriptor (4.1.3), field by field.
const Bytes DEVICE_FIXTURE = {
    18, 0x01,   // bLength, DEVICE
    0x00, 0x02, // bcdUSB 2.00
    0, 0, 0,    // class, subclass, protocol: per interface
    64,         // bMaxPacketSize0
    0xCD, 0xAB, // idVendor 0xABCD
    0xD0, 0xFF, // idProduct 0xFFD0
    0x00, 0x01, // bcdDevice 1.00
    1, 2, 3,    // iManufacturer, iProduct, iSerialNumber
    1,          // bNumConfigurations
};
// The wTotalLength of 57 is the sum of the descriptors that follow: 9 (configuration) + 9
// (interface) + 3 × 7 (endpoints) + 9 (DFU interface) + 9 (functional) = 57.
const Bytes CONFIG_FIXTURE = {
    9, 0x02, 57, 0, // CONFIGURATION, wTotalLength 57
    2, 1, 0,        // bNumInterfaces 2, bConfigurationValue 1, iConfiguration 0
    0x80, 250,      // bus powered, 500 mA
    9, 0x04, 0, 0, 3, 0xFF, 0x00, 0x03, 0, // interface 0 alt 0: 3 endpoints, FF/00/03
    7, 0x05, 0x01, 0x02, 0x00, 0x02, 0,    // EP 1 OUT bulk 512
    7, 0x05, 0x81, 0x02, 0x00, 0x02, 0,    // EP 1 IN bulk 512
    7, 0x05, 0x82, 0x03, 0x40, 0x00, 4,    // EP 2 IN interrupt 64, interval 4
    9, 0x04, 1, 0, 0, 0xFE, 0x01, 0x02, 0, // interface 1 alt 0: DFU, no endpoints
    9, 0x21, 0x05, 0xE8, 0x03, 0x00, 0x04, 0x10, 0x01, // DFU functional: download|tolerant, 1000 ms, 1024, 1.10
};

TEST(SimDevice, DescriptorBytesMatchHandCheckedFixture)
{
    const auto device = normalDevice();
    // Configurations are indexed by position, so index 0 is the only one present and index 1
    // yields nullopt.
    EXPECT_EQ(device->deviceDescriptorBytes(), DEVICE_FIXTURE);
    EXPECT_EQ(device->configDescriptorBytes(0), CONFIG_FIXTURE);
    EXPECT_FALSE(device->configDescriptorBytes(1).has_value());
    Bytes all = DEVICE_FIXTURE;
    all.insert(all.end(), CONFIG_FIXTURE.begin(), CONFIG_FIXTURE.end());
    // allDescriptorBytes is the device descriptor immediately followed by each configuration
    // descriptor.
    EXPECT_EQ(device->allDescriptorBytes(), all);
}

TEST(SimDevice, StringsCarryRawBytes)
{
    SimDevice device;
    // Each byte is widened to a UTF-16LE unit, embedded NUL included. So "A\0\xE9" gives 3 × 2 + 2
    // header bytes = 8.
    device.setString(4, std::string_view("A\0\xE9", 3));
    EXPECT_EQ(device.stringDescriptorBytes(4), (Bytes{8, 0x03, 'A', 0, 0, 0, 0xE9, 0}));
    // String index 0 is the language table, which the simulation builds by itself.
    EXPECT_EQ(device.stringDescriptorBytes(0), (Bytes{4, 0x03, 0x09, 0x04}));
    // setStringDescriptor stores bytes verbatim, so the stored bLength of 7 need not match the 3
    // bytes actually held.
    device.setStringDescriptor(5, {7, 0x03, 'x'}); // malformed on purpose
    EXPECT_EQ(device.stringDescriptorBytes(5), (Bytes{7, 0x03, 'x'}));
    EXPECT_FALSE(device.stringDescriptorBytes(6).has_value());
}

TEST(SimDevice, AnswersGetDescriptorAndRecordsEveryRequest)
{
    const auto device = normalDevice();
    struct Case {
        const char* name;
        SimSetup setup;
        int status;
        Bytes data;
    };
    // wValue holds the descriptor type in its high byte and the index in its low byte. So 0x0303
    // asks for string 3, which DEVICE_FIXTURE names as the serial number. The nine characters of
    // "ffd0-0001" give 2 + 18 = 20 bytes. The returned status is the number of bytes sent, capped
    // at wLength; a configuration request with wLength 9 gets only the header.
    const std::vector<Case> cases = {
        {"device descriptor", {0x80, 6, 0x0100, 0, 64}, 18, DEVICE_FIXTURE},
        {"configuration header only", {0x80, 6, 0x0200, 0, 9}, 9, Bytes(CONFIG_FIXTURE.begin(), CONFIG_FIXTURE.begin() + 9)},
        {"serial string", {0x80, 6, 0x0303, 0x0409, 255}, 20,
         {20, 3, 'f', 0, 'f', 0, 'd', 0, '0', 0, '-', 0, '0', 0, '0', 0, '0', 0, '1', 0}},
        {"missing string", {0x80, 6, 0x0309, 0x0409, 255}, LIBUSB_ERROR_PIPE, {}},
        {"missing configuration", {0x80, 6, 0x0201, 0, 9}, LIBUSB_ERROR_PIPE, {}},
        {"vendor request without responder", {0xC0, 0x20, 0, 0, 4}, LIBUSB_ERROR_PIPE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimControlResult result = device->control(c.setup);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data, c.data);
    }
    const auto transcript = device->transcript();
    // Failed requests are recorded too, so the transcript holds exactly one entry per request, in
    // order.
    ASSERT_EQ(transcript.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(transcript[i].setup, cases[i].setup);
        EXPECT_EQ(transcript[i].status, cases[i].status);
    }
}

TEST(SimDevice, ScriptedResponderUsesRulesInOrderWithCounts)
{
    SimDevice device;
    auto responder = std::make_shared<ScriptedResponder>();
    // An empty value or index field in a Match accepts any value there.
    const ScriptedResponder::Match status{0xC0, 0x01, {}, {}};
    // Rules are tried in the order they were added, and a count limits how many times a rule may
    // be used.
    responder->reply(status, {1, 2, 3}, 2)
        .fail(status, LIBUSB_ERROR_PIPE, 1)
        .reply(status, {9})
        .reply({0x40, 0x02, 0x0001, {}}) // OUT, value 1 only
        .on({0xC0, 0x03, {}, {}}, [](const SimSetup&, std::span<const std::uint8_t>) {
            return SimControlResult::Reply(Bytes(10, 0)); // more than asked for
        });
    device.setResponder(responder);

    const SimSetup in{0xC0, 0x01, 0, 0, 2};
    // Trace: the first rule answers twice, its 3 bytes cut to the requested 2, giving status 2.
    // The fail rule then stalls once. After that the unlimited {9} rule answers 1 each time.
    const std::vector<int> statuses = {2, 2, LIBUSB_ERROR_PIPE, 1, 1};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(device.control(in).status, statuses[i]);
    }
    const Bytes payload{5, 6, 7};
    EXPECT_EQ(device.control({0x40, 0x02, 0x0001, 0, 3}, payload).status, 3);
    // Value 2 matches no rule, and an unmatched request stalls.
    EXPECT_EQ(device.control({0x40, 0x02, 0x0002, 0, 3}, payload).status, LIBUSB_ERROR_PIPE);
    // A handler reply longer than wLength gives OVERFLOW, while a reply() rule's data is cut to
    // wLength as in the trace above.
    EXPECT_EQ(device.control({0xC0, 0x03, 0, 0, 4}).status, LIBUSB_ERROR_OVERFLOW);
    // Entry 5 is the sixth request, the first OUT one, and it keeps the payload that was sent.
    EXPECT_EQ(device.transcript()[5].out, payload);
}

TEST(SimDevice, ScriptedTransfersMovePartialData)
{
    SimDevice device;
    auto responder = std::make_shared<ScriptedResponder>();
    // The IN rule gives 1024 bytes but reports only 512 moved, with a timeout, and may be used
    // once. The OUT rule reports success.
    responder->onTransfer(0x81, Bytes(1024, 0x5A), LIBUSB_ERROR_TIMEOUT, 512, 1).onTransfer(0x01, {}, 0);
    device.setResponder(responder);

    Bytes buffer(1024, 0);
    const SimTransferResult partial = device.transfer(0x81, buffer);
    EXPECT_EQ(partial.status, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(partial.transferred, 512);
    // Only the 512 bytes reported as moved are copied into the buffer; the rest stays zero.
    EXPECT_EQ(buffer[511], 0x5A);
    EXPECT_EQ(buffer[512], 0);
    // Once its count is used up, the rule no longer applies and the endpoint stalls.
    EXPECT_EQ(device.transfer(0x81, buffer).status, LIBUSB_ERROR_PIPE); // rule used up

    Bytes out{1, 2, 3};
    EXPECT_EQ(device.transfer(0x01, out).transferred, 3);
    EXPECT_EQ(device.transcript().back().out, out);
}

TEST(SimDevice, KeepsConfigurationAndAltSettingState)
{
    SimDevice device;
    SimConfiguration config = SimProfile::NormalMode();
    config.interfaces[0].altSettings.push_back(SimProfile::MaintenanceInterface());
    device.configurations = {config};

    // With no active configuration every interface lookup fails, so even an alt setting that
    // exists is not found.
    EXPECT_EQ(device.setAltSetting(0, 1), LIBUSB_ERROR_NOT_FOUND); // not configured yet
    EXPECT_EQ(device.setConfiguration(2), LIBUSB_ERROR_NOT_FOUND);
    // Only configuration values present in the configurations list can be selected.
    EXPECT_EQ(device.setConfiguration(1), 0);
    EXPECT_EQ(device.clearHalt(0x81), 0);
    EXPECT_EQ(device.setAltSetting(0, 1), 0);
    // clearHalt looks only at the endpoints of the current alt setting; alt 1 has none, so 0x81 is
    // gone.
    EXPECT_EQ(device.clearHalt(0x81), LIBUSB_ERROR_NOT_FOUND); // the maintenance setting has no endpoints
    EXPECT_EQ(device.setAltSetting(0, 2), LIBUSB_ERROR_NOT_FOUND);
    // Reset returns interface 0 to alt setting 0 but keeps configuration 1 active.
    EXPECT_EQ(device.reset(), 0);
    EXPECT_EQ(device.altSetting(0), 0);
    EXPECT_EQ(device.activeConfiguration(), 1);
}

} // namespace
} // namespace qx::test
