/*
 * Adapts a SimDevice to the qx::sys::usb interfaces. SimUsbBus lists each attached device as a new
 * SimUsbDevice, which copies the device's configurations and ids and opens at most one
 * SimUsbHandle on demand. The handle turns controlMsg and the bulk and interrupt calls into
 * SimSetup control requests and endpoint transfers on the SimDevice, mapping their results to byte
 * counts or negative statuses. Suspend, async and release calls are accepted and do nothing.
 * Strings are fetched with a real GET_DESCRIPTOR request through the handle, so the device's
 * responders answer them like any other request.
 */
#include "tests/support/SimUsb.h"

#include "core/sys/libutils/PearsonHash.h"
#include "core/sys/usb/Constants.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace qx::test {
namespace {

using qx::sys::usb::AltSetting;
using qx::sys::usb::Configuration;
using qx::sys::usb::Endpoint;
using qx::sys::usb::Interface;

constexpr std::uint16_t LANGUAGE_EN_US = 0x0409;
constexpr std::uint8_t STRING_DESCRIPTOR = 3;
// A descriptor's length fits in its one-byte bLength, so 255 bytes hold any string descriptor.
constexpr std::uint16_t STRING_BUFFER = 255;
// bLength and bDescriptorType, before the UTF-16LE text of a string descriptor.
constexpr std::size_t DESCRIPTOR_HEADER = 2;

AltSetting CopyAltSetting(const SimAltSetting& sim)
{
    // The endpoints are left empty here and filled in from the simulated ones below.
    AltSetting altSetting{sim.interfaceClass, sim.interfaceSubClass, sim.interfaceProtocol, {}, sim.extra};
    for (const SimEndpoint& endpoint : sim.endpoints) {
        altSetting.endpoints.push_back(Endpoint{endpoint.address, endpoint.attributes, endpoint.maxPacketSize});
    }
    return altSetting;
}

std::string LowBytesOfUnits(const Bytes& descriptor)
{
    std::string text;
    // Keeps only the low byte of each two-byte unit, and a trailing odd byte is dropped: {8, 3,
    // 'A', 0, 'B', 0, 'C'} (seven bytes) visits i = 2 and 4 and gives "AB".
    for (std::size_t i = DESCRIPTOR_HEADER; i + 1 < descriptor.size(); i += 2) {
        text += static_cast<char>(descriptor[i]);
    }
    return text;
}

} // namespace

std::vector<Configuration> CopyConfigurations(const SimDevice& device)
{
    std::vector<Configuration> configurations;
    for (const SimConfiguration& sim : device.configurations) {
        Configuration configuration{sim.value, {}, sim.extra};
        for (const SimInterface& simInterface : sim.interfaces) {
            Interface interface;
            std::transform(simInterface.altSettings.begin(), simInterface.altSettings.end(),
                           std::back_inserter(interface.altSettings), CopyAltSetting);
            configuration.interfaces.push_back(std::move(interface));
        }
        configurations.push_back(std::move(configuration));
    }
    return configurations;
}

// --- SimUsbHandle -----------------------------------------------------------

SimUsbHandle::SimUsbHandle(std::shared_ptr<SimDevice> device) : m_device(std::move(device)) {}

int SimUsbHandle::setConfiguration(int configuration)
{
    // Asking for the configuration already active succeeds without calling into the device.
    if (m_device->activeConfiguration() == configuration) {
        return 0;
    }
    return m_device->setConfiguration(configuration);
}

int SimUsbHandle::claimInterface(int interfaceNumber)
{
    // Only the last claimed number is kept, unchecked; setAltInterface applies to it, and
    // releaseInterface leaves it unchanged.
    m_claimedInterface = interfaceNumber;
    return 0;
}

int SimUsbHandle::releaseInterface(int /*interfaceNumber*/) { return 0; }

int SimUsbHandle::setAltInterface(int altSetting) { return m_device->setAltSetting(m_claimedInterface, altSetting); }

