#pragma once

// Device-side operations of the update flow: listing the maker's devices with their mode,
// waiting for a device not served just before or for one in maintenance mode, the mode
// request, and reading the firmware version and the configuration name (with their log entry).
// Everything runs on the caller's thread and waits by sleeping on the given clock.

#include "core/sys/libutils/Clock.h"
#include "core/sys/libutils/Version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx::sys::usb {
class Bus;
class Device;
} // namespace qx::sys::usb

namespace qx::app {

// A device and whether it is in maintenance mode (false: normal operation).
using DeviceEntry = std::pair<std::shared_ptr<qx::sys::usb::Device>, bool>;

inline constexpr std::int64_t NEW_DEVICE_POLL_MS = 1000;
inline constexpr std::int64_t MTT_DEVICE_POLL_MS = 2000;
inline constexpr double MTT_DEVICE_WAIT_SECONDS = 20.0;

// The mode request: vendor OUT to the device, no data.
inline constexpr int MODE_REQUEST = 0x20;
inline constexpr int MODE_MAINTENANCE = 0;
inline constexpr int MODE_NORMAL = 1;
inline constexpr int MODE_REQUEST_TIMEOUT_MS = 1000;

// Only product ids 0xff00 to 0xffff, as the device name writes them, are updated.
inline constexpr char SERVED_DEVICE_NAME_PREFIX[] = "USB_ff";

// The maker's devices in normal operation (false) or maintenance mode (true), in bus order;
// devices showing neither interface are left out. Listing errors reach the caller.
[[nodiscard]] std::vector<DeviceEntry> getDevices(qx::sys::usb::Bus& bus);

// Polls every second, without limit, until exactly one device is attached whose serial number
// differs from the remembered device's. A poll that finds no device forgets the remembered
// serial number, so a device that was detached and plugged in again is returned.
[[nodiscard]] DeviceEntry getNewDevice(qx::sys::usb::Bus& bus, const std::shared_ptr<qx::sys::usb::Device>& remembered,
                                       const qx::sys::Clock& clock = qx::sys::DefaultClock());

// The first device in maintenance mode, looked for 2 seconds after the call and, when
// `keepLooking`, every 2 seconds until 20 seconds have passed; empty when none was found.
[[nodiscard]] std::shared_ptr<qx::sys::usb::Device> waitForMttDevice(
    qx::sys::usb::Bus& bus, bool keepLooking, const qx::sys::Clock& clock = qx::sys::DefaultClock());

// Restarts the device into maintenance mode (true) or returns it to normal operation (false).
// The outcome shows only in the device's return; a device that cannot be opened is sent nothing.
void setDeviceMode(const std::shared_ptr<qx::sys::usb::Device>& device, bool maintenance);

// Whether the flow updates this device: in maintenance mode with a device name beginning with
// SERVED_DEVICE_NAME_PREFIX (case-sensitive).
[[nodiscard]] bool isDeviceToUpdate(const DeviceEntry& entry);

// The primary firmware version; 0.0.0 when it cannot be read.
[[nodiscard]] qx::sys::Version getFirmwareVersion(const std::shared_ptr<qx::sys::usb::Device>& device);

// The last run of non-zero bytes of the configuration section in the device's flash; empty
// when the section holds none. Throws std::runtime_error when the device cannot be opened, has
// no configuration section or a flash read fails.
[[nodiscard]] std::string readConfigName(const std::shared_ptr<qx::sys::usb::Device>& device);

// Three INFO entries in the tool's own log: a heading, the firmware version and the name.
void saveFwVersionAndConfigName(const qx::sys::Version& version, const std::string& configName);

enum class ProgrammingType : int {
    Config = 0,
    Firmware = 1,
};

// One programming step: the maintenance commands go to `device`, the data to the first
// maintenance-mode device on the bus. Throws std::runtime_error when no maintenance-mode
// device is on the bus or the step reports failure (with the step's report text), and passes
// on every error of the step. The clock paces the DFU waits.
void programDevice(qx::sys::usb::Bus* bus, std::shared_ptr<qx::sys::usb::Device> device, ProgrammingType type,
                   const std::string& configText, qx::sys::Clock& clock = qx::sys::DefaultClock());
// The firmware package the program carries.
void programEmbeddedFirmware(qx::sys::usb::Bus* bus, std::shared_ptr<qx::sys::usb::Device> device,
                             qx::sys::Clock& clock = qx::sys::DefaultClock());
// A configuration's .mem text.
void programNewConfig(qx::sys::usb::Bus* bus, std::shared_ptr<qx::sys::usb::Device> device,
                      const std::string& configText, qx::sys::Clock& clock = qx::sys::DefaultClock());

} // namespace qx::app
