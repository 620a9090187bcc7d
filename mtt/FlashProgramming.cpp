/*
 * Drives the programming of a device's flash: firmware images, configuration and picture .mem
 * data, UPD data and the UPD EDID. Each write runs in one order: a programming-mode command on the
 * maintenance handle names the target and flash address; the data goes over the DFU handle as
 * DETACH and numbered DNLOAD blocks, each followed by a busy wait, plus for firmware a zero-length
 * DNLOAD and a write-back wait; a last programming-mode command ends the mode. Firmware and
 * configuration are first checked against device-reported versions unless forced mode is set.
 */
#include "mtt/FlashProgramming.h"

#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/StringUtils.h"
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DfuRequestCodes.h"
#include "core/sys/usb/Handle.h"
#include "firmwareupdater/CreateFirmware.h"
#include "firmwareupdater/DfuStatus.h"
#include "firmwareupdater/FileReader.h"
#include "mtt/EdidCommands.h"
#include "mtt/EdidUtils.h"
#include "mtt/InfoCommands.h"
#include "mtt/Labels.h"
#include "mtt/LittleEndian.h"
#include "mtt/MemFileReader.h"
#include "mtt/PalloxSkus.h"
#include "mtt/PictureCtrl.h"
#include "mtt/UpdProgramming.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace qx::vorn::qx3::mtt {

namespace {

namespace dfu = qx::vorn::qx3::libfirmwareupdater;

// Host to device, class request, addressed to an interface: the request type shared by DETACH and
// DNLOAD.
constexpr int DFU_REQUEST_OUT = qx::sys::usb::ENDPOINT_OUT | qx::sys::usb::TYPE_CLASS | qx::sys::usb::RECIP_INTERFACE;
constexpr int DFU_TIMEOUT_MS = 1000;
// Sent as the wValue of DETACH, which the DFU standard defines as the detach timeout in
// milliseconds.
constexpr int DETACH_TIMEOUT_MS = 100;
constexpr int DFU_CONFIGURATION = 1;
// Block numbers travel in wValue, and the zero-length download after the last block
// carries the block count.
constexpr std::size_t MAX_DFU_BLOCKS = 0xFFFF;

constexpr std::uint16_t PROGRAMMING_MODE_PAYLOAD = 4;
// The whole programming-mode command block; only a transfer of exactly this many bytes counts as
// accepted.
constexpr std::size_t PROGRAMMING_MODE_BLOCK_SIZE = qx::modular::mtt::BLOCK_HEADER_SIZE + PROGRAMMING_MODE_PAYLOAD;

constexpr char MODE_REFUSED[] = "Unable to set firmware programming mode. Command Failed";
constexpr char FIRMWARE_MODE_REFUSED[] = "Unable to set firmware programming mode as config is missing. Command Failed";
constexpr char DOWNLOAD_FAILED[] = "ERROR: Failed to download data to the device";

// The module name under which this file's log lines appear.
std::string LogModuleName() { return QX_OBFUSCATED("FlashProgramming").plain(); }

// The application discards the report stream, so a UPD write or EDID refresh that failed
// would leave no trace in a field log without this line.
void LogUpdFailure(const std::string& name, const char* storedText, const std::string& detail) {
    const qx::sys::Logger::Logged log(LogModuleName(), name);
    QX_LOG_TO(log, qx::sys::LoggerVerbosity::ERROR) << storedText << detail;
}

// Lower-case hexadecimal without prefix, used both in reports and to build the 'QX' text a
// configuration name must contain.
std::string LowerHex(std::uint32_t value) { return qx::sys::stringprintf("%x", value); }

const char* FirmwareKind(std::uint8_t mode) {
    // Any mode other than PRIMARY_FIRMWARE reads as backup.
    return mode == programmingmode::PRIMARY_FIRMWARE ? "primary" : "backup";
}

// The command carries the address in 1 KiB units and 16 bits; a block that does not
// start on such a boundary would land below its address and overwrite what lies there.
std::uint16_t MemBlockCommandAddress(std::uint32_t address) {
    if (address == 0) {
        throw std::runtime_error("ERROR: The data block has no flash address");
    }
    if (address % FlashProgramming::ADDRESS_UNIT != 0) {
        throw std::runtime_error(qx::sys::stringprintf(
            "ERROR: Flash address 0x%08X of the data block is not a multiple of %u", address,
            FlashProgramming::ADDRESS_UNIT));
    }
    // In 1 KiB units 0x600000 becomes 0x1800; the furthest reachable block start is 0xFFFF units,
    // 0x3FFFC00.
    const std::uint32_t units = address / FlashProgramming::ADDRESS_UNIT;
    if (units > 0xFFFF) {
        throw std::runtime_error(qx::sys::stringprintf(
            "ERROR: Flash address 0x%08X of the data block is beyond the programming-mode command's reach", address));
    }
    return static_cast<std::uint16_t>(units);
}

constexpr std::uint8_t CONFIG_IDENTIFIER[] = {0x63, 0x46, 0x47, 0xA0};
// The four identifier bytes plus one four-byte record header.
constexpr std::size_t CONFIG_MIN_SIZE = 8;
constexpr std::size_t TAG_SIZE = 2;
constexpr std::size_t RECORD_HEADER_SIZE = 4;
// The same tags as CONFIG_NAME_TAG (0x04B1) and CONFIG_MIN_FIRMWARE_VERSION_TAG (0x08B1) of
// ConfigReader.h, written here in decimal.
constexpr std::uint16_t CONFIG_NAME_TAG = 1201;
constexpr std::uint16_t MIN_FIRMWARE_TAG = 2225;
constexpr char TLV_ERROR[] = "ERROR: Invalid .mem file format when reading TLV data";
constexpr char MIN_FIRMWARE_DEFAULT_WARNING[] =
    "WARNING: Minimum firmware version not available in config - using default value ";
// Configurations written before the minimum version was recorded were made for these.
const qx::sys::Version TYPE1_DEFAULT_MIN_FIRMWARE{1, 1, 3};
const qx::sys::Version TYPE2_DEFAULT_MIN_FIRMWARE{8, 1, 4};
const std::string REPORT_RULE(66, '-');

const qx::sys::Version NO_VERSION{0, 0, 0};

} // namespace

