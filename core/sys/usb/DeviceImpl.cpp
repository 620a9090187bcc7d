/*
 * Wraps one libusb device of a bus listing and reaches libusb only through the Driver pointer. The
 * constructor takes a libusb reference, and the destructor drops it. init reads the device
 * descriptor once and copies every configuration into plain Configuration values that no longer
 * point into libusb's buffers. Opening is lazy: open calls tryOpen, which retries libusb_open
 * while access is denied, and caches a HandleImpl that later calls share. getString opens first
 * and then reads through the raw handle. serialNumber falls back to one device reset when that
 * read comes back empty.
 */
#include "core/sys/usb/DeviceImpl.h"

#include "core/sys/libutils/HexConversions.h"
#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/PearsonHash.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/Driver.h"
#include "core/sys/usb/HandleImpl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace qx::sys::usb {

namespace {

// Room for a whole string descriptor in ASCII with its terminating NUL.
constexpr std::size_t STRING_BUFFER_SIZE = 256;
// A port chain holds at most 7 hubs; libusb is given room for more.
constexpr std::size_t PORT_BUFFER_SIZE = 10;

// A null pointer or a non-positive length gives no bytes, so a descriptor without extras copies as
// an empty list.
ByteList CopyExtra(const unsigned char* extra, int length)
{
    if (extra == nullptr || length <= 0) {
        return {};
    }
    return ByteList(extra, extra + length);
}

AltSetting CopyAltSetting(const libusb_interface_descriptor& descriptor)
{
    AltSetting altSetting{descriptor.bInterfaceClass, descriptor.bInterfaceSubClass, descriptor.bInterfaceProtocol,
                          {}, CopyExtra(descriptor.extra, descriptor.extra_length)};
    // A null endpoint array counts as zero endpoints whatever bNumEndpoints says, so the span
    // never starts at null with a nonzero length.
    for (const libusb_endpoint_descriptor& endpoint :
         std::span(descriptor.endpoint, descriptor.endpoint != nullptr ? descriptor.bNumEndpoints : 0)) {
        altSetting.endpoints.push_back(Endpoint{endpoint.bEndpointAddress, endpoint.bmAttributes,
                                                endpoint.wMaxPacketSize});
    }
    return altSetting;
}

Interface CopyInterface(const libusb_interface& descriptor)
{
    Interface interface;
    // num_altsetting is a signed int, so a negative count is clamped to 0 before the size_t cast
    // below, which would otherwise make it a huge length.
    const int count = descriptor.altsetting != nullptr ? std::max(descriptor.num_altsetting, 0) : 0;
    for (const libusb_interface_descriptor& altSetting :
         std::span(descriptor.altsetting, static_cast<std::size_t>(count))) {
        interface.altSettings.push_back(CopyAltSetting(altSetting));
    }
    return interface;
}

} // namespace

DeviceImpl::DeviceImpl(Driver* driver, libusb_device* device, const Clock& clock)
    : Identity(QX_OBFUSCATED("UsbDevImpl").plain(), std::string(), nullptr),
      m_driver(driver),
      m_device(device),
      m_clock(clock)
{
    (void)m_driver->libusb_ref_device(m_device);
}

DeviceImpl::~DeviceImpl()
{
    m_driver->libusb_unref_device(m_device);
    // The handle holds a device reference of its own, so closing it after the
    // unreference above is safe; it closes only when nobody else shares it.
    m_handle.reset();
}

