#pragma once

// Writing firmware, .mem blocks and UPD data into the flash of a device in maintenance
// mode. Every write has one shape: the programming-mode command (0x80) on the
// maintenance interface, the data by a DFU download to interface 1, then the
// programming-mode command with mode 0 and address 0.

#include "core/sys/libutils/Clock.h"
#include "core/sys/libutils/Version.h"
#include "core/sys/usb/DeviceList.h"
#include "mtt/ProgrammingData.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace qx::sys::usb {
class Bus;
class Handle;
} // namespace qx::sys::usb

namespace qx::vorn::qx3::libfirmwareupdater {
class FileReader;
}

namespace qx::vorn::qx3::mtt {

// Finds a device on the bus by name (any device for an empty name) that the filter
// accepts, and answers its open handle; empty when there is none.
using HandleLookupFunction = std::function<std::shared_ptr<qx::sys::usb::Handle>(
    qx::sys::usb::Bus&, const std::string&, qx::sys::usb::Recogniser)>;

// Modes of the programming-mode command.
namespace programmingmode {
inline constexpr std::uint8_t PRIMARY_FIRMWARE = 0;
inline constexpr std::uint8_t MEM_BLOCK = 1;
inline constexpr std::uint8_t UPD_DATA = 2;
inline constexpr std::uint8_t BACKUP_FIRMWARE = 3;
} // namespace programmingmode

class FlashProgramming {
public:
    // How the DFU data phase ends.
    enum class FinaliseFirmwareData : int {
        AfterLastBlock = 0,
        // A zero-length download, then the wait until the device has written the image back.
        WithFlashWriteBack = 1,
    };

    static constexpr int DFU_INTERFACE = 1;
    static constexpr std::size_t DFU_BLOCK_SIZE = 1024;
    // The flash address of a .mem block travels divided by this.
    static constexpr std::uint32_t ADDRESS_UNIT = 1024;

    // Sends nothing. Bus, reader, report stream and clock must outlive the object; the
    // clock paces the DFU status waits.
    FlashProgramming(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> maintenanceHandle,
                     std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                     qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
                     const std::string& name, std::ostream& report, qx::sys::Clock& clock = qx::sys::DefaultClock());
    virtual ~FlashProgramming();

    FlashProgramming(const FlashProgramming&) = delete;
    FlashProgramming& operator=(const FlashProgramming&) = delete;

    // Picture .mem text, checked against the picture area of the device's type, then
    // written. False when the check refuses it (the reason is on the report stream) or the
    // device refuses the programming mode; .mem, query and data-phase errors throw
    // std::runtime_error.
    [[nodiscard]] virtual bool programPicture(std::istream& memText);
    // A prepared block, written without any check; results as above.
    [[nodiscard]] virtual bool programPicture(ProgrammingData& block);
    // Writes an empty tag list at the start of the picture area of the device's type.
    [[nodiscard]] virtual bool erasePicture();

    // True when the image was written. False for a file that cannot be read (nothing
    // reported) and for every other failure, whose text goes to the report stream; only
    // exceptions of the file reader and those that are not std::runtime_error pass.
    [[nodiscard]] virtual bool programFirmware(const std::string& fileName);
    [[nodiscard]] virtual bool programBackupFirmware(const std::string& fileName);
    // Mode 2 at address 0. False when the device refused the programming mode (reported on
    // the report stream, nothing sent); the other failures throw as sendMemFileToDevice's.
    [[nodiscard]] virtual bool programUpd(const std::vector<std::uint8_t>& data);
    // On: firmware is written without the version check.
    virtual void setForcedMode(bool forced);
    // Replaces the EDID in the UPD region by the configuration EDID of output 0, keeping
    // the serial number, serial string and date of manufacture that the UPD EDID carried;
    // nothing is written when the region holds no EDID. Failures throw std::runtime_error.
    virtual void updateEdid();

    // Configuration .mem text: checked against the device (unless forced), the UPD EDID
    // refreshed on a type 0 device, then written. False when the check refuses it (the
    // report says why); true also when the device refused the programming mode (reported).
    // .mem, record, query and data-phase errors throw std::runtime_error.
    [[nodiscard]] bool programConfig(std::istream& memText);
    // The same checks, forced or not; nothing is written.
    [[nodiscard]] bool checkConfigCompatibility(std::istream& memText);
    // The version check of programFirmware against the file's firmware; false for a file
    // that cannot be read or is no valid firmware.
    [[nodiscard]] bool checkFirmwareCompatibility(const std::string& fileName);
    // An empty name is not compared with the device's SKU.
    [[nodiscard]] bool configCompatibilityCheck(const qx::sys::Version& minimum, const std::string& configName);
    // Tag 2225; on device types 1 and 2 a missing tag gives their default (with a warning),
    // elsewhere 0.0.0.
    [[nodiscard]] qx::sys::Version getMinimumFirmwareVersion(const std::vector<std::uint8_t>& config);
    [[nodiscard]] qx::sys::Version parseForMinimumFirmware(const ProgrammingData& block);

