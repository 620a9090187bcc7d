#pragma once

// The maintenance side of a simulated device in maintenance mode: a SimResponder that
// takes command blocks (vendor OUT request 0 to interface 0) and answers result blocks
// (vendor IN request 2, wValue the result id), both u16 id, u16 payload length, payload,
// little-endian. It holds the package information, configuration information and OTP
// answers, and a flash image (erased bytes read 0xFF) with a configuration section in it,
// from which command 8 and result 8 read raw flash. Requests that are not maintenance
// requests go to an optional fallback responder, else they stall.
//
// Device habits modelled:
// - a command block whose length field disagrees with the bytes sent, or whose payload does
//   not fit its id, stalls; so does an unknown command id;
// - results 2, 3 and 5 are prepared by command 6 and stall before it; result 8 answers the
//   range of the last command 8 and stalls before one; results without an answer stall;
// - result 8 carries at most wLength - 4 flash bytes: a larger range is cut, and the block's
//   length field says how many bytes came;
// - with a source of downloaded images (programFrom), a programming-mode command (0x80)
//   places the image downloaded since the one before it where that one pointed (the UPD
//   region is erased first); without one, flash keeps what it held.

#include "core/sys/libutils/Version.h"
#include "tests/support/SimDevice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qx::test {

namespace SimMaintenance {

constexpr std::uint8_t COMMAND_REQUEST_TYPE = 0x41; // out, vendor, interface
constexpr std::uint8_t RESULT_REQUEST_TYPE = 0xC1;  // in, vendor, interface
constexpr std::uint8_t COMMAND_REQUEST = 0;
constexpr std::uint8_t RESULT_REQUEST = 2;
constexpr std::size_t HEADER_SIZE = 4;

// Command ids and the payload length each one carries.
constexpr std::uint16_t CMD_PACKAGE_INFO = 6;
constexpr std::uint16_t CMD_READ_FLASH = 8;
constexpr std::uint16_t CMD_EDID = 0x30;
constexpr std::uint16_t CMD_SELECT_GAMMA = 0x7B;
constexpr std::uint16_t CMD_PROGRAMMING_MODE = 0x80;

// Result ids.
constexpr std::uint16_t RESULT_PRIMARY_PACKAGE = 2;
constexpr std::uint16_t RESULT_CONFIG_INFO = 3;
constexpr std::uint16_t RESULT_OTP_INFO = 4;
constexpr std::uint16_t RESULT_BACKUP_PACKAGE = 5;
constexpr std::uint16_t RESULT_FLASH = 8;
constexpr std::uint16_t RESULT_OTP_ERROR_TABLE = 9;
constexpr std::uint16_t RESULT_FLASH_DESCRIPTOR = 10;

constexpr std::uint8_t ERASED = 0xFF;

// Modes of command 0x80 that the flash model acts on.
constexpr std::uint8_t PROGRAMMING_MODE_NONE = 0;
constexpr std::uint8_t PROGRAMMING_MODE_UPD = 2;

// Configuration section layout.
constexpr std::uint16_t CONFIG_NAME_TAG = 0x04B1;
constexpr std::uint16_t CONFIG_MIN_FIRMWARE_TAG = 0x08B1;

// A block: header {id, payload size} and the payload.
Bytes Block(std::uint16_t id, const Bytes& payload);
// Package information of `size` bytes (24 primary, 23 backup or the primary's short
// form): the version at 4-6, then the bytes 0x70, 0x71, ... that no host interprets.
Bytes PackageInfoBlock(std::uint16_t id, qx::sys::Version version, std::size_t size);
// The full 693-byte configuration information, the required firmware version at 364-366
// and every other payload byte its offset's low 8 bits.
Bytes ConfigInfoBlock(qx::sys::Version requiredVersion);
// OTP information with public data present and the chip number at offset 8.
Bytes OtpInfoBlock(std::uint32_t chipNumber);
// Result 10: the UPD region's start address and size.
Bytes FlashDescriptorBlock(std::uint32_t updAddress, std::uint32_t updSize);

} // namespace SimMaintenance

struct SimConfigRecord {
    std::uint16_t tag = 0;
    Bytes value;
};

// The configuration section: "cFG" 0xA0, each record (u16 tag, u16 length, the value,
// one zero byte after an odd length), then the terminator {0, 0}.
Bytes ConfigSectionBytes(const std::vector<SimConfigRecord>& records);
// The UPD region: each record (u16 tag, u16 length, the value, one zero byte after an odd
// length), then the terminator {0, 0}; no identifier in front.
Bytes UpdRegionBytes(const std::vector<SimConfigRecord>& records);

class SimMaintenanceEngine : public SimResponder {
public:
    struct Options {
        std::uint16_t interfaceNumber = 0;
        qx::sys::Version primaryVersion{10, 4, 12};
        qx::sys::Version backupVersion{10, 4, 10};
        qx::sys::Version requiredVersion{10, 0, 0}; // of the stored configuration
        std::uint32_t chipNumber = 0x9120;
        std::uint32_t configSectionAddress = 0x600000; // 0: flash holds no section
        std::vector<SimConfigRecord> configRecords{
            {SimMaintenance::CONFIG_NAME_TAG, {'S', 'I', 'M', '_', 'C', 'F', 'G'}},
            {SimMaintenance::CONFIG_MIN_FIRMWARE_TAG, {10, 0, 0}},
        };
        // Result 10 describes this region; with records it is written into flash, else
        // it stays erased.
        std::uint32_t updRegionAddress = 0xFF0000;
        std::uint32_t updRegionSize = 0x4000;
        std::vector<SimConfigRecord> updRecords;
        // Where a programmed image lands (see programFrom).
        std::uint32_t primaryFirmwareAddress = 0x000000;
        std::uint32_t backupFirmwareAddress = 0x300000;
    };

