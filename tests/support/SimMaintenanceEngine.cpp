/*
 * Simulates a device's maintenance interface as a SimResponder. A command is a control-out
 * transfer of a 4-byte header (little-endian id, then payload length) plus payload, and a result
 * is a control-in transfer that picks a block by wValue. Results come from a table of prebuilt
 * blocks keyed by id, or from a flash model kept as sparse pages that read ERASED until written.
 * Package and config results need an earlier package-info command, and flash results need an
 * earlier read-flash command. Programming-mode commands copy images fetched through the
 * programFrom callback into that flash. One mutex guards all state, and the *Locked helpers expect
 * it to be held.
 */
#include "tests/support/SimMaintenanceEngine.h"

#include <libusb.h>

#include <algorithm>

namespace qx::test {

namespace {

using namespace SimMaintenance;

// Payload of a read-flash command: a 32-bit address, then a 16-bit byte count.
constexpr std::uint16_t READ_FLASH_PAYLOAD = 6;
// Each package-info payload byte i starts as this value plus i before the version overwrites the
// first three; a 24-byte block gets payload bytes 3..19 of 0x73..0x83.
constexpr std::uint8_t INFO_FILL_FIRST = 0x70;
// Both the size and the offset count from the start of the whole block, header included.
constexpr std::size_t CONFIG_INFO_SIZE = 693;
constexpr std::size_t CONFIG_INFO_VERSION_OFFSET = 364;
constexpr std::size_t OTP_INFO_SIZE = 24;
constexpr std::size_t OTP_ERROR_TABLE_PAYLOAD = 8;
constexpr std::uint32_t OTP_PUBLIC_DATA_MARK = 0x0051D0A7;
constexpr std::uint8_t SECTION_IDENTIFIER[] = {0x63, 0x46, 0x47, 0xA0};

// Payload lengths of the commands the device knows.
const std::map<std::uint16_t, std::uint16_t> COMMAND_PAYLOADS{
    {CMD_PACKAGE_INFO, 0}, {CMD_READ_FLASH, READ_FLASH_PAYLOAD}, {CMD_EDID, 2}, {CMD_SELECT_GAMMA, 2},
    {CMD_PROGRAMMING_MODE, 4},
};

// Little-endian, unchecked: the caller must ensure offset + 1 is inside `bytes`; {0x34, 0x12}
// gives 0x1234.
std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return Le16(bytes, offset) | (static_cast<std::uint32_t>(Le16(bytes, offset + 2)) << 16);
}

// Writes into bytes that already exist; the buffer must already reach offset + 1.
void PutLe16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    PutLe16(bytes, offset, static_cast<std::uint16_t>(value));
    PutLe16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Three bytes at offset in the order major, minor, build; the buffer must already hold them.
void PutVersion(Bytes& bytes, std::size_t offset, qx::sys::Version version) {
    bytes[offset] = version.major;
    bytes[offset + 1] = version.minor;
    bytes[offset + 2] = version.build;
}

void AppendLe16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Takes the fault planned for the `count`th request of a kind, if any.
std::optional<int> TakeFault(std::map<int, int>& faults, int count) {
    const auto fault = faults.find(count);
    if (fault == faults.end()) {
        return std::nullopt;
    }
    const int result = fault->second;
    faults.erase(fault);
    return result;
}

// Only ever shortens; a block already within `length` comes back unchanged.
Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

} // namespace

