#include "mtt/UpdProgramming.h"

#include "mtt/InfoCommands.h"
#include "mtt/UpdData.h"

#include <stdexcept>

namespace qx::vorn::qx3::mtt {

namespace {

constexpr std::size_t MAC_ADDRESS_SIZE = 6;

// Six bytes are read from the address; a shorter vector would be read past its end.
void RequireMacAddress(const std::vector<std::uint8_t>& address) {
    if (address.size() < MAC_ADDRESS_SIZE) {
        throw std::runtime_error("ERROR: MAC address has " + std::to_string(address.size()) +
                                 " bytes (should be 6)");
    }
}

} // namespace

void UpdProgramming::WriteUpd(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                              std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                              qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader,
                              HandleLookupFunction lookupHandle, const std::string& name,
                              const std::vector<std::uint8_t>& edid, const std::vector<std::uint8_t>& macAddress0,
                              const std::vector<std::uint8_t>& macAddress1) {
    upddata::UpdData upd(bus, handle);
    upd.read();
    upd.setEdid(edid);
    if (!macAddress0.empty()) {
        RequireMacAddress(macAddress0);
        upd.setMacAddr(macAddress0.data(), 0);
    }
    if (infocommands::GetDeviceType(handle) == infocommands::DeviceType::Type3 && !macAddress1.empty()) {
        RequireMacAddress(macAddress1);
        upd.setMacAddr(macAddress1.data(), 1);
    }
    // The store has reported a refused programming mode on standard output; this write has
    // no result to carry it further.
    (void)upd.write(std::move(dfuHandle), fileReader, std::move(lookupHandle), name);
}

} // namespace qx::vorn::qx3::mtt
