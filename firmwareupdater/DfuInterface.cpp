/*
 * Drives a device's DFU interface: finds and opens it on the bus, reads its configuration
 * descriptors, asks vendor requests for the firmware identity, and sends a firmware image block by
 * block. Construction tries once to open the device. upgradeFirmware wakes the link and tries
 * again, then reads the block size and sends DFU_DETACH, the optional header as block 0, the image
 * blocks counted from 0, and an empty DNLOAD. m_handle, set only by readDescriptors and never
 * replaced, is the state every request needs. The firmware descriptor and the companion-chip
 * firmware are read once and then cached.
 */
#include "firmwareupdater/DfuInterface.h"

#include "core/sys/libutils/Allocate.h"
#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/StringUtils.h"
#include "core/sys/libutils/SyncPoint.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/Bus.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Device.h"
#include "core/sys/usb/DeviceList.h"
#include "core/sys/usb/Handle.h"
#include "core/sys/usb/InterfaceRecognition.h"
#include "firmwareupdater/DfuStatus.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace qx::sys {
// Made here, before main, as the DFU client's start-up object.
const SyncPoint InvalidSyncPoint{SyncPoint::INVALID, SyncPoint::INVALID};
} // namespace qx::sys

namespace qx::sys::usb {
// Always false here, so setSelectiveSuspend only logs and returns.
bool DfuSelectiveSuspendSupported() { return false; }
} // namespace qx::sys::usb

namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

using qx::sys::LoggerVerbosity;
namespace usb = qx::sys::usb;

// Host-to-device DFU class request addressed to an interface.
constexpr int DFU_REQUEST_OUT = usb::ENDPOINT_OUT | usb::TYPE_CLASS | usb::RECIP_INTERFACE;
// Device-to-host vendor request addressed to an interface; the identity queries use it.
constexpr int VENDOR_QUERY_IN = usb::ENDPOINT_IN | usb::TYPE_VENDOR | usb::RECIP_INTERFACE;
// Sent as the wValue of DFU_DETACH, the time the device waits for the reset that follows.
constexpr int DETACH_TIMEOUT_VALUE_MS = 100;
constexpr int DFU_REQUEST_TIMEOUT_MS = 1000;
constexpr int VENDOR_QUERY_TIMEOUT_MS = 5000;

// The DFU functional descriptor is 9 bytes, and its transfer size is the little-endian word at
// bytes 5 and 6.
constexpr std::uint8_t DFU_FUNCTIONAL_DESCRIPTOR_TYPE = 0x21;
constexpr std::uint8_t DFU_FUNCTIONAL_DESCRIPTOR_LENGTH = 9;
constexpr std::size_t TRANSFER_SIZE_OFFSET = 5;
// The same type value as DfuFirmware::DESCRIPTOR_TYPE, so getFirmware can read the vendor
// descriptor as a firmware descriptor.
constexpr std::uint8_t VENDOR_DESCRIPTOR_TYPE = 0x40;

// The device type reply after which the companion chip's version and ids are asked for.
const std::vector<std::uint8_t> OZM_DEVICE_PRESENT_REPLY{3, VENDOR_DESCRIPTOR_TYPE, 1};

// The normal-mode interface and the bulk endpoint that a write wakes the link from U1 through.
constexpr int NORMAL_INTERFACE_NUMBER = 0;
constexpr std::uint32_t WAKE_ENDPOINT = 2;
constexpr int WAKE_LENGTH = 1024;
constexpr int WAKE_TIMEOUT_MS = 100;

// Test stages of the download; the block stages sit around the first 64 KiB of the image.
constexpr unsigned long STAGE_FIRST_BLOCK = 6;
// These stage numbers sit between the 1 to 5 and 12 to 13 used by upgradeFirmware.
constexpr unsigned long STAGE_SECOND_BLOCK = 7;
constexpr unsigned long STAGE_BEFORE_64K = 8;
constexpr unsigned long STAGE_AT_64K = 9;
constexpr unsigned long STAGE_AFTER_64K = 10;
constexpr unsigned long STAGE_LAST_BLOCK = 11;
// Divided by the block size, this gives the index of the block that starts at 64 KiB.
constexpr std::int64_t STAGE_SPAN = 65536;
// Download buffers are copied into memory aligned to this many bytes before the control transfer.
constexpr std::size_t BUFFER_ALIGNMENT = 4096;