namespace SimMaintenance {

// The length field is the payload size cut to 16 bits.
Bytes Block(std::uint16_t id, const Bytes& payload) {
    Bytes block(HEADER_SIZE);
    PutLe16(block, 0, id);
    PutLe16(block, 2, static_cast<std::uint16_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// `size` is the whole block, header included, so it must be at least HEADER_SIZE + 3 to hold the
// version.
Bytes PackageInfoBlock(std::uint16_t id, qx::sys::Version version, std::size_t size) {
    Bytes payload(size - HEADER_SIZE);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(INFO_FILL_FIRST + i);
    }
    PutVersion(payload, 0, version);
    return Block(id, payload);
}

// After the header, each byte equals its own block index modulo 256; the version then replaces
// bytes 364..366.
Bytes ConfigInfoBlock(qx::sys::Version requiredVersion) {
    Bytes block = Block(RESULT_CONFIG_INFO, Bytes(CONFIG_INFO_SIZE - HEADER_SIZE));
    for (std::size_t i = HEADER_SIZE; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i);
    }
    PutVersion(block, CONFIG_INFO_VERSION_OFFSET, requiredVersion);
    return block;
}

// The mark fills the first four payload bytes and the chip number the next four; the rest stays
// zero.
Bytes OtpInfoBlock(std::uint32_t chipNumber) {
    Bytes block = Block(RESULT_OTP_INFO, Bytes(OTP_INFO_SIZE - HEADER_SIZE));
    PutLe32(block, 4, OTP_PUBLIC_DATA_MARK);
    PutLe32(block, 8, chipNumber);
    return block;
}

Bytes FlashDescriptorBlock(std::uint32_t updAddress, std::uint32_t updSize) {
    Bytes payload(8);
    PutLe32(payload, 0, updAddress);
    PutLe32(payload, 4, updSize);
    return Block(RESULT_FLASH_DESCRIPTOR, payload);
}

} // namespace SimMaintenance

namespace {

// Each record is a tag, its unpadded length, its value, and one zero byte if the length is odd; a
// 3-byte value therefore takes 8 bytes. A record with tag 0 and length 0 ends the list.
Bytes AppendRecords(Bytes bytes, const std::vector<SimConfigRecord>& records) {
    for (const SimConfigRecord& record : records) {
        AppendLe16(bytes, record.tag);
        AppendLe16(bytes, static_cast<std::uint16_t>(record.value.size()));
        bytes.insert(bytes.end(), record.value.begin(), record.value.end());
        if (record.value.size() % 2 != 0) {
            bytes.push_back(0);
        }
    }
    AppendLe16(bytes, 0);
    AppendLe16(bytes, 0);
    return bytes;
}

} // namespace

Bytes ConfigSectionBytes(const std::vector<SimConfigRecord>& records) {
    return AppendRecords(Bytes(std::begin(SECTION_IDENTIFIER), std::end(SECTION_IDENTIFIER)), records);
}

Bytes UpdRegionBytes(const std::vector<SimConfigRecord>& records) {
    return AppendRecords({}, records);
}

SimMaintenanceEngine::SimMaintenanceEngine(Options options, std::shared_ptr<SimResponder> fallback)
    : m_interface(options.interfaceNumber), m_fallback(std::move(fallback)),
      m_updRegionAddress(options.updRegionAddress), m_updRegionSize(options.updRegionSize),
      m_primaryFirmwareAddress(options.primaryFirmwareAddress), m_backupFirmwareAddress(options.backupFirmwareAddress) {
    // The two package blocks are 24 and 23 bytes long in total.
    m_results[RESULT_PRIMARY_PACKAGE] = PackageInfoBlock(RESULT_PRIMARY_PACKAGE, options.primaryVersion, 24);
    m_results[RESULT_BACKUP_PACKAGE] = PackageInfoBlock(RESULT_BACKUP_PACKAGE, options.backupVersion, 23);
    m_results[RESULT_CONFIG_INFO] = ConfigInfoBlock(options.requiredVersion);
    m_results[RESULT_OTP_INFO] = OtpInfoBlock(options.chipNumber);
    m_results[RESULT_OTP_ERROR_TABLE] = Block(RESULT_OTP_ERROR_TABLE, Bytes(OTP_ERROR_TABLE_PAYLOAD));
    // Address 0 means no config section is placed. No lock is taken here because no other thread
    // can reach the object yet.
    if (options.configSectionAddress != 0) {
        writeFlashLocked(options.configSectionAddress, ConfigSectionBytes(options.configRecords));
    }
    m_results[RESULT_FLASH_DESCRIPTOR] = FlashDescriptorBlock(options.updRegionAddress, options.updRegionSize);
    if (!options.updRecords.empty()) {
        writeFlashLocked(options.updRegionAddress, UpdRegionBytes(options.updRecords));
    }
}

SimMaintenanceEngine::SimMaintenanceEngine() : SimMaintenanceEngine(Options{}) {}

