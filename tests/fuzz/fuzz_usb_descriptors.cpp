// A device's descriptors as they arrive over the bus, possibly malformed: the
// configuration descriptor (parsed as libusb parses it) copied into the device object,
// the string descriptors, the interface recognition and the device name built from them.

#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DeviceImpl.h"
#include "core/sys/usb/DeviceNaming.h"
#include "core/sys/usb/InterfaceRecognition.h"
#include "core/sys/libutils/logger/Logged.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDevice.h"

namespace {

using qx::fuzz::Bytes;
using qx::test::FakeDriver;
using qx::test::SimDevice;
namespace usb = qx::sys::usb;

// taken() is reached only when init() succeeded, and the next road only when a maker's
// configuration was found as well.
qx::fuzz::MainRoad copiedRoad("a device whose descriptors were copied");
qx::fuzz::MainRoad recognisedRoad("a configuration of the maker's interfaces found");

// True when the maker's configuration is among the device's.
bool Recognise(usb::DeviceImpl const& device) {
    (void)qx::vorn::IsMttInterface(device);
    (void)qx::vorn::IsQx3VornInterface(device);
    (void)qx::vorn::IsQX2VornInterface(device);
    (void)qx::vorn::IsQx3DfuInterface(device);
    (void)qx::vorn::FindQx3VornAltSetting(device);
    // The logger is handed to the retrieval calls below.
    const qx::sys::Logger::Logged log("Fuzz", "usb");
    // Packet size, endpoint flags and the interface map are retrieved only from a configuration
    // that was found; their results are discarded, because the point is to run them over fuzzed
    // descriptors.
    const usb::Configuration* configuration = usb::FindQxConfiguration(device.configurations());
    if (configuration != nullptr) {
        std::uint64_t packetSize = 0;
        usb::RetrievePacketSize(log, *configuration, packetSize);
        std::map<std::uint8_t, bool> flags;
        usb::RetrievedEndpointExistFlags(log, *configuration, true, flags);
        usb::InterfaceDescriptorsMap map;
        usb::RetrieveInterfaceDescriptorsMap(*configuration, map);
        (void)usb::GetInterfaceDescriptors(map, 1);
    }
    return configuration != nullptr;
}

} // namespace

// The input is consumed in a fixed order: a 16-bit product id, then a length byte and that many
// product string bytes, then the same for the serial. Whatever remains becomes configuration
// descriptor 0. Seeds() writes its bytes in this same order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    // The vendor id is fixed, so only the product id varies.
    auto model = qx::test::MakeSimDevice({usb::QUOXEL_VENDOR_ID, input.u16(), "0001"},
                                         {qx::test::SimProfile::MaintenanceMode()});
    model->setStringDescriptor(qx::test::SimProfile::PRODUCT_INDEX, input.take(input.u8()));
    model->setStringDescriptor(qx::test::SimProfile::SERIAL_INDEX, input.take(input.u8()));
    model->setConfigDescriptor(0, input.rest());

    bool copied = false;
    bool recognised = false;
    FakeDriver driver;
    qx::test::ManualClock clock;
    (void)driver.libusb_init(nullptr);
    // The driver is initialised before the model is plugged in, and it is exited only after the
    // device object has gone.
    driver.plug(model);
    {
        // The inner scope destroys the device before libusb_exit, so the libusb objects it holds
        // are released before the leak check below runs.
        usb::DeviceImpl device(&driver, driver.libusbDevice(model), clock);
        if (device.init()) {
            copied = true;
            recognised = Recognise(device);
        }
        // The serial, product name and device name are queried even after a failed init(), so
        // those paths also meet a device whose descriptors were rejected.
        const std::string serial = device.serialNumber();
        (void)device.productName();
        const std::string name = usb::MakeDeviceName(device.productId(), serial);
        (void)usb::GetProductIdFromDeviceId(name);
        (void)usb::USBSerialNumberToNarrowString(serial);
    }
    driver.libusb_exit(nullptr);
    // Fails the run on any misuse or leak the fake driver recorded, whatever the descriptors were.
    qx::fuzz::Check(driver.problems().empty() && driver.leaks().empty(), "libusb objects misused or leaked");
    if (copied) {
        copiedRoad.taken();
    }
    if (recognised) {
        recognisedRoad.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // Each seed's length bytes are the string sizes cast to one byte, matching the u8() reads in
    // LLVMFuzzerTestOneInput.
    auto seed = [](std::uint16_t productId, Bytes const& product, Bytes const& serial,
                   qx::test::SimConfiguration const& configuration) {
        // The model holds only the given configuration, so configDescriptorBytes(0) serialises
        // exactly that configuration.
        SimDevice model;
        model.configurations = {configuration};
        return SeedWriter()
            .u16(productId)
            .u8(static_cast<std::uint8_t>(product.size()))
            .bytes(product)
            .u8(static_cast<std::uint8_t>(serial.size()))
            .bytes(serial)
            .bytes(*model.configDescriptorBytes(0))
            .done();
    };
    // String descriptor layout: byte 0 is the total length, 14 = 2 header bytes + 6 UTF-16LE units
    // × 2, and byte 1 is type 3.
    const Bytes product{14, 3, 'Q', 0, 'X', 0, '-', 0, '9', 0, '1', 0, '2', 0};
    const Bytes serial{10, 3, 'f', 0, 'f', 0, '0', 0, '1', 0};
    // The length 7 is odd, so the trailing 'x' is a single byte, not a whole UTF-16 unit.
    const Bytes oddSerial{7, 3, 0x3D, 0xD8, 0, 0xDE, 'x'}; // a surrogate pair, then half a unit
    // The "no-dfu" product descriptor {2, 3} is the header alone and carries no characters.
    return {
        {"maintenance", seed(0xffd0, product, serial, qx::test::SimProfile::MaintenanceMode())},
        {"normal", seed(0x9120, product, oddSerial, qx::test::SimProfile::NormalMode())},
        {"no-dfu", seed(0xffd0, {2, 3}, serial, qx::test::SimProfile::MaintenanceMode(false))},
    };
}
