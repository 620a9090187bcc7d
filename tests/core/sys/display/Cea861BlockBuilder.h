#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/sys/display/EdidCea861.h"

namespace qx::sys::test {

using Bytes = std::vector<std::uint8_t>;

// Assembles a block the way a monitor lays it out: header, data-block
// collection, DTDs, zero fill, checksum. `dtdOffset` follows the collection
// unless a test overrides it to describe a damaged block.
struct Cea861BlockBuilder {
    Bytes collection;
    std::vector<EDIDTimingDescriptor> dtds;
    std::uint8_t flags = 0;
    int dtdOffset = -1;

    Cea861BlockBuilder& block(std::uint8_t tag, Bytes const& payload) {
        collection.push_back(static_cast<std::uint8_t>((tag << 5) | payload.size()));
        collection.insert(collection.end(), payload.begin(), payload.end());
        return *this;
    }

    Cea861StandardTimingExtension build() const { return Cea861StandardTimingExtension(bytes().data()); }

    std::array<std::uint8_t, 128> bytes() const {
        std::array<std::uint8_t, 128> raw{};
        raw[0] = 0x02;
        raw[1] = 3;
        raw[2] = static_cast<std::uint8_t>(dtdOffset >= 0 ? dtdOffset : 4 + static_cast<int>(collection.size()));
        raw[3] = flags;
        std::copy(collection.begin(), collection.end(), raw.begin() + 4);
        std::size_t at = 4 + collection.size();
        for (auto const& dtd : dtds) {
            std::copy(dtd.bytes.begin(), dtd.bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(at));
            at += EDIDTimingDescriptor::Size;
        }
        raw[127] = static_cast<std::uint8_t>(-std::accumulate(raw.begin(), raw.end() - 1, 0U));
        return raw;
    }
};

constexpr std::uint8_t AUDIO = 1;
constexpr std::uint8_t VIDEO = 2;
constexpr std::uint8_t VENDOR = 3;
constexpr std::uint8_t SPEAKER = 4;
constexpr std::uint8_t EXTENDED = 7;

} // namespace qx::sys::test