// An empty block makes that result stall, as answer() treats it as absent.
SimMaintenanceEngine& SimMaintenanceEngine::setResult(std::uint16_t resultId, Bytes block) {
    const std::lock_guard lock(m_mutex);
    m_results[resultId] = std::move(block);
    return *this;
}

SimMaintenanceEngine& SimMaintenanceEngine::writeFlash(std::uint32_t address, const Bytes& bytes) {
    const std::lock_guard lock(m_mutex);
    writeFlashLocked(address, bytes);
    return *this;
}

// The callback may edit each answered block in place before any length cut.
SimMaintenanceEngine& SimMaintenanceEngine::rewriteAnswers(AnswerRewrite rewrite) {
    const std::lock_guard lock(m_mutex);
    m_rewrite = std::move(rewrite);
    return *this;
}

// `nth` counts every command request, faulted and malformed ones too. A negative result fails the
// request; otherwise it is accepted with that count. A later call for the same nth replaces the
// earlier one.
SimMaintenanceEngine& SimMaintenanceEngine::failCommand(int nth, int result) {
    const std::lock_guard lock(m_mutex);
    m_commandFaults[nth] = result;
    return *this;
}

// `nth` counts result requests of every id. A non-negative result limits the reply to that many
// bytes.
SimMaintenanceEngine& SimMaintenanceEngine::failResult(int nth, int result) {
    const std::lock_guard lock(m_mutex);
    m_resultFaults[nth] = result;
    return *this;
}

// Counts only flash result reads. When a result fault and a flash fault fall on the same request,
// both are used up and the result fault applies.
SimMaintenanceEngine& SimMaintenanceEngine::failFlashRead(int nth, int result) {
    const std::lock_guard lock(m_mutex);
    m_flashReadFaults[nth] = result;
    return *this;
}