bool DeviceImpl::init()
{
    libusb_device_descriptor descriptor{};
    const int status = m_driver->libusb_get_device_descriptor(m_device, &descriptor);
    if (status < 0) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("Cannot read the device descriptor: ") << status;
        return false;
    }
    m_vendorId = descriptor.idVendor;
    m_productId = descriptor.idProduct;
    m_bcdDevice = descriptor.bcdDevice;
    m_productIndex = descriptor.iProduct;
    m_manufacturerIndex = descriptor.iManufacturer;
    m_serialNumberIndex = descriptor.iSerialNumber;
    m_configurationCount = descriptor.bNumConfigurations;
    // Bus number and device address, one byte each, are hashed into a one-byte device number, so
    // two locations can share a number.
    const std::array<std::uint8_t, 2> location{busNumber(), deviceAddress()};
    m_deviceNumber = static_cast<std::uint8_t>(pearson_hash(location.data(), location.size()));
    // The ids and string indexes are stored before the configurations are copied, so they stay set
    // even when this returns false.
    return copyConfigurations();
}

bool DeviceImpl::copyConfigurations()
{
    m_configurations.clear();
    // Indexes run from 0 to bNumConfigurations-1. The list is cleared first so that a second init
    // does not append duplicates.
    for (std::uint8_t index = 0; index < m_configurationCount; ++index) {
        libusb_config_descriptor* raw = nullptr;
        const int status = m_driver->libusb_get_config_descriptor(m_device, index, &raw);
        if (status < 0 || raw == nullptr) {
            QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("Cannot read a configuration descriptor of device ")
                                          << U16ToHexString(m_vendorId) << ':' << U16ToHexString(m_productId)
                                          << QX_LOG_TEXT(", index ") << static_cast<int>(index)
                                          << QX_LOG_TEXT(": ") << status;
            return false;
        }
        const auto free = [this](libusb_config_descriptor* descriptor) {
            m_driver->libusb_free_config_descriptor(descriptor);
        };
        // The unique_ptr hands the buffer back through the driver when the iteration ends, and
        // also when CopyConfiguration throws.
        const std::unique_ptr<libusb_config_descriptor, decltype(free)> owned(raw, free);
        m_configurations.push_back(CopyConfiguration(*owned));
    }
    return true;
}

Configuration DeviceImpl::CopyConfiguration(const libusb_config_descriptor& descriptor)
{
    // configurationValue is the field FindQxConfiguration compares with 1; extra is filled after
    // the interfaces.
    Configuration configuration{descriptor.bConfigurationValue, {}, {}};
    for (const libusb_interface& interface :
         std::span(descriptor.interface, descriptor.interface != nullptr ? descriptor.bNumInterfaces : 0)) {
        configuration.interfaces.push_back(CopyInterface(interface));
    }
    configuration.extra = CopyExtra(descriptor.extra, descriptor.extra_length);
    return configuration;
}

std::string DeviceImpl::productName() const
{
    return getString(m_productIndex);
}

std::string DeviceImpl::vendorName() const
{
    return getString(m_manufacturerIndex);
}

std::string DeviceImpl::serialNumber() const
{
    const std::string serial = getString(m_serialNumberIndex);
    if (!serial.empty()) {
        return serial;
    }
    // Only a successful tryOpen sets m_libusbHandle, so null here means getString could not open
    // the device.
    if (m_libusbHandle == nullptr) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("No serial number: the device cannot be opened ")
                                       << U16ToHexString(m_vendorId) << ':' << U16ToHexString(m_productId);
        return {};
    }
    // If the reset fails, the method returns an empty serial number without a second read.
    if (m_driver->libusb_reset_device(m_libusbHandle) != 0) {
        return {};
    }
    std::string afterReset = getString(m_serialNumberIndex);
    QX_LOG(LoggerVerbosity::INFO) << (afterReset.empty() ? QX_LOG_TEXT("Still no serial number after a reset")
                                                         : QX_LOG_TEXT("Serial number read after a reset"));
    return afterReset;
}

