/*
 * Reads the plain descriptor copies for the transport. It finds the configuration with value 1,
 * and takes the packet size and endpoint flags from the first alternate setting of that
 * configuration's first interface. It also files each interface's extra bytes by position so they
 * can be looked up later. None of these functions calls libusb.
 */
#include "core/sys/usb/Descriptors.h"

#include "core/sys/libutils/logger/Logger.h"

namespace qx::sys::usb {
namespace {

constexpr std::uint8_t QX_CONFIGURATION_VALUE = 1;
// Address 0x01 is an OUT endpoint (bit 0x80 clear) with endpoint number 1.
constexpr std::uint8_t BULK_OUT_ENDPOINT_1 = 0x01;

// The first alternate setting of the first interface, which carries the endpoints
// that the transport uses; null when the configuration has none.
const AltSetting* FirstAltSetting(const Configuration& configuration)
{
    if (configuration.interfaces.empty() || configuration.interfaces.front().altSettings.empty()) {
        return nullptr;
    }
    return &configuration.interfaces.front().altSettings.front();
}

} // namespace

const Configuration* FindQxConfiguration(const std::vector<Configuration>& configurations)
{
    // Only the first match counts, so a list holding two configurations of value 1 yields the
    // earlier one.
    for (const Configuration& configuration : configurations) {
        if (configuration.configurationValue == QX_CONFIGURATION_VALUE) {
            return &configuration;
        }
    }
    return nullptr;
}

void RetrievePacketSize(const Logger::Logged& log, const Configuration& configuration, std::uint64_t& size)
{
    if (const AltSetting* altSetting = FirstAltSetting(configuration)) {
        for (const Endpoint& endpoint : altSetting->endpoints) {
            // The first endpoint with this address wins: endpoints 0x81 and then 0x01 with
            // wMaxPacketSize 512 give size 512.
            if (endpoint.endpointAddress == BULK_OUT_ENDPOINT_1) {
                size = endpoint.maxPacketSize;
                break;
            }
        }
    } else {
        QX_LOG_TO(log, LoggerVerbosity::WARN) << QX_LOG_TEXT("No interface to read the packet size from");
    }
    QX_LOG_TO(log, LoggerVerbosity::INFO) << QX_LOG_TEXT("Packet size: ") << size;
}

void RetrievedEndpointExistFlags(const Logger::Logged& log, const Configuration& configuration, bool allExist,
                                 std::map<std::uint8_t, bool>& flags)
{
    const AltSetting* altSetting = FirstAltSetting(configuration);
    if (altSetting == nullptr) {
        QX_LOG_TO(log, LoggerVerbosity::WARN) << QX_LOG_TEXT("No interface to read the endpoints from");
        return;
    }
    for (const Endpoint& endpoint : altSetting->endpoints) {
        // With allExist false, endpoints 0x01 and 0x81 give {0x01: true, 0x81: false}; an address
        // already present in flags is overwritten.
        flags[endpoint.endpointAddress] = allExist || endpoint.endpointAddress == BULK_OUT_ENDPOINT_1;
    }
}

void RetrieveInterfaceDescriptorsMap(const Configuration& configuration, InterfaceDescriptorsMap& map)
{
    std::int32_t position = 0;
    for (const Interface& interface : configuration.interfaces) {
        if (!interface.altSettings.empty()) {
            map[position] = interface.altSettings.front().extra;
        }
        // The position advances for every interface, including skipped ones, so keys stay
        // descriptor positions: interfaces [no alternate setting, X] give only key 1.
        ++position;
    }
}

ByteList GetInterfaceDescriptors(const InterfaceDescriptorsMap& map, std::int32_t position)
{
    const auto entry = map.find(position);
    return entry != map.end() ? entry->second : ByteList{};
}

} // namespace qx::sys::usb