// Pairs with impl::Allocate so the aligned buffer goes back the same way it came.
struct AlignedRelease {
    void operator()(void* block) const { qx::sys::impl::Deallocate(block); }
};

// Lower-case hexadecimal bytes without leading zeros, each followed by a blank.
std::string replyText(const std::vector<std::uint8_t>& reply) {
    // Example: {3, 0x40, 1} becomes "3 40 1 ".
    std::ostringstream text;
    text << std::hex;
    for (std::uint8_t byte : reply) {
        text << unsigned{byte} << ' ';
    }
    return text.str();
}

} // namespace

// Progress of one image download.
struct DfuInterface::Download {
    // The image must outlive the download; blockSize may drop to the fallback part-way, while
    // lastBlockIndex stays as computed from the first size.
    const std::vector<std::uint8_t>& image;
    int blockSize;
    std::int64_t lastBlockIndex;
    std::int64_t start;
    std::int64_t blockIndex = 0;
    // Bytes of the image already accepted; the next block starts here.
    std::size_t position = 0;
    std::int64_t lastElapsed = 0;
};

// Reply size for each vendor query; 0 for any other code, which makes getDfuRequestData send
// nothing.
std::size_t getBufferSizeForDfuRequest(usb::DfuRequestCodes code) {
    switch (code) {
    case usb::DFU_GET_OZM_DEVICE_CUSTOMER_AND_BOARD_ID:
        return OZM_DEVICE_ID_DESCRIPTOR_SIZE;
    case usb::DFU_GET_OZM_DEVICE_TYPE:
        return OZM_DEVICE_TYPE_DESCRIPTOR_SIZE;
    case usb::DFU_GET_OZM_DEVICE_FIRMWARE_VERSION:
        return OZM_DEVICE_VERSION_DESCRIPTOR_SIZE;
    case usb::DFU_GET_FIRMWARE_DESCRIPTOR:
        return DfuFirmware::DESCRIPTOR_SIZE;
    default:
        return 0;
    }
}

// A case-insensitive substring test: ids containing the shown text expect no DFU interface.
bool DeviceShouldHaveDfuInterface(const std::string& deviceId) {
    return !qx::sys::CaseInsensitiveSubstringExists(deviceId, QX_OBFUSCATED("QX3IP").plain());
}

// Example: an empty id gives "DfuInterface", "ABC" gives "DfuInterface_ABC".
std::string deviceId2DfuInterfaceName(const std::string& deviceId) {
    const std::string name = QX_OBFUSCATED("DfuInterface").plain();
    return deviceId.empty() ? name : name + "_" + deviceId;
}

DfuInterface::DfuInterface(qx::sys::usb::Bus& bus, qx::sys::Clock& clock) : DfuInterface(std::string(), bus, clock) {}

// Whether selective suspend is supported is fixed here, once per object.
DfuInterface::DfuInterface(const std::string& deviceId, qx::sys::usb::Bus& bus, qx::sys::Clock& clock)
    : qx::sys::Identity(deviceId2DfuInterfaceName(deviceId), std::string(), nullptr), m_deviceId(deviceId),
      m_bus(bus), m_selectiveSuspendSupported(usb::DfuSelectiveSuspendSupported()), m_clock(clock) {
    // Not finding the device now is no error: the download looks for it again.
    (void)updateDevice(deviceId);
}

DfuInterface::~DfuInterface() {
    if (m_handle) {
        // Nothing can be done about a device that refuses the release while we let go of it.
        (void)m_handle->releaseInterface(DFU_INTERFACE_NUMBER);
    }
}

// Once a handle is held, this returns true without looking at deviceId, so a later call cannot
// switch devices. When it returns true, m_handle is set.
bool DfuInterface::updateDevice(const std::string& deviceId) {
    if (m_handle) {
        return true;
    }
    const auto device = usb::lookupUsbDevice(m_bus, deviceId, qx::vorn::IsQx3DfuInterface);
    if (!device) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("No DFU interface found for device ") << deviceId;
        return false;
    }
    const auto handle = device->open();
    if (!handle) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Cannot open DFU device ") << deviceId;
        return false;
    }
    // readDescriptors sets m_handle on success; on failure the opened handle is dropped at the end
    // of this call.
    if (!readDescriptors(handle)) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("No usable DFU descriptors on device ") << deviceId;
        return false;
    }
    m_productName = qx::sys::ToWideString(device->productName());
    // A device that refuses these still gets its chance: the requests that follow tell.
    (void)handle->setConfiguration(1);
    (void)handle->claimInterface(DFU_INTERFACE_NUMBER);
    (void)handle->setAltInterface(0);
    return true;
}