FlashProgramming::FlashProgramming(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> maintenanceHandle,
                                   std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                                   qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader,
                                   HandleLookupFunction lookupHandle, const std::string& name, std::ostream& report,
                                   qx::sys::Clock& clock)
    : m_bus(bus), m_maintenanceHandle(std::move(maintenanceHandle)), m_dfuHandle(std::move(dfuHandle)),
      m_fileReader(fileReader), m_lookupHandle(std::move(lookupHandle)), m_name(name), m_report(report),
      m_clock(clock) {}

FlashProgramming::~FlashProgramming() = default;

bool FlashProgramming::programFirmware(const std::string& fileName) {
    return programFirmwareByMode(fileName, programmingmode::PRIMARY_FIRMWARE);
}

bool FlashProgramming::programBackupFirmware(const std::string& fileName) {
    return programFirmwareByMode(fileName, programmingmode::BACKUP_FIRMWARE);
}

bool FlashProgramming::programUpd(const std::vector<std::uint8_t>& data) {
    // UPD data goes in its own mode at address 0 and without the write-back step.
    if (sendData(data, programmingmode::UPD_DATA, 0)) {
        return true;
    }
    LogUpdFailure(m_name, QX_LOG_TEXT("UPD write refused: "), MODE_REFUSED);
    return false;
}

void FlashProgramming::setForcedMode(bool forced) { m_forcedMode = forced; }

bool FlashProgramming::checkFirmwareVersion(const qx::sys::Version& version) {
    // Without a device the configuration information would read as all zeros, which
    // accepts every version.
    requireMaintenanceHandle();
    const qx::sys::Version required = infocommands::GetConfigInfo(m_maintenanceHandle).requiredFirmwareVersion();
    // Equal versions pass; only firmware older than the configuration's requirement is refused.
    if (version < required) {
        printFirmwareCompatibilityCheckInvalid(version, required, infocommands::GetDeviceSku(m_maintenanceHandle));
        return false;
    }
    return true;
}

