#include "app/utils.h"

#include "app/embeddedFirmware.h"

#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/Bus.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Device.h"
#include "core/sys/usb/DeviceList.h"
#include "core/sys/usb/Handle.h"
#include "core/sys/usb/InterfaceRecognition.h"
#include "mtt/ConfigReader.h"
#include "mtt/FlashProgramming.h"
#include "mtt/InfoCommands.h"
#include "mtt/RawFlashReader.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>

namespace qx::app {

namespace usb = qx::sys::usb;

namespace {

constexpr std::uint64_t LOG_SIZE_LIMIT = 1'048'576;
constexpr std::uint8_t LOG_FILE_COUNT = 0;
// Fixed line fields of the three entries, so that those who read the tool's log find them at
// the same place whatever this file looks like.
constexpr std::int32_t LOG_LINE_HEADING = 213;
constexpr std::int32_t LOG_LINE_VERSION = 214;
constexpr std::int32_t LOG_LINE_NAME = 215;

std::string serialOf(const std::shared_ptr<usb::Device>& device)
{
    return device ? device->serialNumber() : std::string();
}

// A listing that fails is a poll that found nothing new; the remembered serial number stays.
bool listDevices(usb::Bus& bus, std::vector<DeviceEntry>& entries)
{
    try {
        entries = getDevices(bus);
        return true;
    } catch (...) {
        return false;
    }
}

// Asks the bus to list afresh, so that devices that came or went are seen by the next look.
void refreshBus(usb::Bus& bus)
{
    (void)bus.devices(true);
}

std::shared_ptr<usb::Device> lookOnceForMttDevice(usb::Bus& bus, std::shared_ptr<usb::Device> previous)
{
    try {
        refreshBus(bus);
    } catch (const std::exception&) {
        return previous;
    }
    try {
        return usb::lookupUsbDevice(bus, std::string(), qx::vorn::IsMttInterface);
    } catch (const std::exception&) {
        return previous;
    }
}

// The fixed text is stored encrypted and goes into the line as it is.
template <typename Value>
void logInfo(const qx::sys::Logger::Logged& log, std::int32_t line, const char* storedText, const Value& value)
{
    constexpr auto level = qx::sys::LoggerVerbosity::INFO;
    if (log.isEnabled(level)) {
        qx::sys::Logger::Logged::LogStream(log, level, QX_LOG_FILE, line) << storedText << value;
    }
}

double secondsSince(const qx::sys::Clock& clock, std::int64_t start)
{
    return static_cast<double>(clock.ticksToUs(clock.now() - start)) / 1'000'000.0;
}

} // namespace

std::vector<DeviceEntry> getDevices(usb::Bus& bus)
{
    std::vector<DeviceEntry> entries;
    for (const auto& device : usb::GetValidatedDeviceList(bus, usb::QUOXEL_VENDOR_ID, false)) {
        if (qx::vorn::IsQx3VornInterface(*device)) {
            entries.emplace_back(device, false);
        } else if (qx::vorn::IsMttInterface(*device)) {
            entries.emplace_back(device, true);
        }
    }
    return entries;
}

DeviceEntry getNewDevice(usb::Bus& bus, const std::shared_ptr<usb::Device>& remembered, const qx::sys::Clock& clock)
{
    std::string rememberedSerial = serialOf(remembered);
    for (;;) {
        clock.sleep(NEW_DEVICE_POLL_MS);
        std::vector<DeviceEntry> entries;
        if (!listDevices(bus, entries)) {
            continue;
        }
        if (entries.empty()) {
            rememberedSerial.clear();
            continue;
        }
        if (entries.size() == 1 && serialOf(entries.front().first) != rememberedSerial) {
            return entries.front();
        }
        try {
            refreshBus(bus);
        } catch (...) {
            // The next poll lists the bus again anyway.
        }
    }
}

std::shared_ptr<usb::Device> waitForMttDevice(usb::Bus& bus, bool keepLooking, const qx::sys::Clock& clock)
{
    const std::int64_t start = clock.now();
    std::shared_ptr<usb::Device> found;
    for (;;) {
        clock.sleep(MTT_DEVICE_POLL_MS);
        found = lookOnceForMttDevice(bus, found);
        if (found || !keepLooking || secondsSince(clock, start) >= MTT_DEVICE_WAIT_SECONDS) {
            return found;
        }
    }
}

void setDeviceMode(const std::shared_ptr<usb::Device>& device, bool maintenance)
{
    const std::shared_ptr<usb::Handle> handle = device ? device->open() : nullptr;
    if (!handle) {
        // Nothing to send the request through: the caller's wait for the device reports it.
        return;
    }
    // Not supported by every handle; the request is what matters.
    (void)handle->setAccessMode(usb::Handle::AccessMode::Maintenance);
    // The device answers by leaving the bus; the caller judges the outcome by waiting for it.
    (void)handle->controlMsg(usb::ENDPOINT_OUT | usb::TYPE_VENDOR | usb::RECIP_DEVICE, MODE_REQUEST,
                             maintenance ? MODE_MAINTENANCE : MODE_NORMAL, 0, nullptr, 0, MODE_REQUEST_TIMEOUT_MS);
}

bool isDeviceToUpdate(const DeviceEntry& entry)
{
    return entry.second && entry.first && entry.first->deviceName().rfind(SERVED_DEVICE_NAME_PREFIX, 0) == 0;
}

qx::sys::Version getFirmwareVersion(const std::shared_ptr<usb::Device>& device)
{
    try {
        const auto handle = device ? device->open() : nullptr;
        return qx::vorn::qx3::mtt::infocommands::GetPrimaryFirmwareVersion(handle, true).firmwareVersion();
    } catch (...) {
        return {0, 0, 0};
    }
}

std::string readConfigName(const std::shared_ptr<usb::Device>& device)
{
    const auto handle = device ? device->open() : nullptr;
    qx::vorn::qx3::mtt::ConfigReader reader(qx::vorn::qx3::mtt::RawFlashReader::Create(handle));
    const std::vector<std::uint8_t> section = reader.readConfigBytes();
    const auto isSet = [](std::uint8_t byte) { return byte != 0; };
    const auto end = std::find_if(section.rbegin(), section.rend(), isSet);
    const auto begin = std::find_if_not(end, section.rend(), isSet);
    return std::string(begin.base(), end.base());
}

void saveFwVersionAndConfigName(const qx::sys::Version& version, const std::string& configName)
{
    const qx::sys::Logger::Logged log(QX_OBFUSCATED("UpdateApp").plain(), "Tunekit", "Tunekit", LOG_SIZE_LIMIT,
                                      LOG_FILE_COUNT);
    logInfo(log, LOG_LINE_HEADING, QX_LOG_TEXT("No configuration matches the device"), "");
    logInfo(log, LOG_LINE_VERSION, QX_LOG_TEXT("Firmware version: "), version);
    logInfo(log, LOG_LINE_NAME, QX_LOG_TEXT("Configuration name: "), configName);
}

void programDevice(usb::Bus* bus, std::shared_ptr<usb::Device> device, ProgrammingType type,
                   const std::string& configText, qx::sys::Clock& clock)
{
    if (bus == nullptr || !device) {
        throw std::runtime_error("No device to program");
    }
    const std::shared_ptr<usb::Handle> commandHandle = device->open();
    // Without a maintenance-mode device the data would go to an empty handle.
    const std::shared_ptr<usb::Device> dataDevice = usb::lookupUsbDevice(*bus, std::string(), qx::vorn::IsMttInterface);
    if (!dataDevice) {
        throw std::runtime_error("No device in maintenance mode to take the data");
    }
    const std::shared_ptr<usb::Handle> dataHandle = dataDevice->open();
    CustomFirmwareReader reader;
    std::ostringstream report;
    qx::vorn::qx3::mtt::FlashProgramming programming(*bus, commandHandle, dataHandle, reader,
                                                     usb::lookupUsbDeviceHandle, std::string(), report, clock);
    // A step the device refused must not pass for done: the flow would go on to report success.
    if (type == ProgrammingType::Firmware) {
        if (!programming.programFirmware(EMBEDDED_FIRMWARE_NAME)) {
            throw std::runtime_error("Firmware programming failed: " + report.str());
        }
        return;
    }
    std::istringstream text(configText);
    if (!programming.programConfig(text)) {
        throw std::runtime_error("Configuration programming failed: " + report.str());
    }
}

void programEmbeddedFirmware(usb::Bus* bus, std::shared_ptr<usb::Device> device, qx::sys::Clock& clock)
{
    programDevice(bus, std::move(device), ProgrammingType::Firmware, std::string(), clock);
}

void programNewConfig(usb::Bus* bus, std::shared_ptr<usb::Device> device, const std::string& configText,
                      qx::sys::Clock& clock)
{
    programDevice(bus, std::move(device), ProgrammingType::Config, configText, clock);
}

} // namespace qx::app