bool DfuInterface::readDescriptors(const std::shared_ptr<qx::sys::usb::Handle>& handle) {
    std::vector<std::uint8_t> bytes;
    // A negative result (failure) and an empty set both fall under total < 1.
    const int total = handle ? handle->getConfigDescriptors(0, bytes) : -1;
    if (total < 1) {
        return false;
    }
    // Never walk more than the device said its descriptor set holds.
    bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(total)));
    // Cleared so that flags from an earlier device cannot pass this one.
    m_functionalDescriptorSeen = false;
    m_vendorDescriptorSeen = false;
    parseDescriptors(bytes, &DfuInterface::checkDescriptors);
    // A device counts only when both a DFU functional descriptor and a vendor descriptor were
    // seen, and a handle already held is never replaced.
    if (m_handle || !m_functionalDescriptorSeen || !m_vendorDescriptorSeen) {
        return false;
    }
    m_handle = handle;
    m_configurationDescriptors = bytes;
    // A first guess; getFirmware later overwrites it from whichever descriptor it uses.
    m_minimalSupportedFirmwareVersion = ParseMinimalSupportedFirmwareVersion(m_vendorDescriptor);
    return true;
}

// Walks descriptors by their first (length) byte, passing each one as a copy to the member
// operation. Example: {9, 2, ...9 bytes, 9, 0x21, ...} yields two descriptors. A length of 0 or 1
// skips a single byte, and a length running past the end stops the walk.
void DfuInterface::parseDescriptors(const std::vector<std::uint8_t>& bytes, DescriptorOperation operation) {
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t length = bytes[position];
        if (length <= 1) {
            QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Descriptor length too small at offset ") << position;
            ++position;
            continue;
        }
        // Written as a subtraction so that nothing can overflow; position < size keeps the
        // difference from wrapping.
        if (length > bytes.size() - position) {
            QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Descriptor runs past the end at offset ") << position
                                           << QX_LOG_TEXT(", length ") << length;
            return;
        }
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(position);
        (this->*operation)(std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(length)));
        position += length;
    }
}

void DfuInterface::checkDescriptors(const std::vector<std::uint8_t>& descriptor) {
    if (descriptor.size() < 2) {
        return;
    }
    // With several vendor descriptors, the last one is the one kept.
    if (descriptor[1] == VENDOR_DESCRIPTOR_TYPE) {
        m_vendorDescriptorSeen = true;
        m_vendorDescriptor = descriptor;
    } else if (descriptor[1] == DFU_FUNCTIONAL_DESCRIPTOR_TYPE) {
        m_functionalDescriptorSeen = true;
    }
}

// Only a descriptor of exactly length 9 with the functional type counts; a later match overwrites
// an earlier one.
void DfuInterface::extractBlockSize(const std::vector<std::uint8_t>& descriptor) {
    if (descriptor.size() < DFU_FUNCTIONAL_DESCRIPTOR_LENGTH || descriptor[0] != DFU_FUNCTIONAL_DESCRIPTOR_LENGTH ||
        descriptor[1] != DFU_FUNCTIONAL_DESCRIPTOR_TYPE) {
        return;
    }
    // Little-endian: bytes 0x00, 0x10 at 5 and 6 give 4096.
    m_blockSize = descriptor[TRANSFER_SIZE_OFFSET] | (descriptor[TRANSFER_SIZE_OFFSET + 1] << 8);
}

// Parsed only while no positive size is known, so the fallback size that sendImage stores is
// returned from then on; without descriptors the result stays at 0 or below.
int DfuInterface::getBlockSize() {
    if (m_blockSize <= 0) {
        parseDescriptors(m_configurationDescriptors, &DfuInterface::extractBlockSize);
    }
    return m_blockSize;
}

// Bytes 5 to 7 of a firmware-descriptor layout; anything shorter than 16 bytes gives 0.0.0, and
// the type byte is not checked.
qx::sys::Version DfuInterface::ParseMinimalSupportedFirmwareVersion(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < DfuFirmware::DESCRIPTOR_SIZE) {
        return qx::sys::Version(0, 0, 0);
    }
    const std::size_t at = DfuFirmware::MINIMUM_VERSION_OFFSET;
    return qx::sys::Version(bytes[at], bytes[at + 1], bytes[at + 2]);
}