void FlashProgramming::printFirmwareCompatibilityCheckInvalid(const qx::sys::Version& version,
                                                              const qx::sys::Version& required, std::uint32_t sku) {
    m_report << "Device (QX-" << LowerHex(sku) << "): Firmware not compatible with Device's configuration file.\n"
             << "Firmware version is " << version << '\n'
             << "Config requires firmware version " << required << " or later.\n";
}

void FlashProgramming::sendMemFileToDevice(const ProgrammingData& block) {
    // A refused programming mode is on the report stream; there is no result to carry it.
    (void)writeMemBlock(block);
}

bool FlashProgramming::programPicture(std::istream& memText) {
    ProgrammingData block = MemFileReader().readData(memText);
    const infocommands::DeviceType deviceType = infocommands::GetDeviceType(m_maintenanceHandle);
    // Only type 3 devices decode pictures that are not encrypted.
    const auto unencrypted = deviceType == infocommands::DeviceType::Type3 ? UnencryptedPicturesAllowed::Yes
                                                                           : UnencryptedPicturesAllowed::No;
    PictureCtrl pictures(block, deviceType, m_report, unencrypted, PictureValidationType::RefuseBurnIn);
    // Nothing is sent to the device when validation fails.
    if (!pictures.validate()) {
        return false;
    }
    m_report << "Programming picture...\n";
    (void)pictures.printFileInfo(); // a list without pictures has nothing to show
    return writeMemBlock(block);
}

// Writes the caller's block as given, without the validation the stream overload runs.
bool FlashProgramming::programPicture(ProgrammingData& block) {
    m_report << "Programming picture area.\n";
    return writeMemBlock(block);
}

bool FlashProgramming::erasePicture() {
    ProgrammingData block;
    // The empty block is filled by createEraseFile; its address must pass MemBlockCommandAddress
    // like any other block's.
    PictureCtrl pictures(block, infocommands::GetDeviceType(m_maintenanceHandle), m_report,
                         UnencryptedPicturesAllowed::No, PictureValidationType::NoExtraCheck);
    pictures.createEraseFile();
    m_report << "Erasing picture...\n";
    return writeMemBlock(block);
}

// Every failure in here throws and so fails the whole step: a block the device did not
// take leaves a partial image behind, which must never pass for a written one.
void FlashProgramming::sendDfuData(const std::vector<std::uint8_t>& data, FinaliseFirmwareData finalise) {
    requireDfuHandle();
    // Rounded up: data of 2.5 blocks gives 3, the last half full; empty data gives 0 blocks, so
    // only DETACH and, with write-back, the finishing download go out.
    const std::size_t blocks = (data.size() + DFU_BLOCK_SIZE - 1) / DFU_BLOCK_SIZE;
    if (blocks > MAX_DFU_BLOCKS) {
        throw std::runtime_error(qx::sys::stringprintf("ERROR: %zu bytes need %zu download blocks, at most %zu fit",
                                                       data.size(), blocks, MAX_DFU_BLOCKS));
    }
    // A device already in configuration 1 needs nothing, and one that refuses shows it
    // at the DETACH.
    (void)m_dfuHandle->setConfiguration(DFU_CONFIGURATION);
    detach();
    // Blocks are numbered from 0 in wValue; after the MAX_DFU_BLOCKS check every number fits the
    // 16-bit cast.
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t offset = block * DFU_BLOCK_SIZE;
        downloadBlock(static_cast<std::uint16_t>(block), data.data() + offset,
                      std::min(DFU_BLOCK_SIZE, data.size() - offset));
    }
    if (finalise == FinaliseFirmwareData::WithFlashWriteBack) {
        // The finishing download carries the block count: three blocks numbered 0 to 2 are
        // followed by one with wValue 3.
        finishDownload(static_cast<std::uint16_t>(blocks));
    }
}