std::vector<Bytes> SimMaintenanceEngine::commands() const {
    const std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<SimMaintenanceEngine::FlashRead> SimMaintenanceEngine::flashReads() const {
    const std::lock_guard lock(m_mutex);
    return m_flashReads;
}

std::vector<std::uint16_t> SimMaintenanceEngine::resultReads() const {
    const std::lock_guard lock(m_mutex);
    return m_resultReads;
}

Bytes SimMaintenanceEngine::readFlash(std::uint32_t address, std::size_t size) const {
    const std::lock_guard lock(m_mutex);
    return readFlashLocked(address, size);
}

// Unwritten parts of the region read as ERASED.
Bytes SimMaintenanceEngine::updRegion() const {
    const std::lock_guard lock(m_mutex);
    return readFlashLocked(m_updRegionAddress, m_updRegionSize);
}

bool SimMaintenanceEngine::isCommand(const SimSetup& setup) const {
    return setup.bmRequestType == COMMAND_REQUEST_TYPE && setup.bRequest == COMMAND_REQUEST &&
           setup.wIndex == m_interface;
}

bool SimMaintenanceEngine::isResult(const SimSetup& setup) const {
    return setup.bmRequestType == RESULT_REQUEST_TYPE && setup.bRequest == RESULT_REQUEST &&
           setup.wIndex == m_interface;
}

SimControlResult SimMaintenanceEngine::control(SimDevice& device, const SimSetup& setup,
                                               std::span<const std::uint8_t> out) {
    // The fallback is called before the lock is taken, so it runs without this engine's mutex
    // held.
    if (!isCommand(setup) && !isResult(setup)) {
        return m_fallback ? m_fallback->control(device, setup, out) : SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    const std::lock_guard lock(m_mutex);
    return isCommand(setup) ? command(setup, out) : result(setup);
}

// This engine handles no endpoints of its own.
SimTransferResult SimMaintenanceEngine::transfer(SimDevice& device, std::uint8_t endpoint,
                                                 std::span<std::uint8_t> data) {
    return m_fallback ? m_fallback->transfer(device, endpoint, data) : SimResponder::transfer(device, endpoint, data);
}

// Counters, faults, flash and recorded commands survive a reset. Package, config and flash results
// stall again until their commands are resent. The lock is released before the fallback resets.
void SimMaintenanceEngine::reset(SimDevice& device) {
    {
        const std::lock_guard lock(m_mutex);
        m_packageInfoPrepared = false;
        m_pendingRead.reset();
    }
    if (m_fallback) {
        m_fallback->reset(device);
    }
}

SimControlResult SimMaintenanceEngine::command(const SimSetup& setup, std::span<const std::uint8_t> out) {
    // The count rises before any check, and a faulted command is neither recorded nor acted on.
    if (const auto fault = TakeFault(m_commandFaults, ++m_commandCount)) {
        return *fault < 0 ? SimControlResult::Fail(*fault) : SimControlResult::Accept(*fault);
    }
    // The total length must be exactly the header plus the declared payload; a read-flash command
    // is 10 bytes, with payload length 6, address at 4..7 and count at 8..9.
    if (out.size() < HEADER_SIZE || setup.wValue != 0 || out.size() != HEADER_SIZE + Le16(out, 2)) {
        return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    const std::uint16_t id = Le16(out, 0);
    const auto known = COMMAND_PAYLOADS.find(id);
    if (known == COMMAND_PAYLOADS.end() || known->second != out.size() - HEADER_SIZE) {
        return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    if (id == CMD_PACKAGE_INFO) {
        // Stays set until reset, so one package-info command serves any number of later reads.
        m_packageInfoPrepared = true;
    } else if (id == CMD_READ_FLASH) {
        m_pendingRead = FlashRead{Le32(out, 4), Le16(out, 8)};
        m_flashReads.push_back(*m_pendingRead);
    } else if (id == CMD_PROGRAMMING_MODE) {
        takeProgrammingMode(out);
    }
    m_commands.emplace_back(out.begin(), out.end());
    return SimControlResult::Accept(static_cast<int>(out.size()));
}

SimControlResult SimMaintenanceEngine::result(const SimSetup& setup) {
    // Every result request is recorded, including faulted and stalled ones.
    m_resultReads.push_back(setup.wValue);
    std::optional<int> fault = TakeFault(m_resultFaults, ++m_resultCount);
    if (setup.wValue == RESULT_FLASH) {
        const std::optional<int> flashFault = TakeFault(m_flashReadFaults, ++m_flashReadCount);
        // The flash fault is taken even when a result fault wins, so it is spent either way.
        fault = fault ? fault : flashFault;
    }
    if (fault && *fault < 0) {
        return SimControlResult::Fail(*fault);
    }
    std::optional<Bytes> block = answer(setup);
    if (!block) {
        return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    if (m_rewrite) {
        m_rewrite(setup.wValue, *block);
    }
    // The fault limit applies first, then wLength; a 24-byte block with fault 10 and wLength 64
    // gives 10 bytes.
    const std::size_t limit = fault ? static_cast<std::size_t>(*fault) : block->size();
    return SimControlResult::Reply(Cut(Cut(std::move(*block), limit), setup.wLength));
}

std::optional<Bytes> SimMaintenanceEngine::answer(const SimSetup& setup) const {
    const std::uint16_t id = setup.wValue;
    // The pending read is never cleared after it is answered, so repeated flash results return the
    // same range.
    if (id == RESULT_FLASH) {
        return m_pendingRead ? std::optional<Bytes>(flashAnswer(setup)) : std::nullopt;
    }
    // Other ids, such as the OTP info and flash descriptor blocks, answer without a package-info
    // command.
    const bool needsPreparation =
        id == RESULT_PRIMARY_PACKAGE || id == RESULT_BACKUP_PACKAGE || id == RESULT_CONFIG_INFO;
    const auto stored = m_results.find(id);
    if ((needsPreparation && !m_packageInfoPrepared) || stored == m_results.end() || stored->second.empty()) {
        return std::nullopt;
    }
    return stored->second;
}

// The transfer has room for the header and wLength - 4 bytes of flash; a longer range is cut.
Bytes SimMaintenanceEngine::flashAnswer(const SimSetup& setup) const {
    // For example, wLength 68 with a requested count of 100 returns 64 flash bytes; a wLength of 4
    // or less returns the header alone with length 0.
    const std::size_t room = setup.wLength > HEADER_SIZE ? setup.wLength - HEADER_SIZE : 0;
    const std::size_t count = std::min<std::size_t>(m_pendingRead->count, room);
    return Block(RESULT_FLASH, readFlashLocked(m_pendingRead->address, count));
}

SimMaintenanceEngine& SimMaintenanceEngine::programFrom(DownloadedImages images) {
    const std::lock_guard lock(m_mutex);
    m_downloads = std::move(images);
    return *this;
}

// Programming mode 0 both starts a primary firmware write and closes every write, so the
// image is placed when the next command arrives, at where the one before it pointed.
void SimMaintenanceEngine::takeProgrammingMode(std::span<const std::uint8_t> command) {
    // Without programFrom, programming-mode commands are still accepted but place nothing and are
    // not remembered.
    if (!m_downloads) {
        return;
    }
    const std::vector<Bytes> images = m_downloads();
    // Only the newest image is written, and only if images were added since the previous
    // programming-mode command. The first such command writes nothing because there is no earlier
    // one.
    if (m_programming && images.size() > m_programming->imagesBefore) {
        const std::uint32_t address = programmedAddress(m_programming->mode, m_programming->address);
        if (m_programming->mode == PROGRAMMING_MODE_UPD) {
            // Whatever the image's size: a write past the region lands in the flash after it.
            writeFlashLocked(address, Bytes(m_updRegionSize, ERASED));
        }
        writeFlashLocked(address, images.back());
    }
    // The mode is payload byte 0 and the address is the 16-bit value at payload offset 2.
    m_programming = Programming{command[4], Le16(command, 6), images.size()};
}

std::uint32_t SimMaintenanceEngine::programmedAddress(std::uint8_t mode, std::uint16_t address) const {
    switch (mode) {
    case PROGRAMMING_MODE_NONE: return m_primaryFirmwareAddress;
    // Mode 1 counts the address in 1024-byte units: 0x0040 gives 0x10000.
    case 1: return static_cast<std::uint32_t>(address) * 1024;
    case PROGRAMMING_MODE_UPD: return m_updRegionAddress;
    // Any mode other than none, 1 and the UPD region goes to the backup firmware address.
    default: return m_backupFirmwareAddress;
    }
}

// Page by page: a firmware image is hundreds of pages, and the simulator writes one in
// every run of a test that goes through a whole update.
void SimMaintenanceEngine::writeFlashLocked(std::uint32_t address, const Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto at = static_cast<std::uint32_t>(address + done);
        const std::size_t offset = at % PAGE_SIZE;
        // Each step stays inside one page: a write of PAGE_SIZE bytes at page offset PAGE_SIZE - 2
        // puts 2 bytes in that page and the rest in the next.
        const std::size_t count = std::min<std::size_t>(PAGE_SIZE - offset, bytes.size() - done);
        auto page = m_pages.find(at / PAGE_SIZE);
        if (page == m_pages.end()) {
            // Pages are created on first write, all ERASED, so untouched bytes in them keep
            // reading as erased.
            page = m_pages.emplace(at / PAGE_SIZE, Bytes(PAGE_SIZE, ERASED)).first;
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), count,
                    page->second.begin() + static_cast<std::ptrdiff_t>(offset));
        done += count;
    }
}

Bytes SimMaintenanceEngine::readFlashLocked(std::uint32_t address, std::size_t size) const {
    Bytes bytes(size, ERASED);
    // Pages that were never written are skipped, leaving ERASED in the result, and no page is
    // created.
    for (std::size_t done = 0; done < size;) {
        const auto at = static_cast<std::uint32_t>(address + done);
        const std::size_t offset = at % PAGE_SIZE;
        const std::size_t count = std::min<std::size_t>(PAGE_SIZE - offset, size - done);
        if (const auto page = m_pages.find(at / PAGE_SIZE); page != m_pages.end()) {
            std::copy_n(page->second.begin() + static_cast<std::ptrdiff_t>(offset), count,
                        bytes.begin() + static_cast<std::ptrdiff_t>(done));
        }
        done += count;
    }
    return bytes;
}

} // namespace qx::test
