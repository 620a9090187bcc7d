#pragma once

// Descriptors copied out of libusb when a device object is made. Plain values that
// refer to nothing of libusb, copied freely. Interfaces and alternate settings carry
// no numbers of their own: each is identified by its position in descriptor order.

#include <cstdint>
#include <map>
#include <vector>

namespace qx::sys::Logger {
class Logged;
}

namespace qx::sys::usb {

using ByteList = std::vector<std::uint8_t>;

struct Endpoint {
    std::uint8_t endpointAddress = 0; // direction bit 0x80 included
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0; // wMaxPacketSize as libusb reports it

    bool operator==(const Endpoint&) const = default;
};
static_assert(sizeof(Endpoint) == 4, "an endpoint record is 4 bytes");

struct AltSetting {
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::vector<Endpoint> endpoints;
    ByteList extra; // class-specific descriptors after the interface descriptor

    bool operator==(const AltSetting&) const = default;
};

struct Interface {
    std::vector<AltSetting> altSettings;

    bool operator==(const Interface&) const = default;
};

struct Configuration {
    std::uint8_t configurationValue = 0;
    std::vector<Interface> interfaces;
    ByteList extra;

    bool operator==(const Configuration&) const = default;
};

// Extra descriptor bytes by interface position.
using InterfaceDescriptorsMap = std::map<std::int32_t, ByteList>;

// The first configuration, in list order, whose value is 1: the one the maker's
// interfaces live in. Null when there is none. Points into `configurations`.
[[nodiscard]] const Configuration* FindQxConfiguration(const std::vector<Configuration>& configurations);

// wMaxPacketSize of OUT endpoint 0x01 in the first alternate setting of the first
// interface into `size`; `size` stays as it was when there is no such endpoint.
// Logs a warning through `log` when the configuration has no interface or that
// interface no alternate setting, and always an INFO line with the resulting size.
void RetrievePacketSize(const Logger::Logged& log, const Configuration& configuration, std::uint64_t& size);

// For every endpoint of the first alternate setting of the first interface sets
// flags[address]: true for all when `allExist`, else true only for 0x01. Other
// entries of `flags` are left alone. Warns when there is no such alternate setting.
void RetrievedEndpointExistFlags(const Logger::Logged& log, const Configuration& configuration, bool allExist,
                                 std::map<std::uint8_t, bool>& flags);

// For each interface with an alternate setting: map[position] = extra bytes of its
// first alternate setting (replacing what was there).
void RetrieveInterfaceDescriptorsMap(const Configuration& configuration, InterfaceDescriptorsMap& map);

// The bytes stored for the position; empty when there are none.
[[nodiscard]] ByteList GetInterfaceDescriptors(const InterfaceDescriptorsMap& map, std::int32_t position);

} // namespace qx::sys::usb
