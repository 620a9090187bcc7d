#pragma once

// Actions on the UPD region of a device in maintenance mode.

#include "mtt/FlashProgramming.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {

class UpdProgramming {
public:
    // Stores `edid` (an empty one removes the stored EDID) and the MAC addresses given
    // (six bytes each; an empty vector keeps the stored address) into the UPD region. Only
    // device type 3 keeps a second address.
    static void WriteUpd(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                         std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                         qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
                         const std::string& name, const std::vector<std::uint8_t>& edid,
                         const std::vector<std::uint8_t>& macAddress0, const std::vector<std::uint8_t>& macAddress1);
};

} // namespace qx::vorn::qx3::mtt