std::string DeviceImpl::getString(int index) const
{
    if (open() == nullptr) {
        return {};
    }
    std::array<unsigned char, STRING_BUFFER_SIZE> buffer{};
    // A status of 1 or more is a string length. Each failure zeroes the buffer, so if all
    // STRING_TRIES attempts fail the result is the empty string.
    for (int attempt = 0; attempt < STRING_TRIES; ++attempt) {
        const int status = m_driver->libusb_get_string_descriptor_ascii(
            m_libusbHandle, static_cast<std::uint8_t>(index), buffer.data(), static_cast<int>(buffer.size()));
        if (status >= 1) {
            break;
        }
        buffer.fill(0);
    }
    const auto* text = reinterpret_cast<const char*>(buffer.data());
    // strnlen stops at the first NUL or after 255 bytes, so the string never runs past the buffer,
    // even without a terminator.
    return std::string(text, strnlen(text, buffer.size() - 1));
}

const std::vector<Configuration>& DeviceImpl::configurations() const
{
    return m_configurations;
}

std::shared_ptr<Handle> DeviceImpl::open() const
{
    // A cached handle is returned without touching libusb, so every caller gets the same
    // HandleImpl.
    if (m_handle != nullptr) {
        return m_handle;
    }
    const int status = tryOpen();
    if (status != 0) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("Cannot open device ") << U16ToHexString(m_vendorId) << ':'
                                      << U16ToHexString(m_productId) << QX_LOG_TEXT(", status ")
                                      << U32ToHexString(static_cast<std::uint32_t>(status)) << ' '
                                      << m_driver->getLastStringError();
        return {};
    }
    // A success status without a handle is treated as a failure instead of wrapping null.
    if (m_libusbHandle == nullptr) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("libusb opened device ") << U16ToHexString(m_vendorId) << ':'
                                      << U16ToHexString(m_productId) << QX_LOG_TEXT(" without a handle");
        return {};
    }
    // getString and serialNumber keep using m_libusbHandle directly alongside this wrapper.
    m_handle = std::make_shared<HandleImpl>(m_driver, m_libusbHandle);
    return m_handle;
}

int DeviceImpl::tryOpen() const
{
    const std::int64_t start = m_clock.now();
    for (;;) {
        libusb_device_handle* handle = nullptr;
        const int status = m_driver->libusb_open(m_device, &handle);
        // Any status other than access denied ends the loop at once, success included; only access
        // denied is retried.
        if (status != LIBUSB_ERROR_ACCESS) {
            if (status == 0) {
                m_libusbHandle = handle;
            }
            return status;
        }
        m_clock.sleep(OPEN_RETRY_PAUSE_MILLISECONDS);
        // Elapsed time is checked after each pause; with a 1 ms pause and a 100 ms limit that is
        // roughly 100 attempts, and the clock decides the exact count.
        if (m_clock.ticksToMs(m_clock.now() - start) >= OPEN_RETRY_MILLISECONDS) {
            return LIBUSB_ERROR_ACCESS;
        }
    }
}

const char* DeviceImpl::getDevicePath() const
{
    return nullptr;
}

LibUsbDevicePath DeviceImpl::getLibUsbDevicePath() const
{
    LibUsbDevicePath path{busNumber(), deviceAddress(), {}};
    std::array<std::uint8_t, PORT_BUFFER_SIZE> ports{};
    const int count = m_driver->libusb_get_port_numbers(m_device, ports.data(), ports.size());
    // A negative status is no length: cut to 8 bits it would read past the buffer.
    if (count > 0) {
        // min keeps an oversized count from reading past the buffer: a count of 12 would be cut to
        // 10 ports.
        path.portNumbers.assign(ports.begin(), ports.begin() + std::min<std::size_t>(count, ports.size()));
    }
    return path;
}

bool DeviceImpl::isMausbInTopology() const
{
    return false;
}

std::uint8_t DeviceImpl::busNumber() const
{
    // The bus number is read from libusb on each call rather than cached; init hashes it into the
    // device number.
    return m_driver->libusb_get_bus_number(m_device);
}

std::uint8_t DeviceImpl::deviceAddress() const
{
    return m_driver->libusb_get_device_address(m_device);
}

} // namespace qx::sys::usb
