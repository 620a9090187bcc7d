#pragma once

// The libusb device: one device of a bus listing with its descriptors copied once,
// opened only when a caller asks for a handle or a string. Reaches libusb only
// through the Driver table.

#include "core/sys/libutils/Clock.h"
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/usb/BaseDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libusb_device;
struct libusb_device_handle;
struct libusb_config_descriptor;

namespace qx::sys::usb {

class Driver;

class DeviceImpl : public BaseDevice, public virtual Logger::Logged {
public:
    // How long libusb_open is retried while the device answers LIBUSB_ERROR_ACCESS,
    // and the pause between tries.
    static constexpr std::int64_t OPEN_RETRY_MILLISECONDS = 100;
    static constexpr std::int64_t OPEN_RETRY_PAUSE_MILLISECONDS = 1;
    // Tries of one string read.
    static constexpr int STRING_TRIES = 3;

    // Takes a libusb reference on the device; reads nothing yet (see init). The
    // driver is not owned and must outlive the device and its handle. `clock` times
    // the open retries.
    DeviceImpl(Driver* driver, libusb_device* device, const Clock& clock = DefaultClock());
    ~DeviceImpl() override;
    DeviceImpl(const DeviceImpl&) = delete;
    DeviceImpl& operator=(const DeviceImpl&) = delete;

    // Reads the device descriptor and copies every configuration. False (with a
    // warning logged) when a descriptor cannot be read; the configurations copied
    // before the failing one stay.
    [[nodiscard]] bool init();

    [[nodiscard]] std::string productName() const override;
    [[nodiscard]] std::string vendorName() const override;
    // An empty serial number read from an open device resets the device once and
    // reads it again: a device that has just re-enumerated may answer nothing.
    [[nodiscard]] std::string serialNumber() const override;
    // Opens the device; up to three reads. Empty when it cannot be opened or gives
    // no string.
    [[nodiscard]] std::string getString(int index) const override;
    [[nodiscard]] const std::vector<Configuration>& configurations() const override;
    // Retries while the device answers LIBUSB_ERROR_ACCESS (a device node that udev
    // has not yet given its permissions), for about OPEN_RETRY_MILLISECONDS.
    [[nodiscard]] std::shared_ptr<Handle> open() const override;
    [[nodiscard]] const char* getDevicePath() const override;
    // An empty port list when libusb cannot tell the ports.
    [[nodiscard]] LibUsbDevicePath getLibUsbDevicePath() const override;
    [[nodiscard]] bool isMausbInTopology() const override;

    [[nodiscard]] std::uint8_t busNumber() const;
    [[nodiscard]] std::uint8_t deviceAddress() const;

private:
    // 0 with m_libusbHandle set, or libusb's status.
    [[nodiscard]] int tryOpen() const;
    [[nodiscard]] bool copyConfigurations();
    [[nodiscard]] static Configuration CopyConfiguration(const libusb_config_descriptor& descriptor);

    std::vector<Configuration> m_configurations;
    Driver* m_driver;
    libusb_device* m_device;
    const Clock& m_clock;
    std::uint8_t m_configurationCount = 0;
    std::uint8_t m_productIndex = 0;
    std::uint8_t m_manufacturerIndex = 0;
    std::uint8_t m_serialNumberIndex = 0;
    // Opening is lazy, so a const device opens on the first read of a string.
    mutable std::shared_ptr<Handle> m_handle;
    // Owned by m_handle once that exists.
    mutable libusb_device_handle* m_libusbHandle = nullptr;
};

} // namespace qx::sys::usb