    // Tag 1201 as text, every byte of it; empty when missing.
    [[nodiscard]] static std::string getConfigName(const std::vector<std::uint8_t>& config);
    // Throws std::runtime_error unless the bytes begin with the configuration identifier.
    static void checkHeaderValid(const std::vector<std::uint8_t>& config);
    // The value of `tag` into `value` (cleared first; left empty when the tag is missing).
    // A record that runs past the bytes or a tag that occurs twice throws std::runtime_error.
    static void getConfigDataByTag(std::uint16_t tag, const std::vector<std::uint8_t>& config,
                                   std::vector<std::uint8_t>& value);
    // A compound-device SKU without HDCP becomes its HDCP twin; others stay.
    [[nodiscard]] static std::uint32_t correctSkuForNoneHDCPChips(std::uint32_t sku);

    void printConfigWarning(const std::string& text);
    void printDeviceSkuNotFoundInConfigFilename(std::uint32_t sku, const std::string& configName);
    void printMinimumFirmwareVersionMissing(std::uint32_t sku);
    void printBackupVersionEmpty(const qx::sys::Version& minimum, std::uint32_t sku);
    void printConfigCompatibilityCheckInvalid(const qx::sys::Version& found, const qx::sys::Version& minimum,
                                              const std::string& kind, std::uint32_t sku);

    // True when the configuration stored in the device accepts firmware of `version`;
    // a refusal is reported on the report stream.
    [[nodiscard]] bool checkFirmwareVersion(const qx::sys::Version& version);
    void printFirmwareCompatibilityCheckInvalid(const qx::sys::Version& version, const qx::sys::Version& required,
                                                std::uint32_t sku);

    // Mode 1 with the block's address. A refused programming-mode command is reported on
    // the report stream and nothing is sent; an address that the command cannot carry, a
    // missing handle and every failure of the data phase throw std::runtime_error. The
    // closing command's failure is only logged (WARN): the data phase was complete.
    void sendMemFileToDevice(const ProgrammingData& block);
    // The DFU data phase alone, on the DFU handle; throws std::runtime_error on failure.
    void sendDfuData(const std::vector<std::uint8_t>& data, FinaliseFirmwareData finalise);
    // Mode 0 (primary) or 3 (backup); any other mode throws std::runtime_error.
    [[nodiscard]] bool programFirmwareByMode(const std::string& fileName, std::uint8_t mode);
    // True when the device took the whole command block; throws for a missing maintenance
    // handle.
    [[nodiscard]] bool setProgrammingMode(const std::uint8_t& mode, const std::uint16_t& address);

private:
    // The request's result; throws for a missing maintenance handle.
    [[nodiscard]] int sendProgrammingModeCommand(std::uint8_t mode, std::uint16_t address);
    void leaveProgrammingMode();
    // False when the device refused the programming mode (reported on the stream).
    [[nodiscard]] bool sendData(const std::vector<std::uint8_t>& data, std::uint8_t mode, std::uint16_t address);
    [[nodiscard]] bool writeMemBlock(const ProgrammingData& block);
    [[nodiscard]] bool writeFirmware(const std::string& fileName, std::uint8_t mode,
                                     const std::vector<std::uint8_t>& image, std::ostringstream& buffer);
    // Steps shared by programConfig and checkConfigCompatibility: the block, its minimum
    // firmware version and the name to compare (empty unless a compound device).
    [[nodiscard]] ProgrammingData readConfig(std::istream& memText, qx::sys::Version& minimum, std::string& name);
    void updateEdidReportingFailure();
    void requireMaintenanceHandle() const;
    void requireDfuHandle() const;
    void detach();
    void downloadBlock(std::uint16_t blockNumber, const std::uint8_t* bytes, std::size_t size);
    void finishDownload(std::uint16_t blockNumber);

    qx::sys::usb::Bus& m_bus;
    std::shared_ptr<qx::sys::usb::Handle> m_maintenanceHandle;
    std::shared_ptr<qx::sys::usb::Handle> m_dfuHandle;
    qx::vorn::qx3::libfirmwareupdater::FileReader& m_fileReader;
    HandleLookupFunction m_lookupHandle;
    std::string m_name;
    std::ostream& m_report;
    bool m_forcedMode = false;
    qx::sys::Clock& m_clock;
};

} // namespace qx::vorn::qx3::mtt