bool FlashProgramming::programFirmwareByMode(const std::string& fileName, std::uint8_t mode) {
    if (mode != programmingmode::PRIMARY_FIRMWARE && mode != programmingmode::BACKUP_FIRMWARE) {
        throw std::runtime_error(qx::sys::stringprintf(
            "Unexpected program mode %u, not %u (firmware) or %u (backup firmware)\n", mode,
            programmingmode::PRIMARY_FIRMWARE, programmingmode::BACKUP_FIRMWARE));
    }
    // The buffer gathers report text and is written out only at a point of decision, so a file
    // that cannot be read adds nothing from here.
    std::ostringstream buffer;
    buffer << "\nReading " << FirmwareKind(mode) << " firmware from " << fileName << '\n';
    if (!m_fileReader.readFile(fileName)) {
        return false;
    }
    // Held by value, so writeFirmware works on a copy apart from the reader's own data.
    const std::vector<std::uint8_t> image = m_fileReader.getRawData();
    try {
        return writeFirmware(fileName, mode, image, buffer);
    } catch (const std::runtime_error& e) {
        m_report << e.what();
        return false;
    }
}

bool FlashProgramming::setProgrammingMode(const std::uint8_t& mode, const std::uint16_t& address) {
    // Any failed or short transfer leaves the device outside the mode: what follows
    // would not land where it belongs. A refusing device stalls (-9) rather than failing
    // with -1, so counting only -1 as a refusal would send the data to a device that said no.
    return sendProgrammingModeCommand(mode, address) == static_cast<int>(PROGRAMMING_MODE_BLOCK_SIZE);
}

int FlashProgramming::sendProgrammingModeCommand(std::uint8_t mode, std::uint16_t address) {
    requireMaintenanceHandle();
    // Layout: command tag at 0, payload length at 2, mode at 4, byte 5 zero, flash address
    // little-endian at 6.
    std::array<std::uint8_t, PROGRAMMING_MODE_BLOCK_SIZE> command{};
    WriteLe16(&command[0], infocommands::CMD_PROGRAMMING_MODE);
    WriteLe16(&command[2], PROGRAMMING_MODE_PAYLOAD);
    command[4] = mode;
    WriteLe16(&command[6], address);
    // No failure text is passed; callers judge the returned count themselves.
    return infocommands::UsbSendCmd(m_maintenanceHandle, command.data(), static_cast<std::uint16_t>(command.size()),
                                    false, "");
}

// The data phase is complete when this is sent, and a device that resets or leaves the bus
// as it finishes writing (as DFU devices do while they manifest) answers it with an error
// although the data is in flash. What follows judges the write on its own: the write-back
// wait for firmware, the re-read name for a configuration. So the result is only logged.
void FlashProgramming::leaveProgrammingMode() {
    // Mode PRIMARY_FIRMWARE with address 0 is the command that ends programming mode.
    const int result = sendProgrammingModeCommand(programmingmode::PRIMARY_FIRMWARE, 0);
    if (result != static_cast<int>(PROGRAMMING_MODE_BLOCK_SIZE)) {
        const qx::sys::Logger::Logged log(LogModuleName(), {});
        QX_LOG_TO(log, qx::sys::LoggerVerbosity::WARN)
            << QX_LOG_TEXT("The command that ends programming mode failed: ") << result;
    }
}

bool FlashProgramming::sendData(const std::vector<std::uint8_t>& data, std::uint8_t mode, std::uint16_t address) {
    requireDfuHandle();
    // A refused mode returns before DETACH, so the device never sees data it did not agree to
    // take.
    if (!setProgrammingMode(mode, address)) {
        m_report << MODE_REFUSED;
        return false;
    }
    sendDfuData(data, FinaliseFirmwareData::AfterLastBlock);
    leaveProgrammingMode();
    return true;
}

bool FlashProgramming::writeMemBlock(const ProgrammingData& block) {
    // The address is converted first, so a misaligned or out-of-reach block throws before the mode
    // command is sent.
    return sendData(block.data, programmingmode::MEM_BLOCK, MemBlockCommandAddress(block.address));
}

