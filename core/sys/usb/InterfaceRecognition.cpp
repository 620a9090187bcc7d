/*
 * Recognises the maker's devices, and the mode each is in, from descriptors already copied into
 * each Device, without talking to the device. Each test copies one interface's alternate settings
 * from the configuration that FindQxConfiguration picks. It then checks either the first setting
 * alone or any setting. The finders report the position of the first match instead. The list
 * builders take the bus's validated list for the maker's vendor id and erase each device that
 * fails a test, so bus order survives.
 */
#include "core/sys/usb/InterfaceRecognition.h"

#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DeviceList.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace qx::vorn {
namespace {

using sys::usb::AltSetting;
using sys::usb::Device;
using sys::usb::DeviceList;

// These index the copied interfaces list of the configuration by position, not by a
// bInterfaceNumber read from a descriptor.
constexpr std::uint32_t VORN_INTERFACE_POSITION = 0;
constexpr std::uint32_t DFU_INTERFACE_POSITION = 1;

constexpr std::uint8_t VORN_SUBCLASS = 0x00;
constexpr std::uint8_t QX2_VORN_PROTOCOL = 0x00;
constexpr std::uint8_t QX3_VORN_PROTOCOL = 0x03;
constexpr std::uint8_t MTT_SUBCLASS = 0x01;
constexpr std::uint8_t MTT_PROTOCOL = 0x00;
constexpr std::uint8_t APPLICATION_SPECIFIC_CLASS = 0xFE;

using AltSettingTest = std::function<bool(const AltSetting&)>;

// Unlike isVornInterface, no endpoint is required here.
bool IsMttAltSetting(const AltSetting& altSetting)
{
    return altSetting.interfaceClass == sys::usb::CLASS_VENDOR_SPEC && altSetting.interfaceSubClass == MTT_SUBCLASS &&
           altSetting.interfaceProtocol == MTT_PROTOCOL;
}

bool IsQx3VornAltSetting(const AltSetting& altSetting)
{
    return isVornInterface(altSetting, QX3_VORN_PROTOCOL);
}

// Position of the first matching alternate setting; NO_ALT_SETTING when none.
std::uint8_t FindAltSetting(const std::vector<AltSetting>& altSettings, const AltSettingTest& test)
{
    const auto found = std::find_if(altSettings.begin(), altSettings.end(), test);
    if (found == altSettings.end()) {
        return NO_ALT_SETTING;
    }
    const auto position = static_cast<std::size_t>(found - altSettings.begin());
    // A match at position 255 or beyond cannot be told apart from NO_ALT_SETTING, so it is
    // reported as that: a match at position 300 also gives 255.
    return position < NO_ALT_SETTING ? static_cast<std::uint8_t>(position) : NO_ALT_SETTING;
}

bool AnyAltSettingMatches(const Device& device, std::uint32_t position, const AltSettingTest& test)
{
    // The list is empty when the configuration or interface is missing, and any_of over an empty
    // list is false.
    const std::vector<AltSetting> altSettings = getAltSettingsForInterface(device, position);
    return std::any_of(altSettings.begin(), altSettings.end(), test);
}

// Only the first alternate setting counts; the vendor is tested once there is one.
bool MakersFirstAltSettingMatches(const Device& device, std::uint32_t position, const AltSettingTest& test)
{
    const std::vector<AltSetting> altSettings = getAltSettingsForInterface(device, position);
    // The empty check comes first, so front() is never taken on an empty list and the vendor test
    // is skipped then.
    return !altSettings.empty() && hasQuoxelVid(device) && test(altSettings.front());
}

DeviceList KeepMakersDevices(sys::usb::Bus& bus, bool (*keep)(const Device&))
{
    DeviceList devices = sys::usb::GetValidatedDeviceList(bus, sys::usb::QUOXEL_VENDOR_ID, false);
    // erase_if keeps the relative order of the devices it leaves.
    std::erase_if(devices, [keep](const std::shared_ptr<Device>& device) { return !keep(*device); });
    return devices;
}

} // namespace

std::vector<AltSetting> getAltSettingsForInterface(const Device& device, std::uint32_t position)
{
    const sys::usb::Configuration* configuration = sys::usb::FindQxConfiguration(device.configurations());
    // A position equal to the size is already out of range: with a single interface, position 1
    // (the DFU one) gives an empty list.
    if (configuration == nullptr || configuration->interfaces.size() <= position) {
        return {};
    }
    return configuration->interfaces[position].altSettings;
}

bool hasQuoxelVid(const Device& device)
{
    return device.vendorId() == sys::usb::QUOXEL_VENDOR_ID;
}

bool isVornInterface(const AltSetting& altSetting, std::uint8_t protocol)
{
    return altSetting.interfaceClass == sys::usb::CLASS_VENDOR_SPEC && altSetting.interfaceSubClass == VORN_SUBCLASS &&
           altSetting.interfaceProtocol == protocol && !altSetting.endpoints.empty();
}

bool isDfuInterface(const AltSetting& altSetting)
{
    // Subclass and protocol are not looked at.
    return altSetting.interfaceClass == APPLICATION_SPECIFIC_CLASS && altSetting.endpoints.empty();
}

bool IsQX2VornInterface(const Device& device)
{
    return MakersFirstAltSettingMatches(device, VORN_INTERFACE_POSITION, [](const AltSetting& altSetting) {
        return isVornInterface(altSetting, QX2_VORN_PROTOCOL);
    });
}

bool IsQx3VornInterface(const Device& device)
{
    // The vendor first: no descriptor is copied for another vendor's device.
    return hasQuoxelVid(device) && AnyAltSettingMatches(device, VORN_INTERFACE_POSITION, IsQx3VornAltSetting);
}

bool IsMttInterface(const Device& device)
{
    // There is no vendor test, so a device of any vendor with the maintenance setting passes.
    return AnyAltSettingMatches(device, VORN_INTERFACE_POSITION, IsMttAltSetting);
}

bool IsQx3DfuInterface(const Device& device)
{
    return MakersFirstAltSettingMatches(device, DFU_INTERFACE_POSITION, isDfuInterface);
}

std::uint32_t dfuInterfaceIndexInConfigurationDescriptorFromLibUsb()
{
    return DFU_INTERFACE_POSITION;
}

std::uint8_t FindQx3VornAltSetting(const Device& device)
{
    // The vendor test comes first, so another vendor's device gets NO_ALT_SETTING even when its
    // settings match.
    if (!hasQuoxelVid(device)) {
        return NO_ALT_SETTING;
    }
    return FindAltSetting(getAltSettingsForInterface(device, VORN_INTERFACE_POSITION), IsQx3VornAltSetting);
}

std::uint8_t FindMttAltSetting(const Device& device)
{
    return FindAltSetting(getAltSettingsForInterface(device, VORN_INTERFACE_POSITION), IsMttAltSetting);
}

DeviceList GetValidatedQx3VornDeviceList(sys::usb::Bus& bus)
{
    return KeepMakersDevices(bus, IsQx3VornInterface);
}

DeviceList GetValidatedVornDeviceList(sys::usb::Bus& bus)
{
    // The lambda captures nothing, so it converts to the function pointer that KeepMakersDevices
    // takes. The third-generation test runs only when the second-generation one fails.
    return KeepMakersDevices(bus, [](const Device& device) {
        return IsQX2VornInterface(device) || IsQx3VornInterface(device);
    });
}

} // namespace qx::vorn