int SimUsbHandle::setUsbSuspend(bool /*suspend*/) { return 0; }
int SimUsbHandle::setSelectiveSuspend(bool /*enable*/) { return 0; }
int SimUsbHandle::getSelectiveSuspend(bool& /*enabled*/) { return 0; }

std::unique_ptr<qx::sys::usb::SelectiveSuspendGuard> SimUsbHandle::getSelectiveSuspendGuard() { return {}; }

int SimUsbHandle::controlMsg(int requestType, int request, int value, int index, void* data, int length,
                             int /*timeout*/)
{
    // A length that ControlTransferLength rejects, or one above MAX_CONTROL_DATA, fails before the
    // device sees the request.
    const auto wLength = qx::sys::usb::ControlTransferLength(length);
    if (!wLength || *wLength > MAX_CONTROL_DATA) {
        return qx::sys::usb::ERROR_INVALID_PARAM;
    }
    const SimSetup setup{static_cast<std::uint8_t>(requestType), static_cast<std::uint8_t>(request),
                         static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index), *wLength};
    auto* bytes = static_cast<std::uint8_t*>(data);
    if (!setup.isIn()) {
        // With a null buffer the OUT request goes out with an empty data stage whatever wLength
        // says; only the status comes back.
        return m_device->control(setup, std::span<const std::uint8_t>(bytes, bytes != nullptr ? *wLength : 0)).status;
    }
    const SimControlResult result = m_device->control(setup);
    if (result.status < 0) {
        return result.status;
    }
    // A longer answer is cut to wLength: a 30-byte answer to an 18-byte read copies and returns
    // 18. With a null buffer nothing is copied, but the count is still returned.
    const std::size_t count = std::min<std::size_t>(result.data.size(), *wLength);
    if (count > 0 && bytes != nullptr) {
        std::memcpy(bytes, result.data.data(), count);
    }
    return static_cast<int>(count);
}

int SimUsbHandle::resetEndpoint(std::uint32_t endpoint) { return clearHalt(endpoint); }

int SimUsbHandle::clearHalt(std::uint32_t endpoint) { return m_device->clearHalt(static_cast<std::uint8_t>(endpoint)); }

int SimUsbHandle::transfer(std::uint32_t endpoint, void* data, int length)
{
    if (length < 0) {
        return qx::sys::usb::ERROR_INVALID_PARAM;
    }
    const SimTransferResult result = m_device->transfer(
        static_cast<std::uint8_t>(endpoint),
        std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), static_cast<std::size_t>(length)));
    // A timeout after some bytes moved counts as a short success and returns those bytes; every
    // other failure returns the status and drops the partial count.
    if (result.status == 0 || (result.status == LIBUSB_ERROR_TIMEOUT && result.transferred > 0)) {
        return result.transferred;
    }
    return result.status;
}

int SimUsbHandle::bulkWrite(std::uint32_t endpoint, const void* data, int length, int /*timeout*/)
{
    // The model does not write into OUT data; the span is only typed mutable.
    return transfer(endpoint, const_cast<void*>(data), length);
}

int SimUsbHandle::bulkRead(std::uint32_t endpoint, void* data, int length, int /*timeout*/)
{
    return transfer(endpoint, data, length);
}

int SimUsbHandle::interruptRead(std::uint32_t endpoint, void* data, int length, int /*timeout*/)
{
    return transfer(endpoint, data, length);
}

// Only synchronous transfers are modelled: no async context is ever made and reaping finds
// nothing.
bool SimUsbHandle::isEventBased() { return false; }

std::shared_ptr<qx::sys::usb::AsyncContext> SimUsbHandle::createAsyncContext(
    int /*contextId*/, std::uint8_t /*endpoint*/, qx::sys::usb::AsyncTransferEventTracker& /*tracker*/)
{
    return {};
}

int SimUsbHandle::reapAsyncContexts(int* /*contextId*/, int /*timeout*/) { return 0; }

// Always the success text, whatever the last call returned.
const char* SimUsbHandle::strerror() { return "LIBUSB_SUCCESS"; }