std::vector<std::uint8_t> DfuInterface::getDescriptors() const { return m_configurationDescriptors; }

std::vector<std::uint8_t> DfuInterface::getVendorDescriptor() const { return m_vendorDescriptor; }

std::vector<std::uint8_t> DfuInterface::getDfuRequestData(qx::sys::usb::DfuRequestCodes code) const {
    const std::size_t size = getBufferSizeForDfuRequest(code);
    // The reply always has the full size for the code, even when the request fails.
    std::vector<std::uint8_t> reply(size, 0);
    if (size == 0) {
        return reply;
    }
    if (!m_handle) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("No DFU device for request ") << usb::getDfuRequestName(code);
        return reply;
    }
    // wValue is 0 and wIndex names the DFU interface.
    const int result = m_handle->controlMsg(VENDOR_QUERY_IN, code, 0, DFU_INTERFACE_NUMBER, reply.data(),
                                            static_cast<int>(size), VENDOR_QUERY_TIMEOUT_MS);
    // A short reply would leave zeros that read as a valid identity of version 0.0.0.
    if (result != static_cast<int>(size)) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("DFU request failed: ") << usb::getDfuRequestName(code)
                                       << QX_LOG_TEXT(", result ") << result;
        std::fill(reply.begin(), reply.end(), 0);
    }
    return reply;
}

// For this code the reply is always 16 bytes, so the device is asked at most once per object,
// whatever it answered.
std::vector<std::uint8_t> DfuInterface::getFirmwareDescriptor() {
    if (m_firmwareDescriptor.empty()) {
        m_firmwareDescriptor = getDfuRequestData(usb::DFU_GET_FIRMWARE_DESCRIPTOR);
    }
    return m_firmwareDescriptor;
}

// Prefers the firmware descriptor and falls back to the vendor descriptor. The minimum version is
// taken from the same source, so when neither is usable the minimum comes from the vendor
// descriptor (0.0.0 if it is short) and the result is an empty owner.
std::shared_ptr<DfuFirmware> DfuInterface::getFirmware() {
    const std::vector<std::uint8_t> stored = getFirmwareDescriptor();
    if (auto firmware = DfuFirmware::FromUsbDescriptor(stored, nullptr)) {
        m_minimalSupportedFirmwareVersion = ParseMinimalSupportedFirmwareVersion(stored);
        return firmware;
    }
    m_minimalSupportedFirmwareVersion = ParseMinimalSupportedFirmwareVersion(m_vendorDescriptor);
    return DfuFirmware::FromUsbDescriptor(m_vendorDescriptor, nullptr);
}

// An empty result is not cached, so the next call asks the device again.
std::shared_ptr<OzmDfuFirmware> DfuInterface::getOzmDfuFirmware() {
    if (!m_ozmDfuFirmware) {
        readOzmDescriptors();
    }
    return m_ozmDfuFirmware;
}

void DfuInterface::readOzmDescriptors() {
    QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("Reading companion chip descriptors");
    const std::vector<std::uint8_t> type = getDfuRequestData(usb::DFU_GET_OZM_DEVICE_TYPE);
    QX_LOG(LoggerVerbosity::DEBUG) << QX_LOG_TEXT("Companion chip type: ") << replyText(type);
    std::vector<std::uint8_t> version;
    std::vector<std::uint8_t> ids;
    // Only an exact {3, 0x40, 1} reply leads to the two further queries; otherwise version and ids
    // stay empty.
    if (type == OZM_DEVICE_PRESENT_REPLY) {
        version = getDfuRequestData(usb::DFU_GET_OZM_DEVICE_FIRMWARE_VERSION);
        QX_LOG(LoggerVerbosity::DEBUG) << QX_LOG_TEXT("Companion chip version: ") << replyText(version);
        ids = getDfuRequestData(usb::DFU_GET_OZM_DEVICE_CUSTOMER_AND_BOARD_ID);
        QX_LOG(LoggerVerbosity::DEBUG) << QX_LOG_TEXT("Companion chip ids: ") << replyText(ids);
    }
    m_ozmDfuFirmware = OzmDfuFirmware::GetOzmDfuFirmwareFromDescriptors(type, version, ids);
}