bool FlashProgramming::writeFirmware(const std::string& fileName, std::uint8_t mode,
                                     const std::vector<std::uint8_t>& image, std::ostringstream& buffer) {
    // A null result reports the buffered lines; an object that is not valid reports its own error
    // text instead.
    const auto firmware = dfu::CreateFirmware(image, fileName);
    if (!firmware) {
        m_report << buffer.str();
        return false;
    }
    if (!firmware->isValid()) {
        m_report << firmware->getError();
        return false;
    }
    buffer << "Programming " << FirmwareKind(mode) << " firmware for device (QX-"
           << LowerHex(infocommands::GetDeviceSku(m_maintenanceHandle)) << ").\n";
    // Forced mode skips only this version check; the firmware must still be valid.
    if (!m_forcedMode && !checkFirmwareVersion(firmware->getVersion())) {
        m_report << buffer.str();
        return false;
    }
    const std::vector<std::uint8_t>& data = firmware->getRawData();
    // The figure printed is the number of download blocks.
    buffer << "Programming " << (data.size() + DFU_BLOCK_SIZE - 1) / DFU_BLOCK_SIZE << " K bytes\n";
    m_report << buffer.str();
    // Checked after the report is written, so a missing DFU device still shows what was about to
    // be programmed.
    requireDfuHandle();
    if (!setProgrammingMode(mode, 0)) {
        m_report << FIRMWARE_MODE_REFUSED;
        return false;
    }
    // Unlike sendData, firmware waits for the flash write-back, and a timeout throws.
    sendDfuData(data, FinaliseFirmwareData::WithFlashWriteBack);
    leaveProgrammingMode();
    return true;
}

void FlashProgramming::requireMaintenanceHandle() const {
    if (!m_maintenanceHandle) {
        throw std::runtime_error(labels::ErrorMsgInvalidMttDevice);
    }
}

void FlashProgramming::requireDfuHandle() const {
    if (!m_dfuHandle) {
        throw std::runtime_error(labels::ErrorMsgInvalidDfuDevice);
    }
}

void FlashProgramming::detach() {
    const int result =
        m_dfuHandle->controlMsg(DFU_REQUEST_OUT, qx::sys::usb::DFU_DETACH, DETACH_TIMEOUT_MS, DFU_INTERFACE, nullptr,
                                0, DFU_TIMEOUT_MS);
    // DETACH carries no data, so any result other than 0 bytes means it failed.
    if (result != 0) {
        throw std::runtime_error("ERROR: Detach control message failed with code " + std::to_string(result));
    }
}

void FlashProgramming::downloadBlock(std::uint16_t blockNumber, const std::uint8_t* bytes, std::size_t size) {
    // An OUT transfer only reads the block; the handle's interface is typed for both directions.
    const int result = m_dfuHandle->controlMsg(DFU_REQUEST_OUT, qx::sys::usb::DFU_DNLOAD, blockNumber, DFU_INTERFACE,
                                               const_cast<std::uint8_t*>(bytes), static_cast<int>(size),
                                               DFU_TIMEOUT_MS);
    if (result != static_cast<int>(size)) {
        throw std::runtime_error(DOWNLOAD_FAILED);
    }
    // Each block waits until the device leaves its busy state before the next is sent.
    if (!dfu::waitWhileBusy(m_dfuHandle, DFU_INTERFACE, m_clock)) {
        throw std::runtime_error("ERROR: Failed to get the status from the device");
    }
}

// A device that missed the zero-length download still reports dfuDNLOAD-IDLE from the
// last block, which the write-back wait takes for a finished write; so the download's
// own result decides first.
void FlashProgramming::finishDownload(std::uint16_t blockNumber) {
    const int result = m_dfuHandle->controlMsg(DFU_REQUEST_OUT, qx::sys::usb::DFU_DNLOAD, blockNumber, DFU_INTERFACE,
                                               nullptr, 0, DFU_TIMEOUT_MS);
    if (result != 0) {
        throw std::runtime_error(DOWNLOAD_FAILED);
    }
    if (!dfu::waitForDeviceToCompleteFlashWriteBack(m_dfuHandle, DFU_INTERFACE, m_clock)) {
        throw std::runtime_error("ERROR: Flash Write Back did not finish within time");
    }
}