    // Sees every answer block before it leaves; may change it (a wrong length field, ...).
    using AnswerRewrite = std::function<void(std::uint16_t resultId, Bytes& block)>;
    // Every image the device's DFU side has taken, oldest first.
    using DownloadedImages = std::function<std::vector<Bytes>()>;

    explicit SimMaintenanceEngine(Options options, std::shared_ptr<SimResponder> fallback = {});
    SimMaintenanceEngine();

    // The answer to a result id (not 8), header included and possibly malformed; an empty
    // one stalls.
    SimMaintenanceEngine& setResult(std::uint16_t resultId, Bytes block);
    SimMaintenanceEngine& writeFlash(std::uint32_t address, const Bytes& bytes);
    SimMaintenanceEngine& rewriteAnswers(AnswerRewrite rewrite);
    // Makes the device program its flash as a real one does: the image of a DFU data phase
    // lands where the programming-mode command before it pointed, once the next
    // programming-mode command (the closing one) arrives: mode 0 the primary firmware, 3 the
    // backup firmware, 1 the address it gave (in 1 KiB units), 2 the UPD region, erased first.
    // Without it the flash only changes by writeFlash.
    SimMaintenanceEngine& programFrom(DownloadedImages images);

    // Faults, counted from 1 over the requests of the kind: a negative `result` fails the
    // request with that libusb status; a non-negative one cuts the answer to that many bytes
    // (a command then counts as not taken).
    SimMaintenanceEngine& failCommand(int nth, int result);
    SimMaintenanceEngine& failResult(int nth, int result); // result reads of every id
    SimMaintenanceEngine& failFlashRead(int nth, int result); // result 8 reads only

    // What the host did.
    [[nodiscard]] std::vector<Bytes> commands() const; // the blocks taken, in order
    struct FlashRead {
        std::uint32_t address = 0;
        std::uint16_t count = 0;
        bool operator==(const FlashRead&) const = default;
    };
    [[nodiscard]] std::vector<FlashRead> flashReads() const; // command 8s taken
    [[nodiscard]] std::vector<std::uint16_t> resultReads() const; // ids of every result request
    [[nodiscard]] Bytes readFlash(std::uint32_t address, std::size_t size) const;
    // The UPD region that result 10 describes, as flash holds it.
    [[nodiscard]] Bytes updRegion() const;

    SimControlResult control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out) override;
    SimTransferResult transfer(SimDevice& device, std::uint8_t endpoint, std::span<std::uint8_t> data) override;
    void reset(SimDevice& device) override;

private:
    static constexpr std::uint32_t PAGE_SIZE = 4096;

    [[nodiscard]] bool isCommand(const SimSetup& setup) const;
    [[nodiscard]] bool isResult(const SimSetup& setup) const;
    SimControlResult command(const SimSetup& setup, std::span<const std::uint8_t> out);
    SimControlResult result(const SimSetup& setup);
    [[nodiscard]] std::optional<Bytes> answer(const SimSetup& setup) const;
    [[nodiscard]] Bytes flashAnswer(const SimSetup& setup) const;
    void writeFlashLocked(std::uint32_t address, const Bytes& bytes);
    void takeProgrammingMode(std::span<const std::uint8_t> command);
    [[nodiscard]] std::uint32_t programmedAddress(std::uint8_t mode, std::uint16_t address) const;
    [[nodiscard]] Bytes readFlashLocked(std::uint32_t address, std::size_t size) const;

    const std::uint16_t m_interface;
    const std::shared_ptr<SimResponder> m_fallback;
    mutable std::mutex m_mutex;
    std::map<std::uint16_t, Bytes> m_results;
    std::map<std::uint32_t, Bytes> m_pages; // by page number; absent pages are erased
    AnswerRewrite m_rewrite;
    const std::uint32_t m_updRegionAddress;
    const std::uint32_t m_updRegionSize;
    const std::uint32_t m_primaryFirmwareAddress;
    const std::uint32_t m_backupFirmwareAddress;
    std::map<int, int> m_commandFaults;
    std::map<int, int> m_resultFaults;
    std::map<int, int> m_flashReadFaults;

    int m_commandCount = 0;
    int m_resultCount = 0;
    int m_flashReadCount = 0;
    bool m_packageInfoPrepared = false;
    std::optional<FlashRead> m_pendingRead;
    std::vector<Bytes> m_commands;
    std::vector<FlashRead> m_flashReads;
    std::vector<std::uint16_t> m_resultReads;

    DownloadedImages m_downloads;
    // The programming-mode command last taken, and how many images had come before it.
    struct Programming {
        std::uint8_t mode = 0;
        std::uint16_t address = 0;
        std::size_t imagesBefore = 0;
    };
    std::optional<Programming> m_programming;
};

} // namespace qx::test