std::string DfuInterface::vendorDescriptorToString() {
    if (m_vendorDescriptor.empty()) {
        return "\n";
    }
    return versionDescriptorToString(m_vendorDescriptor) + "\n";
}

// The report line from FromUsbDescriptor always comes first; the fields follow only for a usable
// descriptor, with the id printed raw, padding bytes included.
std::string DfuInterface::versionDescriptorToString(const std::vector<std::uint8_t>& descriptor) {
    std::ostringstream text;
    const auto firmware = DfuFirmware::FromUsbDescriptor(descriptor, &text);
    if (firmware) {
        const auto idBegin = descriptor.begin() + DfuFirmware::FIRMWARE_ID_OFFSET;
        text << "current=" << firmware->getVersion() << "\n"
             << "minimum=" << ParseMinimalSupportedFirmwareVersion(descriptor) << "\n"
             << "id=\"" << std::string(idBegin, descriptor.end()) << "\"";
    }
    return text.str();
}

bool DfuInterface::deviceFound() { return m_handle != nullptr; }

qx::sys::Version DfuInterface::getMinimalSupportedFirmwareVersion() { return m_minimalSupportedFirmwareVersion; }

qx::sys::String DfuInterface::getProductName() const { return m_productName; }

std::string DfuInterface::getDeviceId() const { return m_deviceId; }

// A nonzero result is only logged; the caller learns nothing of it.
void DfuInterface::suspend(bool enable) {
    if (!m_handle) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Suspend without a DFU device: ") << enable;
        return;
    }
    if (const int result = m_handle->setUsbSuspend(enable); result != 0) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("Suspend refused: ") << result;
    }
}

void DfuInterface::setSelectiveSuspend(bool enable) {
    QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("Selective suspend ") << enable << QX_LOG_TEXT(", supported ")
                                  << m_selectiveSuspendSupported;
    if (!m_selectiveSuspendSupported) {
        return;
    }
    if (!m_handle) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Selective suspend without a DFU device");
        return;
    }
    if (m_handle->setSelectiveSuspend(enable) == 0) {
        QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("Selective suspend set");
    }
}

// Empty owner when no device is open.
std::unique_ptr<qx::sys::usb::SelectiveSuspendGuard> DfuInterface::getWakeupObject() {
    if (!m_handle) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Wake-up object asked for without a DFU device");
        return {};
    }
    return m_handle->getSelectiveSuspendGuard();
}

// A link resting in U1 can miss the first DFU requests; traffic on the normal-mode interface of
// the same device wakes it. Nothing here is an error for the download.
void DfuInterface::ensureWakeFromU1() {
    // Uses a separate handle on the normal-mode interface, dropped when this returns; m_handle is
    // untouched.
    const auto device = usb::lookupUsbDevice(m_bus, m_deviceId, qx::vorn::IsQx3VornInterface);
    const auto handle = device ? device->open() : nullptr;
    if (!handle) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("No normal-mode device to wake: ") << m_deviceId;
        return;
    }
    // The checks short-circuit: the first refused step stops the wake before any write.
    if (handle->setConfiguration(1) != 0 || handle->claimInterface(NORMAL_INTERFACE_NUMBER) != 0 ||
        handle->setAltInterface(qx::vorn::FindQx3VornAltSetting(*device)) != 0) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("Cannot select the normal-mode interface of ") << m_deviceId;
        return;
    }
    const std::vector<std::uint8_t> zeros(WAKE_LENGTH, 0);
    // One 1024-byte write of zeros; only a full count is logged as done.
    const int moved = handle->bulkWrite(WAKE_ENDPOINT, zeros.data(), WAKE_LENGTH, WAKE_TIMEOUT_MS);
    if (moved == WAKE_LENGTH) {
        QX_LOG(LoggerVerbosity::DEBUG) << QX_LOG_TEXT("Wake write done");
    } else {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("Wake write moved ") << moved;
    }
    (void)handle->releaseInterface(NORMAL_INTERFACE_NUMBER); // the wake is done either way
}

// Requires m_handle. The detach is tried once; if it fails, the kernel driver is detached and the
// detach is tried one more time. Only when both attempts fail is the handle's error text written.
bool DfuInterface::detach(std::ostream& out) {
    const auto sendDetach = [this] {
        return m_handle->controlMsg(DFU_REQUEST_OUT, usb::DFU_DETACH, DETACH_TIMEOUT_VALUE_MS, DFU_INTERFACE_NUMBER,
                                    nullptr, 0, DFU_REQUEST_TIMEOUT_MS);
    };
    if (sendDetach() >= 0 || (m_handle->detachKernelDriver(DFU_INTERFACE_NUMBER) >= 0 && sendDetach() >= 0)) {
        return true;
    }
    out << "Detach control message failed: " << m_handle->strerror() << std::endl;
    return false;
}