void FlashProgramming::updateEdid() {
    std::vector<std::uint8_t> edid;
    // The UPD EDID supplies the per-unit fields: serial number, serial string and date are read
    // from it and copied into the configuration EDID.
    edidcommands::GetUpdEDID(m_bus, m_maintenanceHandle, edid);
    if (edid.empty()) {
        m_report << "No EDID found." << std::endl;
        return;
    }
    m_report << "Updating UPD EDID..." << std::endl;
    const std::uint32_t serialNumber = edidutils::EdidUtils::GetSerialNumber(edid);
    std::string serialString;
    (void)edidutils::EdidUtils::GetSerialString(edid, serialString); // none leaves the text empty
    std::uint8_t week = 0;
    std::uint32_t year = 0;
    edidutils::EdidUtils::GetManufacturingDate(edid, week, year);

    // `edid` is replaced by the configuration EDID of output 0; when the device reports none, the
    // UPD EDID stays and is rewritten with its own fields.
    edidcommands::GetConfigEDID(m_maintenanceHandle, edid, 0);
    if (!edidutils::EdidUtils::SetSerialNumber(edid, serialNumber)) {
        throw std::runtime_error("ERROR: EDID serial number could not be updated.");
    }
    // An empty serial string removes any serial string descriptor from the configuration EDID.
    if (!edidutils::EdidUtils::SetSerialString(edid, serialString)) {
        throw std::runtime_error("ERROR: EDID serial string could not be updated.");
    }
    if (!edidutils::EdidUtils::SetManufacturingDate(edid, week, year)) {
        throw std::runtime_error("ERROR: EDID manufacturing date could not be updated.");
    }
    // The setters fix only the base block, so this also checks any extension blocks that came from
    // the device.
    if (!edidutils::EdidUtils::CheckEdidChecksums(edid)) {
        throw std::runtime_error("ERROR: Internal error - EDID validation failure");
    }
    // A refused programming mode has been reported where the UPD store reports; claiming
    // the EDID stored after it would tell the operator the opposite.
    if (UpdProgramming::WriteUpd(m_bus, m_maintenanceHandle, m_dfuHandle, m_fileReader, m_lookupHandle, m_name, edid,
                                 {}, {})) {
        m_report << "Updated EDID stored in UPD." << std::endl;
    }
}

ProgrammingData FlashProgramming::readConfig(std::istream& memText, qx::sys::Version& minimum, std::string& name) {
    ProgrammingData block = MemFileReader().readData(memText);
    // Throws for a block that is too short or lacks the identifier, before any device query.
    checkHeaderValid(block.data);
    minimum = getMinimumFirmwareVersion(block.data);
    const std::uint32_t sku = infocommands::GetDeviceSku(m_maintenanceHandle);
    // Only SKUs for which isDeviceSkuPartOfPallox holds get a name; an empty name skips the name
    // check in configCompatibilityCheck.
    name = isDeviceSkuPartOfPallox(sku) ? getConfigName(block.data) : std::string();
    return block;
}

bool FlashProgramming::programConfig(std::istream& memText) {
    qx::sys::Version minimum;
    std::string name;
    const ProgrammingData block = readConfig(memText, minimum, name);
    // Forced mode skips the compatibility check but not the parsing, so a broken .mem file still
    // throws.
    if (!m_forcedMode && !configCompatibilityCheck(minimum, name)) {
        return false;
    }
    // Type 0 devices get their UPD EDID rebuilt before the configuration is written; a failure
    // there is reported and programming goes on.
    if (infocommands::GetDeviceType(m_maintenanceHandle) == infocommands::DeviceType::Type0) {
        updateEdidReportingFailure();
    }
    m_report << "Programming config..." << std::endl;
    // The mode result is not passed on; a refusal shows only as MODE_REFUSED on the report.
    sendMemFileToDevice(block);
    m_report << "Config programmed." << std::endl;
    return true;
}

// A configuration is still worth programming when only the EDID kept beside it is stale.
void FlashProgramming::updateEdidReportingFailure() {
    try {
        updateEdid();
    } catch (const std::runtime_error& e) {
        m_report << "ERROR: Edid could not be updated, reason: " << e.what() << std::endl;
        LogUpdFailure(m_name, QX_LOG_TEXT("Edid could not be updated, reason: "), e.what());
    }
}

bool FlashProgramming::checkConfigCompatibility(std::istream& memText) {
    qx::sys::Version minimum;
    std::string name;
    (void)readConfig(memText, minimum, name);
    return configCompatibilityCheck(minimum, name);
}

bool FlashProgramming::checkFirmwareCompatibility(const std::string& fileName) {
    if (!m_fileReader.readFile(fileName)) {
        return false;
    }
    const std::shared_ptr<dfu::Firmware> firmware = dfu::CreateFirmware(m_fileReader.getRawData(), fileName);
    // A file that cannot be read or gives no valid firmware counts as incompatible, with no report
    // line from here.
    if (!firmware || !firmware->isValid()) {
        return false;
    }
    return checkFirmwareVersion(firmware->getVersion());
}

