/*
 * Declares the abstract interfaces through which the updater drives a device in USB DFU mode. The
 * base class has only a virtual destructor, and its constructor and copy operations are protected,
 * so only derived types can be made. IDfuInterface adds the pure virtual download, discovery,
 * descriptor and USB suspend operations. SelectiveSuspendGuard is only declared, which lets
 * getWakeupObject return an owner without pulling in its definition.
 */
#pragma once

#include "core/sys/libutils/String.h"
#include "core/sys/libutils/Version.h"
#include "firmwareupdater/DfuFirmware.h"
#include "firmwareupdater/ITestUsb.h"
#include "firmwareupdater/OzmDfuFirmware.h"
#include "firmwareupdater/ProgressTracker.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qx::sys::usb {
// An incomplete type is enough for this header; code that destroys the returned unique_ptr needs
// the full definition.
class SelectiveSuspendGuard;
}

namespace qx::vorn::qx3::libfirmwareupdater {

// Common base of the update interfaces, with deletion through a base pointer made well defined by
// the virtual destructor.
class IFirmwareUpdateInterface {
public:
    virtual ~IFirmwareUpdateInterface() = default;

protected:
    // Protected, so the interface cannot be built or copied on its own, yet derived classes keep
    // their default copy.
    IFirmwareUpdateInterface() = default;
    IFirmwareUpdateInterface(const IFirmwareUpdateInterface&) = default;
    IFirmwareUpdateInterface& operator=(const IFirmwareUpdateInterface&) = default;
};

// A device updated through its USB DFU interface.
class IDfuInterface : public IFirmwareUpdateInterface {
public:
    // Downloads the image (after the header, when there is one); every problem is a text on `out`
    // and a false result.
    [[nodiscard]] virtual bool upgradeFirmware(const std::vector<std::uint8_t>& image, const ITestUsb& test,
                                               std::ostream& out, ProgressTracker& tracker,
                                               const std::vector<std::uint8_t>& header) = 0;
    // The same download without a test hook.
    [[nodiscard]] virtual bool upgradeFirmware(const std::vector<std::uint8_t>& image, std::ostream& out,
                                               ProgressTracker& tracker, const std::vector<std::uint8_t>& header) = 0;
    [[nodiscard]] virtual bool deviceFound() = 0;
    [[nodiscard]] virtual std::shared_ptr<DfuFirmware> getFirmware() = 0;
    [[nodiscard]] virtual qx::sys::Version getMinimalSupportedFirmwareVersion() = 0;
    [[nodiscard]] virtual qx::sys::String getProductName() const = 0;
    [[nodiscard]] virtual std::string vendorDescriptorToString() = 0;
    // The companion chip's identity as the device reports it, as opposed to getFirmware's main
    // firmware.
    [[nodiscard]] virtual std::shared_ptr<OzmDfuFirmware> getOzmDfuFirmware() = 0;
    [[nodiscard]] virtual std::string getDeviceId() const = 0;
    virtual void suspend(bool enable) = 0;
    virtual void setSelectiveSuspend(bool enable) = 0;
    // Meant for a bound device (deviceFound); an empty owner otherwise.
    [[nodiscard]] virtual std::unique_ptr<qx::sys::usb::SelectiveSuspendGuard> getWakeupObject() = 0;
};

} // namespace qx::vorn::qx3::libfirmwareupdater