// Returns what controlMsg returns, the bytes moved or a negative error. Empty data sends a
// zero-length DNLOAD, which upgradeFirmware uses to end the download.
int DfuInterface::download(int blockNumber, std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return m_handle->controlMsg(DFU_REQUEST_OUT, usb::DFU_DNLOAD, blockNumber, DFU_INTERFACE_NUMBER, nullptr, 0,
                                    DFU_REQUEST_TIMEOUT_MS);
    }
    // The block is copied into aligned memory, which is freed when this returns.
    const std::unique_ptr<void, AlignedRelease> buffer(qx::sys::impl::Allocate(data.size(), BUFFER_ALIGNMENT));
    std::memcpy(buffer.get(), data.data(), data.size());
    return m_handle->controlMsg(DFU_REQUEST_OUT, usb::DFU_DNLOAD, blockNumber, DFU_INTERFACE_NUMBER, buffer.get(),
                                static_cast<int>(data.size()), DFU_REQUEST_TIMEOUT_MS);
}

// The header goes as block 0. A failure to get the status sets progress to (0, 0) and stops the
// upgrade.
bool DfuInterface::sendHeader(const std::vector<std::uint8_t>& header, const ITestUsb& test, std::ostream& out,
                              ProgressTracker& tracker) {
    test.breakStage(STAGE_FIRST_BLOCK);
    QX_LOG(LoggerVerbosity::VERBOSE) << QX_LOG_TEXT("Sending header of ") << header.size();
    // A refused header shows in the status that follows.
    (void)download(0, header);
    if (!waitWhileBusy(m_handle, DFU_INTERFACE_NUMBER, m_clock)) {
        out << "Failed to get the status from the device after header " << std::endl;
        tracker.updateProgress(0, 0);
        return false;
    }
    return true;
}

namespace {

// Example with 4096-byte blocks: the span is 16, so indexes 15, 16 and 17 hit the 64 KiB stages.
// One index can hit several stages, for example index 1 when it is also the last block, and they
// fire in table order.
void blockStages(const ITestUsb& test, std::int64_t index, int blockSize, std::int64_t lastIndex) {
    const std::int64_t span = STAGE_SPAN / blockSize;
    const std::pair<std::int64_t, unsigned long> stages[] = {
        {0, STAGE_FIRST_BLOCK}, {1, STAGE_SECOND_BLOCK}, {span - 1, STAGE_BEFORE_64K},
        {span, STAGE_AT_64K},   {span + 1, STAGE_AFTER_64K}, {lastIndex, STAGE_LAST_BLOCK},
    };
    for (const auto& [at, stage] : stages) {
        if (index == at) {
            test.breakStage(stage);
        }
    }
}

} // namespace

// A refused block is resent from the same position and index at the fallback size. This happens at
// most once, since a size at or below the fallback never shrinks again, and the next refusal ends
// the download.
bool DfuInterface::sendImage(Download& run, const ITestUsb& test, std::ostream& out, ProgressTracker& tracker) {
    const std::size_t size = run.image.size();
    while (run.position < size) {
        const std::size_t blockEnd = std::min(size, run.position + static_cast<std::size_t>(run.blockSize));
        blockStages(test, run.blockIndex, run.blockSize, run.lastBlockIndex);
        const std::span<const std::uint8_t> block(run.image.data() + run.position, blockEnd - run.position);
        // A count short of the block is a failure too: the device did not take all of it.
        const int moved = download(static_cast<int>(run.blockIndex), block);
        if (moved == static_cast<int>(block.size())) {
            if (!finishBlock(run, blockEnd, out, tracker)) {
                return false;
            }
            continue;
        }
        if (run.blockSize > DFU_FALLBACK_BLOCK_SIZE) {
            out << "Failed to download data with block size : " << run.blockSize << std::endl
                << "Reducing block size to: " << DFU_FALLBACK_BLOCK_SIZE << std::endl;
            run.blockSize = DFU_FALLBACK_BLOCK_SIZE;
            // The device refused the larger size once; later downloads start with the smaller.
            m_blockSize = DFU_FALLBACK_BLOCK_SIZE;
            continue;
        }
        out << "Failed to download data to the device: " << downloadFailureText(moved, run.blockIndex, block.size())
            << std::endl;
        tracker.updateProgress(run.lastElapsed, 0);
        return false;
    }
    return true;
}