int SimUsbHandle::getConfigDescriptors(int configIndex, std::vector<std::uint8_t>& descriptor)
{
    // A negative index fails like an index the device has no descriptor for.
    const auto bytes = configIndex >= 0 ? m_device->configDescriptorBytes(static_cast<std::size_t>(configIndex))
                                        : std::nullopt;
    if (!bytes) {
        return LIBUSB_ERROR_PIPE;
    }
    descriptor = *bytes;
    return static_cast<int>(bytes->size());
}

// --- SimUsbDevice -----------------------------------------------------------

SimUsbDevice::SimUsbDevice(std::shared_ptr<SimDevice> device, SimUsbOptions options)
    : m_device(std::move(device)), m_options(options), m_configurations(CopyConfigurations(*m_device))
{
    const std::array<std::uint8_t, 2> position{m_device->busNumber, m_device->address};
    // The number depends only on bus number and address, so an incarnation at a new address can
    // get a different number.
    m_deviceNumber = static_cast<std::uint8_t>(qx::sys::pearson_hash(position.data(), position.size()));
    m_vendorId = m_device->descriptor.vendorId;
    m_productId = m_device->descriptor.productId;
    m_bcdDevice = m_device->descriptor.bcdDevice;
}

std::string SimUsbDevice::productName() const { return getString(m_device->descriptor.iProduct); }
std::string SimUsbDevice::vendorName() const { return getString(m_device->descriptor.iManufacturer); }
std::string SimUsbDevice::serialNumber() const { return getString(m_device->descriptor.iSerialNumber); }

std::string SimUsbDevice::getString(int index) const
{
    const auto handle = open();
    // The handle is opened before the index is checked; an unopenable device and an index of 0 or
    // above 255 both give an empty string.
    if (handle == nullptr || index <= 0 || index > 0xFF) {
        return {};
    }
    std::vector<std::uint8_t> buffer(STRING_BUFFER);
    // wValue carries the descriptor type in its high byte and the index in its low byte, with US
    // English as the language; the handle ignores the timeout.
    const int count = handle->controlMsg(qx::sys::usb::ENDPOINT_IN, qx::sys::usb::REQ_GET_DESCRIPTOR,
                                         STRING_DESCRIPTOR << 8 | index, LANGUAGE_EN_US, buffer.data(),
                                         static_cast<int>(buffer.size()), 1000);
    // A failed or empty answer gives an empty string.
    if (count <= 0) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(count));
    return LowBytesOfUnits(buffer);
}

const std::vector<Configuration>& SimUsbDevice::configurations() const { return m_configurations; }

std::shared_ptr<qx::sys::usb::Handle> SimUsbDevice::open() const
{
    // The handle is made once and shared by every later open; a device that is not openable yields
    // null every time.
    if (m_handle == nullptr && m_options.openable) {
        m_handle = std::make_shared<SimUsbHandle>(m_device);
    }
    return m_handle;
}

// A simulated device has no system path; callers get its libusb path instead.
const char* SimUsbDevice::getDevicePath() const { return nullptr; }

qx::sys::usb::LibUsbDevicePath SimUsbDevice::getLibUsbDevicePath() const
{
    return {m_device->busNumber, m_device->address, m_device->portNumbers};
}

bool SimUsbDevice::isMausbInTopology() const { return m_options.mausb; }

// --- SimUsbBus --------------------------------------------------------------

void SimUsbBus::attach(std::shared_ptr<SimDevice> device, SimUsbOptions options)
{
    // Devices are kept in attach order; attaching the same device twice lists it twice.
    m_entries.push_back({std::move(device), options});
}

qx::sys::usb::DeviceList SimUsbBus::devices(bool flag)
{
    // Each listing builds new SimUsbDevice objects, so their copied descriptors reflect the
    // devices now, and handles opened through an earlier listing are not shared with this one.
    ++m_listings;
    m_lastFlag = flag;
    qx::sys::usb::DeviceList list;
    for (const Entry& entry : m_entries) {
        list.push_back(std::make_shared<SimUsbDevice>(entry.device, entry.options));
    }
    return list;
}

const char* SimUsbBus::strerror() { return "LIBUSB_SUCCESS"; }

} // namespace qx::test
