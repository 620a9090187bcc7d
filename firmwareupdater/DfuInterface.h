#pragma once

#include "core/sys/libutils/Clock.h"
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/usb/DfuRequestCodes.h"
#include "firmwareupdater/IDfuInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace qx::sys::usb {
class Bus;
class Handle;

// Whether DFU devices may be put into selective suspend: never.
[[nodiscard]] bool DfuSelectiveSuspendSupported();
} // namespace qx::sys::usb

namespace qx::vorn::qx3::libfirmwareupdater {

// The interface that every DFU request and vendor query goes to.
inline constexpr int DFU_INTERFACE_NUMBER = 1;
// Largest block tried again after a device refused a bigger one.
inline constexpr int DFU_FALLBACK_BLOCK_SIZE = 4096;

// Reply length of a DFU vendor query; 0 for any other request code.
[[nodiscard]] std::size_t getBufferSizeForDfuRequest(qx::sys::usb::DfuRequestCodes code);

// False for the devices of the family that has no DFU interface ("QX3IP" in the id, any case).
[[nodiscard]] bool DeviceShouldHaveDfuInterface(const std::string& deviceId);
// Log module name of the client serving the device.
[[nodiscard]] std::string deviceId2DfuInterfaceName(const std::string& deviceId);

// Client of a device's DFU interface (interface 1 of configuration 1): finds the device, reads its
// DFU functional and vendor descriptors, downloads an image block by block (DETACH, DNLOAD,
// GETSTATUS) and asks for the identity of the running firmware and of the companion chip.
// Binds to the device when its descriptors are usable and keeps its handle, with interface 1
// claimed, until destroyed. One caller at a time; every operation blocks the caller's thread.
class DfuInterface : public IDfuInterface, public virtual qx::sys::Logger::Logged {
public:
    using DescriptorOperation = void (DfuInterface::*)(const std::vector<std::uint8_t>&);

    // `clock` times the download and the status waits between its blocks.
    explicit DfuInterface(qx::sys::usb::Bus& bus, qx::sys::Clock& clock = qx::sys::DefaultClock());
    // A device that is not attached is no error: the download looks for it again.
    DfuInterface(const std::string& deviceId, qx::sys::usb::Bus& bus,
                 qx::sys::Clock& clock = qx::sys::DefaultClock());
    DfuInterface(const DfuInterface&) = delete;
    DfuInterface& operator=(const DfuInterface&) = delete;
    ~DfuInterface() override;

    [[nodiscard]] bool upgradeFirmware(const std::vector<std::uint8_t>& image, const ITestUsb& test, std::ostream& out,
                                       ProgressTracker& tracker, const std::vector<std::uint8_t>& header) override;
    [[nodiscard]] bool upgradeFirmware(const std::vector<std::uint8_t>& image, std::ostream& out,
                                       ProgressTracker& tracker, const std::vector<std::uint8_t>& header) override;
    [[nodiscard]] bool deviceFound() override;
    // The running firmware from vendor query 254, else from the vendor descriptor; may be empty.
    [[nodiscard]] std::shared_ptr<DfuFirmware> getFirmware() override;
    [[nodiscard]] qx::sys::Version getMinimalSupportedFirmwareVersion() override;
    [[nodiscard]] qx::sys::String getProductName() const override;
    [[nodiscard]] std::string vendorDescriptorToString() override;
    [[nodiscard]] std::shared_ptr<OzmDfuFirmware> getOzmDfuFirmware() override;
    [[nodiscard]] std::string getDeviceId() const override;
    void suspend(bool enable) override;
    void setSelectiveSuspend(bool enable) override;
    [[nodiscard]] std::unique_ptr<qx::sys::usb::SelectiveSuspendGuard> getWakeupObject() override;

    // True when bound; otherwise looks the device up by its DFU interface and binds to it.
    [[nodiscard]] bool updateDevice(const std::string& deviceId);
    // Reads configuration 0's descriptors; binds to the handle when they hold a DFU functional and
    // a vendor descriptor and nothing is bound yet.
    [[nodiscard]] bool readDescriptors(const std::shared_ptr<qx::sys::usb::Handle>& handle);
    // Calls the operation with each whole descriptor of a concatenation; lengths come from the
    // device and are checked against the bytes left before anything is read.
    void parseDescriptors(const std::vector<std::uint8_t>& bytes, DescriptorOperation operation);
    void checkDescriptors(const std::vector<std::uint8_t>& descriptor);
    void extractBlockSize(const std::vector<std::uint8_t>& descriptor);
    // wTransferSize of the functional descriptor; 0 when there is none.
    [[nodiscard]] int getBlockSize();
    // Bytes 5 to 7 of a firmware descriptor; 0.0.0 for fewer than 16 bytes.
    [[nodiscard]] static qx::sys::Version ParseMinimalSupportedFirmwareVersion(const std::vector<std::uint8_t>& bytes);
    [[nodiscard]] std::vector<std::uint8_t> getDescriptors() const;
    [[nodiscard]] std::vector<std::uint8_t> getVendorDescriptor() const;

    // The reply to a vendor query, zero-filled when unbound or when the query fails or comes back
    // short; empty for a code that is not a vendor query.
    [[nodiscard]] std::vector<std::uint8_t> getDfuRequestData(qx::sys::usb::DfuRequestCodes code) const;
    // Asked once, then kept (also when the query failed).
    [[nodiscard]] std::vector<std::uint8_t> getFirmwareDescriptor();
    void readOzmDescriptors();
    // What FromUsbDescriptor reports for the descriptor, then, for a usable one, its current and
    // minimum version and its 8 id bytes in double quotes.
    [[nodiscard]] static std::string versionDescriptorToString(const std::vector<std::uint8_t>& descriptor);

private:
    struct Download;

    void ensureWakeFromU1();
    [[nodiscard]] bool detach(std::ostream& out);
    [[nodiscard]] int download(int blockNumber, std::span<const std::uint8_t> data);
    [[nodiscard]] bool sendHeader(const std::vector<std::uint8_t>& header, const ITestUsb& test, std::ostream& out,
                                  ProgressTracker& tracker);
    [[nodiscard]] bool sendImage(Download& run, const ITestUsb& test, std::ostream& out, ProgressTracker& tracker);
    [[nodiscard]] bool finishBlock(Download& run, std::size_t blockEnd, std::ostream& out, ProgressTracker& tracker);
    // What went wrong with a block that the device did not take whole.
    [[nodiscard]] std::string downloadFailureText(int moved, std::int64_t blockIndex, std::size_t blockSize) const;

    std::string m_deviceId;
    std::shared_ptr<qx::sys::usb::Handle> m_handle;
    std::int32_t m_blockSize = 0;
    std::vector<std::uint8_t> m_configurationDescriptors;
    std::vector<std::uint8_t> m_vendorDescriptor;
    std::vector<std::uint8_t> m_firmwareDescriptor;
    qx::sys::String m_productName;
    qx::sys::Version m_minimalSupportedFirmwareVersion{0, 0, 0};
    bool m_functionalDescriptorSeen = false;
    bool m_vendorDescriptorSeen = false;
    qx::sys::usb::Bus& m_bus;
    bool m_selectiveSuspendSupported;
    std::shared_ptr<OzmDfuFirmware> m_ozmDfuFirmware;
    qx::sys::Clock& m_clock;
};

} // namespace qx::vorn::qx3::libfirmwareupdater