// Example: "the device took 512 of the 1024 bytes of block 3".
std::string DfuInterface::downloadFailureText(int moved, std::int64_t blockIndex, std::size_t blockSize) const {
    // After a transfer that moved bytes the handle's last status is a success.
    if (moved < 0) {
        return m_handle->strerror();
    }
    return "the device took " + std::to_string(moved) + " of the " + std::to_string(blockSize) + " bytes of block " +
           std::to_string(blockIndex);
}

// On success, records the elapsed time and advances the index and position; on a status failure,
// nothing advances.
bool DfuInterface::finishBlock(Download& run, std::size_t blockEnd, std::ostream& out, ProgressTracker& tracker) {
    QX_LOG(LoggerVerbosity::VERBOSE) << QX_LOG_TEXT("Sent block ") << run.blockIndex << QX_LOG_TEXT(" of ")
                                     << run.lastBlockIndex;
    if (!waitWhileBusy(m_handle, DFU_INTERFACE_NUMBER, m_clock)) {
        out << "Failed to get the status from the device after block " << run.blockIndex << std::endl;
        tracker.updateProgress(run.lastElapsed, 0);
        return false;
    }
    const std::int64_t elapsed = m_clock.ticksToMs(m_clock.now() - run.start);
    const auto done = static_cast<std::int64_t>(blockEnd);
    const auto left = static_cast<std::int64_t>(run.image.size()) - done;
    // Estimates the time left from the rate so far. Example: 25000 of 100000 bytes in 2000 ms
    // gives 75000 × 2000 / 25000 = 6000 ms. blockEnd is at least 1 here, so the division never
    // meets zero.
    tracker.updateProgress(elapsed, left * elapsed / done);
    run.lastElapsed = elapsed;
    ++run.blockIndex;
    run.position = blockEnd;
    return true;
}

bool DfuInterface::upgradeFirmware(const std::vector<std::uint8_t>& image, const ITestUsb& test, std::ostream& out,
                                   ProgressTracker& tracker, const std::vector<std::uint8_t>& header) {
    test.breakStage(1);
    // The link is woken before the lookup, so that the DFU requests that follow are not missed.
    ensureWakeFromU1();
    // After a true return, m_handle is set, which detach and download rely on.
    if (!updateDevice(m_deviceId)) {
        out << "Device " << m_deviceId << " DFU interface could not be found" << std::endl;
        return false;
    }
    test.breakStage(2);
    const int blockSize = getBlockSize();
    if (blockSize < 1) {
        out << "No block size could be read" << std::endl;
        return false;
    }
    out << "Block size = " << blockSize << std::endl;
    test.breakStage(3);
    test.breakStage(4);
    if (!detach(out)) {
        return false;
    }
    test.breakStage(5);
    const auto size = static_cast<std::int64_t>(image.size());
    // lastBlockIndex is the rounded-up block count minus one: 10000 bytes in 4096-byte blocks
    // gives 2 (blocks 0, 1, 2), and an empty image gives -1, with no blocks sent. The clock starts
    // before the header, so header time counts in the progress.
    Download run{image, blockSize, (size + blockSize - 1) / blockSize - 1, m_clock.now()};
    if (!header.empty() && !sendHeader(header, test, out, tracker)) {
        return false;
    }
    if (!sendImage(run, test, out, tracker)) {
        return false;
    }
    test.breakStage(12);
    // The zero-length DNLOAD marks the end of the image.
    if (download(0, {}) < 0) {
        out << "Terminating download data message failed: " << m_handle->strerror() << std::endl;
        return false;
    }
    test.breakStage(13);
    out << "Firmware sent" << std::flush;
    return true;
}

// The same steps with a DoNothingTestUsb in place of the caller's test stages.
bool DfuInterface::upgradeFirmware(const std::vector<std::uint8_t>& image, std::ostream& out,
                                   ProgressTracker& tracker, const std::vector<std::uint8_t>& header) {
    const DoNothingTestUsb noTest{};
    return upgradeFirmware(image, noTest, out, tracker, header);
}

} // namespace qx::vorn::qx3::libfirmwareupdater