bool FlashProgramming::configCompatibilityCheck(const qx::sys::Version& minimum, const std::string& configName) {
    // Checks run in this order and only the first failure is reported: name, missing minimum,
    // missing backup version, then primary and backup against the minimum.
    const qx::sys::Version primary =
        infocommands::GetPrimaryFirmwareVersion(m_maintenanceHandle, true).firmwareVersion();
    const qx::sys::Version backup = infocommands::GetBackupFirmwareVersion(m_maintenanceHandle, true).firmwareVersion();
    const std::uint32_t sku = infocommands::GetDeviceSku(m_maintenanceHandle);
    // An empty name means no check: the SKU is outside the named family or the configuration has
    // no name record.
    if (!configName.empty()) {
        const std::uint32_t corrected = correctSkuForNoneHDCPChips(sku);
        // The name must contain 'QX' plus the corrected SKU in lower-case hex: SKU 0x1a2b needs
        // 'QX1a2b' somewhere in it.
        if (configName.find("QX" + LowerHex(corrected)) == std::string::npos) {
            printDeviceSkuNotFoundInConfigFilename(corrected, configName);
            return false;
        }
    }
    if (minimum == NO_VERSION) {
        printMinimumFirmwareVersionMissing(sku);
        return false;
    }
    // A 0.0.0 backup would fail the later comparison anyway; this gives it its own message.
    if (backup == NO_VERSION) {
        printBackupVersionEmpty(minimum, sku);
        return false;
    }
    if (primary < minimum) {
        printConfigCompatibilityCheckInvalid(primary, minimum, "Primary", sku);
        return false;
    }
    if (backup < minimum) {
        printConfigCompatibilityCheckInvalid(backup, minimum, "Backup", sku);
        return false;
    }
    return true;
}

qx::sys::Version FlashProgramming::getMinimumFirmwareVersion(const std::vector<std::uint8_t>& config) {
    std::vector<std::uint8_t> value;
    getConfigDataByTag(MIN_FIRMWARE_TAG, config, value);
    if (value.empty()) {
        const infocommands::DeviceType type = infocommands::GetDeviceType(m_maintenanceHandle);
        // Only types 1 and 2 have a default; any other type without the record gets 0.0.0, which
        // configCompatibilityCheck rejects as missing.
        const bool hasDefault = type == infocommands::DeviceType::Type1 || type == infocommands::DeviceType::Type2;
        if (!hasDefault) {
            return NO_VERSION;
        }
        const qx::sys::Version fallback =
            type == infocommands::DeviceType::Type1 ? TYPE1_DEFAULT_MIN_FIRMWARE : TYPE2_DEFAULT_MIN_FIRMWARE;
        // The fallback is announced so the report shows which minimum the check used.
        m_report << MIN_FIRMWARE_DEFAULT_WARNING << fallback << std::endl;
        return fallback;
    }
    // Short values are zero-filled, so a one-byte value {2} gives 2.0.0; bytes past the third are
    // ignored.
    value.resize(std::max<std::size_t>(value.size(), 3), 0);
    return qx::sys::Version(value[0], value[1], value[2]);
}

qx::sys::Version FlashProgramming::parseForMinimumFirmware(const ProgrammingData& block) {
    // The same header check and version lookup as readConfig, without reading the name.
    checkHeaderValid(block.data);
    return getMinimumFirmwareVersion(block.data);
}

std::string FlashProgramming::getConfigName(const std::vector<std::uint8_t>& config) {
    std::vector<std::uint8_t> value;
    getConfigDataByTag(CONFIG_NAME_TAG, config, value);
    // The value bytes become the name as they are; a missing record gives an empty name.
    return std::string(value.begin(), value.end());
}

void FlashProgramming::checkHeaderValid(const std::vector<std::uint8_t>& config) {
    if (config.size() < CONFIG_MIN_SIZE || !std::equal(std::begin(CONFIG_IDENTIFIER), std::end(CONFIG_IDENTIFIER),
                                                       config.begin())) {
        throw std::runtime_error("ERROR: Invalid .mem file format");
    }
}

