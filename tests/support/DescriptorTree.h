#pragma once

// The libusb structures a simulated device's raw descriptor bytes parse into,
// parsed the way libusb parses them, so a substitute driver and the real libusb
// see one device the same way.

#include "tests/support/SimDevice.h"

#include <libusb.h>

#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace qx::test {

// False when the bytes are no device descriptor (too short, wrong type).
[[nodiscard]] bool ParseDeviceDescriptor(std::span<const std::uint8_t> raw, libusb_device_descriptor& out);

class ConfigDescriptorTree {
public:
    // Null when the bytes are malformed (libusb answers LIBUSB_ERROR_IO then).
    [[nodiscard]] static std::unique_ptr<ConfigDescriptorTree> Parse(std::span<const std::uint8_t> raw);

    [[nodiscard]] libusb_config_descriptor* descriptor() { return &m_config; }

private:
    ConfigDescriptorTree() = default;

    libusb_config_descriptor m_config{};
    std::vector<libusb_interface> m_interfaces;
    std::deque<std::vector<libusb_interface_descriptor>> m_altSettings;
    std::deque<std::vector<libusb_endpoint_descriptor>> m_endpoints;
    std::deque<Bytes> m_extras;
};

} // namespace qx::test