void FlashProgramming::getConfigDataByTag(std::uint16_t tag, const std::vector<std::uint8_t>& config,
                                          std::vector<std::uint8_t>& value) {
    value.clear();
    // The walk starts after the four identifier bytes, which checkHeaderValid has matched.
    std::size_t offset = sizeof(CONFIG_IDENTIFIER);
    while (offset < config.size()) {
        // A tag 0 ends the walk even in a tail too short for a whole record header; any
        // other cut header is as broken as a cut value.
        if (config.size() - offset < TAG_SIZE) {
            throw std::runtime_error(TLV_ERROR);
        }
        const std::uint16_t recordTag = ReadLe16(&config[offset]);
        // Tag 0 ends the walk, so records after a terminator are never looked at.
        if (recordTag == 0) {
            return;
        }
        if (config.size() - offset < RECORD_HEADER_SIZE) {
            throw std::runtime_error(TLV_ERROR);
        }
        const std::size_t length = ReadLe16(&config[offset + 2]);
        const std::size_t start = offset + RECORD_HEADER_SIZE;
        // Compared as a remaining count so that start + length cannot overflow.
        if (length > config.size() - start) {
            throw std::runtime_error(TLV_ERROR);
        }
        if (recordTag == tag) {
            // A tag found twice is a format error rather than a choice between two values.
            if (!value.empty()) {
                throw std::runtime_error(TLV_ERROR);
            }
            value.assign(config.begin() + static_cast<std::ptrdiff_t>(start),
                         config.begin() + static_cast<std::ptrdiff_t>(start + length));
        }
        // Odd lengths skip one pad byte: a record at 4 with length 3 puts the next at 4 + 4 + 3 +
        // 1 = 12.
        offset = start + length + length % 2;
    }
}

std::uint32_t FlashProgramming::correctSkuForNoneHDCPChips(std::uint32_t sku) {
    // Each table holds pairs; when an odd-index entry equals the SKU, the entry before it is
    // returned. PrimarySkus is searched first and the first match wins; an unmatched SKU comes
    // back unchanged.
    for (const SkuTable table : {SkuTable(PrimarySkus), SkuTable(SecondarySkus)}) {
        for (std::size_t i = 1; i < table.size(); i += 2) {
            if (table[i] == sku) {
                return table[i - 1];
            }
        }
    }
    return sku;
}

void FlashProgramming::printConfigWarning(const std::string& text) {
    // Every config warning is framed by two rules of 66 dashes.
    m_report << REPORT_RULE << std::endl;
    m_report << "WARNING: Config not programmed." << std::endl;
    m_report << text << std::endl;
    m_report << REPORT_RULE << std::endl;
}

void FlashProgramming::printDeviceSkuNotFoundInConfigFilename(std::uint32_t sku, const std::string& configName) {
    printConfigWarning("Device (QX-" + LowerHex(sku) + "): The config file '" + configName +
                       "' cannot be applied to this IC.\nConfig name must contain 'QX" + LowerHex(sku) + "'");
}

void FlashProgramming::printMinimumFirmwareVersionMissing(std::uint32_t sku) {
    printConfigWarning("Device (QX-" + LowerHex(sku) + "): Minimum firmware version is missing");
}

void FlashProgramming::printBackupVersionEmpty(const qx::sys::Version& minimum, std::uint32_t sku) {
    std::ostringstream text;
    text << "Device (QX-" << LowerHex(sku) << "): Backup firmware version information is missing\n"
         << "Config requires backup firmware version " << minimum << " or later.";
    printConfigWarning(text.str());
}

void FlashProgramming::printConfigCompatibilityCheckInvalid(const qx::sys::Version& found,
                                                            const qx::sys::Version& minimum, const std::string& kind,
                                                            std::uint32_t sku) {
    std::ostringstream text;
    text << "Device (QX-" << LowerHex(sku) << "): " << kind << " firmware version is " << found << '\n'
         << "Config requires " << qx::sys::MakeLower(kind) << " firmware version " << minimum << " or later.";
    printConfigWarning(text.str());
}

} // namespace qx::vorn::qx3::mtt
